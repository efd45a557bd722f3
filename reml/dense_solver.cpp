#include "reml/dense_solver.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/dense/lapack_whole_array.h"
#include "common/dependency/dependency_rule.h"
#include "common/dependency/dependent_rows.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "common/run/cpu_time.h"
#include "mme/equation_groups.h"
#include "mme/equation_names.h"
#include "mme/pev_sign.h"
#include "reml/random_scaling.h"
#include "reml/semi_definite.h"
#include "reml/sparse_solver.h"

namespace zav::reml {

namespace la = dense::la;

namespace {

float seconds_since(double t0) {
  return static_cast<float>(CPU_SECONDS() - t0);
}

// Replaces each marked equation by "solution = 0". l_ldep covers the fixed equations only, but the
// row and column are cleared over all neq equations, as random effects are linked to them too.
void impose_dependencies(ZavaiState& st) {
  mme::MmeStore& s = st.store;
  for (std::int32_t e = 1; e <= st.l_ldep.size(); ++e) {
    if (!st.l_ldep(e)) continue;
    for (std::int32_t i = 1; i <= s.neq; ++i) s.zhz_f(e, i) = s.zhz_f(i, e) = 0.0;
    // Must follow the loop, which also clears the diagonal element. The unit pivot adds ln 1 = 0
    // to the determinant.
    s.zhz_f(e, e) = 1.0;
    s.rhs(e) = 0.0;
  }
}

void print_solutions(ZavaiState& st) {
  const mme::MmeStore& s = st.store;
  free_line("first max. 10 solutions");
  for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i)
    free_line("I,sol(i),rhs(i): ", i, s.sol(i), s.rhs(i));
  // Up to ten equations are already complete above. With neq = 12 the second list runs from 3 to
  // 12 and repeats 3 to 10.
  if (s.neq <= 10) return;
  free_line("last max. 10 solutions");
  for (std::int32_t i = s.neq - 9; i <= s.neq; ++i)
    free_line("I,sol(i),rhs(i): ", i, s.sol(i), s.rhs(i));
}

// ln |det C| from the block diagonal D of C = L D L' (1 x 1 and 2 x 2
// pivots as ipiv records them). A restricted equation is an isolated unit
// pivot and adds 0.
double indefinite_log_determinant(const Array2<double>& a, const Array1<std::int32_t>& ipiv) {
  double sum = 0.0;
  const std::int32_t n = static_cast<std::int32_t>(a.rows());
  for (std::int32_t k = 1; k <= n; ++k) {
    if (ipiv(k) > 0) {
      sum += std::log(std::fabs(a(k, k)));
    } else if (k < n) {
      // A 2 x 2 pivot takes two columns, so k moves on twice. A block with diagonal 1, 1 and
      // off-diagonal 2 has determinant 1 - 4 = -3 and adds ln 3.
      const double d = a(k, k) * a(k + 1, k + 1) - a(k + 1, k) * a(k + 1, k);
      sum += std::log(std::fabs(d));
      ++k;
    }
  }
  return sum;
}

// The fixed block's zeroed rows of M x = M v with v_i = 1 + (i mod 7) / 8
// (a right-hand side in the range of M), solved with `factor`, the Cholesky
// factor of M with the zeroed rows and columns replaced by unit ones: the
// rows of truly dependent equations hold to rounding.
void check_zeroed_rows(ZavaiState& st, const Array2<double>& m, const Array2<double>& factor) {
  const std::int32_t nf = static_cast<std::int32_t>(m.rows());
  // The matrix is stored as its upper triangle in compressed rows with 1-based pointers: row i
  // occupies ia(i) to ia(i+1) - 1, and its diagonal is stored even when it is 0.
  std::vector<std::int32_t> ia(static_cast<std::size_t>(nf) + 1, 1), ja, zeroed;
  std::vector<double> a, v(static_cast<std::size_t>(nf)), rhs;
  for (std::int32_t i = 1; i <= nf; ++i) {
    for (std::int32_t j = i; j <= nf; ++j)
      if (j == i || m(i, j) != 0.0) {
        ja.push_back(j);
        a.push_back(m(i, j));
      }
    ia[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ja.size()) + 1;
    // The values vary between 1 (i = 7) and 1.75 (i = 6), so the test vector is not constant.
    v[static_cast<std::size_t>(i - 1)] = 1.0 + (i % 7) / 8.0;
    if (st.l_ldep(i)) zeroed.push_back(i);
  }
  dense::upper_product(nf, ia, ja, a, v, rhs, nullptr);
  Array2<double> x(nf, 1);
  // Zeroed equations get right-hand side 0 to match their unit rows in the factor, which makes
  // their solution 0.
  for (std::int32_t i = 1; i <= nf; ++i) x(i, 1) = st.l_ldep(i) ? 0.0 : rhs[i - 1];
  std::int32_t info = 0;
  la::POTRS(factor, x, 'L', info);
  std::vector<double> sol(static_cast<std::size_t>(nf));
  for (std::int32_t i = 1; i <= nf; ++i) sol[static_cast<std::size_t>(i - 1)] = x(i, 1);
  const mme::SetupContext cx = st.setup();
  dense::stop_on_unsatisfied_rows(
      st.run, "the dense solver's fixed block",
      dense::unsatisfied_rows(nf, ia, ja, a, sol, rhs, zeroed),
      [&cx](std::int64_t e) { return mme::equation_name(cx, e); }, kSolveZeroedRows);
}

// The rows of the whole system (all neq columns) and the right-hand sides
// of the fixed equations taken as dependent, saved before they become unit
// rows, for the test that the round's solution satisfies them.
struct SavedRows {
  // The rows lie end to end in one vector: row k, counted from 0, starts at k * neq.
  std::vector<std::int32_t> eq;
  std::vector<double> row, rhs;
};

SavedRows save_dependent_rows(const ZavaiState& st) {
  const mme::MmeStore& s = st.store;
  SavedRows saved;
  for (std::int32_t e = 1; e <= st.l_ldep.size(); ++e) {
    if (!st.l_ldep(e)) continue;
    saved.eq.push_back(e);
    saved.rhs.push_back(s.rhs(e));
    // The row crosses the diagonal, so both triangles of zhz_f must hold coefficients at this
    // point.
    for (std::int32_t j = 1; j <= s.neq; ++j) saved.row.push_back(s.zhz_f(e, j));
  }
  return saved;
}

// The block's verdict holds only when the solution of the whole system
// satisfies those rows to rounding: a fixed block nearly, not exactly,
// singular can pass the block's own test and still leave its equation far
// from what the data say.
void check_solution_rows(ZavaiState& st, const SavedRows& saved) {
  if (saved.eq.empty()) return;
  const mme::MmeStore& s = st.store;
  const double bound = dense::dependent_row_limit(s.neq);
  dense::UnsatisfiedRows failed;
  for (std::size_t k = 0; k < saved.eq.size(); ++k) {
    // The scale sums absolute values, so the error is relative to the size of the terms. With
    // right-hand side 10 and products 4 and 5.5, the residual is 0.5 and the scale 19.5.
    double residual = saved.rhs[k], scale = std::fabs(saved.rhs[k]);
    const double* row = saved.row.data() + k * static_cast<std::size_t>(s.neq);
    for (std::int32_t j = 1; j <= s.neq; ++j) {
      residual -= row[j - 1] * s.sol(j);
      scale += std::fabs(row[j - 1] * s.sol(j));
    }
    const double error = dense::row_backward_error(residual, scale);
    if (std::isnan(error) || error <= bound) continue;
    failed.rows.push_back(saved.eq[k]);
    failed.worst = std::max(failed.worst, error);
  }
  const mme::SetupContext cx = st.setup();
  dense::stop_on_unsatisfied_rows(
      st.run, "the dense solver", failed,
      [&cx](std::int64_t e) { return mme::equation_name(cx, e); }, kSolveZeroedRows);
}

// Factorises the fixed block again and again, restricting one equation each turn, until all pivots
// are accepted. A restriction changes the pivots of later equations, so they are judged afresh
// each time.
void dependencies(ZavaiState& st) {
  mme::MmeStore& s = st.store;
  const std::int32_t nf = st.eq.neq_fixed;
  // The search restricts the equations in `block`, a copy of the fixed
  // block: the whole system keeps its rows for the test of the solution,
  // and the solve makes them unit rows.
  Array2<double> mmef, original, block;
  checked_alloc_with(st.run, "ZAVAI_SOLVD", "mmef", std::int64_t{nf} * nf, [&] {
    mmef.assign(nf, nf);
    original.assign(nf, nf);
    block.assign(nf, nf);
  });
  if (st.l_ldep.size() != nf) checked_alloc(st.run, "ZAVAI_SOLVD", "l_ldep", st.l_ldep, nf);
  // Clears the marks of an earlier search, since the array is kept when its size fits.
  st.l_ldep.fill(0);
  std::vector<double> diagonal(static_cast<std::size_t>(std::max(nf, 0)));
  for (std::int32_t j = 1; j <= nf; ++j) {
    diagonal[static_cast<std::size_t>(j - 1)] = s.zhz_f(j, j);
    // original stays unchanged for the test of the zeroed rows, while block collects the unit
    // rows.
    for (std::int32_t i = 1; i <= nf; ++i) original(i, j) = block(i, j) = s.zhz_f(i, j);
  }
  const std::vector<double> scale = mme::dependency_scales(
      st.setup(), diagonal,
      std::span<const std::int32_t>(st.rest.I_EQ_REST.data(),
                                    static_cast<std::size_t>(std::clamp<std::int64_t>(
                                        st.rest.NREST, 0, st.rest.I_EQ_REST.size()))));
  // The loop ends because a marked equation has pivot 1 and is not chosen again, so there are at
  // most nf restrictions.
  for (;;) {
    for (std::int32_t j = 1; j <= nf; ++j)
      for (std::int32_t i = 1; i <= nf; ++i) mmef(i, j) = block(i, j);
    std::int32_t info = 0;
    la::POTRF(mmef, 'L', info);
    // The first equation that the dependency rule of the sparse solvers
    // rejects: POTRF stops only at a pivot that is not positive, and would
    // take a dependent equation whose rounding residue is positive.
    std::int32_t m = info > 0 ? info : 0;
    // After a stop at info only the columns before it are finished. The square of a factor's
    // diagonal is the pivot left once earlier equations are eliminated. For rows (4, 2) and (2, 1)
    // the second pivot is 1 - 1 = 0, so equation 2 is restricted.
    for (std::int32_t j = 1; j <= (info > 0 ? info - 1 : nf); ++j)
      if (!st.l_ldep(j) && !sparse::pivot_accepted(block(j, j), mmef(j, j) * mmef(j, j),
                                                   sparse::kAbsolutePivot, sparse::kDependentPivot,
                                                   scale[static_cast<std::size_t>(j - 1)])) {
        m = j;
        break;
      }
    if (m == 0) break;
    for (std::int32_t i = 1; i <= nf; ++i) block(m, i) = block(i, m) = 0.0;
    block(m, m) = 1.0;
    st.l_ldep(m) = 1;
  }
  std::int32_t count = 0;
  for (std::int32_t e = 1; e <= nf; ++e) count += st.l_ldep(e) != 0;
  if (count > 0) {
    label_line("Extra restriction due to linear dependencies .", count, 11);
    // On leaving the loop mmef holds the complete factor of the last block, unit rows included,
    // which is what this test solves with.
    check_zeroed_rows(st, original, mmef);
  }
}

// A LAPACK routine that failed: its lines on the listing and the cause in
// the run log, exit 16.
[[noreturn]] void lapack_stop(ZavaiState& st, const std::string& routine, std::int32_t info,
                              const std::string& cause) {
  const std::string what =
      "ERROR in LAPACK routine " + routine + ", return code= " + std::to_string(info);
  free_line(what);
  free_line(" ");
  if (!cause.empty()) free_line(cause);
  fatal_stop(st.run, what, cause, "");
}

// LAPACK reports a bad argument as a negative number: -3 gives "the 3 parameter". Other values
// give an empty text, and lapack_stop then prints no cause line.
std::string illegal(std::int32_t info) {
  return info < 0 ? "      the " + std::to_string(-info) + " parameter had an illegal value" : "";
}

// One line of the solver's timing table.
void timing(Listing& out, const char* text, float sec) {
  format_line("(1X,T1,A60,F11.2)", text, sec);
  out.count(1);
}

// The Cholesky factor of the equations and their solutions.
void cholesky_solve(ZavaiState& st, std::int32_t round, const SavedRows& dependent, double t0) {
  mme::MmeStore& s = st.store;
  std::int32_t info = 0;
  la::POTRF(s.zhz_f, 'L', info);
  if (info != 0)
    lapack_stop(st, "potrf", info,
                info > 0 ? "      the LHS is not positive-definite" : illegal(info));
  if (round == 1)
    timing(st.out, "Factorization ................................", seconds_since(t0));
  for (std::int32_t i = 1; i <= s.neq; ++i) s.dsol(i, 1) = s.rhs(i);
  t0 = CPU_SECONDS();
  la::POTRS(s.zhz_f, s.dsol, 'L', info);
  if (info != 0) lapack_stop(st, "potrs", info, illegal(info));
  if (round == 1)
    timing(st.out, "Solving ......................................", seconds_since(t0));
  for (std::int32_t i = 1; i <= s.neq; ++i) s.sol(i) = s.dsol(i, 1);
  unscale_solutions(st);
  check_solution_rows(st, dependent);
  if (st.IPRINT >= 2 && round <= 2) print_solutions(st);
}

// The symmetric indefinite factor of the equations (refused when the
// equations are not semi-definite) and their solutions.
void indefinite_solve(ZavaiState& st, const SavedRows& dependent, double t0) {
  Listing& out = st.out;
  mme::MmeStore& s = st.store;
  std::int32_t info = 0;
  std::vector<double> diagonal(static_cast<std::size_t>(std::max(s.neq, 0)));
  for (std::int32_t i = 1; i <= s.neq; ++i) diagonal[i - 1] = s.zhz_f(i, i);
  la::SYTRF(s.zhz_f, 'L', s.ipiv, info);
  if (info != 0) lapack_stop(st, "sytrf", info, illegal(info));
  const NegativeEigenvalues negative = negative_eigenvalues(s.zhz_f, s.ipiv, diagonal);
  if (negative.count > 0)
    stop_not_semi_definite(st, "SYTRF", negative.count, negative.first_equation);
  timing(out, "Factorization ................................", seconds_since(t0));
  for (std::int32_t i = 1; i <= s.neq; ++i) s.dsol(i, 1) = s.rhs(i);
  t0 = CPU_SECONDS();
  la::SYTRS(s.zhz_f, s.dsol, s.ipiv, 'L', info);
  if (info != 0) lapack_stop(st, "sytrs", info, illegal(info));
  for (std::int32_t i = 1; i <= s.neq; ++i) s.sol(i) = s.dsol(i, 1);
  unscale_solutions(st);
  check_solution_rows(st, dependent);
  timing(out, "Solving ......................................", seconds_since(t0));
  if (st.IPRINT >= 2) {
    if (out.lines() > 63) out.page();
    print_solutions(st);
    out.count(std::min(s.neq, 10) + 1 + (s.neq > 10 ? 11 : 0));
  }
}

// The factor's log determinant and y'Py's term -rhs'sol, into the round's
// criterion.
void criterion_terms(ZavaiState& st, std::int32_t round) {
  Listing& out = st.out;
  mme::MmeStore& s = st.store;
  double detcl = 0.0;
  if (st.cholesky()) {
    for (std::int32_t j = 1; j <= s.neq; ++j)
      if (!(s.l_eq_rest.size() >= j && s.l_eq_rest(j))) detcl += std::log(s.zhz_f(j, j));
    detcl *= 2.0;
  } else {
    detcl = indefinite_log_determinant(s.zhz_f, s.ipiv);
  }
  if (!st.scaling.factors.empty()) detcl += scaled_log_determinant_shift(st);
  st.crit.detcl = detcl;
  if (round == 1) {
    if (out.lines() > 75) out.page();
    free_line(" ");
    format_line("(1X,T1,A60,G15.7)", "log(Determinate of the coefficient matrix) .. ", detcl);
    out.count(4);
  }
  double dia1 = 0.0;
  for (std::int32_t i = 1; i <= s.rhs.size(); ++i) dia1 -= s.rhs(i) * s.sol(i);
  st.crit.dia1 = dia1;
}

// The inverse from the factor, mirrored into the upper triangle.
void invert(ZavaiState& st, std::int32_t round) {
  mme::MmeStore& s = st.store;
  const double t0 = CPU_SECONDS();
  std::int32_t info = 0;
  if (st.cholesky()) {
    la::POTRI(s.zhz_f, 'L', info);
    if (info != 0)
      lapack_stop(st, "potri", info,
                  info > 0 ? "      the " + std::to_string(info) +
                                 " diagonal element of the Cholesky factor is zero"
                           : illegal(info));
    if (round == 1)
      timing(st.out, "Inversion ....................................", seconds_since(t0));
  } else {
    la::SYTRI(s.zhz_f, s.ipiv, 'L', info);
    if (info != 0) lapack_stop(st, "sytri", info, illegal(info));
    timing(st.out, "Inverse coefficent matrix ....................", seconds_since(t0));
  }
  for (std::int32_t j = 2; j <= s.neq; ++j)
    for (std::int32_t i = 1; i < j; ++i) s.zhz_f(i, j) = s.zhz_f(j, i);
  unscale_inverse(st);
  if (st.IPRINT >= 2) {
    free_line(" ");
    free_line("First max. 10 solutions and diagonal element in inverse");
    for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i) free_line(i, s.sol(i), s.zhz_f(i, i));
    if (s.neq > 10) {
      free_line(" ");
      free_line("Last max. 10 solutions");
      for (std::int32_t i = s.neq - 9; i <= s.neq; ++i) free_line(i, s.sol(i), s.zhz_f(i, i));
    }
  }
}

}  // namespace

void AISOLVD(ZavaiState& st, std::int32_t round, std::int32_t I_CODE) {
  Listing& out = st.out;
  mme::MmeStore& s = st.store;
  if (I_CODE < 0 || I_CODE > 2) {
    label_line("AISOLVD called with illegal argument, I_CODE = ", I_CODE, 11);
    free_line(" ");
    label_line("COMPUTATIONS ABORTED");
    stop_run(16);
  }
  if (st.IPRINT > 0 && I_CODE == 1 && round == 1) {
    label_line("");
    label_line("Dens solver - no of cores ................... ", st.mi.NTHREADS, 11);
    label_line("");
    label_line("Timing (sec.) of steps in dense solver        ");
    out.count(4);
  }
  if (I_CODE == 0) {
    dependencies(st);
    return;
  }
  if (I_CODE == 2) {
    invert(st, round);
    return;
  }
  const double t0 = CPU_SECONDS();
  const SavedRows dependent = save_dependent_rows(st);
  impose_dependencies(st);
  st.pev_scale.resize(static_cast<std::size_t>(std::max(s.neq, 0)));
  for (std::int32_t i = 1; i <= s.neq; ++i) st.pev_scale[i - 1] = s.zhz_f(i, i);
  plan_random_scaling(st);
  scale_equations(st);
  if (st.cholesky())
    cholesky_solve(st, round, dependent, t0);
  else
    indefinite_solve(st, dependent, t0);
  criterion_terms(st, round);
}

// Must follow the inversion when the dense method is used, as zhz_f holds the factor until then.
void ZAVAIE(ZavaiState& st, std::int32_t& status) {
  mme::MmeStore& s = st.store;
  if (s.PEV.size() != s.neq) checked_alloc(st.run, "ZAVAIE", "PEV", s.PEV, std::max(s.neq, 0));
  // Clearing first leaves 0 for every element that is not accepted below.
  s.PEV.fill(0.0);
  status = 0;
  if (!st.dense()) return sparse_pev(st);
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    const double d = s.zhz_f(i, i);
    // The sign is judged against the equation's scale, not bare 0. An element that counts as zero
    // keeps PEV 0 without a message.
    const int sign = mme::pev_sign(d, pev_scale(st, i));
    if (sign > 0)
      s.PEV(i) = d;
    else if (sign < 0)
      free_line("EQ. no. ", i,
                " Negative diagonal element in inverse coefficient matrix for eq. no.", i,
                " element: ", d);
  }
  status = 0;
}

}  // namespace zav::reml
