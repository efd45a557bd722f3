#include "sparse/snldl/factor/diag_block.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/dependency/dependency_rule.h"
#include "sparse/snldl/dense/blas.h"
#include "sparse/snldl/factor/panel_index.h"

namespace zav::snldl {

namespace {

// The rule for column i of the diagonal block whose earlier columns are
// c0..i-1 and whose rows end before `end`; a is the block's storage with
// leading dimension ld, g and flags are indexed like the columns. Returns
// true when the pivot is rejected.
bool pivot_step(double* a, int ld, int c0, int i, int end, double tau, double rho, double g,
                std::int32_t& flag, std::int32_t& count, NegativePivots* neg, std::int32_t position,
                double scale) {
  double* row = a + i + static_cast<std::ptrdiff_t>(c0) * ld;
  double* diag = a + i + static_cast<std::ptrdiff_t>(i) * ld;
  const double s = blas::ddot(i - c0, row, ld, row, ld);
  const double p = *diag - s;
  const int below = end - i - 1;
  if (sparse::pivot_accepted(g, p, tau, rho, scale)) {
    const double root = std::sqrt(p);
    *diag = root;
    blas::dgemv('N', below, i - c0, -1.0, row + 1, ld, row, ld, 1.0, diag + 1);
    blas::dscal(below, 1.0 / root, diag + 1);
    return false;
  }
  if (neg != nullptr && sparse::pivot_negative(g, p, tau, scale) && neg->count++ == 0)
    neg->first = position;
  *diag = 1.0;
  // Cleared by assignment: scaling by 0 would keep a NaN or an infinity.
  std::fill(diag + 1, diag + 1 + std::max(below, 0), 0.0);
  flag = -1;
  ++count;
  return true;
}

// Clears the columns `cols` (0-based) of the `rows` rows at `at` (leading
// dimension ld): the rows below a diagonal block, as the triangular solve
// has just given them, in the columns of its rejected pivots.
void clear_columns(std::vector<int>& cols, int rows, double* at, int ld) {
  for (const int i : cols)
    std::fill(at + static_cast<std::ptrdiff_t>(i) * ld,
              at + static_cast<std::ptrdiff_t>(i) * ld + std::max(rows, 0), 0.0);
  cols.clear();
}

}  // namespace

void snldl_kachman_dense(std::int32_t n, double* a, std::int32_t ld, double tau, double rho,
                         std::int32_t& count, const double* g, std::int32_t* flags, std::int32_t b,
                         NegativePivots* neg, std::int32_t position, const double* scale) {
  count = 0;
  if (n < 1) return;
  const auto unit = [scale](int i) { return scale != nullptr ? scale[i] : 1.0; };
  if (b <= 1 || b >= n) {
    for (int i = 0; i < n; ++i)
      pivot_step(a, ld, 0, i, n, tau, rho, g[i], flags[i], count, neg, position + i, unit(i));
    return;
  }
  std::vector<int> rejected;
  for (int r = 0; r < n; r += b) {
    const int w = std::min<int>(b, n - r);
    double* blk = a + r + static_cast<std::ptrdiff_t>(r) * ld;
    blas::dsyrk('L', 'N', w, r, -1.0, a + r, ld, 1.0, blk, ld);
    for (int i = r; i < r + w; ++i)
      if (pivot_step(a, ld, r, i, r + w, tau, rho, g[i], flags[i], count, neg, position + i,
                     unit(i)))
        rejected.push_back(i - r);
    const int rest = n - r - w;
    if (rest > 0) {
      blas::dgemm('N', 'T', rest, w, r, -1.0, a + r + w, ld, a + r, ld, 1.0, blk + w, ld);
      blas::dtrsm('R', 'L', 'T', 'N', rest, w, 1.0, blk, ld, blk + w, ld);
    }
    clear_columns(rejected, rest, blk + w, ld);
  }
}

namespace {

// The panel loop shared by the rule and the plain factorisation: `diag`
// factorises the w x w diagonal block of panel e (0-based) and returns
// non-zero to stop; `after` follows the triangular solve of the panel's
// rows below it.
template <class DiagStep, class AfterSolve>
std::int32_t panel_loop(std::int32_t n, double* s, std::int32_t t, std::int32_t h, DiagStep diag,
                        AfterSolve after) {
  for (int e = 0; e < h; ++e) {
    const int w = std::min<int>(t, n - e * t);
    const int m = n - e * t;
    const int lde = (h - e) * t;
    double* pe = s + panel_offset(h, t, e);
    for (int f = 0; f < e; ++f) {
      const int ldf = (h - f) * t;
      const double* pf = s + panel_offset(h, t, f) + static_cast<std::ptrdiff_t>(e - f) * t;
      blas::dgemm('N', 'T', m, t, t, -1.0, pf, ldf, pf, ldf, 1.0, pe, lde);
    }
    if (const std::int32_t st = diag(e, pe, w, lde); st != 0) return st;
    if (e < h - 1) blas::dtrsm('R', 'L', 'T', 'N', (h - e - 1) * t, w, 1.0, pe, lde, pe + t, lde);
    after(e, pe, lde);
  }
  return 0;
}

}  // namespace

void snldl_kachman_panel(std::int32_t n, double* storage, std::int32_t t, std::int32_t h,
                         double tau, double rho, std::int32_t& count, const double* g,
                         std::int32_t* flags, NegativePivots* neg, std::int32_t position,
                         const double* scale) {
  std::vector<int> rejected;
  panel_loop(
      n, storage, t, h,
      [&](int e, double* pe, int w, int lde) {
        for (int i = 0; i < w; ++i)
          if (pivot_step(pe, lde, 0, i, w, tau, rho, g[e * t + i], flags[e * t + i], count, neg,
                         position + e * t + i, scale != nullptr ? scale[e * t + i] : 1.0))
            rejected.push_back(i);
        return 0;
      },
      [&](int e, double* pe, int lde) { clear_columns(rejected, (h - e - 1) * t, pe + t, lde); });
}

std::int32_t snldl_chol_panel(std::int32_t n, double* storage, std::int32_t t, std::int32_t h) {
  return panel_loop(
      n, storage, t, h,
      [](int, double* pe, int w, int lde) { return blas::dpotrf('L', w, pe, lde); },
      [](int, double*, int) {});
}

void snldl_block_diagonal(std::int32_t n, const double* block, double* out) {
  for (std::int64_t k = 0; k < n; ++k) out[k] = block[k * (n + 1)];
}

void snldl_panel_diagonal(std::int32_t n, const double* storage, double* out, std::int32_t h,
                          std::int32_t t) {
  for (std::int64_t k = 0; k < n; ++k) out[k] = storage[panel_place(h, t, k + 1, k + 1)];
}

}  // namespace zav::snldl
