// The phases of ZAV4 method 14 (SNLDL with its approximate minimum degree
// ordering) beside SuiteSparse CHOLMOD (AMD ordering, supernodal
// factorisation) on the equations that ZAV4 exported to COEF:
//   order_peer COEF [REPEATS] [snldl|cholmod|order]
// Every phase is timed REPEATS times (default 3), the shortest kept.
// snldl: the seconds of SNLDL's ordering, symbolic factorisation, numeric
// factorisation and solve, its factor storage and a hash of its
// permutation. cholmod: the seconds of CHOLMOD's analyse, factorise and
// solve, and the factor entries (CHOLMOD's count) of CHOLMOD's AMD
// ordering, of SNLDL's ordering and of CHOLMOD's AMD with no row set aside
// as dense. Run the two in separate processes: the spinning OpenMP threads
// of SNLDL's factorisation slow CHOLMOD's BLAS threads down. Without the
// third argument both run here, followed by their ratios. cholmod also
// times CHOLMOD with a METIS ordering (analyse, factorise, solve and its
// factor entries). order: SNLDL's
// ordering alone, with its permutation hash (for quick checks).
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/spfac/cholmod_coef.h"
#include "bench/spfac/snldl_system.h"
#include "common/memory/array1.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_state.h"

extern "C" void openblas_set_num_threads(int);

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Phases {
  double order = 1e300, symbolic = 1e300, factorise = 1e300, solve = 1e300;
  double entries = 0;  // CHOLMOD's count of the factor of the ordering
  double stored = 0;   // the entries of the supernodal storage
  std::uint64_t perm_hash = 0;
  std::vector<int> perm;  // 0-based, new to old
};

// SNLDL's phases; only its ordering with order_only.
Phases run_snldl(const System& s, int repeats, bool order_only = false) {
  using namespace zav::snldl;
  Phases t;
  for (int r = 0; r < repeats; ++r) {
    SnldlSystem sys(s, 1);
    auto t0 = Clock::now();
    DUVERER(sys.st, task::kOrder, sys.m);
    t.order = std::min(t.order, since(t0));
    sys.check("ordering");
    if (r == 0) {
      std::uint64_t h = 1469598103934665603ull;
      t.perm.resize(static_cast<std::size_t>(s.n));
      for (std::int32_t k = 1; k <= s.n; ++k) {
        h = (h ^ static_cast<std::uint32_t>(sys.st.perm(k))) * 1099511628211ull;
        t.perm[static_cast<std::size_t>(k - 1)] = sys.st.perm(k) - 1;
      }
      t.perm_hash = h;
    }
    if (order_only) continue;
    t0 = Clock::now();
    DUVERER(sys.st, task::kSymfac, sys.m);
    t.symbolic = std::min(t.symbolic, since(t0));
    sys.check("symbolic factorisation");
    t0 = Clock::now();
    DUVERER(sys.st, task::kNumfac, sys.m);
    t.factorise = std::min(t.factorise, since(t0));
    sys.check("factorisation");
    t0 = Clock::now();
    DUVERER(sys.st, task::kSolve,
            {.rhs = &sys.rhs, .sol = &sys.x, .verb = 0, .status = &sys.status});
    t.solve = std::min(t.solve, since(t0));
    sys.check("solve");
    if (r == 0) t.stored = sys.st.ipar(ip::kLnzLength);
  }
  return t;
}

// CHOLMOD's analyse with one ordering only: AMD (dense rows as CHOLMOD sets
// them aside, or none), or the given permutation.
cholmod_factor* analyse(cholmod_sparse* A, cholmod_common& c, int ordering, double dense,
                        std::vector<int>* perm) {
  c.nmethods = 1;
  c.method[0].ordering = ordering;
  c.method[0].prune_dense = dense;
  c.postorder = 1;
  if (perm) return cholmod_analyze_p(A, perm->data(), nullptr, 0, &c);
  return cholmod_analyze(A, &c);
}

// CHOLMOD's phases with one ordering (CHOLMOD_AMD or CHOLMOD_METIS); with
// snldl given, also the factor entries of SNLDL's ordering and of AMD with
// no row set aside as dense.
Phases run_cholmod(const System& s, int repeats, int ordering, Phases* snldl,
                   double* no_dense_entries) {
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  cholmod_sparse* A = cholmod_matrix(s, c);
  const double dense_default = c.method[0].prune_dense;
  cholmod_dense* b = cholmod_rhs(s, c);
  Phases t;
  cholmod_factor* symbolic = nullptr;
  for (int r = 0; r < repeats; ++r) {
    cholmod_free_factor(&symbolic, &c);
    const auto t0 = Clock::now();
    symbolic = analyse(A, c, ordering, dense_default, nullptr);
    t.order = std::min(t.order, since(t0));
  }
  t.entries = c.lnz;
  cholmod_dense* xs = nullptr;
  cholmod_factor* L = nullptr;
  for (int r = 0; r < repeats; ++r) {
    // Each factorisation fills a factor of its own, as a run does.
    cholmod_free_factor(&L, &c);
    L = cholmod_copy_factor(symbolic, &c);
    auto t0 = Clock::now();
    cholmod_factorize(A, L, &c);
    t.factorise = std::min(t.factorise, since(t0));
    if (c.status != CHOLMOD_OK) std::printf("CHOLMOD status %d\n", c.status);
    cholmod_free_dense(&xs, &c);
    t0 = Clock::now();
    xs = cholmod_solve(CHOLMOD_A, L, b, &c);
    t.solve = std::min(t.solve, since(t0));
  }
  t.stored = static_cast<double>(L->xsize);
  if (snldl != nullptr) {
    cholmod_factor* other = analyse(A, c, CHOLMOD_GIVEN, dense_default, &snldl->perm);
    snldl->entries = c.lnz;
    cholmod_free_factor(&other, &c);
    other = analyse(A, c, CHOLMOD_AMD, -1.0, nullptr);
    *no_dense_entries = c.lnz;
    cholmod_free_factor(&other, &c);
  }
  cholmod_release(c, A, symbolic, L, b, xs);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string_view only = argc > 3 ? argv[3] : "";
  System s;
  if (const int rc =
          read_coef_argument(argc, argv, "order_peer COEF [REPEATS] [snldl|cholmod|order]", s))
    return rc;
  std::printf("equations %d, stored elements %zu, shortest of %d\n", s.n, s.a.size(), repeats);
  Phases m, c;
  if (only == "order") {
    m = run_snldl(s, repeats, true);
    std::printf("SNLDL (method 14) ordering %.3f s, permutation hash %016llx\n", m.order,
                static_cast<unsigned long long>(m.perm_hash));
    return 0;
  }
  std::printf("%-27s %9s %9s %9s %9s %9s\n", "seconds", "order", "symbolic", "factorise", "solve",
              "all");
  if (only != "cholmod") {
    m = run_snldl(s, repeats);
    std::printf("%-27s %9.3f %9.3f %9.3f %9.3f %9.3f\n", "SNLDL (method 14)", m.order, m.symbolic,
                m.factorise, m.solve, m.order + m.symbolic + m.factorise + m.solve);
    std::printf("SNLDL supernodal factor storage %.0f, permutation hash %016llx\n", m.stored,
                static_cast<unsigned long long>(m.perm_hash));
  }
  if (only != "snldl") {
    if (only == "cholmod") m = run_snldl(s, 1, true);
    double no_dense = 0;
    c = run_cholmod(s, repeats, CHOLMOD_AMD, &m, &no_dense);
    std::printf("%-27s %9s %9.3f %9.3f %9.3f %9.3f  (analyse under symbolic)\n",
                "CHOLMOD (AMD, supernodal)", "-", c.order, c.factorise, c.solve,
                c.order + c.factorise + c.solve);
    const Phases cm = run_cholmod(s, repeats, CHOLMOD_METIS, nullptr, nullptr);
    std::printf("%-27s %9s %9.3f %9.3f %9.3f %9.3f  (analyse under symbolic)\n",
                "CHOLMOD (METIS, supernodal)", "-", cm.order, cm.factorise, cm.solve,
                cm.order + cm.factorise + cm.solve);
    std::printf("factor entries (CHOLMOD's count): CHOLMOD METIS %.0f\n", cm.entries);
    std::printf(
        "factor entries (CHOLMOD's count): CHOLMOD AMD %.0f, SNLDL ordering %.0f "
        "(%+.1f %%), CHOLMOD AMD without dense rows %.0f; CHOLMOD supernodal storage %.0f\n",
        c.entries, m.entries, 100.0 * (m.entries / c.entries - 1.0), no_dense, c.stored);
  }
  if (only.empty()) {
    std::printf("ratio SNLDL ordering / CHOLMOD analyse: %.2f\n", m.order / c.order);
    std::printf("ratio SNLDL factorise / CHOLMOD factorise: %.2f\n", m.factorise / c.factorise);
  }
  return 0;
}
