/*
 * Turns the pattern of the caller's matrix into a permutation pair, perm and its inverse iperm,
 * held in the package state. SNLDL_ORDER checks its arguments, sizes the pair and first looks for
 * a kept ordering of the same pattern, method and settings. Failing that, it builds the symmetric
 * graph, runs the chosen method on it and keeps the result for the next call. The phase state and
 * integer parameters are set only after the ordering has succeeded, whereas the pair is resized
 * and written earlier.
 */
#include "sparse/snldl/symbolic/snldl_ordering.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "sparse/order/amd.h"
#include "sparse/order/amf.h"
#include "sparse/order/metis_entry.h"
#include "sparse/order/qamd.h"
#include "sparse/snldl/state/snldl_timing.h"
#include "sparse/spfac/genmmd.h"

namespace zav::snldl {

// The minimum-degree ordering is SPFAC's GENMMD (its caller-owned-array form).
order::GenmmdRoutine snldl_genmmd() {
  return static_cast<order::GenmmdRoutine>(&spfac::GENMMD);
}

// Each off-diagonal entry is listed at both of its ends: n = 3 with nnz = 5 has two of them and
// gives 4. With diagonals missing, nnz can be below n, and the result is then 0.
std::int64_t snldl_adjacency_length(std::int32_t n, std::int64_t nnz) {
  return std::max<std::int64_t>(2 * (nnz - n), 0);
}

bool iaja_shape_ok(std::int32_t n, const Array1<std::int32_t>& ia, const Array1<std::int32_t>& ja) {
  // The size test precedes the read of ia(1), and n + 1 is formed in 64 bits so that the largest n
  // does not overflow.
  if (n < 1 || ia.size() < static_cast<std::int64_t>(n) + 1 || ia(1) != 1) return false;
  for (std::int32_t i = 1; i <= n; ++i)
    if (ia(i + 1) < ia(i)) return false;
  // With the first start 1 and no start decreasing, this one test of the last start bounds every
  // row. ja may be longer than the matrix needs.
  return ia(n + 1) - 1 <= ja.size();
}

// An entry stored twice, or in both triangles, gives repeated neighbours, since nothing is merged.
// Example: ia = 1 3 4 5 and ja = 1 3 2 3 hold one off-diagonal entry, (1, 3), so xadj = 1 2 2 3
// and adjncy = 3 1.
void snldl_build_graph(std::int32_t n, const Array1<std::int32_t>& ia,
                       const Array1<std::int32_t>& ja, Array1<std::int32_t>& xadj,
                       Array1<std::int32_t>& adjncy) {
  xadj.assign(std::max(n, 0) + 1, 0);
  if (n < 1) {
    xadj(1) = 1;
    adjncy.assign(0);
    return;
  }
  std::vector<std::int64_t> c(static_cast<std::size_t>(n) + 1, 0);
  auto accepted = [&](std::int32_t i, std::int32_t j) { return j != i && j >= 1 && j <= n; };
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t k = ia(i); k < ia(i + 1); ++k)
      if (accepted(i, ja(k))) {
        ++c[i];
        ++c[ja(k)];
      }
  std::int64_t total = 0;
  for (std::int32_t v = 1; v <= n; ++v) total += c[v];
  // The last start is total + 1 and must fit 4 bytes. A larger graph is reported as an allocation
  // failure, which SNLDL_ORDER turns into its temporary-memory status.
  if (total + 1 > 2147483647) throw std::bad_alloc();
  xadj(1) = 1;
  for (std::int32_t v = 1; v <= n; ++v) xadj(v + 1) = xadj(v) + static_cast<std::int32_t>(c[v]);
  adjncy.assign(total, 0);
  // From here c[v] counts the neighbours of v already written, so xadj(v) + c[v] is its next free
  // place. Both passes must accept the same entries, or a list would run into the next one.
  std::fill(c.begin(), c.end(), 0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t k = ia(i); k < ia(i + 1); ++k) {
      const std::int32_t j = ja(k);
      if (!accepted(i, j)) continue;
      adjncy(xadj(i) + c[i]++) = j;
      adjncy(xadj(j) + c[j]++) = i;
    }
}

// perm must be a permutation of 1..n and iperm must already have n entries; neither is checked
// here. Example: perm = 3 1 2 gives iperm = 2 3 1.
void snldl_invert_perm(std::int32_t n, const Array1<std::int32_t>& perm,
                       Array1<std::int32_t>& iperm) {
  for (std::int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

void PatternCopy::keep(std::int32_t n, const Array1<std::int32_t>& ia_in,
                       const Array1<std::int32_t>& ja_in) {
  const std::int32_t* ib = ia_in.data();
  const std::int32_t* jb = ja_in.data();
  ia.assign(ib, ib + n + 1);
  ja.assign(jb, jb + (ia_in(n + 1) - 1));
}

// Compares entry by entry, so the same pattern with a row's columns in another order counts as
// different. The sizes are compared first, which keeps the comparisons inside the caller's arrays;
// ia_in must already have passed the shape check.
bool PatternCopy::same(std::int32_t n, const Array1<std::int32_t>& ia_in,
                       const Array1<std::int32_t>& ja_in) const {
  const std::size_t rows = static_cast<std::size_t>(n) + 1;
  const std::size_t nnz = static_cast<std::size_t>(ia_in(n + 1) - 1);
  return ia.size() == rows && ja.size() == nnz && std::equal(ia.begin(), ia.end(), ia_in.data()) &&
         std::equal(ja.begin(), ja.end(), ja_in.data());
}

namespace {

// n values in 1..n without a repeat must cover the whole range, so no second pass is needed: 2 2 1
// fails at k = 2. Entries past n are ignored.
bool is_permutation(std::int32_t n, const Array1<std::int32_t>& p) {
  if (p.size() < n) return false;
  std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t i = p(k);
    if (i < 1 || i > n || seen[i]) return false;
    seen[i] = 1;
  }
  return true;
}

// The inputs besides the pattern that decide a method's permutation.
std::array<std::int32_t, 9> ordering_settings(const PackageState& s, std::int32_t method_code) {
  // Slots that the method does not use stay 0, so a changed setting of one method does not discard
  // an ordering kept for another.
  std::array<std::int32_t, 9> v{};
  if (method_code == method::kMetis)
    for (int k = 0; k < 8; ++k) v[static_cast<std::size_t>(k)] = s.ipar(ip::kMetisFirst + k);
  if (method_code == method::kMmd) v[8] = s.ipar(ip::kMmdDelta);
  return v;
}

// Keeps the ordering just computed; without the memory for it there is
// simply nothing kept.
void remember_ordering(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                       const Array1<std::int32_t>& ja, std::int32_t method_code) {
  OrderingMemo& m = s.last_ordering;
  // Cleared before the copies and set again after the last one, so that a copy that fails midway
  // is never taken for a complete ordering.
  m.valid = false;
  try {
    m.pattern.keep(n, ia, ja);
    m.perm.assign(s.perm.begin(), s.perm.end());
    m.iperm.assign(s.iperm.begin(), s.iperm.end());
  } catch (const std::bad_alloc&) {
    m = OrderingMemo{};
    return;
  }
  m.method = method_code;
  m.settings = ordering_settings(s, method_code);
  m.valid = true;
}

// The pattern comparison comes last because it reads the whole matrix. s.perm and s.iperm must
// already have n entries, as the copies do not resize them.
bool recall_ordering(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                     const Array1<std::int32_t>& ja, std::int32_t method_code) {
  const OrderingMemo& m = s.last_ordering;
  if (!m.valid || m.method != method_code || m.settings != ordering_settings(s, method_code) ||
      !m.pattern.same(n, ia, ja))
    return false;
  std::copy(m.perm.begin(), m.perm.end(), s.perm.begin());
  std::copy(m.iperm.begin(), m.iperm.end(), s.iperm.begin());
  return true;
}

// The orderings work on the graph in place.
order::OrderStatus compute_ordering(PackageState& s, std::int32_t n, Array1<std::int32_t>& xadj,
                                    Array1<std::int32_t>& adjncy, std::int32_t run,
                                    const Array1<std::int32_t>* perm) {
  switch (run) {
    case method::kMetis: {
      order::MetisOptions opt{};
      for (int k = 0; k < 8; ++k) opt[static_cast<std::size_t>(k)] = s.ipar(ip::kMetisFirst + k);
      return order::snldl_order_metis(n, xadj, adjncy, s.perm, s.iperm, &opt);
    }
    case method::kQamd:
      return order::snldl_order_qamd(n, xadj, adjncy, s.perm, s.iperm);
    case method::kAmf:
      return order::snldl_order_amf(n, xadj, adjncy, s.perm, s.iperm);
    case method::kMmd: {
      const std::int32_t delta = s.ipar(ip::kMmdDelta);
      return order::snldl_order_mmd(n, xadj, adjncy, s.perm, s.iperm, snldl_genmmd(), &delta);
    }
    case method::kUser:
      // SNLDL_ORDER has already checked that perm is present and valid. The graph is not used for
      // this method.
      for (std::int32_t k = 1; k <= n; ++k) s.perm(k) = (*perm)(k);
      snldl_invert_perm(n, s.perm, s.iperm);
      return order::OrderStatus::ok;
    default:
      return order::snldl_order_amd(n, xadj, adjncy, s.perm, s.iperm);
  }
}

}  // namespace

void SNLDL_ORDER(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                 const Array1<std::int32_t>& ja, std::int32_t method_code, std::int32_t& status,
                 Array1<std::int32_t>* perm, Array1<std::int32_t>* iperm) {
  if (n < 1 || !iaja_shape_ok(n, ia, ja)) {
    status = st::kAbnormalArgs;
    return;
  }
  // Ordering again from the ordered phase is allowed; once a later phase has been reached it is
  // refused.
  if (s.phase() > kOrdered) {
    status = st::kInvalidStep;
    return;
  }
  if (method_code == method::kUser && (perm == nullptr || !is_permutation(n, *perm))) {
    status = st::kAbnormalArgs;
    return;
  }
  const PhaseClock clock;
  const std::int32_t nnz = ia(n + 1) - 1;
  // The status is set to the failure of the coming step beforehand, so that the handlers can
  // simply return.
  status = st::kNoFactorMemory;
  try {
    s.perm.assign(n);
    s.iperm.assign(n);
  } catch (const std::bad_alloc&) {
    return;
  }
  // An unlisted code becomes AMD before the lookup, so codes 7 and 1 share one kept ordering.
  const std::int32_t run = method_code == method::kMetis || method_code == method::kQamd ||
                                   method_code == method::kAmf || method_code == method::kMmd ||
                                   method_code == method::kUser
                               ? method_code
                               : method::kAmd;
  // The caller's permutation is not among the values compared by the lookup, so two different ones
  // on the same pattern would be confused. A user ordering is therefore neither recalled nor kept,
  // and an earlier kept one survives it.
  const bool memo = run != method::kUser;
  if (!memo || !recall_ordering(s, n, ia, ja, run)) {
    Array1<std::int32_t> xadj, adjncy;
    status = st::kNoTempMemory;
    try {
      snldl_build_graph(n, ia, ja, xadj, adjncy);
    } catch (const std::bad_alloc&) {
      return;
    }
    // The ordering's own work arrays: a failed allocation is the same
    // shortage of temporary memory as the graph's.
    order::OrderStatus ordered = order::OrderStatus::internal_error;
    try {
      ordered = compute_ordering(s, n, xadj, adjncy, run, perm);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (ordered != order::OrderStatus::ok) {
      status = st::kOrderingTrouble;
      return;
    }
    if (memo) remember_ordering(s, n, ia, ja, run);
  }

  // A shorter array of the caller receives only the leading entries that fit.
  if (perm)
    for (std::int32_t k = 1; k <= std::min<std::int64_t>(n, perm->size()); ++k)
      (*perm)(k) = s.perm(k);
  if (iperm)
    for (std::int32_t k = 1; k <= std::min<std::int64_t>(n, iperm->size()); ++k)
      (*iperm)(k) = s.iperm(k);
  s.set_phase(kOrdered);
  s.ipar(ip::kN) = n;
  s.ipar(ip::kNnz) = nnz;
  s.ipar(ip::kMethodRun) = run;
  clock.store(s, rp::kOrderCpu);
  status = st::kOk;
}

}  // namespace zav::snldl
