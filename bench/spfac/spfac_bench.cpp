// SPFAC and SNLDL on the equations that ZAV4 exported to COEF (method 100),
// beside SuiteSparse CHOLMOD on the same matrix in the same run:
//   ordering     SNLDL: METIS (parameter 13 = 0, as ZAV4 method 15)
//                SPFAC: SNLDL's ordering read through option 70 (mode
//                "snldl"), or its own GENMMD (option 10, mode "genmmd")
//                CHOLMOD: its AMD (cholmod_amd), and SNLDL's ordering given
//   factorise    SNLDL task 40; SPFAC option 40 (after option 20);
//                supernodal cholmod_factorize
//   solve        SNLDL task 50; SPFAC option 50; cholmod_solve
//   inverse      SNLDL task 61 (selected inverse); SPFAC option 60 on the
//                full pattern
// SNLDL and CHOLMOD run on one and on four BLAS threads; SPFAC runs in one
// thread.
//
//   spfac_bench COEF [REPEATS] [INVERSE_REPEATS] [snldl|genmmd|cholmod]
//
// Mode "cholmod" runs only CHOLMOD (AMD). Each timed phase runs REPEATS
// times (default 3; the inverses INVERSE_REPEATS times, default REPEATS)
// and the shortest wall-clock time is kept.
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
#include "common/memory/array1.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_state.h"
#include "sparse/spfac/ordering_file.h"
#include "sparse/spfac/spfac.h"

#include "cholmod_coef.h"
#include "snldl_system.h"

extern "C" void openblas_set_num_threads(int);
extern "C" int openblas_get_num_threads();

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

// An ordering of another package for SPFAC: PERM (pivot position to
// equation, 1-based) and a bound on the factor's subscripts.
struct GivenOrdering {
  std::vector<std::int32_t> perm;
  std::int64_t subscripts = 0;
};

SpfacTimes run_spfac(const System& s, int repeats, int inverse_repeats, std::vector<double>& sol,
                     const GivenOrdering* given, double& inverse_trace) {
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
  if (given) {
    // The ordering file as option 10 writes it (PERM, then IPERM), read
    // back by option 70.
    std::vector<std::int32_t> words(2 * static_cast<std::size_t>(s.n));
    for (std::int32_t k = 1; k <= s.n; ++k) {
      const std::int32_t e = given->perm[static_cast<std::size_t>(k - 1)];
      words[static_cast<std::size_t>(k - 1)] = e;
      words[static_cast<std::size_t>(s.n + e - 1)] = k;
    }
    if (!zav::spfac::write_ordering(71, s.n, given->subscripts,
                                    {words.data(), 2 * std::int64_t{s.n}})
             .ok()) {
      std::fprintf(stderr, "cannot write the ordering file\n");
      std::exit(1);
    }
    t.order = best_of(1, [&] { run(st, x, ws, 70); });
  } else {
    t.order = best_of(1, [&] { run(st, x, ws, 10); });
    t.order_kernel = st.time_order;
  }
  t.symbolic = best_of(1, [&] { run(st, x, ws, 20); });
  t.factorise = best_of(repeats, [&] { run(st, x, ws, 40); });
  std::printf(
      "SPFAC: order %d, rank %d, factor entries %lld, subscripts %lld, workspace %zu words\n", s.n,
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
    for (std::int32_t p = ia[static_cast<std::size_t>(i - 1)]; p < ia[static_cast<std::size_t>(i)];
         ++p)
      if (ja[static_cast<std::size_t>(p - 1)] == i) trace += a[static_cast<std::size_t>(p - 1)];
  inverse_trace = trace;
  std::printf("SPFAC: trace of the inverse %.12g, workspace after option 60 %zu words\n", trace,
              ws.size());
  (void)zav::fio::close(71, true);
  return t;
}

struct CholmodTimes {
  double amd = 0, analyse = 0, factorise = 0, solve = 0;
};

// CHOLMOD's supernodal LL' with its AMD ordering, or with the ordering
// GIVEN (pivot position to equation, 1-based).
CholmodTimes run_cholmod(const System& s, int repeats, std::vector<double>& sol,
                         const std::vector<std::int32_t>* given = nullptr) {
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  c.nmethods = 1;
  c.method[0].ordering = given ? CHOLMOD_GIVEN : CHOLMOD_AMD;
  c.postorder = 1;
  cholmod_sparse* A = cholmod_matrix(s, c);
  CholmodTimes t;
  std::vector<int> perm(static_cast<std::size_t>(s.n));
  cholmod_factor* symbolic = nullptr;
  if (given) {
    for (std::size_t k = 0; k < perm.size(); ++k) perm[k] = (*given)[k] - 1;
    t.analyse = best_of(1, [&] { symbolic = cholmod_analyze_p(A, perm.data(), nullptr, 0, &c); });
  } else {
    t.amd = best_of(repeats, [&] { cholmod_amd(A, nullptr, 0, perm.data(), &c); });
    t.analyse = best_of(1, [&] { symbolic = cholmod_analyze(A, &c); });
  }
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
    std::printf("CHOLMOD: status %d (not positive definite at column %zu)\n", c.status,
                static_cast<size_t>(L->minor));
  std::printf("CHOLMOD (%s ordering): factor entries %.0f (with the diagonal), flops %.3g\n",
              given ? "SNLDL's" : "AMD", c.lnz, c.fl);
  cholmod_dense* b = cholmod_rhs(s, c);
  cholmod_dense* xs = nullptr;
  t.solve = best_of(repeats, [&] {
    cholmod_free_dense(&xs, &c);
    xs = cholmod_solve(CHOLMOD_A, L, b, &c);
  });
  sol.assign(static_cast<double*>(xs->x), static_cast<double*>(xs->x) + s.n);
  cholmod_release(c, A, symbolic, L, b, xs);
  return t;
}

struct SnldlTimes {
  double order = 0, symbolic = 0, factorise = 0, solve = 0, inverse = 0;
};

// SNLDL with the METIS ordering: order, symbolic and (REPEATS times)
// numeric factorisation, a solve, then INVERSE_REPEATS selected inverses,
// each after a fresh factorisation (task 61 overwrites the factor).
// PERM gets the ordering, TRACE the trace of the inverse, ENTRIES the
// length of the factor.
SnldlTimes run_snldl(const System& s, int repeats, int inverse_repeats, std::vector<double>& sol,
                     std::vector<std::int32_t>& perm, double& trace, std::int64_t& entries) {
  using namespace zav::snldl;
  SnldlSystem sys(s);
  auto& [ia, ja, a, rhs, x, st, status, rank, m] = sys;
  const auto check = [&sys](const char* what) { sys.check(what); };
  SnldlTimes t;
  t.order = best_of(1, [&] { DUVERER(st, task::kOrder, m); });
  check("ordering");
  t.symbolic = best_of(1, [&] { DUVERER(st, task::kSymfac, m); });
  check("symbolic factorisation");
  t.factorise = best_of(repeats, [&] { DUVERER(st, task::kNumfac, m); });  // a repeat refactorises
  check("factorisation");
  entries = st.ipar(ip::kLnzLength);
  std::printf("SNLDL: rank %d, factor entries %lld, supernodes %d\n", rank,
              static_cast<long long>(entries), st.ipar(ip::kNsuper));
  t.solve = best_of(repeats, [&] {
    DUVERER(st, task::kSolve, {.rhs = &rhs, .sol = &x, .verb = 0, .status = &status});
  });
  check("solve");
  sol.assign(x.data(), x.data() + s.n);
  zav::Array1<std::int32_t> p(s.n);
  DUVERER(st, task::kGetPerm, {.perm = &p, .verb = 0});
  perm.assign(p.data(), p.data() + s.n);
  t.inverse = 1e300;
  for (int r = 0; r < inverse_repeats; ++r) {
    std::copy(s.a.begin(), s.a.end(), a.data());
    if (r > 0) DUVERER(st, task::kNumfac, m);
    const auto t0 = std::chrono::steady_clock::now();
    DUVERER(st, task::kSpinv, m);
    t.inverse = std::min(t.inverse, since(t0));
    check("selected inverse");
  }
  trace = 0;
  for (std::int32_t i = 1; i <= s.n; ++i) trace += a(ia(i));  // the diagonal is first in its row
  std::printf("SNLDL: trace of the inverse %.12g\n", trace);
  return t;
}

// Largest |A x - b| over largest |b|, A the stored upper triangle.
double residual(const System& s, const std::vector<double>& x) {
  std::vector<double> r(s.rhs.size(), 0.0);
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int32_t p = s.ia[static_cast<std::size_t>(i - 1)];
         p < s.ia[static_cast<std::size_t>(i)]; ++p) {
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

double ratio(double a, double b) {
  return b > 0 ? a / b : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines show as they come, also in a log file
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int inverse_repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : repeats;
  const std::string_view mode = argc > 4 ? argv[4] : "snldl";
  if (mode != "snldl" && mode != "genmmd" && mode != "cholmod") {
    std::fprintf(stderr, "mode %s: one of snldl, genmmd, cholmod\n", argv[4]);
    return 2;
  }
  System s;
  const auto t0 = std::chrono::steady_clock::now();
  if (const int rc = read_coef_argument(
          argc, argv, "spfac_bench COEF [REPEATS] [INVERSE_REPEATS] [snldl|genmmd|cholmod]", s))
    return rc;
  std::printf("equations %d, stored elements %zu, read in %.2f s\n", s.n, s.a.size(), since(t0));
  std::vector<double> xs, xc, xn;
  if (mode == "cholmod") {
    const CholmodTimes ch = run_cholmod(s, repeats, xc);
    std::printf("CHOLMOD: AMD %.3f s, analyse %.3f s, factorise %.3f s, solve %.3f s\n", ch.amd,
                ch.analyse, ch.factorise, ch.solve);
    return 0;
  }
  constexpr int kThreads[2] = {1, 4};
  SnldlTimes sn[2];
  CholmodTimes amd[2], same[2];
  GivenOrdering ordering;
  double sn_trace = 0;
  for (int k = 0; k < 2; ++k) {
    openblas_set_num_threads(kThreads[k]);
    std::printf("-- %d BLAS thread(s) (OpenBLAS reports %d)\n", kThreads[k],
                openblas_get_num_threads());
    sn[k] =
        run_snldl(s, repeats, inverse_repeats, xn, ordering.perm, sn_trace, ordering.subscripts);
    amd[k] = run_cholmod(s, repeats, xc);
    same[k] = run_cholmod(s, repeats, xc, &ordering.perm);
  }
  openblas_set_num_threads(1);
  std::printf("-- SPFAC (one thread), ordering %s\n",
              mode == "snldl" ? "SNLDL's METIS ordering through option 70" : "GENMMD (option 10)");
  double sp_trace = 0;
  const SpfacTimes sp =
      run_spfac(s, repeats, inverse_repeats, xs, mode == "snldl" ? &ordering : nullptr, sp_trace);

  std::printf("relative residual: SPFAC %.2e, SNLDL %.2e, CHOLMOD %.2e\n", residual(s, xs),
              residual(s, xn), residual(s, xc));
  std::printf("relative difference of the traces of the inverse, SNLDL against SPFAC: %.2e\n",
              std::fabs(sn_trace - sp_trace) / std::fabs(sp_trace));
  std::printf("shortest of %d runs (inverses: %d), wall-clock seconds\n", repeats, inverse_repeats);
  std::printf("%-18s %9s %9s %9s %9s %9s %9s\n", "", "order", "kernel", "symbolic", "factorise",
              "solve", "inverse");
  std::printf("%-18s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", "SPFAC", sp.order, sp.order_kernel,
              sp.symbolic, sp.factorise, sp.solve, sp.inverse);
  for (int k = 0; k < 2; ++k) {
    std::printf("SNLDL %d thread(s)  %9.3f %9s %9.3f %9.3f %9.3f %9.3f\n", kThreads[k], sn[k].order,
                "-", sn[k].symbolic, sn[k].factorise, sn[k].solve, sn[k].inverse);
    std::printf("CHOLMOD AMD %d thr. %9.3f %9s %9.3f %9.3f %9.3f %9s\n", kThreads[k], amd[k].amd,
                "-", amd[k].analyse, amd[k].factorise, amd[k].solve, "-");
    std::printf("CHOLMOD SNLDL ord. %9s %9s %9.3f %9.3f %9.3f %9s\n", "-", "-", same[k].analyse,
                same[k].factorise, same[k].solve, "-");
  }
  std::printf("SPFAC's ordering: %s\n",
              mode == "snldl" ? "SNLDL's (option 70), so option 10's GENMMD is not timed"
                              : "its own GENMMD (option 10)");
  for (int k = 0; k < 2; ++k) {
    std::printf("SNLDL on %d BLAS thread(s):\n", kThreads[k]);
    std::printf("  SPFAC / SNLDL factorisation      %7.2f (target at least 10)\n",
                ratio(sp.factorise, sn[k].factorise));
    std::printf(
        "  SPFAC / SNLDL inverse            %7.2f (target at least 8; option 60 against task 61)\n",
        ratio(sp.inverse, sn[k].inverse));
    std::printf(
        "  SNLDL / CHOLMOD factorisation    %7.2f against CHOLMOD with AMD, %.2f with SNLDL's "
        "ordering "
        "(target at most 1.5)\n",
        ratio(sn[k].factorise, amd[k].factorise), ratio(sn[k].factorise, same[k].factorise));
    std::printf("  SNLDL inverse / factorisation    %7.2f (target at most 3)\n",
                ratio(sn[k].inverse, sn[k].factorise));
  }
  if (mode == "genmmd")
    std::printf(
        "ratio GENMMD / AMD ordering: %.2f (option 10 whole), %.2f (GENMMD kernel, CPU) (target "
        "below 2)\n",
        ratio(sp.order, amd[0].amd), ratio(sp.order_kernel, amd[0].amd));
  return 0;
}
