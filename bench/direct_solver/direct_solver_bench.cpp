// Times the sparse direct solver on the equations of a generated animal
// model: one herd effect and an additive genetic effect whose inverse
// relationship matrix comes from a random pedigree with local mating, one
// record per animal. Prints the seconds of each phase for the minimum-degree
// and the METIS ordering and the backward error of the solution.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "solve/direct_solver.h"

namespace {

using zav::solve::DirectSolverOptions;
using zav::solve::FillOrdering;
using zav::solve::SparseDirectSolver;

struct System {
  std::int32_t n = 0;
  std::vector<std::int32_t> ia, ja;
  std::vector<double> a, rhs;
};

// With `mean` an overall mean comes last: its equation is the sum of the
// herd equations, so one equation must be zeroed.
System animal_model(int animals, int herds, bool mean, unsigned seed) {
  std::mt19937 gen(seed);
  const int n = herds + animals + (mean ? 1 : 0);
  std::vector<std::map<int, double>> rows(static_cast<std::size_t>(n));
  auto add = [&](int i, int j, double v) {  // 0-based, one triangle
    if (i > j) std::swap(i, j);
    rows[i][j] += v;
  };
  std::uniform_int_distribution<int> herd(0, herds - 1), shift(-1, 1);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> rhs(static_cast<std::size_t>(n), 0.0);
  const double alpha = 2.0;  // residual over genetic variance
  // Parents come from recent animals of the herd itself (dams) or of it or
  // a neighbouring herd (sires).
  std::vector<std::vector<int>> in_herd(static_cast<std::size_t>(herds));
  auto recent = [&](int h) {
    const std::vector<int>& list = in_herd[static_cast<std::size_t>((h + herds) % herds)];
    if (list.size() < 10) return -1;
    const int window = static_cast<int>(std::min<std::size_t>(list.size(), 60));
    return list[list.size() - 1 - std::uniform_int_distribution<int>(0, window - 1)(gen)];
  };
  for (int k = 0; k < animals; ++k) {
    const int h = herd(gen), e = herds + k;
    const double y = 10.0 + 0.1 * h + noise(gen);
    add(h, h, 1.0);
    add(h, e, 1.0);
    add(e, e, 1.0);
    rhs[h] += y;
    rhs[e] += y;
    if (mean) {
      const int m = n - 1;
      add(m, m, 1.0);
      add(h, m, 1.0);
      add(e, m, 1.0);
      rhs[m] += y;
    }
    const int s = recent(h + shift(gen));
    int d = recent(h);
    if (d == s) d = -1;
    in_herd[static_cast<std::size_t>(h)].push_back(e);
    // Inverse relationship contributions of the animal and its parents.
    const double w = alpha * (s >= 0 && d >= 0 ? 2.0 : s >= 0 || d >= 0 ? 4.0 / 3.0 : 1.0);
    const int who[3] = {e, s, d};
    const double c[3] = {1.0, -0.5, -0.5};
    for (int p = 0; p < 3; ++p)  // each pair once: one triangle is stored
      for (int q = p; q < 3; ++q)
        if (who[p] >= 0 && who[q] >= 0) add(who[p], who[q], w * c[p] * c[q]);
  }
  System sys;
  sys.n = n;
  sys.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    rows[i].try_emplace(i, 0.0);
    for (const auto& [j, v] : rows[i]) {
      sys.ja.push_back(j + 1);
      sys.a.push_back(v);
    }
    sys.ia.push_back(static_cast<std::int32_t>(sys.ja.size()) + 1);
  }
  sys.rhs = rhs;
  return sys;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int animals = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int herds = argc > 2 ? std::atoi(argv[2]) : 1000;
  const bool mean = argc > 3 && std::atoi(argv[3]) != 0;
  auto t0 = std::chrono::steady_clock::now();
  const System sys = animal_model(animals, herds, mean, 2024);
  std::printf("equations %d, stored elements %zu, set-up %.2f s\n", sys.n, sys.a.size(),
              seconds_since(t0));
  const struct {
    const char* name;
    FillOrdering ordering;
  } runs[] = {{"minimum degree", FillOrdering::quasi_dense_minimum_degree},
              {"METIS", FillOrdering::metis}};
  for (const auto& run : runs) {
    SparseDirectSolver s(DirectSolverOptions{.ordering = run.ordering});
    std::vector<double> x(sys.rhs.size()), d(sys.rhs.size());
    double t[4];
    t0 = std::chrono::steady_clock::now();
    if (s.analyse(sys.n, sys.ia, sys.ja, sys.a) != zav::solve::DirectSolverStatus::ok) return 1;
    t[0] = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    if (s.factorise(sys.a) != zav::solve::DirectSolverStatus::ok) return 1;
    t[1] = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    if (s.solve(sys.rhs, x) != zav::solve::DirectSolverStatus::ok) return 1;
    t[2] = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    if (s.inverse_diagonal(d) != zav::solve::DirectSolverStatus::ok) return 1;
    t[3] = seconds_since(t0);
    const auto& st = s.statistics();
    std::printf(
        "%-15s analyse %6.2f s  factorise %6.2f s  solve %6.2f s  inverse diagonal %7.2f s\n"
        "                factor non-zeros %lld, Gflop %.2f, zeroed %d, refinement steps %d, "
        "backward error %.2e\n",
        run.name, t[0], t[1], t[2], t[3], static_cast<long long>(st.factor_nonzeros),
        st.factor_flops / 1e9, st.zeroed_equations, st.refinement_steps, st.backward_error);
  }
  return 0;
}
