#include "sparse/snldl/factor/numfac_kernel.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "common/dependency/dependency_rule.h"
#include "sparse/snldl/dense/blas.h"
#include "sparse/snldl/dense/vec_loops.h"
#include "sparse/snldl/factor/diag_block.h"
#include "sparse/snldl/factor/panel_index.h"
#include "sparse/snldl/schedule/tree_schedule.h"
#include "sparse/snldl/symbolic/entry_places.h"

namespace zav::snldl {

namespace {

// The load entry by entry in the caller's order: the place of every entry
// found in its supernode's row list. Also gives the exact partial state of a
// failed load.
std::int32_t load_in_order(const FactorRef& f, std::span<const std::int32_t> ia,
                           std::span<const std::int32_t> ja, std::span<const double> a,
                           const Array1<std::int32_t>& iperm, std::span<std::int64_t> posmap,
                           bool raw) {
  const std::int32_t n = f.n;
  std::fill(posmap.begin(), posmap.end(), 0);
  f.lnz.fill(0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!row_in_range(ia, ja.size(), a.size(), i)) return 1;
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
      const std::int32_t col = ja[k - 1];
      if (col < 1 || col > n) return 1;
      const std::int32_t p = iperm(i), q = iperm(col);
      const std::int32_t r = std::max(p, q), s = std::min(p, q);
      if (r > n || s < 1) return 1;
      double value = a[k - 1];
      if (!raw && (f.flagged(p) || f.flagged(q))) value = p == q ? 1.0 : 0.0;
      const std::int32_t sn = f.snode(s);
      const std::int32_t first = f.first(sn), c = f.ncols(sn);
      std::int64_t local = r - first;
      if (local >= c) {
        // The row list is ascending: binary search. (A panel-stored
        // supernode has no rows below its columns.)
        if (f.nbelow(sn) == 0) return 1;
        const std::int32_t* lo = &f.lindx(f.xlindx(sn));
        const std::int32_t* hi = lo + f.nbelow(sn);
        const std::int32_t* x = std::lower_bound(lo, hi, r);
        if (x == hi || *x != r) return 1;
        local = c + (x - lo);
      }
      const std::int64_t place = (f.xlnz(sn) - 1) + local_place(f, sn, local, s - first);
      f.lnz.data()[place] = value;
      if (!posmap.empty()) posmap[k - 1] = place + 1;
    }
  }
  return 0;
}

}  // namespace

std::int32_t snldl_load_matrix(const FactorRef& f, std::span<const std::int32_t> ia,
                               std::span<const std::int32_t> ja, std::span<const double> a,
                               const Array1<std::int32_t>& iperm, std::span<std::int64_t> posmap,
                               bool raw, const std::vector<std::int64_t>* known) {
  std::vector<std::int64_t> own;
  if (known == nullptr && !entry_places(f, ia, ja, a.size(), iperm, own))
    return load_in_order(f, ia, ja, a, iperm, posmap, raw);
  const std::vector<std::int64_t>& places = known != nullptr ? *known : own;
  std::fill(posmap.begin(), posmap.end(), 0);
  double* const lnz = f.lnz.data();
  // The factor storage, the largest array of the run, cleared in stretches
  // on the run's threads.
  const std::int64_t size = f.lnz.size();
  constexpr std::int64_t kStretch = 1 << 18;
#pragma omp parallel for schedule(static)
  for (std::int64_t from = 0; from < size; from += kStretch)
    std::fill(lnz + from, lnz + std::min(size, from + kStretch), 0.0);
  // Each slice of the storage is written by one thread, which passes over
  // all entries in their order and stores those whose place lies in its
  // slice: entries that share a place keep the last value, as in one pass.
  const std::int32_t slices = std::clamp(omp_get_max_threads(), 1, 64);
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < slices; ++t) {
    const std::int64_t lo = size * t / slices, hi = size * (t + 1) / slices;
    for (std::int32_t i = 1; i <= f.n; ++i) {
      for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
        const std::int64_t place = places[static_cast<std::size_t>(k) - 1];
        if (place < lo || place >= hi) continue;
        const std::int32_t p = iperm(i), q = iperm(ja[k - 1]);
        double value = a[k - 1];
        if (!raw && (f.flagged(p) || f.flagged(q))) value = p == q ? 1.0 : 0.0;
        lnz[place] = value;
        if (!posmap.empty()) posmap[k - 1] = place + 1;
      }
    }
  }
  return 0;
}

namespace {

// The list bookkeeping shared by the dry run and the kernel: updlist holds,
// for a supernode not yet processed, the head of the finished supernodes
// that still update it, and for a waiting supernode the next member;
// remain(K) the rows below K not yet used.
struct UpdateLists {
  std::vector<std::int32_t> updlist, remain;
  explicit UpdateLists(const FactorRef& f)
      : updlist(static_cast<std::size_t>(f.nsuper) + 1, 0),
        remain(static_cast<std::size_t>(f.nsuper) + 1, 0) {}

  // The number q of K's remaining rows up to `last` (J's last column).
  std::int32_t own_rows(const FactorRef& f, std::int32_t k, std::int32_t last) const {
    const std::int32_t r = remain[k];
    const std::int32_t* rows = &f.lindx(f.xlindx(k + 1) - r);
    std::int32_t q = 0;
    while (q < r && rows[q] <= last) ++q;
    return q;
  }
  // Asks for the remaining rows of K and their values ahead of their use.
  void prefetch(const FactorRef& f, std::int32_t k) const {
    const std::int32_t r = remain[k];
    const std::int32_t ck = f.ncols(k), bk = f.nbelow(k);
    const std::int32_t* rows = &f.lindx(f.xlindx(k + 1) - r);
    const double* v = f.values(k) + static_cast<std::int64_t>(ck) * ck + (bk - r);
    __builtin_prefetch(rows);
    __builtin_prefetch(rows + 16);
    for (std::int32_t col = 0; col < std::min(ck, 4); ++col) {
      __builtin_prefetch(v + static_cast<std::int64_t>(col) * bk);
      __builtin_prefetch(v + static_cast<std::int64_t>(col) * bk + 8);
    }
  }
  // After K has updated a supernode with q of its r remaining rows: the
  // supernode its next remaining row lies in (0: none left).
  std::int32_t requeue_target(const FactorRef& f, std::int32_t k, std::int32_t q) {
    const std::int32_t r = remain[k];
    remain[k] = r - q;
    return q < r ? f.snode(f.lindx(f.xlindx(k + 1) - r + q)) : 0;
  }
  // After J is done: its parent (0 for a root), which all its rows below
  // still update.
  std::int32_t finish_target(const FactorRef& f, std::int32_t j) {
    remain[j] = f.nbelow(j);
    return tree_parent(f, j);
  }
  // K to the front of the list of `target` (none when 0).
  void push(std::int32_t k, std::int32_t target) {
    if (target == 0) return;
    updlist[k] = updlist[target];
    updlist[target] = k;
  }
};

// For the rows of the current supernode J, the position counted from J's
// last local row.
struct RowPositions {
  std::vector<std::int32_t> pos;
  explicit RowPositions(const FactorRef& f) : pos(static_cast<std::size_t>(f.n) + 1, 0) {}

  void set(const FactorRef& f, std::int32_t j) {
    const std::int32_t c = f.ncols(j), b = f.nbelow(j), m = c + b;
    for (std::int32_t k = 0; k < c; ++k) pos[f.first(j) + k] = m - 1 - k;
    for (std::int32_t k = 0; k < b; ++k) pos[f.lindx(f.xlindx(j) + k)] = b - 1 - k;
  }
  // UpdateLists::own_rows, with the local row numbers in J (m rows: its
  // columns first, then its rows below) of K's remaining rows in
  // loc(0..r-1).
  std::int32_t gather_local(const FactorRef& f, const UpdateLists& lists, std::int32_t k,
                            std::int32_t last, std::int64_t m, std::int32_t* loc) const {
    const std::int32_t r = lists.remain[k];
    const std::int32_t* rows = &f.lindx(f.xlindx(k + 1) - r);
    for (std::int32_t i = 0; i < r; ++i) loc[i] = static_cast<std::int32_t>(m - 1 - pos[rows[i]]);
    return lists.own_rows(f, k, last);
  }
};

// Whether the update of K (ck columns, r remaining rows, q of them in J's
// columns) goes through the BLAS into a dense block; small ones are summed
// directly into J.
bool blocked_update(std::int32_t ck, std::int32_t r, std::int32_t q) {
  return ck >= 4 && static_cast<std::int64_t>(r) * q * ck >= 8192;
}

// The updates K makes in the kernel, in their order: visit(j, r, q) for
// each supernode j of K's rows below, ascending, with r of K's rows from
// j's first on, q of them in j's columns. (The update lists hand K to the
// supernode of its first remaining row, which takes those up to its last
// column.)
template <class Visit>
void for_each_update(const FactorRef& f, std::int32_t k, Visit visit) {
  const std::int32_t bk = f.nbelow(k);
  const std::int32_t* rows = bk > 0 ? &f.lindx(f.xlindx(k)) : nullptr;
  for (std::int32_t i = 0; i < bk;) {
    const std::int32_t j = f.snode(rows[i]);
    const std::int32_t last = f.first(j) + f.ncols(j) - 1;
    const std::int32_t r = bk - i;
    std::int32_t q = 0;
    while (q < r && rows[i + q] <= last) ++q;
    visit(j, r, q);
    i += q;
  }
}

std::int64_t accumulator_size(const FactorRef& f, std::int32_t j) {
  if (f.panel(j)) return 0;
  const std::int64_t c = f.ncols(j), b = f.nbelow(j);
  return b * c + c * (c + 1) / 2;
}

std::int64_t max_colcount(const FactorRef& f) {
  std::int64_t m = 1;
  for (std::int32_t s = 1; s <= f.nsuper; ++s)
    m = std::max<std::int64_t>(m, f.ncols(s) + f.nbelow(s));
  return m;
}

}  // namespace

WorkSize snldl_work_size(const FactorRef& f) {
  // Largest values over the supernodes, on the run's threads.
  const std::int32_t ns = f.nsuper;
  std::int64_t work = 0, tempmax = 0, accmax = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(max : work, tempmax, accmax)
  for (std::int32_t k = 1; k <= ns; ++k) {
    const std::int32_t c = f.ncols(k), b = f.nbelow(k);
    work = std::max<std::int64_t>(work, c);
    // K's first update takes all its rows below.
    tempmax = std::max<std::int64_t>(tempmax, std::max(c, b));
    accmax = std::max(accmax, accumulator_size(f, k));
    if (c < 4) continue;  // no dense blocks
    for_each_update(f, k, [&](std::int32_t, std::int32_t r, std::int32_t q) {
      if (blocked_update(c, r, q)) work = std::max(work, static_cast<std::int64_t>(r) * q);
    });
  }
  WorkSize w;
  w.work = work;
  w.tempmax = tempmax;
  w.accmax = accmax;
  return w;
}

namespace {

// The update of K for J as a dense block: u(x, i) = sum over K's columns of
// L(x, col) * L(i, col) for K's remaining rows x = 0..r-1 and the first q of
// them as columns i (x >= i), column-major with leading dimension r. lk is
// K's first remaining row in its rows-below block (leading dimension ldk).
// `threads` (when given) chooses the BLAS threads by the block's size.
void update_block(const double* lk, int ldk, int ck, int r, int q, double* u,
                  blas::PhaseThreads* threads) {
  if (threads != nullptr) threads->block(2.0 * r * q * ck);
  blas::dsyrk('L', 'N', q, ck, 1.0, lk, ldk, 0.0, u, r);
  blas::dgemm('N', 'T', r - q, q, ck, 1.0, lk + q, ldk, lk, ldk, 0.0, u + q, r);
}

// Target of K's update in J: column tau (local, 0-based) of J's storage,
// rows by local row number (own columns first, then the rows below).
struct TargetColumn {
  double* own;    // rows 0..c-1 (panel storage: every row)
  double* below;  // rows c.. of rectangular storage, indexed by local row
};

TargetColumn target_column(double* vj, bool panel, std::int64_t h, std::int64_t t, std::int64_t c,
                           std::int64_t b, std::int64_t tau) {
  if (panel) {
    // Within column tau of a panel-stored supernode the rows lie at
    // consecutive places counted from the column panel's first row.
    const std::int64_t e = tau / t;
    double* col = vj + panel_offset(h, t, e) + (tau % t) * (h - e) * t - e * t;
    return {col, col};
  }
  return {vj + tau * c, vj + c * c + tau * b - c};
}

// dst[loc[x]] -= u[x] for x = from..to-1; a run of consecutive local rows
// goes without the index.
inline void scatter_sub(double* dst, const std::int32_t* loc, std::int32_t from, std::int32_t to,
                        const double* u) {
  if (from >= to) return;
  if (loc[to - 1] - loc[from] == to - 1 - from) {
    vec::sub(to - from, u + from, dst + loc[from]);
    return;
  }
  for (std::int32_t x = from; x < to; ++x) dst[loc[x]] -= u[x];
}

// The same for u = a * l: dst[loc[x]] -= l[x] * a.
inline void scatter_sub_scaled(double* dst, const std::int32_t* loc, std::int32_t from,
                               std::int32_t to, double a, const double* l) {
  if (from >= to) return;
  if (loc[to - 1] - loc[from] == to - 1 - from) {
    vec::sub_scaled(to - from, a, l + from, dst + loc[from]);
    return;
  }
  for (std::int32_t x = from; x < to; ++x) dst[loc[x]] -= l[x] * a;
}

// The update of a few columns without a dense block: for x = from..to-1,
// dst[loc[x]] -= the sum over K's columns col of a[col] * l[x + col * ldl],
// summed from 0 column by column (as the column sums built one column at a
// time), two rows at a time.
inline void scatter_sub_sums(double* dst, const std::int32_t* loc, std::int32_t from,
                             std::int32_t to, const double* l, std::int64_t ldl, std::int32_t ck,
                             const double* a) {
  std::int32_t x = from;
  for (; x + 2 <= to; x += 2) {
    vec::v2 u = {0.0, 0.0};
    for (std::int32_t col = 0; col < ck; ++col) {
      const vec::v2 av = {a[col], a[col]};
      u = u + av * vec::load2(l + x + col * ldl);
    }
    dst[loc[x]] -= u[0];
    dst[loc[x + 1]] -= u[1];
  }
  if (x < to) {
    double u = 0.0;
    for (std::int32_t col = 0; col < ck; ++col) u = u + a[col] * l[x + col * ldl];
    dst[loc[x]] -= u;
  }
}

// The near-zero pivot rule, or the plain Cholesky, for a supernode of one
// column: its pivot d against g, the column's diagonal in the matrix as
// loaded; the rows below divided by the root, or cleared when the rule
// rejects the pivot. Returns 1 when the plain variant fails.
std::int32_t single_column(double* v, std::int32_t b, bool kachman, double tau, double rho,
                           double g, std::int32_t& flag, std::int32_t& count, NegativePivots& neg,
                           std::int32_t position, double scale) {
  const double d = v[0];
  double root;
  if (kachman) {
    if (!sparse::pivot_accepted(g, d, tau, rho, scale)) {
      if (sparse::pivot_negative(g, d, tau, scale) && neg.count++ == 0) neg.first = position;
      v[0] = 1.0;
      std::fill(v + 1, v + 1 + b, 0.0);
      flag = -1;
      ++count;
      return 0;
    }
    root = std::sqrt(d);
  } else {
    if (!(d > 0.0)) return 1;
    root = std::sqrt(d);
  }
  v[0] = root;
  for (std::int32_t x = 1; x <= b; ++x) v[x] /= root;
  return 0;
}

// The rows below a factorised c x c diagonal block l (leading dimension c):
// B := B * L^-T for the b x c block (leading dimension b). Small blocks by
// column substitution here: the BLAS would hand each of the many small
// supernodes to its threads.
void rows_below(std::int32_t b, std::int32_t c, const double* l, double* below,
                blas::PhaseThreads* threads) {
  if (static_cast<std::int64_t>(b) * c * c >= 32768) {
    if (threads != nullptr) threads->block(static_cast<double>(b) * c * c);
    blas::dtrsm('R', 'L', 'T', 'N', b, c, 1.0, l, c, below, b);
    return;
  }
  for (std::int32_t j = 0; j < c; ++j) {
    double* bj = below + static_cast<std::int64_t>(j) * b;
    for (std::int32_t k = 0; k < j; ++k) {
      const double a = l[j + static_cast<std::int64_t>(k) * c];
      vec::sub_scaled(b, a, below + static_cast<std::int64_t>(k) * b, bj);
    }
    const double d = l[j + static_cast<std::int64_t>(j) * c];
    for (std::int32_t x = 0; x < b; ++x) bj[x] /= d;
  }
}

// The size of the BLAS block of J's diagonal factorisation (several columns).
double diagonal_flops(std::int32_t c, std::int32_t b) {
  return static_cast<double>(c) * c * (c / 3.0 + b);
}

// Rounds of independent subtrees before the supernodes left are taken in
// order.
constexpr int kWaves = 8;

// A push into the list of a supernode above the cut, made by a team at
// supernode `at` and applied after the teams.
struct DeferredPush {
  std::int32_t at, k, target;
};

// Sorts pushes by the supernode they were made at, keeping the order of
// those made at one (a stable counting sort).
void sort_by_supernode(std::vector<DeferredPush>& v, std::int32_t ns) {
  std::vector<std::int32_t> start(static_cast<std::size_t>(ns) + 2, 0);
  for (const DeferredPush& p : v) ++start[static_cast<std::size_t>(p.at) + 1];
  for (std::size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
  std::vector<DeferredPush> out(v.size());
  for (const DeferredPush& p : v) out[static_cast<std::size_t>(start[p.at]++)] = p;
  v = std::move(out);
}

// The work arrays of one thread and what its supernodes found.
struct ThreadWork {
  std::vector<double> w;  // dense update blocks; the rule's diagonal
  std::vector<std::int32_t> local;
  std::vector<double> tmp;
  std::vector<std::int32_t> klist;
  RowPositions rows;
  std::vector<DeferredPush> deferred;
  NegativePivots negative;
  std::int32_t replaced = 0;
  std::int32_t failure = 0;  // the result of a supernode of the plain variant that failed
  ThreadWork(const FactorRef& f, std::int64_t work, std::size_t cols)
      : w(static_cast<std::size_t>(std::max<std::int64_t>(work, 1)), 0.0),
        local(cols, 0),
        tmp(cols, 0.0),
        rows(f) {}
};

// Adds the negative pivots of one supernode (or of a set of supernodes
// disjoint from `into`'s) to `into`: the first of them is the one of the
// smallest position, as in one pass in supernode order.
void add_negative(NegativePivots& into, const NegativePivots& from) {
  if (from.count == 0) return;
  if (into.count == 0 || from.first < into.first) into.first = from.first;
  into.count += from.count;
}

// What every supernode reads: the options, the loaded diagonal for the
// rule and the columns' scales.
struct NodeInputs {
  const FactorRef& f;
  const KernelOptions& opt;
  const double* g0;
  const double* scale;
};

// The shape and storage of supernode J.
struct Supernode {
  std::int32_t fc, c, b;  // first column, columns, rows below
  std::int64_t m;         // rows
  std::int32_t last;      // last column
  bool panel;
  std::int32_t t;  // panel width
  std::int64_t h;  // panels
  double* vj;
  Supernode(const FactorRef& f, std::int32_t j)
      : fc(f.first(j)),
        c(f.ncols(j)),
        b(f.nbelow(j)),
        m(c + b),
        last(fc + c - 1),
        panel(f.panel(j)),
        t(panel ? f.panel_width(j) : f.t),
        h(panel ? panel_count(c, t) : 0),
        vj(f.values(j)) {}
};

// Updates from the finished supernodes in J's list: each as one dense
// block, subtracted from J's storage through the local row numbers. The
// list is taken first (requeueing a member changes only its own link and
// lists of later supernodes), so that the data of the next members can be
// fetched while one is applied.
template <class Push>
inline void receive_updates(const FactorRef& f, const Supernode& sn, UpdateLists& lists,
                            ThreadWork& tw, blas::PhaseThreads* threads, const Push& push,
                            std::int32_t j) {
  const std::int32_t c = sn.c, b = sn.b, t = sn.t;
  const std::int64_t m = sn.m, h = sn.h;
  const std::int32_t last = sn.last;
  const bool panel = sn.panel;
  double* const vj = sn.vj;
  double* const w = tw.w.data();
  std::vector<std::int32_t>& klist = tw.klist;
  klist.clear();
  for (std::int32_t k = lists.updlist[j]; k != 0; k = lists.updlist[k]) klist.push_back(k);
  const std::size_t nk = klist.size();
  for (std::size_t ik = 0; ik < nk; ++ik) {
    if (ik + 2 < nk) lists.prefetch(f, klist[ik + 2]);
    const std::int32_t k = klist[ik];
    const std::int32_t r = lists.remain[k];
    std::int32_t* loc = tw.local.data();
    const std::int32_t q = tw.rows.gather_local(f, lists, k, last, m, loc);
    const std::int32_t ck = f.ncols(k), bk = f.nbelow(k);
    const double* lk = f.values(k) + static_cast<std::int64_t>(ck) * ck + (bk - r);
    // Rows up to q fall into J's own columns, the others below them.
    const std::int32_t own_end = panel ? r : q;
    const bool blocked = blocked_update(ck, r, q);
    if (blocked) update_block(lk, bk, ck, r, q, w, threads);
    for (std::int32_t i = 0; i < q; ++i) {
      const TargetColumn tc = target_column(vj, panel, h, t, c, b, loc[i]);
      const double* u;  // column i of the update, rows i..r-1
      if (blocked) {
        u = w + static_cast<std::int64_t>(i) * r;
      } else if (ck == 1) {
        const double a = lk[i];
        scatter_sub_scaled(tc.own, loc, i, own_end, a, lk);
        scatter_sub_scaled(tc.below, loc, own_end, r, a, lk);
        continue;
      } else {
        // A few columns: the sums over K's columns, row by row.
        for (std::int32_t col = 0; col < ck; ++col)
          tw.tmp[col] = lk[i + static_cast<std::int64_t>(col) * bk];
        scatter_sub_sums(tc.own, loc, i, own_end, lk, bk, ck, tw.tmp.data());
        scatter_sub_sums(tc.below, loc, own_end, r, lk, bk, ck, tw.tmp.data());
        continue;
      }
      scatter_sub(tc.own, loc, i, own_end, u);
      scatter_sub(tc.below, loc, own_end, r, u);
    }
    push(k, lists.requeue_target(f, k, q));
  }
}

// J's own columns, after its updates: the rule's or the plain
// factorisation of the diagonal block, then the rows below. Returns 0, or
// the failure of the plain variant.
template <class Push>
inline std::int32_t factor_diagonal(const NodeInputs& in, const Supernode& sn, UpdateLists& lists,
                                    ThreadWork& tw, blas::PhaseThreads* threads, const Push& push,
                                    std::int32_t j) {
  const FactorRef& f = in.f;
  const KernelOptions& opt = in.opt;
  const std::int32_t fc = sn.fc, c = sn.c, b = sn.b, t = sn.t;
  const std::int64_t h = sn.h;
  const bool panel = sn.panel;
  double* const vj = sn.vj;
  double* const w = tw.w.data();
  std::int32_t count = 0;
  NegativePivots neg;
  const double* const scale = in.scale;
  if (c == 1) {
    if (single_column(vj, b, opt.kachman, opt.tau, opt.rho, opt.kachman ? in.g0[fc] : 0.0,
                      f.eqflag(fc), count, neg, fc, scale ? scale[fc] : 1.0) != 0)
      return 1;
    tw.replaced += count;
    add_negative(tw.negative, neg);
    push(j, lists.finish_target(f, j));
    return 0;
  }
  if (threads != nullptr) threads->block(diagonal_flops(c, b));
  if (opt.kachman) {
    std::copy(in.g0 + fc, in.g0 + fc + c, w);
    if (panel) {
      snldl_kachman_panel(c, vj, t, static_cast<std::int32_t>(h), opt.tau, opt.rho, count, w,
                          &f.eqflag(fc), &neg, fc, scale ? scale + fc : nullptr);
    } else {
      snldl_kachman_dense(c, vj, c, opt.tau, opt.rho, count, w, &f.eqflag(fc), opt.block, &neg, fc,
                          scale ? scale + fc : nullptr);
      double* const below = vj + static_cast<std::int64_t>(c) * c;
      rows_below(b, c, vj, below, threads);
      // The rows below in the columns of the replaced pivots (the flags
      // were cleared before the factorisation).
      if (count > 0)
        for (std::int32_t col = 0; col < c; ++col)
          if (f.flagged(fc + col))
            std::fill(below + static_cast<std::int64_t>(col) * b,
                      below + static_cast<std::int64_t>(col + 1) * b, 0.0);
    }
    tw.replaced += count;
    add_negative(tw.negative, neg);
  } else {
    const std::int32_t info = panel ? snldl_chol_panel(c, vj, t, static_cast<std::int32_t>(h))
                                    : blas::dpotrf('L', c, vj, c);
    if (info != 0) return info;
    if (!panel) rows_below(b, c, vj, vj + static_cast<std::int64_t>(c) * c, threads);
  }
  std::fill(w, w + c, 0.0);
  push(j, lists.finish_target(f, j));
  return 0;
}

// Supernode J: the updates from the finished supernodes in its list, then
// its own factorisation; its pushes into the lists of later supernodes go
// to `lists`, or, with team_of given, those into the list of a supernode
// outside J's team to tw.deferred. Returns 0, or the failure of the plain
// variant. `threads` (when given) chooses the BLAS threads by the blocks'
// sizes.
std::int32_t factor_supernode(const NodeInputs& in, std::int32_t j, UpdateLists& lists,
                              ThreadWork& tw, blas::PhaseThreads* threads,
                              const std::vector<std::int32_t>* team_of) {
  const auto push = [&](std::int32_t k, std::int32_t target) {
    if (team_of != nullptr && target != 0 && (*team_of)[target] != (*team_of)[j])
      tw.deferred.push_back({j, k, target});
    else
      lists.push(k, target);
  };
  const Supernode sn(in.f, j);
  tw.rows.set(in.f, j);
  receive_updates(in.f, sn, lists, tw, threads, push, j);
  return factor_diagonal(in, sn, lists, tw, threads, push, j);
}

// Each supernode's work in floating-point operations (its own and that of
// its updates of later supernodes, which come after it), its largest BLAS
// block as the thread count is chosen by (its diagonal factorisation and
// the dense blocks of the updates it receives), and the reals of the update
// work vector it needs. K updates the supernodes of its rows below in
// ascending order, each with its rows from there on (r) and those in the
// target's columns (q); only a K of four columns or more makes dense blocks.
struct NodeCosts {
  std::vector<double> work, largest;
  std::vector<std::int64_t> reals;
};

NodeCosts node_costs(const FactorRef& f) {
  const std::int32_t ns = f.nsuper;
  const std::size_t size = static_cast<std::size_t>(ns) + 1;
  NodeCosts nc{std::vector<double>(size, 0.0), std::vector<double>(size, 0.0),
               std::vector<std::int64_t>(size, 0)};
  // Each supernode's own part (on the run's threads), then the dense blocks
  // of the few wide ones in their targets.
#pragma omp parallel for schedule(static)
  for (std::int32_t k = 1; k <= ns; ++k) {
    const std::int32_t ck = f.ncols(k), bk = f.nbelow(k);
    const double d = diagonal_flops(ck, bk);
    if (ck > 1) nc.largest[k] = d;
    nc.reals[k] = ck;
    // Below four columns, as if each row below were in a target of its own.
    nc.work[k] = d + (ck < 4 ? static_cast<double>(ck) * bk * (bk + 1.0) : 0.0);
  }
  for (std::int32_t k = 1; k <= ns; ++k) {
    const std::int32_t ck = f.ncols(k);
    if (ck < 4) continue;
    for_each_update(f, k, [&](std::int32_t j, std::int32_t r, std::int32_t q) {
      const double flops = 2.0 * r * q * ck;
      nc.work[k] += flops;
      if (blocked_update(ck, r, q)) {
        nc.largest[j] = std::max(nc.largest[j], flops);
        nc.reals[j] = std::max<std::int64_t>(nc.reals[j], static_cast<std::int64_t>(r) * q);
      }
    });
  }
  return nc;
}

// The diagonal of the matrix as loaded, for the rule. The rule compares
// each pivot with its column's diagonal in the matrix as loaded, as SPFAC
// and the dense factorisations do: against the diagonal left by the updates
// of earlier supernodes (a Schur complement) the test would depend on the
// ordering and the supernode partition, and would reject the small but
// clearly positive pivots of an ill-conditioned matrix while accepting the
// rounding residue of a dependent equation.
inline std::vector<double> loaded_diagonal(const FactorRef& f) {
  std::vector<double> g0(static_cast<std::size_t>(f.n) + 1, 0.0);
  const std::int32_t ns = f.nsuper;
#pragma omp parallel for schedule(static)
  for (std::int32_t s = 1; s <= ns; ++s)
    for (std::int32_t col = 0; col < f.ncols(s); ++col)
      g0[f.first(s) + col] = f.values(s)[local_place(f, s, col, col)];
  return g0;
}

// The supernodes not yet factorised, ascending, and the kept pushes into
// the lists of the roots and of the others, each in the order of one pass.
// (Only the order of the pushes into one list matters; the roots, always
// left to the end, need theirs only then.)
struct KeptWork {
  std::vector<std::int32_t> left;
  std::vector<DeferredPush> pending, into_roots;
};

// The teams of one wave, each on one thread of the run's: each team's
// supernodes in ascending order, before each the kept pushes into its lists
// made at earlier supernodes. A failure is left in its thread's work.
inline void factor_wave(const NodeInputs& in, UpdateLists& lists, const TreeSchedule& sc,
                        const std::vector<std::vector<DeferredPush>>& incoming,
                        std::vector<ThreadWork>& team_work,
                        const std::vector<std::int32_t>& team_of, int team_threads) {
  const auto teams = static_cast<std::int32_t>(sc.teams.size());
#pragma omp parallel num_threads(team_threads)
  {
    ThreadWork& tw = team_work[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
    for (std::int32_t t = 0; t < teams; ++t) {
      const std::vector<std::int32_t>& team = sc.teams[static_cast<std::size_t>(t)];
      const std::vector<DeferredPush>& in_t = incoming[static_cast<std::size_t>(t)];
      std::size_t next = 0;
      for (auto it = team.rbegin(); it != team.rend(); ++it) {
        const std::int32_t j = *it;
        for (; next < in_t.size() && in_t[next].at < j; ++next)
          lists.push(in_t[next].k, in_t[next].target);
        const std::int32_t info = factor_supernode(in, j, lists, tw, nullptr, &team_of);
        if (info != 0) {
          tw.failure = info;
          break;
        }
      }
    }
  }
}

// The pushes kept by a wave in their order (all those made at one
// supernode come from one thread, in their order), merged with those still
// kept from before (made at other supernodes, `later`).
inline void keep_pushes(const FactorRef& f, std::vector<ThreadWork>& team_work,
                        const std::vector<DeferredPush>& later, KeptWork& kept) {
  std::vector<DeferredPush> made;
  for (ThreadWork& tw : team_work) {
    made.insert(made.end(), tw.deferred.begin(), tw.deferred.end());
    tw.deferred.clear();
  }
  // The pushes into the roots are put in order once, after the waves.
  std::vector<DeferredPush> others;
  for (const DeferredPush& p : made)
    (f.nbelow(p.target) == 0 ? kept.into_roots : others).push_back(p);
  const auto earlier = [](const DeferredPush& a, const DeferredPush& b) { return a.at < b.at; };
  std::stable_sort(others.begin(), others.end(), earlier);
  kept.pending.resize(later.size() + others.size());
  std::merge(later.begin(), later.end(), others.begin(), others.end(), kept.pending.begin(),
             earlier);
}

// A supernode is updated only by its descendants: the subtrees in teams are
// factorised first, each on one thread, with the BLAS on one thread (their
// blocks are all below the threaded size), in waves: the first takes
// subtrees of the whole tree, each later one subtrees of the tree left.
// Each team's supernodes come in ascending order, and the lists of its
// supernodes get pushes only from its own and from the teams of earlier
// waves, which are kept and made in the team in the order of one pass
// (before each supernode those made at earlier ones); so each supernode is
// updated in the order of one pass. The pushes into the lists of
// supernodes outside the team are kept for later. A failure sets
// res.status.
inline void factor_teams(const NodeInputs& in, UpdateLists& lists, int team_threads,
                         std::size_t cols, KeptWork& kept, KernelResult& res) {
  const FactorRef& f = in.f;
  const std::int32_t ns = f.nsuper;
  const NodeCosts costs = node_costs(f);
  std::vector<std::int32_t> team_of(static_cast<std::size_t>(ns) + 1, -1);
  std::vector<ThreadWork> team_work;
  for (int wave = 0; wave < kWaves; ++wave) {
    TreeSchedule sc = tree_schedule(
        f, team_threads, [&](std::int32_t s) { return costs.work[s]; },
        [&](std::int32_t s) { return costs.largest[s]; }, wave > 0 ? &kept.left : nullptr);
    if (sc.teams.empty()) break;
    res.threaded = true;
    const auto teams = static_cast<std::int32_t>(sc.teams.size());
    std::int64_t reals = 1;
    for (std::int32_t t = 0; t < teams; ++t)
      for (std::int32_t s : sc.teams[static_cast<std::size_t>(t)]) {
        team_of[s] = t;
        reals = std::max(reals, costs.reals[s]);
      }
    // The kept pushes into the lists of each team, in their order.
    std::vector<std::vector<DeferredPush>> incoming(sc.teams.size());
    std::vector<DeferredPush> later;
    for (const DeferredPush& p : kept.pending)
      (team_of[p.target] >= 0 ? incoming[static_cast<std::size_t>(team_of[p.target])] : later)
          .push_back(p);
    // Every thread's work arrays are allocated here, outside the threads.
    if (team_work.empty()) {
      team_work.reserve(static_cast<std::size_t>(team_threads));
      for (int t = 0; t < team_threads; ++t) team_work.emplace_back(f, reals, cols);
    }
    for (ThreadWork& tw : team_work)
      if (tw.w.size() < static_cast<std::size_t>(reals))
        tw.w.assign(static_cast<std::size_t>(reals), 0.0);
    factor_wave(in, lists, sc, incoming, team_work, team_of, team_threads);
    // A failure in a team ends the factorisation: its result and partial
    // factor are not those of one pass, which the caller gets by
    // factorising again on one thread (KernelResult::threaded).
    for (const ThreadWork& tw : team_work)
      if (tw.failure != 0) {
        res.status = tw.failure;
        return;
      }
    kept.left.assign(sc.top.rbegin(), sc.top.rend());
    keep_pushes(f, team_work, later, kept);
  }
  sort_by_supernode(kept.into_roots, ns);
  for (ThreadWork& tw : team_work) {
    res.rank -= tw.replaced;
    add_negative(res.negative, tw.negative);
  }
}

// The supernodes left in ascending order; before each, the kept pushes made
// at earlier supernodes. A failure sets res.status.
inline void factor_left(const NodeInputs& in, UpdateLists& lists, blas::PhaseThreads& threads,
                        std::int64_t work, std::size_t cols, const KeptWork& kept,
                        KernelResult& res) {
  const std::vector<DeferredPush>& pending = kept.pending;
  const std::vector<DeferredPush>& into_roots = kept.into_roots;
  ThreadWork tw(in.f, work, cols);
  std::size_t next_push = 0, next_root = 0;
  for (std::int32_t j : kept.left) {
    for (; next_push < pending.size() && pending[next_push].at < j; ++next_push)
      lists.push(pending[next_push].k, pending[next_push].target);
    for (; next_root < into_roots.size() && into_roots[next_root].at < j; ++next_root)
      lists.push(into_roots[next_root].k, into_roots[next_root].target);
    const std::int32_t info = factor_supernode(in, j, lists, tw, &threads, nullptr);
    if (info != 0) {
      res.status = info;
      return;
    }
  }
  res.rank -= tw.replaced;
  add_negative(res.negative, tw.negative);
}

// Each supernode's columns scaled on its own: on the run's threads, with
// the BLAS on one.
inline void scale_columns(const FactorRef& f, blas::PhaseThreads& threads, int team_threads) {
  const std::int32_t ns = f.nsuper;
  threads.block(0.0);
#pragma omp parallel for schedule(dynamic, 256) num_threads(team_threads)
  for (std::int32_t s = 1; s <= ns; ++s) {
    const std::int32_t c = f.ncols(s), b = f.nbelow(s);
    double* vs = f.values(s);
    for (std::int32_t col = 0; col < c; ++col) {
      double* d = vs + local_place(f, s, col, col);
      const double v = *d;
      if (!(v > 0.0)) continue;
      *d = v * v;
      blas::dscal(c - col - 1, 1.0 / v, d + 1);
      if (b > 0)
        blas::dscal(b, 1.0 / v,
                    vs + static_cast<std::int64_t>(c) * c + static_cast<std::int64_t>(col) * b);
    }
  }
}

}  // namespace

KernelResult snldl_numfac_kernel(const FactorRef& f, const KernelOptions& opt, std::int64_t work) {
  KernelResult res;
  res.rank = f.n;
  UpdateLists lists(f);
  blas::PhaseThreads threads;
  const std::size_t cols =
      static_cast<std::size_t>(std::max<std::int64_t>(opt.maxcol, max_colcount(f)));
  std::vector<double> g0;
  const double* const scale =
      opt.scale.size() > static_cast<std::size_t>(f.n) ? opt.scale.data() : nullptr;
  if (opt.kachman) g0 = loaded_diagonal(f);
  const NodeInputs in{f, opt, g0.data(), scale};
  const int team_threads = opt.threads > 0 ? opt.threads : omp_get_max_threads();
  KeptWork kept;
  kept.left.resize(static_cast<std::size_t>(f.nsuper));
  std::iota(kept.left.begin(), kept.left.end(), 1);
  if (team_threads > 1 && f.nsuper > 1) {
    factor_teams(in, lists, team_threads, cols, kept, res);
    if (res.status != 0) return res;
  }
  factor_left(in, lists, threads, work, cols, kept, res);
  if (res.status != 0) return res;
  if (opt.ldl) scale_columns(f, threads, team_threads);
  return res;
}

}  // namespace zav::snldl
