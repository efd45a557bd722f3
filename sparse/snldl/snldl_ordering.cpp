/*
 * Chooses the elimination order. The caller's pattern is checked, expanded into an adjacency graph
 * that lists each off-diagonal entry from both ends, and handed to the selected ordering routine,
 * which fills perm and iperm in the package state. A user permutation skips the routine and is
 * just copied and inverted. The order and entry count are recorded at the end, and the numeric
 * phases compare later matrices with them.
 */
#include "sparse/snldl/snldl_ordering.h"

#include <algorithm>
#include <new>
#include <vector>

#include "sparse/order/amd.h"
#include "sparse/order/amf.h"
#include "sparse/order/metis_entry.h"
#include "sparse/order/qamd.h"
#include "sparse/snldl/snldl_timing.h"
#include "sparse/spfac/genmmd.h"

namespace zav::snldl {

// The minimum-degree ordering is SPFAC's GENMMD (its caller-owned-array form).
order::GenmmdRoutine snldl_genmmd() {
  return static_cast<order::GenmmdRoutine>(&spfac::GENMMD);
}

// Takes the n diagonal entries off and counts each remaining one twice: n = 3 and nnz = 5 give 4.
// The floor of 0 covers patterns with fewer than n entries.
std::int64_t snldl_adjacency_length(std::int32_t n, std::int64_t nnz) {
  return std::max<std::int64_t>(2 * (nnz - n), 0);
}

// Checks the row pointers only: they start at 1, do not fall, and end within ja. Column numbers
// are not looked at here; snldl_build_graph drops those outside 1..n.
bool iaja_shape_ok(std::int32_t n, const Array1<std::int32_t>& ia, const Array1<std::int32_t>& ja) {
  if (n < 1 || ia.size() < static_cast<std::int64_t>(n) + 1 || ia(1) != 1) return false;
  for (std::int32_t i = 1; i <= n; ++i)
    if (ia(i + 1) < ia(i)) return false;
  return ia(n + 1) - 1 <= ja.size();
}

// Works in two passes, counting each vertex's neighbours and then filling the lists. With n = 3
// and entries (1,1), (1,3), (2,2), (3,3), xadj becomes 1, 2, 2, 3 and adjncy 3, 1. Repeated
// entries are not merged, so an entry stored twice appears twice in both lists.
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
  // The sum is kept in 64 bits because xadj ends at total + 1 and holds 32-bit numbers.
  // SNLDL_ORDER catches this exception and reports it as lack of temporary memory.
  if (total + 1 > 2147483647) throw std::bad_alloc();
  xadj(1) = 1;
  for (std::int32_t v = 1; v <= n; ++v) xadj(v + 1) = xadj(v) + static_cast<std::int32_t>(c[v]);
  adjncy.assign(total, 0);
  // From here c[v] is the number of neighbours already written for v, and so the offset of its
  // next free slot.
  std::fill(c.begin(), c.end(), 0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t k = ia(i); k < ia(i + 1); ++k) {
      const std::int32_t j = ja(k);
      if (!accepted(i, j)) continue;
      adjncy(xadj(i) + c[i]++) = j;
      adjncy(xadj(j) + c[j]++) = i;
    }
}

// perm(k) is the original equation at position k, and iperm gives the position back: perm = 3, 1,
// 2 gives iperm = 2, 3, 1. The values index iperm unchecked, so perm must be a permutation of
// 1..n.
void snldl_invert_perm(std::int32_t n, const Array1<std::int32_t>& perm,
                       Array1<std::int32_t>& iperm) {
  for (std::int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

namespace {

bool is_permutation(std::int32_t n, const Array1<std::int32_t>& p) {
  if (p.size() < n) return false;
  std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t i = p(k);
    // With n values all in range and none repeated, every number occurs exactly once, so no final
    // check of seen is needed.
    if (i < 1 || i > n || seen[i]) return false;
    seen[i] = 1;
  }
  return true;
}

}  // namespace

void SNLDL_ORDER(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                 const Array1<std::int32_t>& ja, std::int32_t method_code, std::int32_t& status,
                 Array1<std::int32_t>* perm, Array1<std::int32_t>* iperm) {
  if (n < 1 || !iaja_shape_ok(n, ia, ja)) {
    status = st::kAbnormalArgs;
    return;
  }
  if (s.phase() > kOrdered) {
    status = st::kInvalidStep;
    return;
  }
  // A user permutation is checked before the state is touched, since inverting it writes at the
  // positions it names.
  if (method_code == method::kUser && (perm == nullptr || !is_permutation(n, *perm))) {
    status = st::kAbnormalArgs;
    return;
  }
  const PhaseClock clock;
  const std::int32_t nnz = ia(n + 1) - 1;
  Array1<std::int32_t> xadj, adjncy;
  status = st::kNoTempMemory;
  try {
    snldl_build_graph(n, ia, ja, xadj, adjncy);
  } catch (const std::bad_alloc&) {
    return;
  }
  status = st::kNoFactorMemory;
  try {
    s.perm.assign(n);
    s.iperm.assign(n);
  } catch (const std::bad_alloc&) {
    return;
  }

  std::int32_t run = method_code;
  order::OrderStatus ost = order::OrderStatus::ok;
  switch (method_code) {
    case method::kMetis: {
      order::MetisOptions opt{};
      for (int k = 0; k < 8; ++k) opt[static_cast<std::size_t>(k)] = s.ipar(ip::kMetisFirst + k);
      ost = order::snldl_order_metis(n, xadj, adjncy, s.perm, s.iperm, &opt);
      break;
    }
    case method::kQamd:
      ost = order::snldl_order_qamd(n, xadj, adjncy, s.perm, s.iperm);
      break;
    case method::kAmf:
      ost = order::snldl_order_amf(n, xadj, adjncy, s.perm, s.iperm);
      break;
    case method::kMmd: {
      const std::int32_t delta = s.ipar(ip::kMmdDelta);
      ost = order::snldl_order_mmd(n, xadj, adjncy, s.perm, s.iperm, snldl_genmmd(), &delta);
      break;
    }
    case method::kUser:
      for (std::int32_t k = 1; k <= n; ++k) s.perm(k) = (*perm)(k);
      snldl_invert_perm(n, s.perm, s.iperm);
      break;
    default:
      // An unknown method code is not an error: AMD runs, and kMethodRun records AMD instead of
      // the code asked for.
      run = method::kAmd;
      ost = order::snldl_order_amd(n, xadj, adjncy, s.perm, s.iperm);
      break;
  }
  if (ost != order::OrderStatus::ok) {
    status = st::kOrderingTrouble;
    return;
  }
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
