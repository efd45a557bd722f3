/*
 * Translates a calling sequence driven by phase numbers and an integer parameter array into calls
 * on SparseDirectSolver. The handle owns at most one solver: an analysis phase replaces it, later
 * phases reuse it, and a release phase deletes it. Combined phases pass through the same blocks in
 * turn, analysis, factorisation and solve, and leave at the first error. Results return through
 * the iparm entries, x and the error argument, while the inverse diagonal has its own call, made
 * after a factorisation.
 */
#include "solve/pardiso/pardiso.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

namespace zav::solve {

using enum DirectSolverStatus;

PardisoHandle::PardisoHandle() = default;
PardisoHandle::~PardisoHandle() = default;
PardisoHandle::PardisoHandle(PardisoHandle&&) noexcept = default;
PardisoHandle& PardisoHandle::operator=(PardisoHandle&&) noexcept = default;

// The old solver is freed before the new one is built, so the memory of two factors is not held at
// once. If construction throws, the handle is left empty. The returned reference is valid until
// the next start or clear.
SparseDirectSolver& PardisoHandle::start(const DirectSolverOptions& options) {
  solver_.reset();
  solver_ = std::make_unique<SparseDirectSolver>(options);
  return *solver_;
}

namespace {

constexpr std::int32_t kDefaultRefinementSteps = 9;
constexpr std::int32_t kDefaultPivotExponent = 8;

// Rounds to the nearest integer, with negative values raised to 0 and large ones held at the top:
// 2.6 gives 3 and 3e9 gives 2147483647. The range is tested before the cast, which could not
// represent a larger value.
std::int32_t clamp_to_int32(double v) {
  const double top = std::numeric_limits<std::int32_t>::max();
  return v >= top ? std::numeric_limits<std::int32_t>::max()
                  : static_cast<std::int32_t>(std::llround(std::max(v, 0.0)));
}

// iparm(k), 1-based.
struct Iparm {
  std::int32_t* p;
  // The struct holds only a pointer, so even a const Iparm writes into the caller's array. Entry k
  // is at offset k - 1.
  std::int32_t& operator()(int k) const { return p[k - 1]; }
};

// All 64 entries of the caller's array are overwritten, including any set beforehand. Since
// iparm(1) becomes 1, the next call with the same array keeps its entries.
void set_defaults(Iparm iparm) {
  std::fill(iparm.p, iparm.p + 64, 0);
  iparm(1) = 1;
  iparm(8) = kDefaultRefinementSteps;
  iparm(10) = kDefaultPivotExponent;
  iparm(11) = 1;
  iparm(13) = 1;
}

const char* ordering_name(FillOrdering o) {
  switch (o) {
    case FillOrdering::approximate_minimum_degree:
      return "approximate minimum degree";
    case FillOrdering::approximate_minimum_fill:
      return "approximate minimum fill";
    case FillOrdering::quasi_dense_minimum_degree:
      return "minimum degree (quasi-dense rows aside)";
    case FillOrdering::metis:
      return "METIS nested dissection";
  }
  return "";
}

// On an error return o may be only partly filled and must not be used.
DirectSolverStatus options_from(Iparm iparm, DirectSolverOptions& o) {
  switch (iparm(2)) {
    case 0:
      o.ordering = FillOrdering::quasi_dense_minimum_degree;
      break;
    case 2:
    case 3:
      o.ordering = FillOrdering::metis;
      break;
    default:
      return input_inconsistent;
  }
  if (iparm(5) != 0) return input_inconsistent;
  o.threads = std::max(iparm(3), 0);
  // Only the magnitude counts, so -9 and 9 both allow nine steps.
  o.refinement_steps = std::abs(iparm(8));
  // An exponent of 8 gives 1e-8. A larger exponent lowers the threshold, while a smaller one can
  // raise it no further than kDependentPivot.
  const std::int32_t exponent = iparm(10) > 0 ? iparm(10) : kDefaultPivotExponent;
  // No equation is zeroed whose pivot the dependency rule of the other
  // factorisations accepts.
  o.null_pivot_threshold = std::min(std::pow(10.0, -exponent), sparse::kDependentPivot);
  o.scaling = iparm(11) != 0;
  o.matching = iparm(13) != 0;
  return ok;
}

void report_factor(Iparm iparm, const DirectSolverStatistics& st) {
  iparm(18) = clamp_to_int32(static_cast<double>(st.factor_nonzeros));
  iparm(19) = clamp_to_int32(st.factor_flops / 1e6);
}

}  // namespace

void PARDISO(PardisoHandle& pt, const std::int32_t& maxfct, const std::int32_t& mnum,
             const std::int32_t& mtype, const std::int32_t& phase, const std::int32_t& n,
             const double* a, const std::int32_t* ia, const std::int32_t* ja,
             std::int32_t* /*perm*/, const std::int32_t& nrhs, std::int32_t* iparm_array,
             const std::int32_t& msglvl, double* b, double* x, std::int32_t& error) {
  error = 0;
  // Release is handled before the arguments are checked, so a handle can be cleared whatever
  // matrix arguments come with the call.
  if (phase == 0 || phase == -1) {
    pt.clear();
    return;
  }
  if (phase != 11 && phase != 12 && phase != 13 && phase != 22 && phase != 23 && phase != 33) {
    error = kPardisoUnknownPhase;
    return;
  }
  // The order of the tests matters: n and ia must be known to be usable before ia[n] is read.
  // ia[n] is one past the last element, so n = 3 with ia = 1, 3, 5, 6 has 5 elements; a value
  // below 1 would wrap in the unsigned count formed below.
  if (iparm_array == nullptr || maxfct < 1 || mnum != 1 || (mtype != -2 && mtype != 2) || n < 0 ||
      ia == nullptr || (n > 0 && ia[0] != 1) || ia[n] < 1 || (ia[n] > 1 && ja == nullptr)) {
    error = error_code(input_inconsistent);
    return;
  }
  const Iparm iparm{iparm_array};
  if (iparm(1) == 0) set_defaults(iparm);
  const std::size_t nze = static_cast<std::size_t>(ia[n]) - 1;
  const std::span<const std::int32_t> ia_s(ia, static_cast<std::size_t>(n) + 1);
  const std::span<const std::int32_t> ja_s(ja, ja ? nze : 0);
  // Missing values become an empty span. Analysis receives it as it is, but the factorisation
  // phases refuse it when the matrix has elements.
  const std::span<const double> a_s(a, a ? nze : 0);
  const bool print = msglvl > 0;

  // Only 11, 12 and 13 get here, as other low phases have been refused. The options are checked
  // before start, so a rejected iparm leaves an earlier solver and its factor in the handle.
  if (phase <= 13) {
    DirectSolverOptions options;
    if ((error = error_code(options_from(iparm, options))) != 0) return;
    SparseDirectSolver* s = nullptr;
    try {
      s = &pt.start(options);
    } catch (const std::bad_alloc&) {
      error = error_code(out_of_memory);
      return;
    }
    if ((error = error_code(s->analyse(n, ia_s, ja_s, a_s))) != 0) return;
    report_factor(iparm, s->statistics());
    if (print)
      std::cout << " Sparse direct solver: order " << n << ", elements " << nze << ", ordering "
                << ordering_name(options.ordering) << "\n   estimated non-zeros in factor "
                << s->statistics().factor_nonzeros << ", estimated operations "
                << s->statistics().factor_flops << '\n';
  }
  SparseDirectSolver* s = pt.solver();
  if (s == nullptr || !s->analysed()) {
    error = error_code(wrong_order);
    return;
  }
  // Only the order is compared with the analysed matrix. Phases 22 and 23 pass on just the values,
  // so these must stand in the element order of the ia and ja given to the analysis.
  if (s->order() != n) {
    error = error_code(input_inconsistent);
    return;
  }
  if (phase == 12 || phase == 13 || phase == 22 || phase == 23) {
    if (a == nullptr && nze > 0) {
      error = error_code(input_inconsistent);
      return;
    }
    if ((error = error_code(s->factorise(a_s))) != 0) return;
    const DirectSolverStatistics& st = s->statistics();
    report_factor(iparm, st);
    iparm(14) = st.zeroed_equations;
    // The positive pivots are what remains: order 10 with 1 zeroed equation and 2 negative pivots
    // gives 7.
    iparm(22) = n - st.zeroed_equations - st.negative_pivots;
    iparm(23) = st.negative_pivots;
    if (print)
      std::cout << " Sparse direct solver: non-zeros in factor " << st.factor_nonzeros
                << ", operations " << st.factor_flops << ", zeroed equations "
                << st.zeroed_equations << ", negative pivots " << st.negative_pivots << '\n';
  }
  if (phase == 13 || phase == 23 || phase == 33) {
    // Both factors are widened before multiplying, because a product such as 100000 x 50000 does
    // not fit in 32 bits. A negative nrhs counts as 0 here and is refused by the next test.
    const std::size_t len =
        static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(nrhs, 0));
    if (nrhs < 0 || (len > 0 && (b == nullptr || x == nullptr))) {
      error = error_code(input_inconsistent);
      return;
    }
    error = error_code(
        s->solve(std::span<const double>(b, b ? len : 0), std::span<double>(x, x ? len : 0), nrhs));
    if (error != 0) return;
    iparm(7) = s->statistics().refinement_steps;
    if (print)
      std::cout << " Sparse direct solver: right-hand sides " << nrhs << ", refinement steps "
                << s->statistics().refinement_steps << ", backward error "
                << s->statistics().backward_error << '\n';
  }
}

// Analysis alone is not enough here. error is set on both paths, and d is left untouched when
// there is no factor.
void pardiso_inverse_diagonal(PardisoHandle& pt, std::span<double> d, std::int32_t& error) {
  SparseDirectSolver* s = pt.solver();
  if (s == nullptr || !s->factorised()) {
    error = error_code(wrong_order);
    return;
  }
  error = error_code(s->inverse_diagonal(d));
}

}  // namespace zav::solve
