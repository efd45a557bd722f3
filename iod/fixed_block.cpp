#include "iod/fixed_block.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/checked_alloc.h"
#include "common/stop.h"
#include "iod/listing.h"

namespace zav::iod {

namespace {
// Largest order held densely: 20000 equations take 1.6 GB.
constexpr std::int32_t kLargestDense = 20000;
// A pivot at or below this fraction of its diagonal marks a dependent equation.
constexpr double kDependentPivot = 1e-10;
}  // namespace

std::int64_t FixedBlock::nonzeros() const {
  std::int64_t n = 0;
  for (const double v : a) n += v != 0.0;
  return n;
}

void fixed_block_alloc(RunContext& run, FixedBlock& b, std::int32_t F, std::int32_t option) {
  b.F = F;
  b.diagonal = option == 6;
  b.rank = 0;
  if (!b.diagonal && F > kLargestDense) {
    free_line("ERROR - the fixed block of the preconditioner has " + std::to_string(F) +
              " equations; more than " + std::to_string(kLargestDense) +
              " need the diagonal preconditioner ($PRECOND D D D)");
    free_line("Program terminates");
    stop_run(16);
  }
  const std::int64_t n = b.diagonal ? F : static_cast<std::int64_t>(F) * (F + 1) / 2;
  checked_alloc(run, "ZAVBMM5", "MME Structure", b.a, n, 0.0);
  b.dependent.assign(static_cast<std::size_t>(F), 0);
  b.regression.assign(static_cast<std::size_t>(F), 0);
}

void fixed_block_restrict(FixedBlock& b, std::int32_t g) {
  if (b.diagonal) {
    b.a[static_cast<std::size_t>(g - 1)] = 1.0;
    return;
  }
  for (std::int64_t j = 1; j <= b.F; ++j)
    b.a[static_cast<std::size_t>(g >= j ? FixedBlock::pos(g, j) : FixedBlock::pos(j, g))] = 0.0;
  b.diag_ref(g) = 1.0;
}

void FIX_BLOCK_FACTOR(FixedBlock& b) {
  const std::int64_t F = b.F;
  b.rank = 0;
  if (b.diagonal) {
    for (double& v : b.a)
      if (v != 0.0) {
        v = 1.0 / v;
        ++b.rank;
      }
    return;
  }
  // The permuted block: row r, column c (c <= r) is the element of
  // equations order[r-1] and order[c-1].
  b.order.clear();
  for (int reg = 0; reg < 2; ++reg)
    for (std::int32_t e = 1; e <= F; ++e)
      if (b.regression[static_cast<std::size_t>(e - 1)] == reg) b.order.push_back(e);
  auto eq = [&](std::int64_t r) { return static_cast<std::int64_t>(b.order[static_cast<std::size_t>(r - 1)]); };
  auto element = [&](std::int64_t i, std::int64_t j) {
    return b.a[static_cast<std::size_t>(i >= j ? FixedBlock::pos(i, j) : FixedBlock::pos(j, i))];
  };
  std::vector<double> w(b.a.size());
  std::vector<std::int64_t> first(static_cast<std::size_t>(F) + 1, 0);
  for (std::int64_t r = 1; r <= F; ++r) {
    first[static_cast<std::size_t>(r)] = r;
    for (std::int64_t c = 1; c <= r; ++c) {
      const double v = element(eq(r), eq(c));
      w[static_cast<std::size_t>(FixedBlock::pos(r, c))] = v;
      if (v != 0.0 && c < first[static_cast<std::size_t>(r)]) first[static_cast<std::size_t>(r)] = c;
    }
  }
  std::vector<std::uint8_t> dep(static_cast<std::size_t>(F) + 1, 0);
  double* a = w.data();
  for (std::int64_t i = 1; i <= F; ++i) {
    double* ri = a + FixedBlock::pos(i, 1);
    const std::int64_t fi = first[static_cast<std::size_t>(i)];
    const double orig = ri[i - 1];
    for (std::int64_t j = fi; j < i; ++j) {
      const double* rj = a + FixedBlock::pos(j, 1);
      if (dep[static_cast<std::size_t>(j)]) {
        ri[j - 1] = 0.0;
        continue;
      }
      double s = ri[j - 1];
      for (std::int64_t k = std::max(fi, first[static_cast<std::size_t>(j)]); k < j; ++k) s -= ri[k - 1] * rj[k - 1];
      ri[j - 1] = s / rj[j - 1];
    }
    double d = orig;
    for (std::int64_t k = fi; k < i; ++k) d -= ri[k - 1] * ri[k - 1];
    if (!(orig > 0.0) || d <= kDependentPivot * orig) {
      dep[static_cast<std::size_t>(i)] = 1;
      for (std::int64_t k = 0; k < i; ++k) ri[k] = 0.0;
    } else {
      ri[i - 1] = std::sqrt(d);
      ++b.rank;
    }
  }
  b.lstart.assign(static_cast<std::size_t>(F) + 1, 0);
  b.lcol.clear();
  b.lval.clear();
  for (std::int64_t i = 1; i <= F; ++i) {
    const double* ri = a + FixedBlock::pos(i, 1);
    for (std::int64_t k = first[static_cast<std::size_t>(i)]; k < i; ++k)
      if (ri[k - 1] != 0.0) {
        b.lcol.push_back(static_cast<std::int32_t>(k));
        b.lval.push_back(ri[k - 1]);
      }
    b.lcol.push_back(static_cast<std::int32_t>(i));
    b.lval.push_back(ri[i - 1]);
    b.lstart[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(b.lcol.size());
    b.dependent[static_cast<std::size_t>(eq(i) - 1)] = dep[static_cast<std::size_t>(i)];
  }
  b.a.clear();
  b.a.shrink_to_fit();
}

void fixed_block_solve(const FixedBlock& b, double* z) {
  const std::int64_t F = b.F;
  if (b.diagonal) {
    for (std::int64_t i = 0; i < F; ++i) z[i] = z[i] * b.a[static_cast<std::size_t>(i)];
    return;
  }
  // y = P z; L y' = y; L' x' = y'; z = P' x'.
  std::vector<double> y(static_cast<std::size_t>(F) + 1);
  auto eq = [&](std::int64_t r) { return static_cast<std::int64_t>(b.order[static_cast<std::size_t>(r - 1)]); };
  for (std::int64_t r = 1; r <= F; ++r) y[static_cast<std::size_t>(r)] = z[eq(r) - 1];
  auto dependent = [&](std::int64_t r) { return b.dependent[static_cast<std::size_t>(eq(r) - 1)] != 0; };
  for (std::int64_t r = 1; r <= F; ++r) {
    const std::int64_t lo = b.lstart[static_cast<std::size_t>(r - 1)], hi = b.lstart[static_cast<std::size_t>(r)] - 1;
    if (dependent(r)) {
      y[static_cast<std::size_t>(r)] = 0.0;
      continue;
    }
    double s = y[static_cast<std::size_t>(r)];
    for (std::int64_t e = lo; e < hi; ++e) s -= b.lval[static_cast<std::size_t>(e)] * y[static_cast<std::size_t>(b.lcol[static_cast<std::size_t>(e)])];
    y[static_cast<std::size_t>(r)] = s / b.lval[static_cast<std::size_t>(hi)];
  }
  for (std::int64_t r = F; r >= 1; --r) {
    const std::int64_t lo = b.lstart[static_cast<std::size_t>(r - 1)], hi = b.lstart[static_cast<std::size_t>(r)] - 1;
    if (dependent(r)) {
      y[static_cast<std::size_t>(r)] = 0.0;
      continue;
    }
    const double x = y[static_cast<std::size_t>(r)] / b.lval[static_cast<std::size_t>(hi)];
    y[static_cast<std::size_t>(r)] = x;
    for (std::int64_t e = lo; e < hi; ++e) y[static_cast<std::size_t>(b.lcol[static_cast<std::size_t>(e)])] -= b.lval[static_cast<std::size_t>(e)] * x;
  }
  for (std::int64_t r = 1; r <= F; ++r) z[eq(r) - 1] = y[static_cast<std::size_t>(r)];
}

}  // namespace zav::iod
