#include "solve/dense_solve.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/dense/lapack_whole_array.h"
#include "common/dependency/dependency_rule.h"
#include "common/dependency/dependent_rows.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "common/run/cpu_time.h"
#include "solve/listing.h"

namespace zav::solve {

namespace la = dense::la;

namespace {

constexpr std::string_view kRoutine = "ZAV4_SOLV";

// The listing line of a failing LAPACK routine (the wording of each is
// the program's own) and the run-log entry, which ends the run.
struct LapackRoutine {
  std::string_view listing;
  std::string_view log;
};
constexpr LapackRoutine kSytrf{"ERROR i LAPACK routine sytrf, return code= ",
                               "ERROR in LAPACK routine sytrf"};
constexpr LapackRoutine kSytrs{"ERROR i LAPACK routine sytrs, return code= ",
                               "ERROR in LAPACK routine sytrs"};
constexpr LapackRoutine kSytri{"ERROR i LAPACK routine sytri, return code= ",
                               "ERROR in LAPACK routine sytri"};
constexpr LapackRoutine kPotrf{"ERROR in LAPACK routine potrf, return code= ",
                               "ERROR in LAPACK routine potrf"};
constexpr LapackRoutine kPotrs{"ERROR i LAPACK routine potrs, return code= ",
                               "ERROR in LAPACK routine potrs"};
constexpr LapackRoutine kPotri{"ERROR i LAPACK routine potri, return code= ",
                               "ERROR in LAPACK routine potri"};
constexpr LapackRoutine kTrtri{"ERROR i LAPACK routine trtri, return code= ",
                               "ERROR in LAPACK routine trtri"};

[[noreturn]] void lapack_failure(RunContext& run, const LapackRoutine& r, std::int32_t info,
                                 std::string_view detail = {}) {
  free_line(r.listing, info);
  if (!detail.empty()) free_line(detail);
  fatal_stop(run, r.log, detail, "", info);
}

// CPU seconds of the steps, read as 4-byte reals.
class StepClock {
 public:
  StepClock() : start_(now()) {}
  float lap() {
    const float t = now();
    const float d = t - start_;
    start_ = t;
    return d;
  }

 private:
  static float now() { return static_cast<float>(CPU_SECONDS()); }
  float start_;
};

void timing_line(RunContext& run, std::int32_t code, std::string_view text, float seconds) {
  if (code != 0) return;
  label_seconds(text, seconds);
  Listing(run).count(1);
}

void solution_print(RunContext& run, const DenseEquations& eq, std::int32_t n) {
  if (run.line_count >= 64) BANNER(run);
  free_line("first max. 10 solutions");
  const std::int32_t first = std::min(n, 10);
  for (std::int32_t i = 1; i <= first; ++i) free_line("I,sol(i),rhs(i): ", i, eq.sol(i), eq.rhs(i));
  Listing(run).count(first + 1);
  if (n >= 11) {
    if (run.line_count >= 64) BANNER(run);
    free_line("last max. 10 solutions");
    for (std::int32_t i = n - 9; i <= n; ++i) free_line("I,sol(i): ", i, eq.sol(i));
    Listing(run).count(11);
  }
}

// rhs into the work column, the solve, the work column into sol.
template <class Solve>
void solve_into_sol(const DenseEquations& eq, std::int32_t n, Solve&& solve) {
  for (std::int32_t i = 1; i <= n; ++i) eq.work(i, 1) = eq.rhs(i);
  solve();
  for (std::int32_t i = 1; i <= n; ++i) eq.sol(i) = eq.work(i, 1);
}

// Restricts equation k of the whole system: a unit row and column.
void restrict_equation(const DenseEquations& eq, std::int32_t n, std::int32_t k) {
  for (std::int32_t j = 1; j <= n; ++j) {
    eq.zhz_f(k, j) = 0.0;
    eq.zhz_f(j, k) = 0.0;
  }
  eq.zhz_f(k, k) = 1.0;
  eq.rhs(k) = 0.0;
}

// A redundant equation rarely leaves an exactly zero pivot: rounding makes
// it a tiny positive one, which the factorisation accepts and which would
// make its solution and variance meaningless. The dependency rule of every
// factorisation decides (common/dependency/dependency_rule.h), on its relative
// test alone: the pivot against the equation's own diagonal, free of the
// units of the equation.
bool dependent_pivot(double diagonal, double pivot) {
  return !sparse::pivot_accepted(diagonal, pivot, 0.0);
}

// The first of equations 1..n of a Cholesky factor whose squared pivot the
// rule takes as dependent on the equation's diagonal element diag(k), or 0.
template <class Diagonal>
std::int32_t first_negligible_pivot(const Array2<double>& factor, std::int32_t n, Diagonal&& diag) {
  for (std::int32_t k = 1; k <= n; ++k)
    if (dependent_pivot(diag(k), factor(k, k) * factor(k, k))) return k;
  return 0;
}

// An equation the search restricted, with its row and right-hand side as
// they were, for the test that the solution satisfies it.
struct RestrictedRow {
  std::int32_t k = 0;
  std::vector<double> row;
  double rhs = 0.0;
};

// Restricts the linearly dependent fixed-effect equations one at a time
// (the first whose leading minor fails each time). Method 30 prints its
// restriction lines always, method 31 only when it restricted any.
std::vector<RestrictedRow> dependency_search(RunContext& run, const DenseEquations& eq,
                                             const DenseSolveInput& in, DenseSolveState& state,
                                             std::int32_t n) {
  const std::int32_t nfix = std::clamp(in.nfix, 0, n);
  if (!state.l_dep_allocated || state.l_dep.size() != nfix) {
    checked_alloc(run, kRoutine, "l_dep", state.l_dep, nfix, std::uint8_t{0});
    state.l_dep_allocated = true;
  }
  state.l_dep.fill(0);
  Array2<double> mmef;
  checked_alloc_with(run, kRoutine, "mmef", static_cast<std::int64_t>(nfix) * nfix,
                     [&] { mmef.assign(nfix, nfix, 0.0); });
  std::vector<RestrictedRow> restricted;
  std::int32_t info = 0;
  do {
    for (std::int32_t j = 1; j <= nfix; ++j)
      for (std::int32_t i = 1; i <= nfix; ++i) mmef(i, j) = eq.zhz_f(i, j);
    la::POTRF(mmef, 'L', info);
    if (info == 0)
      info = first_negligible_pivot(mmef, nfix, [&](std::int32_t k) { return eq.zhz_f(k, k); });
    if (info > 0) {
      RestrictedRow& r = restricted.emplace_back();
      r.k = info;
      r.rhs = eq.rhs(info);
      r.row.resize(static_cast<std::size_t>(n));
      for (std::int32_t j = 1; j <= n; ++j) r.row[j - 1] = eq.zhz_f(j, info);
      restrict_equation(eq, n, info);
      state.l_dep(info) = 1;
    }
  } while (info > 0);
  state.dependencies = static_cast<std::int32_t>(restricted.size());
  if (in.method == 30)
    label_int("No of restriction assumed ....................",
              static_cast<std::int64_t>(in.restricted.size()));
  if (state.dependencies > 0)
    label_int("Extra restriction due to linear dependencies .", state.dependencies);
  return restricted;
}

// Every restricted equation must be dependent: the solution of the
// equations without it satisfies its row to rounding. One that is not
// (a nearly, not exactly, dependent fixed-effect block) ends the run.
void check_restricted_rows(RunContext& run, const DenseEquations& eq, const DenseSolveInput& in,
                           const std::vector<RestrictedRow>& restricted, std::int32_t n) {
  const double limit = dense::dependent_row_limit(n);
  for (const RestrictedRow& r : restricted) {
    double residual = r.rhs, scale = std::fabs(r.rhs);
    for (std::int32_t j = 1; j <= n; ++j) {
      residual -= r.row[j - 1] * eq.sol(j);
      scale += std::fabs(r.row[j - 1] * eq.sol(j));
    }
    const double error = dense::row_backward_error(residual, scale);
    if (error <= limit) continue;
    const std::string name = in.equation_name ? in.equation_name(r.k) : std::string();
    fatal_stop(run,
               "ERROR - method " + std::to_string(in.method) +
                   " took a fixed-effect equation for dependent that is not: equation " +
                   std::to_string(r.k) + (name.empty() ? "" : " (" + name + ")"),
               "        the solution leaves its row unsatisfied, backward error " +
                   value_text(error, 3) + "; the fixed effects are nearly confounded",
               "        methods 20 to 22 solve such equations without zeroing them");
  }
}

void semidefinite(RunContext& run, const DenseEquations& eq, const DenseSolveInput& in,
                  DenseSolveState& state, std::int32_t code, std::int32_t n) {
  // The dependent fixed-effect equations become unit rows first, as in
  // method 30: an exactly singular matrix leaves the symmetric indefinite
  // factorisation a zero or a rounding-level pivot.
  const std::vector<RestrictedRow> restricted = dependency_search(run, eq, in, state, n);
  StepClock clock;
  Array1<std::int32_t> ipiv;
  std::int32_t info = 0;
  la::SYTRF(eq.zhz_f, 'U', ipiv, info);
  // An exactly zero pivot leaves D singular: the solve would divide by it.
  if (info > 0)
    lapack_failure(run, kSytrf, info,
                   "Zero pivot in the factorization: the coefficient matrix is singular");
  if (info < 0) lapack_failure(run, kSytrf, info);
  timing_line(run, code, "Factorization ................................", clock.lap());

  solve_into_sol(eq, n, [&] { la::SYTRS(eq.zhz_f, eq.work, ipiv, 'U', info); });
  if (info != 0) lapack_failure(run, kSytrs, info);
  check_restricted_rows(run, eq, in, restricted, n);
  timing_line(run, code, "Solving ......................................", clock.lap());

  if (in.print_level >= 2) solution_print(run, eq, n);

  la::SYTRI(eq.zhz_f, ipiv, 'U', info);
  if (info != 0) lapack_failure(run, kSytri, info);
  for (std::int32_t i = 1; i <= n; ++i) eq.pev(i) = eq.zhz_f(i, i);
  if (in.n_specified <= 0)
    for (const RestrictedRow& r : restricted) eq.pev(r.k) = 0.0;
  timing_line(run, code, "Inverse coefficient matrix ...................", clock.lap());
}

void positive_definite(RunContext& run, const DenseEquations& eq, const DenseSolveInput& in,
                       DenseSolveState& state, std::int32_t code, std::int32_t n) {
  const std::vector<RestrictedRow> restricted = dependency_search(run, eq, in, state, n);

  StepClock clock;
  Array1<double> diagonal;
  checked_alloc(run, kRoutine, "diagonal", diagonal, n);
  for (std::int32_t i = 1; i <= n; ++i) diagonal(i) = eq.zhz_f(i, i);
  std::int32_t info = 0;
  la::POTRF(eq.zhz_f, 'L', info);
  if (info != 0) lapack_failure(run, kPotrf, info);
  // A dependency that involves random-effect equations, which the search
  // of the fixed block does not see, fails as a non-positive pivot does.
  info = first_negligible_pivot(eq.zhz_f, n, [&](std::int32_t k) { return diagonal(k); });
  if (info != 0) {
    const std::string name = in.equation_name ? in.equation_name(info) : std::string();
    lapack_failure(run, kPotrf, info,
                   "The coefficient matrix is singular: equation " + std::to_string(info) +
                       (name.empty() ? "" : " (" + name + ")") +
                       " is taken as dependent on those before it");
  }
  timing_line(run, code, "Factorization ................................", clock.lap());

  solve_into_sol(eq, n, [&] { la::POTRS(eq.zhz_f, eq.work, 'L', info); });
  if (info != 0) lapack_failure(run, kPotrs, info);
  check_restricted_rows(run, eq, in, restricted, n);
  timing_line(run, code, "Solving ......................................", clock.lap());

  if (in.print_level >= 2) solution_print(run, eq, n);

  double log_det = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) log_det += std::log(eq.zhz_f(i, i));
  state.log_det = 2.0 * log_det;

  if (in.n_specified <= 0) {
    la::TRTRI(eq.zhz_f, 'L', 'N', info);
    if (info != 0) lapack_failure(run, kTrtri, info);
    timing_line(run, code, "Inverting the factor .........................", clock.lap());
    for (std::int32_t i = 1; i <= n; ++i)
      eq.pev(i) = la::DOT(n - i + 1, &eq.zhz_f(i, i), &eq.zhz_f(i, i));
    for (const std::int32_t k : in.restricted) eq.pev(k) = 0.0;
    for (std::int32_t k = 1; k <= state.l_dep.size(); ++k)
      if (state.l_dep(k) != 0) eq.pev(k) = 0.0;
    timing_line(run, code, "Diagonal elements in inverse coefficient matrix", clock.lap());
  } else {
    la::POTRI(eq.zhz_f, 'L', info);
    if (info != 0) lapack_failure(run, kPotri, info);
    for (std::int32_t i = 1; i <= n; ++i) eq.pev(i) = eq.zhz_f(i, i);
    timing_line(run, code, "Inverting the factor .........................", clock.lap());
  }

  if (code == 0 && in.linear_model) {
    if (run.line_count >= 74) BANNER(run);
    free_line();
    label_g15("log(Determinate of the coefficient matrix) ..  ", state.log_det);
    Listing(run).count(2);
  }
}

}  // namespace

void ZAV4_SOLV(RunContext& run, const DenseEquations& eq, const DenseSolveInput& in,
               DenseSolveState& state, std::int32_t code, std::int32_t& status) {
  (void)status;  // the caller's status word: failures end the run instead
  const auto n = static_cast<std::int32_t>(eq.zhz_f.rows());
  if (eq.work.rows() != n || eq.work.cols() != 1)
    checked_alloc_with(run, kRoutine, "dsol", n, [&] { eq.work.assign(n, 1, 0.0); });
  if (in.method == 31)
    semidefinite(run, eq, in, state, code, n);
  else
    positive_definite(run, eq, in, state, code, n);
}

}  // namespace zav::solve
