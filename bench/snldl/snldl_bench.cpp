// Usage: snldl_bench [animals] [herds] [ordering method, default 2 (QAMD)].
// Times the supernodal solver on the equations of a generated animal model:
// an overall mean, herd effects and an additive genetic effect with its
// inverse relationship matrix from a random pedigree, one record per animal
// (rank one less than the order: the mean is the sum of the herds). Prints
// the seconds of the ordering with the symbolic factorisation, the numeric
// factorisation, a solve, the selected inverse, and for CHOLMOD (when built
// with it) its supernodal analysis and factorisation of the same matrix
// with the mean left out (not when SNLDL_BENCH_NO_PEER is set).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "sparse/snldl/duverer.h"
#include "sparse/snldl/factor/factor_ref.h"

#ifdef ZAV_BENCH_CHOLMOD
#include <cholmod.h>
#endif

namespace {

using zav::Array1;
using namespace zav::snldl;

struct Mme {
  std::int32_t n = 0;
  Array1<std::int32_t> ia, ja;
  Array1<double> a, rhs;
};

// Upper-triangle rows built from (row, column, value) triples, row i's
// diagonal first.
Mme assemble(std::int32_t n, std::vector<std::tuple<int, int, double>>& t) {
  for (int i = 0; i < n; ++i) t.emplace_back(i, i, 0.0);
  std::sort(t.begin(), t.end(), [](const auto& x, const auto& y) {
    return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) < std::get<0>(y)
                                            : std::get<1>(x) < std::get<1>(y);
  });
  Mme m;
  m.n = n;
  std::vector<std::int32_t> ia{1}, ja;
  std::vector<double> a;
  int last_i = -1, last_j = -1;
  for (const auto& [i, j, v] : t) {
    if (i == last_i && j == last_j) {
      a.back() += v;
      continue;
    }
    while (ia.size() < static_cast<std::size_t>(i) + 1)
      ia.push_back(static_cast<std::int32_t>(ja.size()) + 1);
    ja.push_back(j + 1);
    a.push_back(v);
    last_i = i;
    last_j = j;
  }
  while (ia.size() < static_cast<std::size_t>(n) + 1)
    ia.push_back(static_cast<std::int32_t>(ja.size()) + 1);
  m.ia.assign(static_cast<std::int64_t>(ia.size()));
  std::copy(ia.begin(), ia.end(), m.ia.begin());
  m.ja.assign(static_cast<std::int64_t>(ja.size()));
  std::copy(ja.begin(), ja.end(), m.ja.begin());
  m.a.assign(static_cast<std::int64_t>(a.size()));
  std::copy(a.begin(), a.end(), m.a.begin());
  return m;
}

Mme animal_mme(int animals, int herds, unsigned seed) {
  std::mt19937 gen(seed);
  const int mean = 0, first_animal = 1 + herds, n = first_animal + animals;
  std::vector<std::tuple<int, int, double>> t;
  std::vector<double> rhs(static_cast<std::size_t>(n), 0.0);
  std::uniform_int_distribution<int> herd_of(0, herds - 1);
  std::normal_distribution<double> e(0.0, 1.0);
  std::vector<std::vector<int>> born(static_cast<std::size_t>(herds));
  auto parent = [&](int h) {  // a recent animal of herd h, or none
    const auto& list = born[static_cast<std::size_t>((h % herds + herds) % herds)];
    if (list.size() < 8) return -1;
    const int back = std::uniform_int_distribution<int>(
        1, static_cast<int>(std::min<std::size_t>(list.size(), 50)))(gen);
    return list[list.size() - static_cast<std::size_t>(back)];
  };
  const double lambda = 2.0;
  for (int k = 0; k < animals; ++k) {
    const int h = herd_of(gen), hq = 1 + h, an = first_animal + k;
    const double y = 5.0 + 0.01 * h + e(gen);
    const int ids[3] = {mean, hq, an};
    for (int p = 0; p < 3; ++p) {
      rhs[static_cast<std::size_t>(ids[p])] += y;
      for (int q = p; q < 3; ++q) t.emplace_back(ids[p], ids[q], 1.0);
    }
    const int sire = parent(h + std::uniform_int_distribution<int>(-2, 2)(gen));
    int dam = parent(h);
    if (dam == sire) dam = -1;
    born[static_cast<std::size_t>(h)].push_back(an);
    const double w = lambda * (sire >= 0 && dam >= 0   ? 2.0
                               : sire >= 0 || dam >= 0 ? 4.0 / 3.0
                                                       : 1.0);
    const int who[3] = {an, sire, dam};
    const double c[3] = {1.0, -0.5, -0.5};
    for (int p = 0; p < 3; ++p)
      for (int q = p; q < 3; ++q)
        if (who[p] >= 0 && who[q] >= 0)
          t.emplace_back(std::min(who[p], who[q]), std::max(who[p], who[q]), w * c[p] * c[q]);
  }
  Mme m = assemble(n, t);
  m.rhs.assign(n);
  std::copy(rhs.begin(), rhs.end(), m.rhs.begin());
  return m;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

#ifdef ZAV_BENCH_CHOLMOD
// CHOLMOD's supernodal LL' of the system without the mean (full rank).
void cholmod_run(const Mme& m) {
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  const int n = m.n - 1;
  std::int64_t nnz = 0;
  for (int i = 2; i <= m.n; ++i) nnz += m.ia(i + 1) - m.ia(i);
  // Upper triangle by rows of the original is the lower triangle by columns.
  cholmod_sparse* A = cholmod_allocate_sparse(n, n, nnz, 1, 1, -1, CHOLMOD_REAL, &c);
  auto* p = static_cast<int*>(A->p);
  auto* r = static_cast<int*>(A->i);
  auto* x = static_cast<double*>(A->x);
  std::int64_t k = 0;
  for (int i = 2; i <= m.n; ++i) {
    p[i - 2] = static_cast<int>(k);
    for (std::int64_t q = m.ia(i); q < m.ia(i + 1); ++q) {
      r[k] = m.ja(q) - 2;
      x[k++] = m.a(q);
    }
  }
  p[n] = static_cast<int>(k);
  auto t0 = std::chrono::steady_clock::now();
  cholmod_factor* L = cholmod_analyze(A, &c);
  const double ta = since(t0);
  double best = 1e30;
  for (int rep = 0; rep < 2; ++rep) {
    cholmod_factor* F = cholmod_copy_factor(L, &c);
    t0 = std::chrono::steady_clock::now();
    cholmod_factorize(A, F, &c);
    best = std::min(best, since(t0));
    cholmod_free_factor(&F, &c);
  }
  std::printf("CHOLMOD   analyse %7.2f s  factorise %7.2f s  (status %d, flops %.2f G)\n", ta, best,
              c.status, c.fl / 1e9);
  cholmod_free_factor(&L, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int animals = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int herds = argc > 2 ? std::atoi(argv[2]) : std::max(10, animals / 100);
  // Ordering method (integer parameter 13): 1 AMD, 2 QAMD, 3 AMF, 0 METIS.
  std::int32_t method = argc > 3 ? std::atoi(argv[3]) : 2;
  auto t0 = std::chrono::steady_clock::now();
  Mme m = animal_mme(animals, herds, 2027);
  std::printf("equations %d, stored entries %lld, set-up %.2f s\n", m.n,
              static_cast<long long>(m.a.size()), since(t0));
  PackageState s;
  std::int32_t status = 0, rank = 0;
  DuvererArgs set;
  set.pno = 13;
  set.ival = &method;
  DUVERER(s, task::kSetPar, set);
  DuvererArgs g;
  g.n = m.n;
  g.ia = &m.ia;
  g.ja = &m.ja;
  g.a = &m.a;
  g.status = &status;
  g.rank = &rank;
  t0 = std::chrono::steady_clock::now();
  DUVERER(s, task::kOrder, g);
  const double tord = since(t0);
  t0 = std::chrono::steady_clock::now();
  DUVERER(s, task::kSymfac, g);
  const double tsym = since(t0);
  if (status != 0) return 1;
  {
    // Shape of the factor: the widest supernode and the widest with rows below.
    std::int32_t widest = 0, widest_below = 0;
    for (std::int32_t k = 1; k <= s.ipar(43); ++k) {
      const std::int32_t c = s.xsuper(k + 1) - s.xsuper(k);
      widest = std::max(widest, c);
      if (s.xlindx(k + 1) > s.xlindx(k)) widest_below = std::max(widest_below, c);
    }
    std::printf("          widest supernode %d columns, widest with rows below %d\n", widest,
                widest_below);
  }
  double tfac = 1e30;
  for (int rep = 0; rep < 2; ++rep) {
    t0 = std::chrono::steady_clock::now();
    DUVERER(s, task::kNumfac, g);  // the second call clears and refactorises
    tfac = std::min(tfac, since(t0));
    if (status != 0) return 1;
  }
  {
    // The mean's equation (the system's one dependency): where the near-zero
    // pivot rule meets it and the pivot it sees.
    const std::int32_t k = s.iperm(1), sn = s.snode(k);
    const std::int32_t c = s.xsuper(sn + 1) - s.xsuper(sn);
    const FactorRef f = factor_of(s);
    std::printf(
        "          mean: pivot %d in a supernode of %d columns, d = %.3e (diagonal %.0f)%s\n", k, c,
        s.lnz.data()[diagonal_place(f, k)], m.a(m.ia(1)),
        (s.eqflag(k) & 1) != 0 ? ", flagged" : "");
  }
  Array1<double> sol(m.n);
  DuvererArgs sv;
  sv.rhs = &m.rhs;
  sv.sol = &sol;
  sv.status = &status;
  t0 = std::chrono::steady_clock::now();
  DUVERER(s, task::kSolve, sv);
  const double tsol = since(t0);
  const std::int64_t lnz = s.ipar(44);
  Array1<double> inv = m.a;  // task 61 overwrites its A with the inverse
  DuvererArgs gi = g;
  gi.a = &inv;
  t0 = std::chrono::steady_clock::now();
  DUVERER(s, task::kSpinv, gi);
  const double tinv = since(t0);
  std::printf(
      "SNLDL     order %7.2f s  symbolic %7.2f s  factorise %7.2f s  solve %6.2f s  selected "
      "inverse %7.2f s\n"
      "          method %d, rank %d of %d, factor entries %lld, supernodes %d, status %d\n"
      "          processor seconds: factorise %.2f, selected inverse %.2f\n",
      tord, tsym, tfac, tsol, tinv, s.ipar(48), rank, m.n, static_cast<long long>(lnz), s.ipar(43),
      status, s.rpar(55), s.rpar(59));
#ifdef ZAV_BENCH_CHOLMOD
  if (std::getenv("SNLDL_BENCH_NO_PEER") == nullptr) cholmod_run(m);
#endif
  return 0;
}
