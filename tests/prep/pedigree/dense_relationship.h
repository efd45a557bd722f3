// Independent dense computations for the pedigree tests: the tabular
// relationship matrix, its inverse by Gauss-Jordan elimination, its
// log-determinant, and small random pedigrees with parents numbered before
// their progeny.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/dense_reference.h"

namespace pedigree_test {

struct Parents {
  int s = 0, d = 0;  // 0 unknown
};
// animals 1..n; index 0 unused
using Pedigree = std::vector<Parents>;

using Dense = std::vector<std::vector<double>>;

inline Dense zeros(int n) {
  return Dense(static_cast<size_t>(n) + 1, std::vector<double>(static_cast<size_t>(n) + 1, 0.0));
}

// Tabular method on animals numbered parents first: A(i,j) = (A(j,s)+A(j,d))/2
// for j < i, A(i,i) = 1 + A(s,d)/2.
inline Dense tabular_A(const Pedigree& p) {
  const int n = static_cast<int>(p.size()) - 1;
  Dense a = zeros(n);
  auto at = [&](int i, int j) { return (i < 1 || j < 1) ? 0.0 : a[i][j]; };
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j < i; ++j) a[i][j] = a[j][i] = (at(j, p[i].s) + at(j, p[i].d)) / 2.0;
    a[i][i] = 1.0 + at(p[i].s, p[i].d) / 2.0;
  }
  return a;
}

// A = T D T' for the gene flow of weight w1 from the first and w2 from the
// second parent and fixed Mendelian variances d(both), d(first), d(second):
// the relationship matrix that the rules without inbreeding invert.
inline Dense flow_A(const Pedigree& p, double w1, double w2, double d_both, double d_first,
                    double d_second) {
  const int n = static_cast<int>(p.size()) - 1;
  Dense a = zeros(n);
  auto at = [&](int i, int j) { return (i < 1 || j < 1) ? 0.0 : a[i][j]; };
  for (int i = 1; i <= n; ++i) {
    const int s = p[i].s, d = p[i].d;
    for (int j = 1; j < i; ++j) a[i][j] = a[j][i] = w1 * at(j, s) + w2 * at(j, d);
    const double dv = (s && d) ? d_both : s ? d_first : d ? d_second : 1.0;
    a[i][i] = dv + w1 * w1 * at(s, s) + w2 * w2 * at(d, d) + 2.0 * w1 * w2 * at(s, d);
  }
  return a;
}

// Inverse of the symmetric positive definite matrix a (1-based) and its
// log-determinant.
inline Dense inverse(const Dense& a, double* log_det = nullptr) {
  return zav::test::dense_inverse(a, log_det);
}

// Random pedigree of n animals in overlapping generations: animal i takes
// parents among the `window` animals before it, about `unknown` of the
// parent slots unknown; a few parents are taken from close relatives so
// that inbreeding arises.
inline Pedigree random_pedigree(int n, unsigned seed, int founders = 20, int window = 300,
                                double unknown = 0.05) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Pedigree p(static_cast<size_t>(n) + 1);
  for (int i = founders + 1; i <= n; ++i) {
    const int lo = std::max(1, i - window);
    auto pick = [&] { return lo + static_cast<int>(rng() % static_cast<unsigned>(i - lo)); };
    int s = u(rng) < unknown ? 0 : pick();
    int d = u(rng) < unknown ? 0 : pick();
    if (s != 0 && u(rng) < 0.15 && p[s].s) d = p[s].s;  // mating with the sire's sire
    if (s == d) d = 0;
    p[i] = {s, d};
  }
  return p;
}

// The column method over all later animals of every column, as written:
// the reference for the bit-exact comparison of method 1.
inline void full_column_method(const Pedigree& p, std::vector<double>& ad, std::vector<double>& ld,
                               double& ln_sum) {
  const int n = static_cast<int>(p.size()) - 1;
  ad.assign(static_cast<size_t>(n) + 1, 0.0);
  ld.assign(static_cast<size_t>(n) + 1, 0.0);
  ln_sum = 0.0;
  for (int m = 1; m <= n; ++m) {
    const int s = p[m].s, d = p[m].d;
    if (s && d)
      ld[m] = std::sqrt(1.0 - (ad[s] + ad[d]) / 4.0);
    else if (s)
      ld[m] = std::sqrt(1.0 - ad[s] / 4.0);
    else if (d)
      ld[m] = std::sqrt(1.0 - ad[d] / 4.0);
    else
      ld[m] = 1.0;
    ln_sum += std::log(ld[m]);
    const double lm = ld[m];
    for (int i = m + 1; i <= n; ++i) {
      const int si = p[i].s, di = p[i].d;
      auto entry = [&](int x) { return x == m ? lm : ld[x]; };
      const bool s_in = si >= m, d_in = di >= m;
      if (s_in && d_in)
        ld[i] = (entry(si) + entry(di)) / 2.0;
      else if (s_in)
        ld[i] = entry(si) / 2.0;
      else if (d_in)
        ld[i] = entry(di) / 2.0;
      else
        ld[i] = 0.0;
    }
    ad[m] += lm * lm;
    for (int i = m + 1; i <= n; ++i) ad[i] += ld[i] * ld[i];
  }
}

}  // namespace pedigree_test
