/*
 * Runs one complete REML analysis: it reads the model from the work files, iterates to the
 * variance components, then lists and files the estimates, their standard errors and the
 * solutions. ZAVAI_RUN calls the stages one after another, and they hand on nearly everything
 * through the shared ZavaiState. Its arrays change meaning on the way: standard_errors turns w.AI
 * from an information matrix into sampling covariances, and final_parameters takes w.AI and
 * w.THETA from the analysis scale to the original one. The stages can therefore not be reordered
 * or repeated freely. Several failures after the iteration are logged as warnings and the run goes
 * on.
 */
#include "reml/zavai_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/eigen/pinv.h"
#include "common/fio/list_output.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "common/process/stop.h"
#include "common/run/library_threads.h"
#include "common/run/thread_count.h"
#include "mme/post_context.h"
#include "mme/record_values_check.h"
#include "mme/residuals.h"
#include "mme/setup_tables.h"
#include "mme/sol_cov.h"
#include "mme/sol_pev.h"
#include "mme/solution_file.h"
#include "modelinfo/glmm_user_parse.h"
#include "modelinfo/prior_check.h"
#include "modelinfo/zavgri.h"
#include "modelinfo/zavmrd.h"
#include "reml/ai_dependencies.h"
#include "reml/boundary.h"
#include "reml/dense_solver.h"
#include "reml/derivatives.h"
#include "reml/driver.h"
#include "reml/glmm_iteration.h"
#include "reml/kept_files.h"
#include "reml/reports.h"
#include "reml/sparse_solver.h"
#include "reml/start_values.h"
#include "reml/startup.h"
#include "reml/theta.h"
#include "reml/update.h"

namespace zav::reml {

// The last digit of imet picks the update variant and the tens digit the solver, so 24 is variant
// 4 with SNLDL-METIS. The 30s and 40s share their texts, which name no solver. A new method number
// needs a case here, because method_header ends the run when the label is empty.
std::string method_label(std::int32_t imet) {
  const char* t = nullptr;
  switch (imet) {
    case 1:
      t = "(AI-REML with EM crash recovery, SPFAC)";
      break;
    case 2:
      t = "(EM-REML Kelden version, SPFAC)";
      break;
    case 3:
      t = "(EM-REML Tervik version, SPFAC)";
      break;
    case 4:
      t = "(AI-REML with step halving, SPFAC)";
      break;
    case 11:
      t = "(AI-REML with EM crash recovery, SNLDL-AMD)";
      break;
    case 12:
      t = "(EM-REML Kelden version, SNLDL-AMD)";
      break;
    case 13:
      t = "(EM-REML Tervik version, SNLDL-AMD)";
      break;
    case 14:
      t = "(AI-REML with step halving, SNLDL-AMD)";
      break;
    case 21:
      t = "(AI-REML with EM crash recovery, SNLDL-METIS)";
      break;
    case 22:
      t = "(EM-REML Kelden version, SNLDL-METIS)";
      break;
    case 23:
      t = "(EM-REML Tervik version, SNLDL-METIS)";
      break;
    case 24:
      t = "(AI-REML with step halving, SNLDL-METIS)";
      break;
    case 31:
    case 41:
      t = "(AI-REML with EM crash recovery)";
      break;
    case 32:
    case 42:
      t = "(EM-REML Kelden version)";
      break;
    case 33:
    case 43:
      t = "(EM-REML Tervik version)";
      break;
    case 34:
    case 44:
      t = "(AI-REML with step halving)";
      break;
    default:
      // Returned without the padding below: a label of 45 blanks would not be empty, and
      // method_header could not recognise an illegal method by it.
      return "";
  }
  std::string s(t);
  // The longest labels, those of 11-style crash recovery with SNLDL-METIS, have exactly 45
  // characters, so the resize pads and cuts nothing. A longer text would lose its end.
  s.resize(45, ' ');
  return s;
}

namespace {

// Lists the message before stopping, so it stands in the listing as well as in the stop message.
// It does not return, so callers need no path after it.
[[noreturn]] void not_available(ZavaiState& st, const std::string& what) {
  free_line(" ");
  free_line(what + " not available in this build");
  free_line(" ");
  fatal_stop(st.run, what + " not available in this build", "", "");
}

// The inverse that the last round's solver left, for the output routines.
class InverseView {
 public:
  // Both views are built whatever the solver, and st.dense() is read once here to choose between
  // them. The dense view reads the upper triangle of zhz_f.
  explicit InverseView(const ZavaiState& st)
      : dense_(st.store.zhz_f, mme::DenseInverse::Triangle::upper),
        sparse_(st.store),
        is_dense_(st.dense()) {}
  // The reference points into this object, so the InverseView must outlive each PostContext that
  // was given its address.
  const mme::InverseSource& source() const {
    if (is_dense_) return dense_;
    return sparse_;
  }

 private:
  mme::DenseInverse dense_;
  SparseInverse sparse_;
  bool is_dense_;
};

// Columns of the inverse solved for the equations asked for: element (r, c)
// from the column of c (or of r).
class SolvedColumns final : public mme::InverseSource {
 public:
  SolvedColumns(std::vector<std::int32_t> eqs, std::vector<Array1<double>> cols)
      : eqs_(std::move(eqs)), cols_(std::move(cols)) {}
  // Uses the symmetry of the inverse: with columns solved for equations 5 and 9, element(20, 9)
  // reads row 20 of column 9, and element(9, 20) finds no column 20 and reads the same number
  // through its row index. A pair with neither equation solved gives 0.0, which a caller cannot
  // tell from a true zero, so at least one of the two must be among the equations asked for.
  double element(std::int32_t r, std::int32_t c) const override {
    for (std::size_t j = 0; j < eqs_.size(); ++j)
      if (eqs_[j] == c) return cols_[j](r);
    for (std::size_t j = 0; j < eqs_.size(); ++j)
      if (eqs_[j] == r) return cols_[j](c);
    return 0.0;
  }

 private:
  std::vector<std::int32_t> eqs_;
  std::vector<Array1<double>> cols_;
};

// SOL_COV: the specified solutions of MODINF with their standard errors
// and covariances, from the dense inverse or, for the sparse methods, from
// solves with the last round's factor (every pair, not only those of the
// pattern).
void specified_solutions(ZavaiState& st, mme::PostContext& base, const InverseView& inverse) {
  const modelinfo::ModelInfo& mi = st.mi;
  mme::SpecifiedSolutions cv;
  cv.EQ_NO = mi.SOL_CV_EQ_NO;
  // The dependency flags go along for the dense solver only; for the sparse methods cv.dependent
  // keeps its default.
  if (st.dense()) cv.dependent = std::span(st.l_ldep.data(), st.l_ldep.size());
  std::unique_ptr<SolvedColumns> solved;
  if (!st.dense()) {
    std::vector<std::int32_t> eqs;
    for (std::int32_t k = 1; k <= cv.EQ_NO.size(); ++k) {
      const std::int32_t e = cv.EQ_NO(k);
      // Each equation is solved for once however often it is listed, and numbers outside 1 .. neq
      // are kept away from the solver. The list 7, 3, 7, 0 leaves 7 and 3. cv.EQ_NO itself stays
      // as the user gave it.
      if (e >= 1 && e <= st.store.neq && std::find(eqs.begin(), eqs.end(), e) == eqs.end())
        eqs.push_back(e);  // SOL_COV reports a number outside the equations
    }
    std::vector<Array1<double>> cols;
    if (st.store.neq > 0) sparse_inverse_columns(st, eqs, cols);
    // The vectors are moved only after sparse_inverse_columns has used eqs and filled cols. Both
    // keep the same order, since element() pairs eqs_[j] with cols_[j].
    solved = std::make_unique<SolvedColumns>(std::move(eqs), std::move(cols));
  }
  // A second context that differs from base only in its inverse source: the sparse view covers
  // just the pairs of the factor's pattern, while the specified solutions may need any pair.
  // `solved` owns that source and has to live until SOL_COV returns.
  mme::PostContext cx{
      base.setup, base.post,
      solved ? static_cast<const mme::InverseSource*>(solved.get()) : &inverse.source(),
      base.parser};
  std::int32_t status = 0;
  mme::SOL_COV(cx, cv, status);
  if (status != 0)
    run_log_message(st.run, LogMessage::Warning, "Erros during computation co-variances",
                    "between specific solutions", "");
}

// Lists the settings and also changes two of them, so it is part of the set-up and not just
// output. It must run once: a second call would find SPFAC_INV_OPTION at 61 and turn it into 60.
void method_header(ZavaiState& st) {
  Listing& out = st.out;
  const std::int32_t imet = st.mi.IMETHOD;
  label_line("AI-REML -- Newton-Fisher REML Estimation ");
  label_line("");
  label_line("Method to update parameters ..................", imet);
  const std::string lab = method_label(imet);
  // Ends the run on an unknown method number before open_method_files is reached, and before the
  // range tests below, which can then assume one of the numbers known to method_label.
  if (lab.empty()) fatal_stop(st.run, "Illegal method for maximization", "", "");
  label_line(lab);
  if (imet >= 11 && imet <= 24)
    label_line("Sparse  solver - no of cores ................", st.mi.NTHREADS);
  if (imet >= 31) label_line("Dens solver - no of cores ....................", st.mi.NTHREADS);
  label_real("Convergence criteria norm of update vec. .....", st.set.CRIT_UPDATE);
  label_real("Convergence criteria norm of gradient vec. ...", st.set.CRIT_GRADIENT);
  label_line("EM-step size (only used if imet = x1) ........", st.set.EM_STEP_SIZE);
  label_line("Print of solutions ...........................", st.set.PRINT_SOLUTIONS);
  const std::int32_t d = imet % 10;
  // Set after the listing above, which therefore shows the step size as it was read. The EM
  // variants do not step toward EM, so they pass the check at the end of this function whatever
  // the input held.
  if (d == 2 || d == 3) st.set.EM_STEP_SIZE = 1;
  if (imet <= 4) {
    if (st.set.SPFAC_INV_OPTION != 0)
      label_line("SPFAC option (memory optimized) ..............", st.set.SPFAC_INV_OPTION);
    else
      label_line("SPFAC option (speed optimized) ...............", st.set.SPFAC_INV_OPTION);
  }
  if ((imet >= 21 && imet <= 24) || (imet >= 31 && imet <= 34))
    label_line("Number of cores ..............................", st.mi.NTHREADS);
  out.count(10);
  // Recodes the option from the user's 0 or 1 to the 60 or 61 handed to the solution and residual
  // passes as sparse_inverse_option. It has to follow the listing above, which tests and prints
  // the user's value; any value other than 1 becomes 60.
  st.set.SPFAC_INV_OPTION = st.set.SPFAC_INV_OPTION == 1 ? 61 : 60;
  // The crash recovery steps toward EM in EM_STEP_SIZE trials: it needs one.
  if (d == 1 && st.set.EM_STEP_SIZE < 1) {
    free_line(" ");
    free_line("ERROR - EM-step size must be at least 1 for imet = x1, it is ", st.set.EM_STEP_SIZE);
    fatal_stop(st.run, "EM-step size must be at least 1 for imet = x1",
               "Check the optional input to zavai", "");
  }
}

// Sets the defaults that depend on the method. open_and_read calls it before read_optional_input,
// so that what is read there is not overwritten by these defaults.
void settings(ZavaiState& st) {
  const std::int32_t imet = st.mi.IMETHOD;
  Settings& s = st.set;
  switch (imet) {
    case 2:
    case 3:
    case 12:
    case 13:
    case 22:
    case 23:
    case 32:
    case 33:
      s.max_round = 1000;
      break;
    default:
      s.max_round = 200;
  }
  s.L_SPFAC = imet >= 1 && imet <= 4;
  s.L_SNLDL = (imet >= 11 && imet <= 14) || (imet >= 21 && imet <= 24);
  // A request for solutions in the model counts as print option 1; otherwise the model's own print
  // level is taken over.
  s.PRINT_SOLUTIONS = st.mi.L_SOLUTION ? 1 : st.mi.IPRINT;
  // Both norms are listed and written to LLIK at the end. Starting from a huge value, a run that
  // never computes them cannot look converged there.
  st.delta_norm = st.gradient_norm = kHuge;
}

// Algorithm D: the AI matrix at the estimates, the sampling covariances
// and the table of estimates (on the analysis scale, or the original one).
// The heading of the estimates says whether the iteration met its
// convergence criteria.
const char* estimates_heading(bool converged) {
  return converged ? "Parameter vector for L at convergence          "
                   : "Parameter vector for L, iteration not converged";
}

// The AI matrix on the analysis scale, a restricted component's row and
// column set to those of the identity, swept into AI_I; the dependencies
// of the AI matrix are listed.
void sweep_ai(ZavaiState& st) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  // AI_I is filled in full first; the loop below then overwrites the restricted rows and columns
  // in both matrices, so that they agree.
  for (std::int32_t p = 1; p <= w.AI.size(); ++p) w.AI_I(p) = w.AI(p);
  // With component 2 of 3 restricted, elements (2,1) and (3,2) become 0 and (2,2) becomes 1. The
  // component is then decoupled from the others and cannot make the matrix singular, and inverting
  // the whole matrix gives the free components the same result as inverting their part alone.
  for (std::int32_t i = 1; i <= ncv; ++i)
    for (std::int32_t j = 1; j <= i; ++j)
      if (w.L_CV_RESTRICT(i) || w.L_CV_RESTRICT(j))
        w.AI_I(IPOS_PACKED(i, j)) = w.AI(IPOS_PACKED(i, j)) = i == j;
  // AI_I is swept as it is; the dependency check sweeps a copy without
  // units.
  Array1<std::uint8_t> swept(ncv + 1, 0);
  // Sweeps one pivot after another in place. The tolerance comes from the diagonal of w.AI, which
  // is still unswept; the diagonal of AI_I has been changed by the sweeps before k and no longer
  // shows the element's original size.
  for (std::int32_t k = 1; k <= ncv; ++k) {
    double pivot = 0.0;
    std::int32_t ier = 0;
    SWEEP_PACKED(k, std::span<double>(w.AI_I.data(), static_cast<std::size_t>(ncv * (ncv + 1) / 2)),
                 ncv, sweep_tolerance(w.AI(IPOS_PACKED(k, k))),
                 std::span<std::uint8_t>(swept.data(), static_cast<std::size_t>(ncv + 1)), pivot,
                 ier);
  }
  // Needs w.AI as an information matrix with the identity rows in place, so it must come before
  // sampling_covariances overwrites it. The parameter scales keep the check independent of the
  // units of the traits.
  for (const AiDependency& d :
       ai_dependencies(w.AI, ncv, parameter_scales(st, w.THETA), w.L_CV_RESTRICT))
    free_line("Linear dependency in AI-info Row = ", d.row, "Diagonal= ", d.pivot);
}

// The sampling covariances of the estimates on the analysis scale: AI
// becomes twice its pseudo-inverse, ASD the square roots of its diagonal.
void sampling_covariances(ZavaiState& st) {
  // Works in place, so a second call would invert the covariances instead of the information. It
  // relies on sweep_ai having isolated the restricted components; the values these get here mean
  // nothing and are set to zero by estimates_table.
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  Array1<double> b(ncv, 0.0), ev(ncv, 0.0), v(std::int64_t{ncv} * ncv, 0.0);
  double det = 0.0, lmin = 0.0;
  std::int32_t rank = 0, info = 0;
  dense::PINV(w.AI, ncv, b, det, 1e-12, 1e-18, ev, v, lmin, rank, info);
  for (std::int32_t p = 1; p <= w.AI.size(); ++p) w.AI(p) *= 2.0;
  // The diagonal of row k lies at k(k+1)/2 of the packed matrix: 1, 3 and 6 for three components.
  for (std::int32_t k = 1; k <= ncv; ++k) w.ASD(k) = std::sqrt(w.AI(k * (k + 1) / 2));
}

// The table of the estimates: with `avail` their standard errors, else
// (and for a restricted component) a note in their place.
void estimates_table(ZavaiState& st, bool avail) {
  // More than a listing: it also clears the standard errors of components that have none, and the
  // correlations, the table on the original scale and the LLIK file build on that.
  WorkArrays& w = st.w;
  Listing& out = st.out;
  label_line(avail ? "Asymptotic SE based on AI-information matrix   "
                   : "Asymptotic SE not calculated                   ");
  out.count(1);
  label_line("");
  label_line(avail ? "No          Parameter             Asymp. S.E."
                   : "No          Parameter                        ");
  label_line("");
  out.count(2);
  for (std::int32_t p = 1; p <= st.ncv_parm; ++p) {
    if (out.lines() > 77) out.page();
    if (!w.L_CV_RESTRICT(p) && avail) {
      // A locked variance keeps its standard error in the table and gets a note beside it, unlike
      // a restricted one, whose error is dropped.
      if (w.L_VAR_LOCKED(p))
        format_line("(12X,I5,G18.6,G18.6,4X,A)", p, w.THETA(p), w.ASD(p),
                    " Set, because estimate become close to zero");
      else
        format_line("(12X,I5,3X,G18.6,G22.6)", p, w.THETA(p), w.ASD(p));
    } else {
      // The flags are tested in order of precedence: a component without information in the data
      // is reported as such even when it is also flagged as restricted to zero.
      const char* note = w.L_CV_NOINFO(p)
                             ? " No information in data for this (Co)-variance component"
                         : w.L_CV_REST_ZERO(p) ? " Restricted to zero by User"
                                               : " Restricted to non-zero by User";
      format_line("(12X,I5,2X,G18.6,22X,A)", p, w.THETA(p), note);
      // ASD and the diagonal of AI are cleared together, so that taking the root of the diagonal
      // again after rescaling still gives zero. Without `avail` this happens to each component,
      // and ASD ends up all zero.
      w.ASD(p) = 0.0;
      w.AI(p * (p + 1) / 2) = 0.0;
    }
    out.count(1);
  }
}

// Rows first_row .. last_row of the correlations, columns c .. e.
void correlation_rows(const WorkArrays& w, std::int32_t c, std::int32_t e, std::int32_t first_row,
                      std::int32_t last_row) {
  // Prints part of a lower triangle. With columns 11 to 20, row 13 holds the values for 11, 12 and
  // 13, and rows from 20 on hold all ten. first_row should not be less than c, or the rows above
  // the block would come out without values.
  std::vector<std::int32_t> cols;
  for (std::int32_t j = c; j <= e; ++j) cols.push_back(j);
  format_line("(1X,10I9)", cols);
  for (std::int32_t i = first_row; i <= last_row; ++i) {
    std::vector<double> v;
    for (std::int32_t j = c; j <= std::min(i, e); ++j) v.push_back(w.ACORR(IPOS_PACKED(i, j)));
    format_line("(1X,I4,10F9.4,:,/,(10F9.4))", i, v);
  }
}

// The correlations of the estimates from their sampling covariances,
// listed in column groups of 10 (analysis scale) or of 8 and the rest.
void correlation_matrix(ZavaiState& st, bool original_scale) {
  // Fills w.ACORR anew on each call from the current AI and ASD. It must follow estimates_table,
  // and AI must hold sampling covariances by then, not information.
  WorkArrays& w = st.w;
  Listing& out = st.out;
  const std::int32_t ncv = st.ncv_parm;
  if (!original_scale) {
    if (out.lines() > 67) out.page();
    label_line("");
    label_line("");
    label_line("Asymp. correlation matrix of parameter vector");
    label_line("");
    out.count(4);
    // The restriction flags are tested before the division, because estimates_table has set ASD of
    // these components to 0. Their correlations are given as 0, on the diagonal too.
    for (std::int32_t i = 1; i <= ncv; ++i)
      for (std::int32_t j = 1; j <= i; ++j)
        w.ACORR(IPOS_PACKED(i, j)) = w.L_CV_RESTRICT(i) || w.L_CV_RESTRICT(j)
                                         ? 0.0
                                         : w.AI(IPOS_PACKED(i, j)) / (w.ASD(i) * w.ASD(j));
    // The integer division rounds up to whole groups: 23 components give 22 / 10 + 1 = 3 groups
    // (1-10, 11-20, 21-23), and 20 give 19 / 10 + 1 = 2, with no empty group after them. Each
    // group starts at its own diagonal, so nothing above it is printed.
    for (std::int32_t b = 1; b <= (ncv - 1) / 10 + 1; ++b) {
      correlation_rows(w, 10 * b - 9, std::min(10 * b, ncv), 10 * b - 9, ncv);
      free_line(" ");
    }
    out.count(ncv + 1);
    label_line("");
    label_line("");
    out.count(2);
  } else {
    label_line("");
    label_line("");
    label_line("");
    label_line("Asymp. correlation matrix of parameter vector");
    label_line("");
    // Here the zero test is on ASD itself, which covers the restricted components and also a
    // variance whose sampling error came out as zero.
    for (std::int32_t i = 1; i <= ncv; ++i)
      for (std::int32_t j = 1; j <= i; ++j)
        w.ACORR(IPOS_PACKED(i, j)) = w.ASD(i) > 0.0 && w.ASD(j) > 0.0
                                         ? w.AI(IPOS_PACKED(i, j)) / (w.ASD(j) * w.ASD(i))
                                         : 0.0;
    // The first block takes up to 8 columns over all the rows. From 9 components on a second block
    // takes the rest, and the format wraps its rows after ten values.
    correlation_rows(w, 1, std::min(ncv, 8), 1, ncv);
    if (ncv >= 9) {
      label_line("");
      correlation_rows(w, 9, ncv, 9, ncv);
    }
  }
}

// Called first on the analysis scale and then, for scaled traits, on the original one. Only the
// first call turns the information matrix into covariances; the second finds them in w.AI, already
// scaled by final_parameters. The result is `avail`, handed back unchanged.
bool standard_errors(ZavaiState& st, bool avail, bool original_scale, bool converged) {
  WorkArrays& w = st.w;
  Listing& out = st.out;
  if (!original_scale) {
    // Done even without `avail`, since it also lists the dependencies. It must precede
    // sampling_covariances, which needs the restricted rows already set to those of the identity.
    sweep_ai(st);
    if (out.lines() > 53) out.page();
    label_line("");
    label_line("");
    label_line("Estimated (co)-variance components");
    label_line("----------------------------------");
    label_line("");
    label_line(estimates_heading(converged));
    out.count(6);
    if (avail) sampling_covariances(st);
  } else {
    label_line(estimates_heading(converged));
    out.count(6);
    // w.AI holds covariances by now, so the root of the diagonal is enough; inverting again would
    // undo the first call.
    if (avail)
      for (std::int32_t k = 1; k <= st.ncv_parm; ++k) w.ASD(k) = std::sqrt(w.AI(k * (k + 1) / 2));
  }
  estimates_table(st, avail);
  if (avail) correlation_matrix(st, original_scale);
  return avail;
}

// The closing criteria; a generalised model first says whether its outer
// iteration converged (it may have ended on its round limit or a STOP file).
void final_criteria(ZavaiState& st, const GlmmOutcome* glmm) {
  // A null glmm stands for an ordinary model: the line on the outer iteration is then left out and
  // the constant of -2LogL may be listed.
  Listing& out = st.out;
  if (out.lines() >= 64) out.page();
  if (glmm != nullptr) {
    label_line("");
    label_line("");
    label_line(glmm->converged ? "GLMM iteration converged" : "GLMM iteration not converged");
  }
  label_line("");
  label_real("-2LogL ..........................................", st.crit.llh, " + constant");
  std::int32_t lines = 9;
  // The constant is explained only for an ordinary model with a known rank; a negative fixed_rank
  // leaves the line out. Traits with 100 and 80 observations and a rank of 5 are listed as n = 180
  // and p = 5, so the constant is 175 ln(2 pi).
  if (glmm == nullptr && st.fixed_rank >= 0) {
    std::int64_t n = 0;
    for (std::int32_t t = 1; t <= st.mi.NTRAIT; ++t) n += st.mi.MODEL(t).n_obs;
    (void)fio::write_line(fio::kStdout,
                          "           (constant = (n - p) ln(2 pi): n = " + std::to_string(n) +
                              " observations, p = " + std::to_string(st.fixed_rank) +
                              ", the rank of the fixed part)");
    ++lines;
  }
  label_line("");
  label_real("Norm of update vector ...........................", st.delta_norm);
  label_line("");
  label_real("Norm of Gradient    .............................", st.gradient_norm);
  label_line("(weighed by SD, divided by # parameters)         ");
  label_line("");
  out.count(lines);
  flush_listing();
}

// Eleven words and ten blanks make 87 characters, which fill columns 12 to 98 of the box exactly.
const char* kWarningBox =
    "WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING";

// Starts at column 12 and puts b in column 98. A text with its own closing G must be 87 characters
// long and is passed without b; a shorter one gets its border as b.
void box(std::string_view a, std::string_view b = "") {
  format_line("(T12,A,T98,A)", a, b);
}
void empty_box() {
  box("W" + std::string(85, ' ') + "G");
}

// Lists up to two warnings, on missing log determinants and on locked variances, and returns how
// many were given.
std::int32_t warnings(ZavaiState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  Listing& out = st.out;
  std::int32_t w = 0;
  bool structured = false, any_ldet = false;
  // Runs one past the random effects to take in the last matrix, which can set any_ldet but does
  // not count as structured. The warning below appears only if no matrix at all has l_ldet set.
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    if (k <= mi.NRANDOM && (r.type == "DOM" || r.type == "COR" || r.type == "GREL"))
      structured = true;
    any_ldet = any_ldet || r.l_ldet;
  }
  if (structured && !any_ldet) {
    free_line(" ");
    free_line(" ");
    label_line("WARNING WARNING WARNING WARNING WARNING WARNING ");
    out.count(3);
    for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
      const modelinfo::RmatRecord& r = mi.RMAT(k);
      if (!(r.type == "DOM" || r.type == "COR" || r.type == "GREL") || r.l_ldet) continue;
      free_line(" ");
      label_line("log(Det) for VAR_STR matrix for random factor   ", k);
      label_line("is not specified in the user supplied file      ");
      out.count(3);
    }
    free_line(" ");
    label_line("The criterion given as -2LogL + constant can not");
    label_line("be used to make inference between nested models ");
    free_line(" ");
    label_line("WARNING WARNING WARNING WARNING WARNING WARNING ");
    free_line(" ");
    out.count(7);
    w = 1;
  }
  // The flags per parameter decide whether the box is printed, while the flags per matrix below
  // supply its lines, as only these give the number of the variance and its matrix.
  bool locked = false;
  for (std::int32_t p = 1; p <= st.w.L_VAR_LOCKED.size(); ++p)
    locked = locked || st.w.L_VAR_LOCKED(p);
  if (locked) {
    free_line(" ");
    free_line(" ");
    box(kWarningBox);
    empty_box();
    out.count(3);
    for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) {
      const modelinfo::RmatRecord& r = mi.RMAT(k);
      // Bounded by the size of the flag array as well as by the matrix's dimensions, so a matrix
      // with fewer or no flags is not read past their end.
      for (std::int32_t i = 1;
           i <= std::min<std::int64_t>(r.l_var_locked.size(), std::max(r.n_cont, r.n_rc)); ++i) {
        if (!r.l_var_locked(i)) continue;
        empty_box();
        format_line("(T12,A,I3,A,I3,A,G18.10,T98,A)", "W  Variance no.", i,
                    " in co-variance matrix", k, " set to", r.cov_mat(i, i), "G");
        out.count(2);
      }
    }
    empty_box();
    box("W  It is recommended that you rerun the analysis using different starting values      G");
    box("W  or use a model without this/these variance component(s)                            G");
    empty_box();
    box(kWarningBox);
    ++w;
  }
  return w;
}

// The tables of the passes after the estimation common to all of them.
mme::PostTables post_tables(const modelinfo::ModelInfo& mi) {
  // Only the common fields are set, the others keep their defaults. Callers add what their pass
  // needs, and the sparse inverse option is set by both of them.
  mme::PostTables post;
  // The constant is right because open_and_read ends the run for any other task.
  post.ITASK = 1;
  post.scaling = mi.ISCALE;
  post.SPRE = mi.SPRE;
  post.RES_FORMAT = mi.RESIDUAL_FORMAT;
  post.MISSING_BOUND = mi.MISSING_VALUE;
  return post;
}

// w is the caller's count of warnings and is raised here. The specified solutions, the
// standard-error output and the stored residuals below do not depend on the print option.
void solutions(ZavaiState& st, std::int32_t& w) {
  modelinfo::ModelInfo& mi = st.mi;
  mme::MmeStore& s = st.store;
  mme::PostTables post = post_tables(mi);
  post.n_fix_reg_eq = mi.NEQ_REG;
  post.NABGR = mi.NABGR;
  post.I_EQ_REST.assign(st.rest.I_EQ_REST.begin(), st.rest.I_EQ_REST.end());
  // Declared before cx, which keeps the address of its source, so it is destroyed after it.
  const InverseView inverse(st);
  post.sparse_inverse_option = st.set.SPFAC_INV_OPTION;
  mme::PostContext cx{st.setup(), post, &inverse.source(), nullptr};
  std::int32_t status = 0;
  if (mi.L_SOLUTION || st.set.PRINT_SOLUTIONS == 1) {
    // Computes the prediction error variances that the loop below corrects and SOLWRITE then
    // writes, so these three steps must stay in this order.
    ZAVAIE(st, status);
    st.set.PRINT_SOLUTIONS = 1;
    // A solution that is not a number is reported and kept as it is.
    std::int32_t nan = 0;
    for (std::int32_t i = 1; i <= s.neq; ++i) {
      if (std::isnan(s.sol(i))) {
        // Names the first ten equations only, but counts them all for the log. With 25 such
        // solutions the listing has ten lines and the warning says 25.
        if (nan++ < 10) free_line("Solution of equation ", i, " is not a number");
        continue;
      }
      // An equation whose solution is exactly zero is given no error variance. A solution that is
      // not a number never gets here, so its PEV stays as computed.
      if (s.sol(i) == 0.0) s.PEV(i) = 0.0;
    }
    if (nan > 0) {
      run_log_message(st.run, LogMessage::Warning,
                      "Solutions that are not a number: " + std::to_string(nan), "see lst file",
                      "");
      ++w;
    }
    open_solution_file(st);
    mme::SOLWRITE(cx, mme::kSolWithRootPev, s.sol, s.PEV, 0);
    // Set only after SOLWRITE has returned, so that until then the state does not call the
    // solution file whole.
    st.sol_whole = true;
    status = 0;
    for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
      const modelinfo::RmatRecord& r = mi.RMAT(k);
      // Looks for a pedigree matrix of method 6 whose phantom groups are not random. The box is
      // about the model as a whole, so the first match prints it and ends the loop.
      if (!(r.type == "PED") || r.method != 6 || r.l_random_phg) continue;
      free_line(" ");
      free_line(" ");
      format_line(
          "(T10,A)",
          "WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING ");
      free_line(" ");
      format_line("(T10,A)", "This is a model with fixed Phantom Parent Groups (PHGs)");
      format_line("(T10,A)", " ");
      format_line("(T10,A)",
                  "In such models, there are extra dependencies and SEPs depends on the imposed");
      format_line("(T10,A)", "restrictions and can therefore not be used to compute reliabilities");
      free_line(" ");
      format_line(
          "(T10,A)",
          "WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING ");
      break;
    }
  } else {
    free_line(" ");
    free_line("NOTE: Estimates of fixed effects and predicted random effects is only printed");
    free_line("when the printout option 1 is specified in the file read from standard input");
  }
  if (mi.NSPEC_SOL > 0) specified_solutions(st, cx, inverse);
  mme::Solpevwrite(cx, status);
  if (mi.L_RESIDUAL) {
    mme::ZAV_RESIDUAL(cx, 2, status);
    if (status != 0)
      run_log_message(st.run, LogMessage::Warning, "Erros during storring residuals on disk", "",
                      "");
  }
}

// Opens the work files, reads the model and the settings, and lists the
// run's header; stops on a task or model ZAVAI does not take.
void open_and_read(ZavaiState& st, std::int32_t& status) {
  // The order matters: the files are opened before the model is read, and the method is known
  // before the settings, the header and the files that depend on it. Each failure ends the run
  // here, so the later stages can take the model as read.
  modelinfo::ModelInfo& mi = st.mi;
  std::string failure;
  ZAVAI_OPEN_FILES(status, &failure);
  // Status 2 comes with a text on what failed, which is passed on; for other codes the advice to
  // check ZAV1 takes its place.
  if (status == 2) fatal_stop(st.run, "Error(s) occurred when opening files", failure, "");
  if (status != 0)
    fatal_stop(st.run, "Error(s) occurred when opening files",
               "Check that ZAV1 exit without errors", "");
  modelinfo::ZAVMRD(st.run, mi, status);
  if (status != 0)
    fatal_stop(st.run, "Error(s) occurred durring reading work files",
               "Check that ZAV1 exit without errors", "");
  const ThreadCount threads = take_thread_count(st.run, mi.NTHREADS);
  // Replaces the requested number by the one settled on, so the libraries and the header both use
  // the latter.
  mi.NTHREADS = threads.count;
  set_library_threads(st.run, mi.NTHREADS);
  st.run.line_count = -1;
  BANNER(st.run);
  st.out.line(thread_count_line(threads));
  if (mi.ITASK != 1) {
    std::string text = "On the $ANALYSE line ITASK is " + INT_TO_TEXT(mi.ITASK, 40);
    text.resize(40, ' ');
    free_line("text1: ", text);
    fatal_stop(st.run, "ZAVAI only works for ITASK = 1", text, "");
  }
  if (mi.MAX_N_ABSORB > 0)
    fatal_stop(st.run, "ZAVAI can not handle absorption", "ZAVAI can not handle absorption",
               "ZAVAI can not handle absorption");
  // settings comes before the optional input and method_header after it, so the header lists the
  // values that apply. The method files are opened last, once the header has accepted the method
  // and the EM-step size.
  read_zavdim(st);
  settings(st);
  read_optional_input(st);
  st.IPRINT = mi.IPRINT;
  method_header(st);
  open_method_files(st);
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k)
    if (mi.RMAT(k).type == "ABS_QTL") not_available(st, "Absorbed QTL effects (ABS_QTL) are");
}

// The equations, the work arrays, the parameters and their starting values
// with their checks.
void prepare_model(ZavaiState& st, std::int32_t& status) {
  // Each step feeds the next: the equation counts go into the set-up tables, and the number of
  // parameters is stored in st before ZAVAI_ALLOC, which is given nothing but st. The starting
  // values are filled in only after the arrays exist.
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  apply_reader_rulings(st);
  modelinfo::COUNT_EQUATIONS(st.run, mi, st.eq, status);
  mme::FILL_SETUP_TABLES(st.mi, st.eq, st.tab);
  st.ncv_parm = count_parameters(mi);
  ZAVAI_ALLOC(st);
  if (!records_present(st)) {
    free_line("NO INPUT DATA FOUND");
    fatal_stop(st.run, "NO INPUT DATA FOUND", "", "");
  }
  set_restriction_flags(st);
  // The inverses of the starting matrices as this run reads them; a
  // starting matrix that is not positive semi-definite, or a value read that
  // is not finite, would only show rounds later as an information matrix
  // without its diagonal. One on the boundary within the rounding of its
  // digits is bent into the parameter space first.
  modelinfo::check_prior_values(st.run, mi);
  // Must come before THETA is assembled, or the iteration would start from the matrices as they
  // were before the bending, and before the inverses are formed from them.
  bend_starting_matrices(st);
  ASS_STORE_THETA(st, 1, w.THETA, status);
  check_tervik_restrictions(st);
  if (status != 0) fatal_stop(st.run, "Assembling of parameter vector theta failed", "", "");
  modelinfo::invert_starting_matrices(st.run, mi.RMAT, mi.NRANDOM, mi.NTRAIT);
  mme::check_record_values(st.run, st.tab.NR);
  check_structure_values(st);
  // Taken after the bending and the inversion, so that the determinants go with the matrices the
  // iteration starts from.
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) w.GDET(k) = mi.RMAT(k).gdet;
}

// The iteration: a generalised model's (its outcome in glmm) or the REML
// driver's, which ends at its best round. True when it converged.
bool iterate(ZavaiState& st, GlmmOutcome& glmm, std::int32_t& status) {
  // Returns convergence as a bool and leaves the estimates in st. glmm is assigned only for a
  // generalised model and must not be read otherwise.
  modelinfo::ModelInfo& mi = st.mi;
  fparse::FunctionParser fp;
  modelinfo::GLMM_USER_PARSE(fp, mi.MODEL, mi.NTRAIT, status);
  bool generalised = false;
  // One generalised trait is enough to send the whole model, all its traits together, through
  // GLMM_ITERATION.
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t) generalised = generalised || mi.MODEL(t).l_glmm;
  bool converged = true;
  st.glmm = generalised;
  // Registered before the iteration starts, so that a stop inside it can use the state. It keeps a
  // pointer to st, which must therefore stay alive until the run ends.
  set_failure_note(FAILED_RUN_NOTE, &st);
  if (generalised) {
    glmm = GLMM_ITERATION(st, fp);
    converged = glmm.converged;
    if (!glmm.converged)
      run_log_message(st.run, LogMessage::Warning, "GLMM iteration not converged",
                      "after " + std::to_string(glmm.rounds) + " rounds", "");
  } else {
    st.w.OTHETA.fill(0.0);
    st.iround = 0;
    std::int32_t linear = -1;
    const DriverEnd end = REML_DRIVER(st, st.set.max_round, st.iround, linear);
    // Saved before KEEP_BEST_ROUND, which works on st and may go back to an earlier round; the
    // warning should name the round at which the iteration stopped.
    const std::int32_t last = st.iround;
    const bool kept = KEEP_BEST_ROUND(st);
    // Both conditions are needed: if the driver met its criteria but an earlier round was kept,
    // the estimates are not those that converged. That case falls through to the last of the
    // reasons below.
    converged = end == DriverEnd::converged && !kept;
    if (!converged) {
      const char* why = end == DriverEnd::round_limit ? "the maximum number of rounds"
                        : end == DriverEnd::stop_file ? "the STOP file"
                        : end == DriverEnd::stalled   ? "no acceptable update step"
                                                      : "its criterion above the best round's";
      run_log_message(st.run, LogMessage::Warning, "Iteration stopped before convergence",
                      "after round " + std::to_string(last) + ": " + why, "");
    }
  }
  return converged;
}

// Algorithm D, step 1: the AI matrix at the estimates. True when the
// information matrix is available.
bool final_information(ZavaiState& st) {
  // Variants 1 and 4 use the AI matrix in their updates, so it is at hand. The EM variants have it
  // computed here once, which needs at least one equation; without any, the result is false and
  // the run goes on without standard errors.
  WorkArrays& w = st.w;
  const std::int32_t d = st.variant();
  bool avail = d == 1 || d == 4;
  if ((d == 2 || d == 3) && st.store.neq > 0) {
    for (std::int32_t p = 1; p <= w.AI.size(); ++p) w.AI(p) = w.AI_I(p);
    SETUP_AIPF(st, st.iround);
    AI_INFO(st, st.iround);
    avail = true;
  }
  return avail;
}

// The standard errors of the solutions and the residuals at the estimates.
void residual_results(ZavaiState& st, std::int32_t& status) {
  // A failure here costs only these results: it is logged and the run continues to the estimates.
  // The view of the inverse is made after ZAVAIE has done its work on the state.
  ZAVAIE(st, status);
  if (status != 0)
    run_log_message(st.run, LogMessage::Warning, "Erros during computation of SE/SEP", "", "");
  mme::PostTables post = post_tables(st.mi);
  const InverseView inverse(st);
  post.sparse_inverse_option = st.set.SPFAC_INV_OPTION;
  mme::PostContext cx{st.setup(), post, &inverse.source(), nullptr};
  mme::ZAV_RESIDUAL(cx, 1, status);
  if (status != 0)
    run_log_message(st.run, LogMessage::Warning, "Erros during computation of residuals", "", "");
}

// The listing of the final parameters, and with scaled traits the same on
// the original scale (the parameters and the AI matrix scaled back, stored
// again).
void final_parameters(ZavaiState& st, bool avail, bool converged, std::int32_t& status) {
  // With scaled traits this overwrites THETA, AI, ASD and the stored matrices with values on the
  // original scale, and what is written afterwards, such as LLIK, takes them from there. It must
  // not run twice, as the scale factors would be applied again.
  const modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  Listing& out = st.out;
  flush_listing();
  out.page();
  free_line(" ");
  free_line("  FINAL PARAMETERS ESTIMATED");
  free_line(" ");
  if (avail)
    ZAVGR_SE(st, w.AI);
  else
    ZAVGR(st, 6);
  if (mi.ISCALE != 1) return;
  free_line(" ");
  out.page();
  free_line("  FINAL PARAMETERS ESTIMATED ON THE ORIGINAL SCALE");
  free_line(" ");
  const std::int32_t ncv = st.ncv_parm;
  // A trait number outside the table, such as 0, gives a factor of 1, so a component tied to no
  // trait is not scaled by it.
  auto spre = [&](std::int32_t t) { return t >= 1 && t <= mi.SPRE.size() ? mi.SPRE(t) : 1.0; };
  // A (co)variance scales with the factors of both its traits, and a sampling covariance with
  // those of both components. With factors 2 and 5 the covariance is multiplied by 10, its
  // sampling variance by 100 and so its standard error by 10; its sampling covariance with the
  // first variance is multiplied by 4 x 10 = 40.
  for (std::int32_t p = 1; p <= ncv; ++p) {
    const double fp = spre(w.THETA_TRAIT(1, p)) * spre(w.THETA_TRAIT(2, p));
    w.THETA(p) *= fp;
    if (avail)
      for (std::int32_t q = 1; q <= p; ++q)
        w.AI(IPOS_PACKED(p, q)) *= fp * spre(w.THETA_TRAIT(1, q)) * spre(w.THETA_TRAIT(2, q));
  }
  standard_errors(st, avail, true, converged);
  // Puts the rescaled parameters back into the matrices; without it the listing below would repeat
  // the values of the analysis scale.
  ASS_STORE_THETA(st, 2, w.THETA, status);
  if (status != 0)
    run_log_message(st.run, LogMessage::Warning, "Storing parameter vector theta failed", "", "");
  if (avail)
    ZAVGR_SE(st, w.AI);
  else
    ZAVGR(st, 6);
}

// The result file LLIK: the criterion, the norms and the estimates with
// their standard errors.
void write_llik(ZavaiState& st) {
  // Runs after final_parameters, so with scaled traits THETA and ASD are on the original scale.
  // ASD is zero for a restricted component, and throughout when there is no information matrix.
  const fio::IoStatus opened = fio::open(unit::kLlik, {.file = unit::file::kLlik,
                                                       .status = fio::Status::Unknown,
                                                       .anew = true,
                                                       .recl = 1024,
                                                       .result = true});
  if (!opened.ok()) fatal_stop(st.run, "Cannot open LLIK", opened.message, "");
  (void)fio::write_list(unit::kLlik, "No.  of parm: ", st.ncv_parm);
  (void)fio::write_list(unit::kLlik, "Evaluation:   ", st.iround);
  (void)fio::write_list(unit::kLlik, "||Delta||:    ", st.delta_norm);
  (void)fio::write_list(unit::kLlik, "||Gradient||: ", st.gradient_norm);
  (void)fio::write_list(unit::kLlik, "Log(lh):      ", st.crit.llh);
  (void)fio::write_list(unit::kLlik, "Theta:        ", st.w.THETA);
  (void)fio::write_list(unit::kLlik, " ASD:         ", st.w.ASD);
  // Closed with a check here, whereas the other result files stay open until the end of ZAVAI_RUN.
  close_result_file(st, unit::kLlik, unit::file::kLlik);
}

// The warning box of variances held at their lower bound; true when one is.
bool locked_warning(const ZavaiState& st) {
  // Given at the very end, where it is easy to find after long output. It goes by the flags per
  // parameter and names no matrix; that detail is in the box printed by warnings.
  const WorkArrays& w = st.w;
  bool locked = false;
  for (std::int32_t p = 1; p <= w.L_VAR_LOCKED.size(); ++p) locked = locked || w.L_VAR_LOCKED(p);
  if (!locked) return false;
  free_line(" ");
  free_line(" ");
  box(kWarningBox);
  empty_box();
  // The 1e-10 in this text is kLockedFraction of reml/update.h written out by hand; a change there
  // has to be made here too.
  format_line("(T12,A,T98,A)",
              "W  One or more variance(s) has been set to 1e-10 of its trait's variances", "G");
  box("W  because estimate become smaller", "G");
  empty_box();
  box("W  It is recommended that you rerun the analysis using different starting values      G");
  box("W  or use a model without this/these variance component(s)                            G");
  empty_box();
  box(kWarningBox);
  return true;
}

}  // namespace

// The order of the calls is part of the result, because the steps change the shared state. The
// estimates must be final before final_information, and the tables must be done on the analysis
// scale before final_parameters rescales.
void ZAVAI_RUN(ZavaiState& st) {
  WorkArrays& w = st.w;
  std::int32_t status = 0;
  open_and_read(st, status);
  prepare_model(st, status);
  GlmmOutcome glmm;
  const bool converged = iterate(st, glmm, status);
  const bool generalised = st.glmm;

  const bool avail = final_information(st);
  // The null pointer tells final_criteria that glmm was never filled.
  final_criteria(st, generalised ? &glmm : nullptr);
  std::int32_t nwarn = warnings(st);
  nwarn += BOUNDARY_NOTE(st);
  // Brings the matrices in line with the final THETA before the residual pass and the listings
  // read them.
  ASS_STORE_THETA(st, 2, w.THETA, status);
  if (status != 0)
    run_log_message(st.run, LogMessage::Warning, "Storing parameter vector theta failed", "", "");
  if (st.store.neq > 0 && st.mi.L_RESIDUAL) residual_results(st, status);
  // Turns w.AI into the sampling covariances that final_parameters and WRITE_PAROUT_STD rely on,
  // so it has to come first.
  standard_errors(st, avail, false, converged);
  final_parameters(st, avail, converged, status);
  WRITE_PAROUT(st, 0, status);
  // Raised only once the write has returned; the same holds for the flag of the standard-error
  // file below, which is written only when there is an information matrix.
  st.parout_whole = true;
  if (avail) {
    WRITE_PAROUT_STD(st, status);
    st.parout_std_whole = true;
  }
  write_llik(st);
  // Comes after the estimates have been written, so a stop during the solutions finds LLIK already
  // closed and the parameter file written.
  solutions(st, nwarn);

  free_line(" ");
  if (locked_warning(st)) ++nwarn;
  // The result files are complete: closed with a check, so a failed write
  // ends the run with exit 16 before its finish line.
  close_result_file(st, unit::kParout, unit::file::kParout);
  close_result_file(st, unit::kParoutStd, unit::file::kParoutStd);
  close_result_file(st, unit::kLeval, unit::file::kLeval);
  close_result_file(st, unit::kSol, unit::file::kSol);
  // The finish line of the run log is the same with and without warnings.
  run_log_message(st.run, LogMessage::Finished);
}

}  // namespace zav::reml
