#include "sparse/snldl/solve_kernels.h"

#include <cmath>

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

Column column(const FactorRef& f, std::int32_t s, std::int32_t j) {
  const std::int32_t c = f.ncols(s), b = f.nbelow(s), k = j - f.first(s);
  double* v = f.values(s);
  Column col{v + local_place(f, s, k, k), c - k - 1, nullptr, 0, nullptr};
  if (!f.panel(s) && b > 0) {
    col.below = v + static_cast<std::int64_t>(c) * c + static_cast<std::int64_t>(k) * b;
    col.nbelow = b;
    col.rows = &f.lindx(f.xlindx(s));
  }
  return col;
}

bool skipped(const FactorRef& f, std::int32_t j, const Column& col) {
  return f.flagged(j) || !(*col.diag > 0.0);
}

}  // namespace

void snldl_permute(std::int32_t n, const Array1<std::int32_t>& perm, std::span<const double> b,
                   std::span<double> w) {
  for (std::int32_t k = 1; k <= n; ++k) w[k - 1] = b[perm(k) - 1];
}

void snldl_unpermute(std::int32_t n, const Array1<std::int32_t>& perm, std::span<const double> w,
                     std::span<double> x) {
  for (std::int32_t k = 1; k <= n; ++k) x[perm(k) - 1] = w[k - 1];
}

std::int32_t snldl_forward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                           std::int32_t flag) {
  if (f.n <= 0 || nrhs != 1) return 1;
  for (std::int32_t s = 1; s <= f.nsuper; ++s) {
    for (std::int32_t j = f.first(s); j < f.xsuper(s + 1); ++j) {
      const Column col = column(f, s, j);
      if (skipped(f, j, col)) {
        w[j - 1] = 0.0;
        continue;
      }
      if (!unit_lower(flag)) w[j - 1] /= *col.diag;
      const double x = w[j - 1];
      for (std::int32_t r = 1; r <= col.inside; ++r) w[j - 1 + r] -= col.diag[r] * x;
      for (std::int32_t p = 0; p < col.nbelow; ++p) w[col.rows[p] - 1] -= col.below[p] * x;
    }
  }
  return 0;
}

std::int32_t snldl_diagsolve(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                             std::int32_t flag) {
  if (!unit_lower(flag)) return 0;
  if (f.n < 1 || nrhs < 1) return 1;
  for (std::int32_t s = f.nsuper; s >= 1; --s) {
    for (std::int32_t j = f.xsuper(s + 1) - 1; j >= f.first(s); --j) {
      const Column col = column(f, s, j);
      w[j - 1] = skipped(f, j, col) ? 0.0 : w[j - 1] / *col.diag;
    }
  }
  return 0;
}

std::int32_t snldl_backward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                            std::int32_t flag) {
  if (f.n <= 0 || nrhs != 1) return 1;
  for (std::int32_t s = f.nsuper; s >= 1; --s) {
    for (std::int32_t j = f.xsuper(s + 1) - 1; j >= f.first(s); --j) {
      const Column col = column(f, s, j);
      if (skipped(f, j, col)) {
        w[j - 1] = 0.0;
        continue;
      }
      double x = w[j - 1];
      for (std::int32_t r = 1; r <= col.inside; ++r) x -= col.diag[r] * w[j - 1 + r];
      for (std::int32_t p = 0; p < col.nbelow; ++p) x -= col.below[p] * w[col.rows[p] - 1];
      if (!unit_lower(flag)) x /= *col.diag;
      w[j - 1] = x;
    }
  }
  return 0;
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
