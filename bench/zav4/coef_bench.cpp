// Factorisation and solve of the equations that ZAV4 exported to COEF
// (method 100), side by side: the project's sparse direct solver with the
// parameters of method 21 (METIS ordering, symmetric indefinite LDL' with
// pivoting, scaling and weighted matching, iterative refinement) and the
// supernodal Cholesky factorisation of SuiteSparse CHOLMOD.
//
//   coef_bench COEF [REPEATS]
//
// The factorisation and the solve are run REPEATS times (default 3) on one
// analysis and the shortest time of each is kept, so that a busy machine
// disturbs the comparison less. Prints the seconds of each phase and the
// ratio of the two "factorisation + solve" times.
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/spfac/cholmod_coef.h"
#include "solve/pardiso/pardiso.h"
#include "solve/pardiso/pardiso_solve.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr double kUnset = 1e300;

struct Times {
  double analyse = 0, factorise = 0, solve = 0, inverse_diagonal = 0;
};

Times run_method_21(const System& s, int repeats, std::vector<double>& x) {
  zav::solve::PardisoSettings settings;  // method 21; threads 0: the OpenMP default
  settings.method = 21;
  settings.threads = 0;
  zav::solve::PardisoParameters iparm = zav::solve::pardiso_parameters(settings);
  auto ip = [&](int k) -> std::int32_t& { return iparm[static_cast<std::size_t>(k - 1)]; };
  zav::solve::PardisoHandle pt;
  const std::int32_t one = 1, mtype = -2, msg = 0;
  std::int32_t error = 0;
  std::vector<double> b = s.rhs;
  x.assign(b.size(), 0.0);
  Times t;
  auto phase = [&](std::int32_t ph, double& seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    zav::solve::PARDISO(pt, one, one, mtype, ph, s.n, s.a.data(), s.ia.data(), s.ja.data(), nullptr,
                        one, iparm.data(), msg, b.data(), x.data(), error);
    seconds = std::min(seconds, seconds_since(t0));
    if (error != 0) {
      std::fprintf(stderr, "phase %d: error %d\n", ph, error);
      std::exit(1);
    }
  };
  t.analyse = t.factorise = t.solve = kUnset;
  phase(11, t.analyse);
  for (int k = 0; k < repeats; ++k) {
    phase(22, t.factorise);
    phase(33, t.solve);
  }
  std::printf(
      "method 21: factor non-zeros %d, MFLOPS %d, refinement steps %d, backward error %.2e\n",
      ip(18), ip(19), ip(7), pt.solver()->statistics().backward_error);
  std::vector<double> pev(b.size());
  const auto t0 = std::chrono::steady_clock::now();
  zav::solve::pardiso_inverse_diagonal(pt, pev, error);
  t.inverse_diagonal = seconds_since(t0);
  if (error != 0) {
    std::fprintf(stderr, "inverse diagonal: error %d\n", error);
    std::exit(1);
  }
  double dummy = kUnset;
  phase(-1, dummy);
  return t;
}

Times run_cholmod(const System& s, int repeats, std::vector<double>& x) {
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  cholmod_sparse* A = cholmod_matrix(s, c);
  cholmod_dense* b = cholmod_rhs(s, c);
  Times t;
  auto t0 = std::chrono::steady_clock::now();
  cholmod_factor* symbolic = cholmod_analyze(A, &c);
  t.analyse = seconds_since(t0);
  t.factorise = t.solve = kUnset;
  cholmod_dense* xs = nullptr;
  cholmod_factor* L = nullptr;
  for (int k = 0; k < repeats; ++k) {
    // Each factorisation fills a factor of its own, as the first one does:
    // refactorising into memory already in use would be faster than a run.
    cholmod_free_factor(&L, &c);
    L = cholmod_copy_factor(symbolic, &c);
    t0 = std::chrono::steady_clock::now();
    cholmod_factorize(A, L, &c);
    t.factorise = std::min(t.factorise, seconds_since(t0));
    if (c.status != CHOLMOD_OK)
      std::printf("CHOLMOD status %d (not positive definite?)\n", c.status);
    cholmod_free_dense(&xs, &c);
    t0 = std::chrono::steady_clock::now();
    xs = cholmod_solve(CHOLMOD_A, L, b, &c);
    t.solve = std::min(t.solve, seconds_since(t0));
  }
  std::printf("CHOLMOD: factor non-zeros %.0f, flops %.3g, ordering %d\n", c.lnz, c.fl, c.selected);
  x.assign(static_cast<double*>(xs->x), static_cast<double*>(xs->x) + s.n);
  cholmod_release(c, A, symbolic, L, b, xs);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  System s;
  auto t0 = std::chrono::steady_clock::now();
  if (const int rc = read_coef_argument(argc, argv, "coef_bench COEF [REPEATS]", s)) return rc;
  std::printf("equations %d, stored elements %zu, read in %.2f s\n", s.n, s.a.size(),
              seconds_since(t0));
  std::vector<double> x21, xc;
  const Times m = run_method_21(s, repeats, x21);
  const Times c = run_cholmod(s, repeats, xc);
  double diff = 0, scale = 0;
  for (std::size_t k = 0; k < xc.size(); ++k) {
    diff = std::max(diff, std::fabs(x21[k] - xc[k]));
    scale = std::max(scale, std::fabs(xc[k]));
  }
  std::printf("shortest of %d factorisations and solves\n", repeats);
  std::printf("%-10s %10s %10s %10s %12s %10s\n", "seconds", "analyse", "factorise", "solve",
              "fact.+solve", "PEV");
  std::printf("%-10s %10.2f %10.2f %10.2f %12.2f %10.2f\n", "method 21", m.analyse, m.factorise,
              m.solve, m.factorise + m.solve, m.inverse_diagonal);
  std::printf("%-10s %10.2f %10.2f %10.2f %12.2f %10s\n", "CHOLMOD", c.analyse, c.factorise,
              c.solve, c.factorise + c.solve, "-");
  std::printf("ratio of factorisation + solve: %.2f (target below 2)\n",
              (m.factorise + m.solve) / (c.factorise + c.solve));
  std::printf("largest relative difference of the solutions: %.2e\n",
              scale > 0 ? diff / scale : diff);
  return 0;
}
