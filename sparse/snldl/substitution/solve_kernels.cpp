#include "sparse/snldl/substitution/solve_kernels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "sparse/snldl/schedule/subtrees.h"
#include "sparse/snldl/schedule/thread_policy.h"
#include "sparse/snldl/schedule/tree_schedule.h"

namespace zav::snldl {

namespace {

bool unit_lower(std::int32_t flag) {
  return (flag & 1) != 0;
}

// Column j's diagonal and, below it, its rows inside the supernode
// (contiguous) and its rows-below block (rectangular storage only).
struct Column {
  double* diag;
  std::int32_t inside;  // rows below the diagonal inside the supernode
  const double* below;  // nullptr for panel storage
  std::int32_t nbelow;
  const std::int32_t* rows;  // lindx entries of the rows below (1-based values)
};

// Supernode s's storage, read once for all its columns.
class Block {
 public:
  Block(const FactorRef& f, std::int32_t s)
      : first_(f.first(s)),
        c_(f.ncols(s)),
        b_(f.nbelow(s)),
        v_(f.values(s)),
        rows_(b_ > 0 ? &f.lindx(f.xlindx(s)) : nullptr),
        panel_(f.panel(s)) {
    if (panel_) {
      width_ = f.panel_width(s);
      count_ = panel_count(c_, width_);
    }
  }
  std::int32_t first() const { return first_; }
  std::int32_t end() const { return first_ + c_; }
  // Column j, first() <= j < end().
  Column column(std::int32_t j) const {
    const std::int64_t k = j - first_;
    const std::int32_t inside = c_ - static_cast<std::int32_t>(k) - 1;
    if (panel_)
      return {v_ + panel_place(count_, width_, k + 1, k + 1), inside, nullptr, 0, nullptr};
    Column col{v_ + k * (c_ + 1), inside, nullptr, 0, nullptr};
    if (b_ > 0) {
      col.below = v_ + static_cast<std::int64_t>(c_) * c_ + k * b_;
      col.nbelow = b_;
      col.rows = rows_;
    }
    return col;
  }

 private:
  std::int32_t first_, c_, b_;
  double* v_;
  const std::int32_t* rows_;
  bool panel_;
  std::int64_t width_ = 0, count_ = 0;
};

bool skipped(const FactorRef& f, std::int32_t j, const Column& col) {
  return f.flagged(j) || !(*col.diag > 0.0);
}

}  // namespace

void snldl_permute(std::int32_t n, const Array1<std::int32_t>& perm, std::span<const double> b,
                   std::span<double> w, std::int64_t stride) {
  for (std::int32_t k = 1; k <= n; ++k) w[(k - 1) * stride] = b[perm(k) - 1];
}

void snldl_unpermute(std::int32_t n, const Array1<std::int32_t>& perm, std::span<const double> w,
                     std::span<double> x, std::int64_t stride) {
  for (std::int32_t k = 1; k <= n; ++k) x[perm(k) - 1] = w[(k - 1) * stride];
}

namespace {

// The substitutions on K right-hand sides held row by row (W(j, k) at
// w[(j - 1) * K + k]); each right-hand side takes exactly the operations, in
// the order, of a solve of its own. Width: a compile-time K or a run-time one.
constexpr std::int64_t kChunk = 16;  // right-hand sides kept in registers at a time

// The work of the substitutions split for the run's threads: subtrees of
// the supernodal tree (each a range first..root of supernodes, numbered in
// postorder, so that a subtree is a range of columns too) small enough to be
// shared out, and the supernodes above them ("top"), worked on by one
// thread. In the forward substitution a subtree's columns update their rows
// inside the subtree on its thread and keep the products for their rows
// above it, which the pass over the top subtracts at the place of the
// subtree in the column order: every component receives its updates in the
// column order of the one-thread substitution, each product rounded as it
// was, so the result is the same bit for bit. In the backward substitution
// a column reads only rows above it: the top first, then the subtrees side
// by side.
struct SolvePlan {
  using Subtree = SubtreeRange;     // weight: the factor entries
  std::vector<Subtree> subtrees;    // by decreasing work
  std::vector<std::int32_t> start;  // per supernode (1-based): the subtree it begins, or -1
  std::vector<char> inside;         // per supernode: 1 in a subtree
  bool shared = false;              // false: one thread does all
};

// The plan for the run's threads; not shared for one thread or a small
// factor.
SolvePlan make_plan(const FactorRef& f) {
  SolvePlan plan;
  const std::int32_t ns = f.nsuper;
  const int threads = thread_policy::of_phase();
  if (threads < 2 || ns < 2 || f.xlnz(ns + 1) - 1 < thread_policy::kSolveWork) return {};
  // parent[s]: the supernode of the first row below s; work[s]: the factor
  // entries of the subtree of s, size[s] its supernodes, first[s] the
  // smallest of them.
  std::vector<double> work(static_cast<std::size_t>(ns) + 1, 0.0);
  std::vector<std::int32_t> size(work.size(), 1), parent(work.size(), 0), first(work.size());
#pragma omp parallel for schedule(static)
  for (std::int32_t s = 1; s <= ns; ++s) {
    const double c = f.ncols(s), b = f.nbelow(s);
    work[s] = c * (c + 1) / 2 + c * b;
    parent[s] = tree_parent(f, s);
    first[s] = s;
  }
  double total = 0.0;
  for (std::int32_t s = 1; s <= ns; ++s) {
    const std::int32_t p = parent[s];
    if (p == 0) {
      total += work[s];
      continue;
    }
    if (p <= s) return {};
    work[p] += work[s];
    size[p] += size[s];
    first[p] = std::min(first[p], first[s]);
  }
  // The subtrees must be ranges (the supernodes in postorder, as the
  // symbolic factorisation numbers them); otherwise one thread does all.
  for (std::int32_t s = 1; s <= ns; ++s)
    if (s - first[s] + 1 != size[s]) return {};
  plan.subtrees = subtree_ranges(
      ns, [&](std::int32_t s) { return parent[s]; }, [&](std::int32_t s) { return size[s]; },
      [&](std::int32_t s) { return work[s]; },
      thread_policy::subtree_limit(total, thread_policy::kSolveShare, threads));
  if (plan.subtrees.size() < 2) return {};
  plan.start.assign(static_cast<std::size_t>(ns) + 1, -1);
  plan.inside.assign(static_cast<std::size_t>(ns) + 1, 0);
  for (std::size_t i = 0; i < plan.subtrees.size(); ++i) {
    const SolvePlan::Subtree& t = plan.subtrees[i];
    plan.start[t.first] = static_cast<std::int32_t>(i);
    std::fill(plan.inside.begin() + t.first, plan.inside.begin() + t.root + 1, 1);
  }
  plan.shared = true;
  return plan;
}

// Products kept for the rows above a subtree: rows[e] and the K products
// of entry e from prod[e * K].
struct Deferred {
  std::vector<std::int32_t> rows;
  std::vector<double> prod;
};

// Forward substitution of column j: its component, then the updates of its
// rows inside the supernode and of its rows below up to `last`; the
// products for the rows below past `last` go to `later` (all rows below
// are updated without it).
template <class Width>
void forward_column(const FactorRef& f, Width kk, double* w, std::int32_t flag, std::int32_t j,
                    const Column& col, std::int32_t last, Deferred* later) {
  const std::int64_t K = kk;
  double x[kChunk];
  double* wj = w + (j - 1) * K;
  if (skipped(f, j, col)) {
    for (std::int64_t k = 0; k < K; ++k) wj[k] = 0.0;
    return;
  }
  std::int32_t split = col.nbelow;
  if (later != nullptr) {
    split = 0;
    while (split < col.nbelow && col.rows[split] <= last) ++split;
    for (std::int32_t p = split; p < col.nbelow; ++p) later->rows.push_back(col.rows[p]);
    later->prod.resize(later->prod.size() + static_cast<std::size_t>(K * (col.nbelow - split)));
  }
  double* const prod = later != nullptr
                           ? later->prod.data() + later->prod.size() - K * (col.nbelow - split)
                           : nullptr;
  for (std::int64_t k0 = 0; k0 < K; k0 += kChunk) {
    const std::int64_t m = std::min(kChunk, K - k0);
    if (!unit_lower(flag))
      for (std::int64_t k = 0; k < m; ++k) wj[k0 + k] /= *col.diag;
    for (std::int64_t k = 0; k < m; ++k) x[k] = wj[k0 + k];
    for (std::int32_t r = 1; r <= col.inside; ++r) {
      double* wr = wj + r * K + k0;
      for (std::int64_t k = 0; k < m; ++k) wr[k] -= col.diag[r] * x[k];
    }
    for (std::int32_t p = 0; p < split; ++p) {
      double* wr = w + (col.rows[p] - 1) * K + k0;
      for (std::int64_t k = 0; k < m; ++k) wr[k] -= col.below[p] * x[k];
    }
    for (std::int32_t p = split; p < col.nbelow; ++p) {
      double* pr = prod + (p - split) * K + k0;
      for (std::int64_t k = 0; k < m; ++k) pr[k] = col.below[p] * x[k];
    }
  }
}

template <class Width>
void forward_rows(const FactorRef& f, Width kk, double* w, std::int32_t flag,
                  const SolvePlan& plan) {
  const std::int64_t K = kk;
  const bool shared = plan.shared;
  std::vector<Deferred> later(plan.subtrees.size());
  if (shared) {
#pragma omp parallel for schedule(dynamic, 1)
    for (std::size_t i = 0; i < plan.subtrees.size(); ++i) {
      const SolvePlan::Subtree& t = plan.subtrees[i];
      const std::int32_t last = f.xsuper(t.root + 1) - 1;
      // Filled apart from the others' (the vectors side by side in `later`
      // would share cache lines).
      Deferred d;
      for (std::int32_t s = t.first; s <= t.root; ++s) {
        const Block blk(f, s);
        for (std::int32_t j = blk.first(); j < blk.end(); ++j)
          forward_column(f, kk, w, flag, j, blk.column(j), last, &d);
      }
      later[i] = std::move(d);
    }
  }
  for (std::int32_t s = 1; s <= f.nsuper; ++s) {
    if (shared && plan.start[s] >= 0) {
      // A subtree solved above: its products for the rows above it.
      const std::int32_t i = plan.start[s];
      const Deferred& d = later[static_cast<std::size_t>(i)];
      for (std::size_t e = 0; e < d.rows.size(); ++e) {
        double* wr = w + (d.rows[e] - 1) * K;
        const double* pr = d.prod.data() + static_cast<std::int64_t>(e) * K;
        for (std::int64_t k = 0; k < K; ++k) wr[k] -= pr[k];
      }
      s = plan.subtrees[static_cast<std::size_t>(i)].root;
      continue;
    }
    const Block blk(f, s);
    for (std::int32_t j = blk.first(); j < blk.end(); ++j)
      forward_column(f, kk, w, flag, j, blk.column(j), 0, nullptr);
  }
}

// The diagonal step: every component on its own, so the supernodes are
// shared out among the run's threads when there are many.
template <class Width>
void diagsolve_rows(const FactorRef& f, Width kk, double* w) {
  const std::int64_t K = kk;
  const bool shared = f.nsuper >= thread_policy::kSharedLoop && !omp_in_parallel();
#pragma omp parallel for schedule(static) if (shared)
  for (std::int32_t s = f.nsuper; s >= 1; --s) {
    const Block blk(f, s);
    for (std::int32_t j = blk.end() - 1; j >= blk.first(); --j) {
      const Column col = blk.column(j);
      double* wj = w + (j - 1) * K;
      const bool skip = skipped(f, j, col);
      for (std::int64_t k = 0; k < K; ++k) wj[k] = skip ? 0.0 : wj[k] / *col.diag;
    }
  }
}

// Backward substitution of the columns of supernode s, last first.
template <class Width>
void backward_supernode(const FactorRef& f, Width kk, double* w, std::int32_t flag,
                        std::int32_t s) {
  const std::int64_t K = kk;
  double x[kChunk];
  const Block blk(f, s);
  for (std::int32_t j = blk.end() - 1; j >= blk.first(); --j) {
    const Column col = blk.column(j);
    double* wj = w + (j - 1) * K;
    if (skipped(f, j, col)) {
      for (std::int64_t k = 0; k < K; ++k) wj[k] = 0.0;
      continue;
    }
    for (std::int64_t k0 = 0; k0 < K; k0 += kChunk) {
      const std::int64_t m = std::min(kChunk, K - k0);
      for (std::int64_t k = 0; k < m; ++k) x[k] = wj[k0 + k];
      for (std::int32_t r = 1; r <= col.inside; ++r) {
        const double* wr = wj + r * K + k0;
        for (std::int64_t k = 0; k < m; ++k) x[k] -= col.diag[r] * wr[k];
      }
      for (std::int32_t p = 0; p < col.nbelow; ++p) {
        const double* wr = w + (col.rows[p] - 1) * K + k0;
        for (std::int64_t k = 0; k < m; ++k) x[k] -= col.below[p] * wr[k];
      }
      if (!unit_lower(flag))
        for (std::int64_t k = 0; k < m; ++k) x[k] /= *col.diag;
      for (std::int64_t k = 0; k < m; ++k) wj[k0 + k] = x[k];
    }
  }
}

template <class Width>
void backward_rows(const FactorRef& f, Width kk, double* w, std::int32_t flag,
                   const SolvePlan& plan) {
  if (!plan.shared) {
    for (std::int32_t s = f.nsuper; s >= 1; --s) backward_supernode(f, kk, w, flag, s);
    return;
  }
  // The top (the supernodes outside every subtree), then the subtrees.
  for (std::int32_t s = f.nsuper; s >= 1; --s)
    if (plan.inside[static_cast<std::size_t>(s)] == 0) backward_supernode(f, kk, w, flag, s);
#pragma omp parallel for schedule(dynamic, 1)
  for (std::size_t i = 0; i < plan.subtrees.size(); ++i) {
    const SolvePlan::Subtree& t = plan.subtrees[i];
    for (std::int32_t s = t.root; s >= t.first; --s) backward_supernode(f, kk, w, flag, s);
  }
}

using One = std::integral_constant<std::int64_t, 1>;

}  // namespace

std::int32_t snldl_forward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                           std::int32_t flag) {
  if (f.n <= 0 || nrhs != 1) return 1;
  forward_rows(f, One{}, w.data(), flag, make_plan(f));
  return 0;
}

std::int32_t snldl_diagsolve(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                             std::int32_t flag) {
  if (!unit_lower(flag)) return 0;
  if (f.n < 1 || nrhs < 1) return 1;
  diagsolve_rows(f, One{}, w.data());
  return 0;
}

std::int32_t snldl_backward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                            std::int32_t flag) {
  if (f.n <= 0 || nrhs != 1) return 1;
  backward_rows(f, One{}, w.data(), flag, make_plan(f));
  return 0;
}

namespace {

template <class Width>
void solve_rows(const FactorRef& f, Width k, double* w, std::int32_t flag) {
  const SolvePlan plan = make_plan(f);
  forward_rows(f, k, w, flag, plan);
  if (unit_lower(flag)) diagsolve_rows(f, k, w);
  backward_rows(f, k, w, flag, plan);
}

using Widths = std::integer_sequence<std::int64_t, 1, 2, 3, 4, 6, 8, 12>;

// solve_rows with the width one of K... when nrhs is; false otherwise.
template <std::int64_t... K>
bool solve_fixed(const FactorRef& f, std::int64_t nrhs, double* w, std::int32_t flag,
                 std::integer_sequence<std::int64_t, K...>) {
  return (
      (nrhs == K && (solve_rows(f, std::integral_constant<std::int64_t, K>{}, w, flag), true)) ||
      ...);
}

}  // namespace

void snldl_solve_rows(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                      std::int32_t flag) {
  if (f.n <= 0 || nrhs < 1) return;
  // The usual counts (the parameters of one to three traits) with the width
  // known to the compiler.
  if (!solve_fixed(f, nrhs, w.data(), flag, Widths{}))
    solve_rows(f, std::int64_t{nrhs}, w.data(), flag);
}

double snldl_logdet(const FactorRef& f, std::int32_t flag) {
  double sum = 0.0;
  for (std::int32_t s = f.nsuper; s >= 1; --s) {
    for (std::int32_t j = f.xsuper(s + 1) - 1; j >= f.first(s); --j) {
      const double d = f.lnz.data()[diagonal_place(f, j)];
      if (d > 0.0) sum += unit_lower(flag) ? std::log(d) : 2.0 * std::log(d);
    }
  }
  return sum;
}

}  // namespace zav::snldl
