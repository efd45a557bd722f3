// The sparse direct solver on the sequential MUMPS package: symmetric
// indefinite LDL' (SYM = 2) with threshold pivoting, null-pivot detection
// and the selected inverse for the diagonal of the inverse.
//
// Null pivots: MUMPS replaces a detected null pivot by a huge value, which
// decouples its equation (solution and inverse elements of order 1e-20
// there, the other equations those of the system without it). The layer
// then sets the zeroed equations' values to exactly 0 and refines the
// solutions on the remaining equations only.
//
// Pivots below the threshold also come from equations that are nearly,
// not exactly, dependent (a (co)variance matrix close to singular). Their
// solution without those equations leaves a residual in the zeroed rows
// far above rounding: then the equations are factorised again without
// null-pivot detection and solved with the package's iterative refinement
// and error analysis (backward error, condition estimate).
#include "solve/direct_solver.h"

#include <dmumps_c.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "common/dependency/dependent_rows.h"
#include "solve/direct_solver_metis.h"

namespace zav::solve {

using enum DirectSolverStatus;

namespace {

constexpr MUMPS_INT kUseCommWorld = -987654;  // the sequential library's only communicator
constexpr double kNullPivotFixation = 1e20;   // times the matrix norm
constexpr int kWorkspaceRetries = 6;
// Columns of the inverse computed together: on animal-model equations of
// 200,000 unknowns 512 took half the time of the package's default.
constexpr MUMPS_INT kInverseBlock = 512;
// Componentwise backward errors that end the refinement: after perturbed
// pivots the machine precision; without them the rounding level of a
// stable LDL' solve (common/dependency/dependent_rows.h; the plain solutions of
// animal-model equations reach a few 1e-15 at 200,000 unknowns and 1.7e-14
// at 1,000,000). A zeroed equation is dependent when the solution without
// it satisfies its row as well (dependent_row_limit).
constexpr double kConverged = std::numeric_limits<double>::epsilon();
// Steps of the package's refinement on equations solved without zeroing.
// That solution is taken when the bound of its relative forward error
// (from the package's condition estimate) is below 1: it holds correct
// digits, which a solution that leaves equations unsatisfied does not.
constexpr MUMPS_INT kPackageRefinementSteps = 10;
constexpr double kNoCorrectDigit = 1.0;

// MUMPS's control and information arrays are numbered from 1 in its manual.
MUMPS_INT& icntl(DMUMPS_STRUC_C& id, int i) {
  return id.icntl[i - 1];
}
double& cntl(DMUMPS_STRUC_C& id, int i) {
  return id.cntl[i - 1];
}
MUMPS_INT infog(const DMUMPS_STRUC_C& id, int i) {
  return id.infog[i - 1];
}
double rinfog(const DMUMPS_STRUC_C& id, int i) {
  return id.rinfog[i - 1];
}

// Counts that MUMPS returns negative when they are in millions.
std::int64_t mumps_count(MUMPS_INT v) {
  return v >= 0 ? static_cast<std::int64_t>(v) : -static_cast<std::int64_t>(v) * 1000000;
}

bool workspace_too_small(MUMPS_INT error) {
  return error == -8 || error == -9 || error == -14 || error == -15 || error == -17 || error == -20;
}

DirectSolverStatus status_of_failure(MUMPS_INT error, DirectSolverStatus phase_failure) {
  switch (error) {
    case -5:
    case -7:
    case -13:
    case -19:
      return out_of_memory;
    case -51:
    case -52:
      return integer_overflow;
    default:
      return phase_failure;
  }
}

}  // namespace

struct SparseDirectSolver::Impl {
  DirectSolverOptions options;
  DirectSolverStatistics stats;
  std::int32_t n = 0;
  bool instance = false;
  bool is_analysed = false;
  bool is_factorised = false;
  // The pattern in coordinates (1-based) and the values of the last
  // factorisation: MUMPS reads them in every phase, refinement uses them.
  std::vector<MUMPS_INT> irn, jcn;
  std::vector<double> values;
  std::vector<MUMPS_INT> pivot_position;
  std::vector<std::int32_t> zeroed;
  std::vector<char> is_zeroed;
  // The values with the rows and columns of the dependent equations made
  // unit rows, factorised when null pivots of equations that are not
  // dependent are solved without zeroing; zeroed equations whose rows the
  // solution without them leaves unsatisfied.
  std::vector<double> restricted_values;
  std::vector<std::int32_t> not_dependent;
  DMUMPS_STRUC_C id{};

  ~Impl() { end_instance(); }

  void call(int job) {
    id.job = job;
    dmumps_c(&id);
  }

  void end_instance() {
    if (instance) {
      call(-2);
      instance = false;
    }
  }

  DirectSolverStatus fail(DirectSolverStatus phase_failure) {
    stats.backend_error = infog(id, 1);
    stats.backend_detail = infog(id, 2);
    return status_of_failure(infog(id, 1), phase_failure);
  }

  void start_instance(bool with_values) {
    id = DMUMPS_STRUC_C{};
    id.par = 1;
    id.sym = 2;
    id.comm_fortran = kUseCommWorld;
    call(-1);
    instance = true;
    // Silent: failures come back as status codes.
    icntl(id, 1) = -1;
    icntl(id, 2) = -1;
    icntl(id, 3) = -1;
    icntl(id, 4) = 0;
    icntl(id, 5) = 0;   // assembled matrix
    icntl(id, 18) = 0;  // held on the host
    switch (options.ordering) {
      case FillOrdering::approximate_minimum_degree:
        icntl(id, 7) = 0;
        break;
      case FillOrdering::approximate_minimum_fill:
        icntl(id, 7) = 2;
        break;
      case FillOrdering::quasi_dense_minimum_degree:
        icntl(id, 7) = 6;
        break;
      case FillOrdering::metis:
        icntl(id, 7) = 1;
        break;  // our METIS order, given
    }
    icntl(id, 8) = options.scaling ? 77 : 0;
    const bool matching = options.matching && with_values;  // the matching reads values
    icntl(id, 6) = matching ? 7 : 0;
    icntl(id, 12) = matching ? 0 : 1;
    icntl(id, 10) = 0;  // refinement is done here, on the equations kept
    icntl(id, 11) = 0;
    if (options.threads > 0) icntl(id, 16) = options.threads;
    icntl(id, 24) = 1;  // null-pivot detection
    cntl(id, 3) = options.null_pivot_threshold;
    cntl(id, 5) = kNullPivotFixation;
    icntl(id, 25) = 0;
    icntl(id, 33) = 0;
    icntl(id, 35) = 0;  // full-rank fronts: no low-rank compression
  }

  // r = b - A x on the equations kept (zeroed rows and columns left out;
  // with all_rows the zeroed rows too), and the componentwise backward
  // error max |r| / (|A||x| + |b|).
  double residual(const double* b, const double* x, double* r, std::vector<double>& scale,
                  bool all_rows = false) const {
    const auto left_out = [&](std::int32_t i) { return !all_rows && is_zeroed[i]; };
    for (std::int32_t i = 0; i < n; ++i) {
      r[i] = left_out(i) ? 0.0 : b[i];
      scale[i] = left_out(i) ? 0.0 : std::fabs(b[i]);
    }
    const std::size_t nze = values.size();
    for (std::size_t k = 0; k < nze; ++k) {
      const std::int32_t i = irn[k] - 1, j = jcn[k] - 1;
      if (left_out(i) || left_out(j)) continue;
      const double v = values[k];
      r[i] -= v * x[j];
      scale[i] += std::fabs(v * x[j]);
      if (i != j) {
        r[j] -= v * x[i];
        scale[j] += std::fabs(v * x[i]);
      }
    }
    double berr = 0;
    for (std::int32_t i = 0; i < n; ++i)
      berr = std::max(berr, dense::row_backward_error(r[i], scale[i]));
    return berr;
  }

  // Numeric factorisation of the values held (or of those with the
  // dependent equations restricted), with more workspace when the package
  // asks for it.
  DirectSolverStatus factorise_values(bool restricted = false) {
    id.a = restricted ? restricted_values.data() : values.data();
    for (int attempt = 0;; ++attempt) {
      call(2);
      if (infog(id, 1) >= 0) break;
      if (!workspace_too_small(infog(id, 1)) || attempt == kWorkspaceRetries)
        return fail(factorisation_failed);
      icntl(id, 14) = std::max<MUMPS_INT>(icntl(id, 14), 20) * 2;  // more room, again
    }
    try {
      const MUMPS_INT nnull = infog(id, 28);
      zeroed.assign(id.pivnul_list, id.pivnul_list + nnull);
      std::sort(zeroed.begin(), zeroed.end());
      is_zeroed.assign(static_cast<std::size_t>(n), 0);
      for (const std::int32_t e : zeroed) is_zeroed[e - 1] = 1;
    } catch (const std::bad_alloc&) {
      return out_of_memory;
    }
    stats.zeroed_equations = static_cast<std::int32_t>(zeroed.size());
    stats.negative_pivots = infog(id, 12);
    stats.factor_nonzeros = mumps_count(infog(id, 29));
    stats.factor_flops = rinfog(id, 3);
    return ok;
  }

  // The backward error on all rows of the nrhs solutions x of rhs.
  double all_rows_backward_error(const std::vector<double>& rhs, const double* x,
                                 std::int32_t nrhs) const {
    std::vector<double> r(static_cast<std::size_t>(n)), scale(static_cast<std::size_t>(n));
    double worst = 0;
    for (std::int32_t c = 0; c < nrhs; ++c) {
      const std::int64_t at = static_cast<std::int64_t>(c) * n;
      worst = std::max(worst, residual(rhs.data() + at, x + at, r.data(), scale, true));
    }
    return worst;
  }

  // The backward error of each zeroed row under the nrhs solutions x (the
  // largest over the columns), in the order of zeroed.
  std::vector<double> zeroed_row_errors(const std::vector<double>& rhs, const double* x,
                                        std::int32_t nrhs) const {
    std::vector<double> worst(zeroed.size(), 0.0);
    std::vector<double> r(static_cast<std::size_t>(n)), scale(static_cast<std::size_t>(n));
    for (std::int32_t c = 0; c < nrhs; ++c) {
      const std::int64_t at = static_cast<std::int64_t>(c) * n;
      (void)residual(rhs.data() + at, x + at, r.data(), scale, true);
      for (std::size_t z = 0; z < zeroed.size(); ++z) {
        const std::size_t i = static_cast<std::size_t>(zeroed[z] - 1);
        worst[z] = std::max(worst[z], dense::row_backward_error(r[i], scale[i]));
      }
    }
    return worst;
  }

  // Some zeroed equations proved not dependent: the solution without them
  // leaves their rows unsatisfied (zeroed_error on all rows). Those whose
  // rows it satisfies are dependent and become unit rows with right-hand
  // side 0; the rest are factorised without null-pivot detection and every
  // column is solved with the package's refinement and error analysis. That
  // solution is kept when its backward error on every row (the dependent
  // ones included) is the smaller and it holds correct digits (a singular
  // system gives huge solutions whose backward error alone looks small);
  // otherwise the factor with the zeroed equations is made
  // again and x keeps the solution without them (and the statistics say
  // that these equations are not dependent).
  DirectSolverStatus solve_without_zeroing(const std::vector<double>& rhs, double* x,
                                           std::int32_t nrhs, double zeroed_error) {
    const std::vector<double> without(x, x + rhs.size());
    const std::vector<double> row_error = zeroed_row_errors(rhs, x, nrhs);
    const double limit = dense::dependent_row_limit(n);
    std::vector<std::int32_t> dependent;
    not_dependent.clear();
    for (std::size_t z = 0; z < zeroed.size(); ++z)
      (row_error[z] <= limit ? dependent : not_dependent).push_back(zeroed[z]);

    std::vector<char> is_dependent(static_cast<std::size_t>(n), 0);
    for (const std::int32_t e : dependent) is_dependent[e - 1] = 1;
    restricted_values = values;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::int32_t i = irn[k] - 1, j = jcn[k] - 1;
      if (is_dependent[i] || is_dependent[j]) restricted_values[k] = i == j ? 1.0 : 0.0;
    }
    std::vector<double> restricted_rhs = rhs;
    for (std::int32_t c = 0; c < nrhs; ++c)
      for (const std::int32_t e : dependent)
        restricted_rhs[static_cast<std::int64_t>(c) * n + e - 1] = 0.0;

    icntl(id, 24) = 0;
    DirectSolverStatus st = factorise_values(true);
    icntl(id, 24) = 1;
    if (st != ok) return st;
    // The unit rows are solved exactly; only the dependent equations count
    // as zeroed from here on.
    zeroed = dependent;
    is_zeroed = is_dependent;
    double condition = 0, bound = 0;
    icntl(id, 10) = kPackageRefinementSteps;
    icntl(id, 11) = 1;
    cntl(id, 2) = kConverged;
    for (std::int32_t c = 0; c < nrhs && st == ok; ++c) {
      double* xc = x + static_cast<std::int64_t>(c) * n;
      std::copy(restricted_rhs.begin() + static_cast<std::int64_t>(c) * n,
                restricted_rhs.begin() + static_cast<std::int64_t>(c + 1) * n, xc);
      st = solve_in_place(xc, 1);
      stats.refinement_steps = std::max<std::int32_t>(stats.refinement_steps, infog(id, 15));
      condition = std::max({condition, rinfog(id, 10), rinfog(id, 11)});
      bound = std::max(bound, rinfog(id, 9));
    }
    icntl(id, 10) = 0;
    icntl(id, 11) = 0;
    if (st != ok) return st;
    const double error = all_rows_backward_error(rhs, x, nrhs);
    if (error < zeroed_error && bound < kNoCorrectDigit) {
      stats.zeroed_equations = static_cast<std::int32_t>(zeroed.size());
      stats.near_null_pivots = static_cast<std::int32_t>(not_dependent.size());
      stats.backward_error = stats.all_rows_backward_error = error;
      stats.condition_estimate = condition;
      stats.forward_error_bound = bound;
      not_dependent.clear();
      return ok;
    }
    restricted_values = {};
    if ((st = factorise_values()) != ok) return st;
    std::copy(without.begin(), without.end(), x);
    stats.zeroed_not_dependent = true;
    stats.condition_estimate = condition;
    stats.forward_error_bound = bound;
    return ok;
  }

  DirectSolverStatus solve_in_place(double* x, std::int32_t nrhs) {
    for (std::int32_t c = 0; c < nrhs; ++c)
      for (const std::int32_t e : zeroed) x[static_cast<std::int64_t>(c) * n + e - 1] = 0.0;
    icntl(id, 20) = 0;
    icntl(id, 30) = 0;
    id.rhs = x;
    id.nrhs = nrhs;
    id.lrhs = n;
    call(3);
    id.rhs = nullptr;
    if (infog(id, 1) < 0) return fail(internal_error);
    for (std::int32_t c = 0; c < nrhs; ++c)
      for (const std::int32_t e : zeroed) x[static_cast<std::int64_t>(c) * n + e - 1] = 0.0;
    return ok;
  }
};

SparseDirectSolver::SparseDirectSolver(const DirectSolverOptions& options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

SparseDirectSolver::~SparseDirectSolver() = default;
SparseDirectSolver::SparseDirectSolver(SparseDirectSolver&&) noexcept = default;
SparseDirectSolver& SparseDirectSolver::operator=(SparseDirectSolver&&) noexcept = default;

DirectSolverStatus SparseDirectSolver::analyse(std::int32_t n, std::span<const std::int32_t> ia,
                                               std::span<const std::int32_t> ja,
                                               std::span<const double> a) {
  Impl& s = *impl_;
  release();
  s.stats = {};
  if (n < 0 || ia.size() < static_cast<std::size_t>(n) + 1 || ia[0] != 1) return input_inconsistent;
  for (std::int32_t i = 0; i < n; ++i)
    if (ia[i + 1] < ia[i]) return input_inconsistent;
  const std::int64_t nze = static_cast<std::int64_t>(ia[n]) - 1;
  if (static_cast<std::int64_t>(ja.size()) < nze) return input_inconsistent;
  if (!a.empty() && static_cast<std::int64_t>(a.size()) < nze) return input_inconsistent;
  // Values that are not finite are left to factorise() to reject.
  const bool with_values = !a.empty() && std::all_of(a.begin(), a.begin() + nze,
                                                     [](double v) { return std::isfinite(v); });
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int64_t p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
      const std::int32_t j = ja[static_cast<std::size_t>(p)];
      if (j < i + 1 || j > n) return input_inconsistent;
    }

  try {
    s.n = n;
    s.irn.resize(static_cast<std::size_t>(nze));
    s.jcn.assign(ja.begin(), ja.begin() + nze);
    for (std::int32_t i = 0; i < n; ++i)
      std::fill(s.irn.begin() + (ia[i] - 1), s.irn.begin() + (ia[i + 1] - 1), i + 1);
    s.is_zeroed.assign(static_cast<std::size_t>(n), 0);
    if (s.options.ordering == FillOrdering::metis) {
      const DirectSolverStatus st = metis_pivot_order(n, ia, ja, s.pivot_position);
      if (st != ok) {
        release();
        return st;
      }
    }
  } catch (const std::bad_alloc&) {
    release();
    return out_of_memory;
  }
  if (n == 0) {
    s.is_analysed = true;
    return ok;
  }

  s.start_instance(with_values);
  s.id.n = n;
  s.id.nnz = nze;
  s.id.irn = s.irn.data();
  s.id.jcn = s.jcn.data();
  s.id.a = with_values ? const_cast<double*>(a.data()) : nullptr;  // read only
  s.id.perm_in = s.pivot_position.empty() ? nullptr : s.pivot_position.data();
  s.call(1);
  if (infog(s.id, 1) < 0) {
    const DirectSolverStatus st = s.fail(reordering_failed);
    release();
    return st;
  }
  s.id.a = nullptr;
  s.stats.factor_nonzeros = mumps_count(infog(s.id, 20));
  s.stats.factor_flops = rinfog(s.id, 1);
  s.is_analysed = true;
  return ok;
}

DirectSolverStatus SparseDirectSolver::factorise(std::span<const double> a) {
  Impl& s = *impl_;
  if (!s.is_analysed) return wrong_order;
  if (a.size() < s.irn.size()) return input_inconsistent;
  s.is_factorised = false;
  // MUMPS does not survive an infinite value, and a NaN would pass unseen.
  if (!std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(s.irn.size()),
                   [](double v) { return std::isfinite(v); }))
    return factorisation_failed;
  try {
    s.values.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(s.irn.size()));
    s.restricted_values = {};
    s.not_dependent.clear();
    s.zeroed.clear();
    s.is_zeroed.assign(static_cast<std::size_t>(s.n), 0);
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
  if (s.n == 0) {
    s.is_factorised = true;
    return ok;
  }
  s.stats.near_null_pivots = 0;
  s.stats.condition_estimate = s.stats.forward_error_bound = 0;
  s.stats.zeroed_not_dependent = false;
  if (const DirectSolverStatus st = s.factorise_values(); st != ok) return st;
  s.is_factorised = true;
  return ok;
}

DirectSolverStatus SparseDirectSolver::solve(std::span<const double> b, std::span<double> x,
                                             std::int32_t nrhs) {
  Impl& s = *impl_;
  if (!s.is_factorised) return wrong_order;
  if (nrhs < 0) return input_inconsistent;
  const std::int64_t n = s.n;
  const std::int64_t len = n * nrhs;
  if (static_cast<std::int64_t>(b.size()) < len || static_cast<std::int64_t>(x.size()) < len)
    return input_inconsistent;
  s.stats.refinement_steps = 0;
  s.stats.backward_error = s.stats.all_rows_backward_error = 0;
  s.stats.zeroed_not_dependent = false;
  if (len == 0) return ok;  // nothing to pass to the factorisation package

  try {
    const std::vector<double> rhs(b.begin(), b.begin() + len);  // b may be x
    std::copy(rhs.begin(), rhs.end(), x.begin());
    if (const DirectSolverStatus st = s.solve_in_place(x.data(), nrhs); st != ok) return st;

    // Iterative refinement as the solver it stands in for does it: none
    // when no pivot was perturbed (zeroed) and the plain solution is
    // already backward stable; otherwise up to the allowed steps (with
    // refinement_steps 0: two, and only after perturbed pivots), a column
    // leaving as soon as its backward error no longer halves. The columns
    // still refined are solved together in one call per step.
    const bool perturbed = !s.zeroed.empty();
    const std::int32_t most_steps =
        s.options.refinement_steps > 0 ? s.options.refinement_steps : (perturbed ? 2 : 0);
    const double target = perturbed ? kConverged : dense::rounding_level(n);
    // Residuals column after column; slot k holds that of active[k].
    std::vector<double> r(static_cast<std::size_t>(len)), scale(static_cast<std::size_t>(n));
    std::vector<double> berr(static_cast<std::size_t>(nrhs));
    std::vector<std::int32_t> active;
    for (std::int32_t c = 0; c < nrhs; ++c) {
      berr[c] =
          s.residual(rhs.data() + c * n, x.data() + c * n, r.data() + active.size() * n, scale);
      if (most_steps > 0 && berr[c] > target) active.push_back(c);
    }
    std::int32_t steps = 0;
    while (!active.empty() && steps < most_steps) {
      const auto width = static_cast<std::int32_t>(active.size());
      if (const DirectSolverStatus st = s.solve_in_place(r.data(), width); st != ok) return st;
      ++steps;
      std::size_t kept = 0;
      for (std::int32_t k = 0; k < width; ++k) {
        const std::int32_t c = active[k];
        double* xc = x.data() + c * n;
        double* rk = r.data() + k * n;
        for (std::int64_t i = 0; i < n; ++i) xc[i] += rk[i];
        const double previous = berr[c];
        berr[c] = s.residual(rhs.data() + c * n, xc, rk, scale);
        if (berr[c] > target && 2 * berr[c] <= previous) {
          if (static_cast<std::int32_t>(kept) != k) std::copy(rk, rk + n, r.data() + kept * n);
          active[kept++] = c;
        }
      }
      active.resize(kept);
    }
    s.stats.refinement_steps = steps;
    s.stats.backward_error = *std::max_element(berr.begin(), berr.end());
    s.stats.all_rows_backward_error = s.stats.backward_error;
    if (perturbed) {
      const double error = s.all_rows_backward_error(rhs, x.data(), nrhs);
      s.stats.all_rows_backward_error = error;
      if (error > dense::dependent_row_limit(n))
        return s.solve_without_zeroing(rhs, x.data(), nrhs, error);
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
  return ok;
}

DirectSolverStatus SparseDirectSolver::inverse_diagonal(std::span<double> d) {
  Impl& s = *impl_;
  if (!s.is_factorised) return wrong_order;
  const std::int32_t n = s.n;
  if (static_cast<std::int64_t>(d.size()) < n) return input_inconsistent;
  if (n == 0) return ok;
  try {
    // One requested element per column: (i, i).
    std::vector<MUMPS_INT> column_start(static_cast<std::size_t>(n) + 1),
        row(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      column_start[i] = i + 1;
      row[i] = i + 1;
    }
    column_start[n] = n + 1;
    icntl(s.id, 20) = 0;
    icntl(s.id, 30) = 1;
    icntl(s.id, 27) = kInverseBlock;
    s.id.nrhs = n;
    s.id.lrhs = n;
    s.id.nz_rhs = n;
    s.id.irhs_ptr = column_start.data();
    s.id.irhs_sparse = row.data();
    s.id.rhs_sparse = d.data();
    s.call(3);
    icntl(s.id, 30) = 0;
    s.id.irhs_ptr = nullptr;
    s.id.irhs_sparse = nullptr;
    s.id.rhs_sparse = nullptr;
    if (infog(s.id, 1) < 0) return s.fail(internal_error);
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
  for (const std::int32_t e : s.zeroed) d[static_cast<std::size_t>(e - 1)] = 0.0;
  return ok;
}

void SparseDirectSolver::release() {
  Impl& s = *impl_;
  s.end_instance();
  s.n = 0;
  s.is_analysed = s.is_factorised = false;
  s.irn = {};
  s.jcn = {};
  s.values = {};
  s.pivot_position = {};
  s.zeroed = {};
  s.is_zeroed = {};
  s.restricted_values = {};
  s.not_dependent = {};
  const DirectSolverStatistics kept_errors{.backend_error = s.stats.backend_error,
                                           .backend_detail = s.stats.backend_detail};
  s.stats = kept_errors;
}

std::int32_t SparseDirectSolver::order() const {
  return impl_->n;
}
bool SparseDirectSolver::analysed() const {
  return impl_->is_analysed;
}
bool SparseDirectSolver::factorised() const {
  return impl_->is_factorised;
}
const DirectSolverStatistics& SparseDirectSolver::statistics() const {
  return impl_->stats;
}
const DirectSolverOptions& SparseDirectSolver::options() const {
  return impl_->options;
}
const std::vector<std::int32_t>& SparseDirectSolver::zeroed_equations() const {
  return impl_->zeroed;
}
const std::vector<std::int32_t>& SparseDirectSolver::not_dependent_equations() const {
  return impl_->not_dependent;
}

std::string direct_solver_status_text(DirectSolverStatus status) {
  switch (status) {
    case ok:
      return "no error";
    case input_inconsistent:
      return "input inconsistent";
    case out_of_memory:
      return "not enough memory";
    case reordering_failed:
      return "reordering failed";
    case factorisation_failed:
      return "numerical factorisation failed";
    case internal_error:
      return "internal error of the factorisation package";
    case wrong_order:
      return "phase called out of order";
    case integer_overflow:
      return "matrix too large for 32-bit indices";
  }
  return "unknown error";
}

}  // namespace zav::solve
