/*
 * Applies a finished factor to right-hand sides and sums its log-determinant. A solve goes through
 * snldl_permute into factor order, forward, diagonal (LDL' only) and backward substitution in
 * place on w, and snldl_unpermute back. The single-vector entries and snldl_solve_rows run the
 * same templates, differing only in the width they pass. Columns that are flagged or lack a
 * positive diagonal give 0 and take no part in the updates.
 */
#include "sparse/snldl/solve_kernels.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace zav::snldl {

namespace {

// An odd flag means LDL': L has an implied unit diagonal and the stored diagonal is D. Otherwise
// the stored diagonal belongs to L itself.
bool unit_lower(std::int32_t flag) {
  return (flag & 1) != 0;
}

// Column j's diagonal and, below it, its rows inside the supernode
// (contiguous) and its rows-below block (rectangular storage only).
struct Column {
  // Points into the factor, so diag[r] for r = 1..inside is the entry r rows further down the same
  // column.
  double* diag;
  std::int32_t inside;  // rows below the diagonal inside the supernode
  const double* below;  // nullptr for panel storage
  std::int32_t nbelow;
  const std::int32_t* rows;  // lindx entries of the rows below (1-based values)
};

Column column(const FactorRef& f, std::int32_t s, std::int32_t j) {
  const std::int32_t c = f.ncols(s), b = f.nbelow(s), k = j - f.first(s);
  double* v = f.values(s);
  // The below part starts out empty, so for panel storage the loops over nbelow do nothing.
  Column col{v + local_place(f, s, k, k), c - k - 1, nullptr, 0, nullptr};
  if (!f.panel(s) && b > 0) {
    // The rectangle follows the c x c block and holds b values per column: with c = 3, b = 2 and k
    // = 1 it starts at v + 9 + 2 = v + 11.
    col.below = v + static_cast<std::int64_t>(c) * c + static_cast<std::int64_t>(k) * b;
    col.nbelow = b;
    col.rows = &f.lindx(f.xlindx(s));
  }
  return col;
}

bool skipped(const FactorRef& f, std::int32_t j, const Column& col) {
  // Written as a negated comparison so that a NaN diagonal is skipped along with zero and negative
  // ones.
  return f.flagged(j) || !(*col.diag > 0.0);
}

}  // namespace

// With perm = 3, 1, 2 and b = 10, 20, 30, w becomes 30, 10, 20, and snldl_unpermute restores b.
// For n > 0, w must reach index (n - 1) * stride.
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

// Once row j is final, its multiples are subtracted from the rows below it, so columns must be
// taken in ascending order.
template <class Width>
void forward_rows(const FactorRef& f, Width kk, double* w, std::int32_t flag) {
  const std::int64_t K = kk;
  double x[kChunk];
  for (std::int32_t s = 1; s <= f.nsuper; ++s) {
    for (std::int32_t j = f.first(s); j < f.xsuper(s + 1); ++j) {
      const Column col = column(f, s, j);
      double* wj = w + (j - 1) * K;
      if (skipped(f, j, col)) {
        for (std::int64_t k = 0; k < K; ++k) wj[k] = 0.0;
        continue;
      }
      for (std::int64_t k0 = 0; k0 < K; k0 += kChunk) {
        // The last chunk may be short: K = 20 is done as 16 and then 4, so x never overflows.
        const std::int64_t m = std::min(kChunk, K - k0);
        // Cholesky divides by the diagonal here and again in the backward pass; for LDL' the
        // single division by D is left to diagsolve_rows.
        if (!unit_lower(flag))
          for (std::int64_t k = 0; k < m; ++k) wj[k0 + k] /= *col.diag;
        for (std::int64_t k = 0; k < m; ++k) x[k] = wj[k0 + k];
        for (std::int32_t r = 1; r <= col.inside; ++r) {
          double* wr = wj + r * K + k0;
          for (std::int64_t k = 0; k < m; ++k) wr[k] -= col.diag[r] * x[k];
        }
        for (std::int32_t p = 0; p < col.nbelow; ++p) {
          double* wr = w + (col.rows[p] - 1) * K + k0;
          for (std::int64_t k = 0; k < m; ++k) wr[k] -= col.below[p] * x[k];
        }
      }
    }
  }
}

// Each row is scaled by its own diagonal alone, so the order of the columns does not affect the
// result.
template <class Width>
void diagsolve_rows(const FactorRef& f, Width kk, double* w) {
  const std::int64_t K = kk;
  for (std::int32_t s = f.nsuper; s >= 1; --s) {
    for (std::int32_t j = f.xsuper(s + 1) - 1; j >= f.first(s); --j) {
      const Column col = column(f, s, j);
      double* wj = w + (j - 1) * K;
      const bool skip = skipped(f, j, col);
      for (std::int64_t k = 0; k < K; ++k) wj[k] = skip ? 0.0 : wj[k] / *col.diag;
    }
  }
}

// The transposed solve gathers instead of spreading: row j subtracts products with the rows below
// it, which must already be final, hence the descending order.
template <class Width>
void backward_rows(const FactorRef& f, Width kk, double* w, std::int32_t flag) {
  const std::int64_t K = kk;
  double x[kChunk];
  for (std::int32_t s = f.nsuper; s >= 1; --s) {
    for (std::int32_t j = f.xsuper(s + 1) - 1; j >= f.first(s); --j) {
      const Column col = column(f, s, j);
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
}

using One = std::integral_constant<std::int64_t, 1>;

}  // namespace

std::int32_t snldl_forward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                           std::int32_t flag) {
  if (f.n <= 0 || nrhs != 1) return 1;
  forward_rows(f, One{}, w.data(), flag);
  return 0;
}

std::int32_t snldl_diagsolve(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                             std::int32_t flag) {
  // Cholesky has no separate diagonal step, so this answers success before the sizes are even
  // looked at.
  if (!unit_lower(flag)) return 0;
  if (f.n < 1 || nrhs < 1) return 1;
  diagsolve_rows(f, One{}, w.data());
  return 0;
}

std::int32_t snldl_backward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                            std::int32_t flag) {
  if (f.n <= 0 || nrhs != 1) return 1;
  backward_rows(f, One{}, w.data(), flag);
  return 0;
}

namespace {

template <class Width>
void solve_rows(const FactorRef& f, Width k, double* w, std::int32_t flag) {
  forward_rows(f, k, w, flag);
  if (unit_lower(flag)) diagsolve_rows(f, k, w);
  backward_rows(f, k, w, flag);
}

using Widths = std::integer_sequence<std::int64_t, 1, 2, 3, 4, 6, 8, 12>;

// solve_rows with the width one of K... when nrhs is; false otherwise.
template <std::int64_t... K>
bool solve_fixed(const FactorRef& f, std::int64_t nrhs, double* w, std::int32_t flag,
                 std::integer_sequence<std::int64_t, K...>) {
  // The fold stops at the first width equal to nrhs, and the comma operator turns the void call
  // into true. With nrhs = 4 the fixed version runs; with 5 nothing runs and the result is false.
  return (
      (nrhs == K && (solve_rows(f, std::integral_constant<std::int64_t, K>{}, w, flag), true)) ||
      ...);
}

}  // namespace

void snldl_solve_rows(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                      std::int32_t flag) {
  // Returns without a sign to the caller and leaves w as it was, so a caller that needs an error
  // must test the order itself, as snldl_solve_many does.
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
      // The determinant is the product of D for LDL', but the squared product of L's diagonal for
      // Cholesky: D = 4, 9 and L's diagonal 2, 3 both give log 36. Diagonals that are not positive
      // add nothing.
      if (d > 0.0) sum += unit_lower(flag) ? std::log(d) : 2.0 * std::log(d);
    }
  }
  return sum;
}

}  // namespace zav::snldl
