// SPFAC on the equations that ZAV4 exported to COEF (method 100), beside
// SuiteSparse CHOLMOD on the same matrix in the same run:
//   ordering     GENMMD (option 10)             CHOLMOD's AMD (cholmod_amd)
//   factorise    option 40 (after option 20)    supernodal cholmod_factorize
//   solve        option 50                      cholmod_solve
//   inverse      option 60 on the full pattern  -
//
//   spfac_bench COEF [REPEATS] [INVERSE_REPEATS] [cholmod]
//
// With the fourth argument "cholmod" only the CHOLMOD side runs.
// Each timed phase runs REPEATS times (default 3; the inverse
// INVERSE_REPEATS times, default REPEATS) and the shortest wall-clock time
// is kept. SPFAC runs in one thread; CHOLMOD uses the BLAS threads the
// environment gives it (OPENBLAS_NUM_THREADS).
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/fio/units.h"
#include "sparse/spfac/spfac.h"

#include "coef_system.h"

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class F>
double best_of(int repeats, F&& f) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, since(t0));
  }
  return best;
}

struct SpfacTimes {
  double order = 0, order_kernel = 0, symbolic = 0, factorise = 0, solve = 0, inverse = 0;
};

// Runs an option with the workspace protocol (the workspace grows to NEEDED
// keeping its contents).
void run(zav::spfac::SpfacState& st, zav::spfac::SpfacArgs& x, std::vector<std::int32_t>& ws,
         std::int32_t option) {
  for (;;) {
    x.option = option;
    zav::spfac::SPFAC(st, x);
    if (x.flag != option * 100 + 1) break;
    ws.resize(static_cast<std::size_t>(x.needed), 0);
    x.iwksp = ws;
    x.navail = static_cast<std::int32_t>(ws.size());
  }
  if (x.flag != 0) {
    std::fprintf(stderr, "SPFAC option %d: FLAG %d\n", option, x.flag);
    std::exit(1);
  }
}

SpfacTimes run_spfac(const System& s, int repeats, int inverse_repeats, std::vector<double>& sol) {
  zav::spfac::SpfacState st;
  zav::spfac::SpfacArgs x;
  std::vector<std::int32_t> ia = s.ia, ja = s.ja;
  std::vector<double> a = s.a;
  const std::int64_t z = s.ia.back() - 1;
  std::vector<std::int32_t> ws(static_cast<std::size_t>(8 * std::int64_t{s.n} + 4 * z + 100), 0);
  x.n = s.n;
  x.ia = ia;
  x.ja = ja;
  x.a = a;
  x.iwksp = ws;
  x.navail = static_cast<std::int32_t>(ws.size());
  x.ioor = 71;
  (void)zav::fio::open(71, {.file = "spfac_ordering.txt", .status = zav::fio::Status::Replace});
  SpfacTimes t;
  t.order = best_of(1, [&] { run(st, x, ws, 10); });
  t.order_kernel = st.time_order;
  t.symbolic = best_of(1, [&] { run(st, x, ws, 20); });
  t.factorise = best_of(repeats, [&] { run(st, x, ws, 40); });
  std::printf("SPFAC: order %d, rank %d, factor entries %lld, subscripts %lld, workspace %zu words\n", s.n,
              x.rank, static_cast<long long>(st.nze_factor), static_cast<long long>(st.n_subs), ws.size());
  sol = s.rhs;
  std::vector<double> b(sol.size());
  t.solve = best_of(repeats, [&] {
    sol = s.rhs;
    x.sol = sol;
    run(st, x, ws, 50);
  });
  std::vector<double> logdet(1);
  x.sol = logdet;
  run(st, x, ws, 55);
  std::printf("SPFAC: log-determinant %.12g\n", logdet[0]);
  // Option 60 on the full pattern: JA and A need 2Z - N places, and the
  // pattern is rebuilt before every repeat.
  const std::size_t full = static_cast<std::size_t>(2 * z - s.n);
  ja.resize(full);
  a.resize(full);
  t.inverse = 1e300;
  for (int r = 0; r < inverse_repeats; ++r) {
    std::copy(s.ia.begin(), s.ia.end(), ia.begin());
    std::copy(s.ja.begin(), s.ja.end(), ja.begin());
    std::copy(s.a.begin(), s.a.end(), a.begin());
    x.ja = ja;
    x.a = a;
    const auto t0 = std::chrono::steady_clock::now();
    run(st, x, ws, 60);
    t.inverse = std::min(t.inverse, since(t0));
  }
  double trace = 0;
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int32_t p = ia[static_cast<std::size_t>(i - 1)]; p < ia[static_cast<std::size_t>(i)]; ++p)
      if (ja[static_cast<std::size_t>(p - 1)] == i) trace += a[static_cast<std::size_t>(p - 1)];
  std::printf("SPFAC: trace of the inverse %.12g, workspace after option 60 %zu words\n", trace, ws.size());
  (void)zav::fio::close(71, true);
  return t;
}

struct CholmodTimes {
  double amd = 0, analyse = 0, factorise = 0, solve = 0;
};

CholmodTimes run_cholmod(const System& s, int repeats, std::vector<double>& sol) {
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_AMD;
  c.postorder = 1;
  // The upper triangle by rows is the lower triangle by columns.
  cholmod_sparse* A = cholmod_allocate_sparse(static_cast<size_t>(s.n), static_cast<size_t>(s.n), s.a.size(), 1, 1,
                                              -1, CHOLMOD_REAL, &c);
  auto* p = static_cast<int*>(A->p);
  auto* i = static_cast<int*>(A->i);
  auto* v = static_cast<double*>(A->x);
  for (std::int32_t k = 0; k <= s.n; ++k) p[k] = s.ia[static_cast<std::size_t>(k)] - 1;
  for (std::size_t k = 0; k < s.ja.size(); ++k) {
    i[k] = s.ja[k] - 1;
    v[k] = s.a[k];
  }
  CholmodTimes t;
  std::vector<int> perm(static_cast<std::size_t>(s.n));
  t.amd = best_of(repeats, [&] { cholmod_amd(A, nullptr, 0, perm.data(), &c); });
  cholmod_factor* symbolic = nullptr;
  t.analyse = best_of(1, [&] { symbolic = cholmod_analyze(A, &c); });
  cholmod_factor* L = nullptr;
  t.factorise = 1e300;
  for (int r = 0; r < repeats; ++r) {
    cholmod_free_factor(&L, &c);
    L = cholmod_copy_factor(symbolic, &c);
    const auto t0 = std::chrono::steady_clock::now();
    cholmod_factorize(A, L, &c);
    t.factorise = std::min(t.factorise, since(t0));
  }
  if (c.status != CHOLMOD_OK)
    std::printf("CHOLMOD: status %d (not positive definite at column %zu)\n", c.status, static_cast<size_t>(L->minor));
  std::printf("CHOLMOD: factor entries %.0f (with the diagonal), flops %.3g\n", c.lnz, c.fl);
  cholmod_dense* b = cholmod_allocate_dense(static_cast<size_t>(s.n), 1, static_cast<size_t>(s.n), CHOLMOD_REAL, &c);
  std::copy(s.rhs.begin(), s.rhs.end(), static_cast<double*>(b->x));
  cholmod_dense* xs = nullptr;
  t.solve = best_of(repeats, [&] {
    cholmod_free_dense(&xs, &c);
    xs = cholmod_solve(CHOLMOD_A, L, b, &c);
  });
  sol.assign(static_cast<double*>(xs->x), static_cast<double*>(xs->x) + s.n);
  cholmod_free_dense(&xs, &c);
  cholmod_free_dense(&b, &c);
  cholmod_free_factor(&L, &c);
  cholmod_free_factor(&symbolic, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
  return t;
}

// Largest |A x - b| over largest |b|, A the stored upper triangle.
double residual(const System& s, const std::vector<double>& x) {
  std::vector<double> r(s.rhs.size(), 0.0);
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int32_t p = s.ia[static_cast<std::size_t>(i - 1)]; p < s.ia[static_cast<std::size_t>(i)]; ++p) {
      const auto j = static_cast<std::size_t>(s.ja[static_cast<std::size_t>(p - 1)] - 1);
      const auto ii = static_cast<std::size_t>(i - 1);
      const double v = s.a[static_cast<std::size_t>(p - 1)];
      r[ii] += v * x[j];
      if (j != ii) r[j] += v * x[ii];
    }
  double num = 0, den = 0;
  for (std::size_t k = 0; k < r.size(); ++k) {
    num = std::max(num, std::fabs(r[k] - s.rhs[k]));
    den = std::max(den, std::fabs(s.rhs[k]));
  }
  return den > 0 ? num / den : num;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: spfac_bench COEF [REPEATS] [INVERSE_REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int inverse_repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : repeats;
  System s;
  const auto t0 = std::chrono::steady_clock::now();
  if (!read_coef(argv[1], s)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("equations %d, stored elements %zu, read in %.2f s\n", s.n, s.a.size(), since(t0));
  std::vector<double> xs, xc;
  const bool cholmod_only = argc > 4 && std::string_view(argv[4]) == "cholmod";
  const SpfacTimes sp = cholmod_only ? SpfacTimes{} : run_spfac(s, repeats, inverse_repeats, xs);
  const CholmodTimes ch = run_cholmod(s, repeats, xc);
  if (cholmod_only) {
    std::printf("CHOLMOD: AMD %.3f s, analyse %.3f s, factorise %.3f s, solve %.3f s\n", ch.amd, ch.analyse,
                ch.factorise, ch.solve);
    return 0;
  }
  std::printf("relative residual: SPFAC %.2e, CHOLMOD %.2e\n", residual(s, xs), residual(s, xc));
  std::printf("shortest of %d runs (inverse: %d), wall-clock seconds\n", repeats, inverse_repeats);
  std::printf("%-8s %10s %10s %10s %10s %10s %10s\n", "", "order", "kernel", "symbolic", "factorise", "solve",
              "inverse60");
  std::printf("%-8s %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f\n", "SPFAC", sp.order, sp.order_kernel, sp.symbolic,
              sp.factorise, sp.solve, sp.inverse);
  std::printf("%-8s %10.3f %10s %10.3f %10.3f %10.3f %10s\n", "CHOLMOD", ch.amd, "-", ch.analyse, ch.factorise,
              ch.solve, "-");
  std::printf("ratio GENMMD / AMD ordering: %.2f (option 10 whole), %.2f (GENMMD kernel, CPU) (target below 2)\n",
              sp.order / ch.amd, sp.order_kernel / ch.amd);
  std::printf("ratio SPFAC / CHOLMOD factorisation: %.2f; solve: %.2f; SPFAC inverse / factorisation: %.2f\n",
              sp.factorise / ch.factorise, sp.solve / ch.solve, sp.inverse / sp.factorise);
  return 0;
}
