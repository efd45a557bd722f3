// Support of the random-number tests: the Kolmogorov-Smirnov statistic with
// its critical value, closed-form distribution functions to test against,
// modular arithmetic in 64 bits (an independent check of the combined
// generator) and the redirection of standard output in death tests.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace random_test {

// Death tests: the library's messages go to standard output; send them to
// standard error, where EXPECT_EXIT matches.
inline void to_stderr() {
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// sup |F_n(x) - F(x)| of the sample x.
template <class Cdf>
double ks_statistic(std::vector<double> x, Cdf&& cdf) {
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double f = cdf(x[i]);
    d = std::max({d, (static_cast<double>(i) + 1.0) / n - f, f - static_cast<double>(i) / n});
  }
  return d;
}

// Critical value of the statistic at the 1% level (asymptotic).
inline double ks_critical(std::size_t n) {
  return 1.628 / std::sqrt(static_cast<double>(n));
}

inline double normal_cdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Gamma distribution function for an integer shape k (Erlang), unit scale.
inline double erlang_cdf(int k, double x) {
  if (x <= 0.0) return 0.0;
  double term = 1.0, sum = 1.0;
  for (int i = 1; i < k; ++i) {
    term *= x / i;
    sum += term;
  }
  return 1.0 - std::exp(-x) * sum;
}

// Gamma distribution function of shape 1/2, unit scale (chi-square 1 of 2x).
inline double gamma_half_cdf(double x) {
  return x <= 0.0 ? 0.0 : std::erf(std::sqrt(x));
}

inline std::int64_t mul_mod(std::int64_t a, std::int64_t s, std::int64_t m) {
  return (a * s) % m;
}

inline std::int64_t pow_mod(std::int64_t a, std::int64_t e, std::int64_t m) {
  std::int64_t r = 1;
  a %= m;
  while (e > 0) {
    if (e & 1) r = mul_mod(r, a, m);
    a = mul_mod(a, a, m);
    e >>= 1;
  }
  return r;
}

// a^(2^k) mod m by k squarings.
inline std::int64_t pow_two_power_mod(std::int64_t a, int k, std::int64_t m) {
  for (int i = 0; i < k; ++i) a = mul_mod(a, a, m);
  return a;
}

// Sample mean and variance.
inline void moments(const std::vector<double>& x, double& mean, double& var) {
  double s = 0.0;
  for (double v : x) s += v;
  mean = s / static_cast<double>(x.size());
  double q = 0.0;
  for (double v : x) q += (v - mean) * (v - mean);
  var = q / static_cast<double>(x.size() - 1);
}

}  // namespace random_test
