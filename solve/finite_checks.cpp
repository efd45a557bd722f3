/*
 * Ends the run with a message naming the culprit when numbers going into or coming out of a solve
 * are not finite, or prove that the matrix is not positive semi-definite. The scans go in index
 * order and stop at the first offender, since fatal_stop does not return. Tests for finite values
 * come before tests of sign, because a NaN compares false with 0 and would slip through the
 * latter. A non-finite equation is traced back to the data records before it is reported itself.
 * The check for specified solutions is the exception: it warns and lets the run go on.
 */
#include "solve/finite_checks.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "modelinfo/phantom_groups.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

std::string number(double v) {
  return value_text(v);
}

std::string eq_text(std::int64_t e) {
  return "equation " + std::to_string(e);
}

std::string coefficient_text(std::int32_t row, std::int32_t col) {
  return "the coefficient in row " + std::to_string(row) + ", column " + std::to_string(col) +
         " is ";
}

// The first record whose observation (of any trait: an absent trait's
// value still enters every product of its record) or design coefficient is
// not finite; the run ends there. Returns when no record is at fault.
void name_non_finite_record(mme::SetupContext& cx) {
  const bool weighted = mme::start_weights(cx);
  const std::int32_t NT = cx.tab.NTRAIT;
  // `what` stays empty until the first fault, and both loops test it, so they stop there and an
  // observation is named ahead of a coefficient of the same record.
  mme::for_each_record(cx, weighted, [&](const mme::DesignRow& row) {
    std::string what;
    for (std::int32_t j = 1; j <= NT && what.empty(); ++j)
      if (!std::isfinite(mme::observation(cx, j)))
        what = "the observation of trait " + std::to_string(j) + " is " +
               number(mme::observation(cx, j));
    for (std::int32_t r = 1; r <= row.m && what.empty(); ++r)
      if (!std::isfinite(cx.buf.ZD(r)))
        what = "the coefficient of " + eq_text(cx.buf.XD(r, 1)) + " is " + number(cx.buf.ZD(r));
    if (!what.empty())
      fatal_stop(cx.run,
                 "ERROR - record " + std::to_string(cx.out.NREC_READ) + " of " +
                     unit::file::kRcdataR + " holds a value that is not finite",
                 "        " + what, "");
  });
}

// The record search must come first: it ends the run itself when it finds a cause, so the message
// here, which only names the equation, is the fallback for input that was finite.
[[noreturn]] void not_finite(mme::SetupContext& cx, const std::string& what) {
  name_non_finite_record(cx);
  fatal_stop(cx.run, "ERROR - the mixed-model equations hold a value that is not finite",
             "        " + what, "");
}

constexpr std::string_view kNotSemiDefinite =
    "ERROR - the coefficient matrix is not positive semi-definite";
constexpr std::string_view kCheckStructures =
    "        (check the inverse (co)variance structures and the (co)variances)";

// One negative diagonal element is proof enough, as x'Ax with x a unit vector is that element. The
// reverse does not hold: the matrix with rows (1, 2) and (2, 1) passes this test but has the
// eigenvalue -1, which is left for the solvers to detect.
[[noreturn]] void negative_diagonal(RunContext& run, std::int32_t e, double v) {
  fatal_stop(run, kNotSemiDefinite,
             "        its diagonal element of " + eq_text(e) + " is " + number(v),
             kCheckStructures);
}

}  // namespace

void negative_pivots(RunContext& run, std::string_view package, std::int32_t count,
                     std::int32_t first_equation) {
  fatal_stop(run, kNotSemiDefinite,
             "        " + std::string(package) + " met " + std::to_string(count) +
                 " negative pivot(s), the first at " + eq_text(first_equation),
             kCheckStructures);
}

void negative_curvature_met(RunContext& run, std::string_view method, std::int32_t iteration) {
  fatal_stop(run, kNotSemiDefinite,
             "        ITSOLV " + std::string(method) + " met a negative curvature in iteration " +
                 std::to_string(iteration),
             kCheckStructures);
}

void negative_eigenvalue_met(RunContext& run, std::string_view method, double lowest) {
  fatal_stop(run, kNotSemiDefinite,
             "        ITSOLV " + std::string(method) +
                 ": the equations scaled to a unit diagonal have an eigenvalue of about " +
                 number(lowest),
             kCheckStructures);
}

void check_pseudo_data(mme::SetupContext& cx, const mme::PseudoData& pd) {
  const mme::PseudoData::Unusable& u = pd.unusable;
  // Records count from 1 here, so 0 stands for no unusable record. The trait is looked up in MODEL
  // only after this test.
  if (u.record == 0) return;
  const modelinfo::ModelRecord& m = cx.MODEL(u.trait);
  fatal_stop(cx.run,
             "ERROR - the pseudo data of record " + std::to_string(u.record) + ", trait " +
                 std::to_string(u.trait) + ", are not usable",
             "        link " + std::string(m.link_fn.trimmed()) + ", variance function " +
                 std::string(m.var_fn.trimmed()) + ": the mean " + number(u.mu) +
                 " lies outside their domain",
             "        working value " + number(u.working_value) + ", working weight " +
                 number(u.working_weight));
}

void check_equations(mme::SetupContext& cx, const SolutionMethod& method,
                     const FrontEndEquations& eq) {
  const std::int32_t n = cx.store.neq;
  for (std::int32_t i = 1; i <= n; ++i)
    if (!std::isfinite((*eq.rhs)(i)))
      not_finite(cx, "the right-hand side of " + eq_text(i) + " is " + number((*eq.rhs)(i)));
  if (method.form == MmeForm::dense) {
    const Array2<double>& z = *eq.zhz_f;
    // The whole matrix is scanned before any sign is tested, so minus infinity on the diagonal is
    // reported as not finite rather than as a negative diagonal.
    for (std::int32_t j = 1; j <= n; ++j)
      for (std::int32_t i = 1; i <= n; ++i)
        if (!std::isfinite(z(i, j))) not_finite(cx, coefficient_text(i, j) + number(z(i, j)));
    for (std::int32_t i = 1; i <= n; ++i)
      if (z(i, i) < 0.0) negative_diagonal(cx.run, i, z(i, i));
    return;
  }
  const CsrUpperView& a = eq.matrix;
  for (std::int32_t i = 1; i <= a.n; ++i) {
    // Row starts and columns are 1-based while the arrays are indexed from 0: with ia = 1, 3, 4,
    // row 1 covers p = 1 and 2, held in a.a[0] and a.a[1], and row 2 starts at a.a[2].
    for (std::int32_t p = a.ia[i - 1]; p < a.ia[i]; ++p)
      if (!std::isfinite(a.a[p - 1]))
        not_finite(cx, coefficient_text(i, a.ja[p - 1]) + number(a.a[p - 1]));
  }
  for (std::int32_t i = 1; i <= a.n; ++i) {
    // Relies on each row storing its diagonal element first. A row without one would have another
    // coefficient tested in its place, and an empty row would read the start of the next.
    const double d = a.a[a.ia[i - 1] - 1];
    if (d < 0.0) negative_diagonal(cx.run, i, d);
  }
}

void check_solutions(mme::SetupContext& cx, bool pev_written) {
  const mme::MmeStore& s = cx.store;
  for (std::int32_t i = 1; i <= s.neq; ++i)
    if (!std::isfinite(s.sol(i)))
      fatal_stop(cx.run, "ERROR - the solution of " + eq_text(i) + " is " + number(s.sol(i)),
                 "        the solutions are not written", "");
  // Without standard errors in the file the PEV values are not looked at, so they need not have
  // been filled.
  if (!pev_written) return;
  // The constraint rows are taken to be the last equations: with 100 equations and 3 such rows,
  // elements 1 to 97 are checked.
  const std::int32_t last =
      s.neq - modelinfo::phantom_group_constraint_rows(cx.RMAT, cx.tab.NRANDOM, cx.tab.IMETHOD);
  for (std::int32_t i = 1; i <= last; ++i) {
    // A NaN fails the first comparison and so falls through to the messages below. There the
    // finite test again precedes the sign test, so that minus infinity does not blame the
    // (co)variance structures.
    if (s.PEV(i) >= 0.0 && std::isfinite(s.PEV(i))) continue;
    const std::string what =
        "the diagonal element of the inverse at " + eq_text(i) + " is " + number(s.PEV(i));
    if (!std::isfinite(s.PEV(i)))
      fatal_stop(cx.run, "ERROR - " + what, "        the solutions are not written", "");
    if (s.PEV(i) < 0.0)
      fatal_stop(cx.run, kNotSemiDefinite, "        " + what,
                 "        the solutions are not written");
  }
}

bool specified_solutions_computable(RunContext& run, const mme::InverseSource* inverse) {
  if (inverse != nullptr) return true;
  // The result of the removal is ignored, so a file that does not exist is no error.
  std::remove(unit::file::kSolStd);  // no SOL_STD of an earlier run stays as if it were this one's
  const std::string text = "Standard errors of specified solutions are not computed";
  const std::string why = "the method leaves no inverse of the coefficient matrix";
  free_line(" ");
  free_line(text);
  free_line(why);
  run_log_message(run, LogMessage::Warning, "SOL_COV", text, why);
  return false;
}

}  // namespace zav::solve
