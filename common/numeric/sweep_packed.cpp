#include "common/numeric/sweep_packed.h"

#include <cmath>

namespace zav {

void SWEEP_PACKED(std::int32_t k, std::span<double> a_in, std::int32_t n, double tol,
                  std::span<std::uint8_t> swept_in, double& pivot, std::int32_t& ier) {
  const std::int64_t nn = n;
  std::span<double> packed = a_in.first(static_cast<std::size_t>(nn * (nn + 1) / 2));
  std::span<std::uint8_t> flags = swept_in.first(static_cast<std::size_t>(nn));
  // Stored element (r, c), r >= c, and the flag of pivot p, 1-based.
  auto A = [&](std::int64_t r, std::int64_t c) -> double& {
    return packed[static_cast<std::size_t>(r * (r - 1) / 2 + c - 1)];
  };
  auto is_swept = [&](std::int64_t p) { return flags[static_cast<std::size_t>(p - 1)] != 0; };
  const std::int64_t K = k;

  ier = 0;
  const double d = A(K, K);
  pivot = d;
  if (std::fabs(d) < tol) {
    ier = -1;
    return;
  }
  if (std::fabs(d) < static_cast<double>(1e-9f)) ier = -2;
  const double r = 1.0 / d;

  // M(K, i) and M(j, K) of the full matrix from the stored triangle.
  auto m_row = [&](std::int64_t i) {
    if (i < K) return A(K, i);
    return is_swept(i) != is_swept(K) ? -A(i, K) : A(i, K);
  };
  auto m_col = [&](std::int64_t j) {
    if (j > K) return A(j, K);
    return is_swept(j) != is_swept(K) ? -A(K, j) : A(K, j);
  };
  // Row and column K keep their entry values until every other element is done.
  for (std::int64_t i = 1; i <= nn; ++i) {
    if (i == K) continue;
    const double mki = m_row(i);
    for (std::int64_t j = i; j <= nn; ++j) {
      if (j == K) continue;
      A(j, i) = A(j, i) - m_col(j) * mki * r;
    }
  }
  for (std::int64_t j = 1; j < K; ++j) A(K, j) = -A(K, j) * r;
  for (std::int64_t m = K + 1; m <= nn; ++m) A(m, K) = A(m, K) * r;
  A(K, K) = r;
  flags[static_cast<std::size_t>(K - 1)] = 1;
}

}  // namespace zav
