#include "iod/fixed_block.h"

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
  const std::int32_t F = b.F;
  if (b.diagonal) {
    b.rank = 0;
    for (double& v : b.a)
      if (v != 0.0) {
        v = 1.0 / v;
        ++b.rank;
      }
    return;
  }
  double* a = b.a.data();
  b.rank = 0;
  for (std::int64_t i = 1; i <= F; ++i) {
    double* ri = a + FixedBlock::pos(i, 1);
    const double orig = ri[i - 1];
    for (std::int64_t j = 1; j < i; ++j) {
      const double* rj = a + FixedBlock::pos(j, 1);
      if (b.dependent[static_cast<std::size_t>(j - 1)]) {
        ri[j - 1] = 0.0;
        continue;
      }
      double s = ri[j - 1];
      for (std::int64_t k = 0; k < j - 1; ++k) s -= ri[k] * rj[k];
      ri[j - 1] = s / rj[j - 1];
    }
    double d = orig;
    for (std::int64_t k = 0; k < i - 1; ++k) d -= ri[k] * ri[k];
    if (!(orig > 0.0) || d <= kDependentPivot * orig) {
      b.dependent[static_cast<std::size_t>(i - 1)] = 1;
      for (std::int64_t k = 0; k < i; ++k) ri[k] = 0.0;
    } else {
      ri[i - 1] = std::sqrt(d);
      ++b.rank;
    }
  }
}

void fixed_block_solve(const FixedBlock& b, double* z) {
  const std::int32_t F = b.F;
  if (b.diagonal) {
    for (std::int32_t i = 0; i < F; ++i) z[i] = z[i] * b.a[static_cast<std::size_t>(i)];
    return;
  }
  const double* a = b.a.data();
  for (std::int64_t i = 1; i <= F; ++i) {
    if (b.dependent[static_cast<std::size_t>(i - 1)]) {
      z[i - 1] = 0.0;
      continue;
    }
    const double* ri = a + FixedBlock::pos(i, 1);
    double s = z[i - 1];
    for (std::int64_t k = 0; k < i - 1; ++k) s -= ri[k] * z[k];
    z[i - 1] = s / ri[i - 1];
  }
  for (std::int64_t i = F; i >= 1; --i) {
    if (b.dependent[static_cast<std::size_t>(i - 1)]) {
      z[i - 1] = 0.0;
      continue;
    }
    const double* ri = a + FixedBlock::pos(i, 1);
    const double x = z[i - 1] / ri[i - 1];
    z[i - 1] = x;
    for (std::int64_t k = 0; k < i - 1; ++k) z[k] -= ri[k] * x;
  }
}

}  // namespace zav::iod
