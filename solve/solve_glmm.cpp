/*
 * Iterates a generalised model to convergence in two phases that share one loop, run_phase, and
 * one store. In a pass the current store.sol gives the pseudo data, the set-up forms the equations
 * from them, the solver puts new solutions into store.sol, and change() compares these with a copy
 * taken before. SOLVE_GLMM narrows store.neq to the fixed equations for the first phase and
 * restores it for the second, which starts from the solutions the first one left. The other
 * functions print the introductions, the convergence table and the warning at the limit.
 */
#include "solve/solve_glmm.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/format.h"
#include "common/listing/listing.h"
#include "mme/ll_to_csr.h"
#include "mme/setup_dense.h"
#include "mme/setup_ll.h"
#include "solve/finite_checks.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// Serves as the CD before the first solve and as the mark of a phase that is switched off:
// run_phase passes over a phase whose criterion is not below this value.
constexpr double kHuge = std::numeric_limits<double>::max();

enum class Phase { Glm, Glmm };

std::string l46(std::string_view t) {
  return label(t, 46);
}
std::string l47(std::string_view t) {
  return label(t, 47);
}
std::string l45(std::string_view t) {
  return label(t, 45);
}

void title_lines(Phase phase) {
  const char* title =
      phase == Phase::Glm ? "            GLM iteration" : "          GLMM iteration";
  const char* rule = phase == Phase::Glm ? "            -------------" : "          --------------";
  (void)fio::write_formatted(fio::kStdout, "(14X,A)", title);
  (void)fio::write_formatted(fio::kStdout, "(14X,A)", rule);
}

void column_heads() {
  (void)fio::write_formatted(fio::kStdout, "(23X,A9,2X,A16)", "Iteration", "       CD       ");
  (void)fio::write_formatted(fio::kStdout, "(23X,A9,2X,A16)", "---------", "----------------");
}

// Called after the first solve of a phase, so the solver's own first reports stand above the
// table. The 10 lines counted at the end are four blank, two title, two label and two heading
// lines.
void table_head(RunContext& run, Phase phase, std::int32_t limit, double crit) {
  Listing out(run);
  out.page_after(62);
  free_line(" ");
  free_line(" ");
  title_lines(phase);
  free_line(" ");
  if (phase == Phase::Glm) {
    label_int(l46("Max. GLM iterations .........................."), limit);
    label_g16(l46("GLM convergence criteria (CD) ................"), crit);
  } else {
    label_int(l46("Max. GLMM iterations ........................."), limit);
    label_g16(l46("GLMM convergence criteria (CD) ..............."), crit);
  }
  free_line(" ");
  column_heads();
  out.count(10);
}

void table_row(RunContext& run, Phase phase, std::int32_t counter, double cd) {
  Listing out(run);
  // A full page closes the table with a rule and repeats the title and heads on the next one. The
  // 7 lines counted are those after the page change: three blank, two title and two heading lines.
  if (out.lines() >= 77) {
    (void)fio::write_formatted(fio::kStdout, "(23X,A9,2X,A16)", "-----", "----------------");
    out.page();
    free_line(" ");
    title_lines(phase);
    free_line(" ");
    free_line(" ");
    column_heads();
    out.count(7);
  }
  (void)fio::write_formatted(fio::kStdout, "(23X,I7,3X,G16.6)", counter, cd);
  out.count(1);
}

void glm_introduction(GlmmDriver& d) {
  mme::SetupContext& cx = d.lmm.setup;
  Listing out(cx.run);
  out.page_after(66);
  if (d.random_effects) {
    label_line(" ");
    label_line(" ");
    label_line(l47("Generalized Linear Mixed Model (GLMM) iteration"));
    label_line(" ");
    label_line(l47("GLMM iteration is initiated by running a"));
    label_line(l47("GLM model on the fixed part of the model"));
    out.count(6);
  } else {
    label_line(" ");
    label_line(" ");
    label_line("Generalized Linear Model (GLM) iteration");
    out.count(3);
  }
  label_line(" ");
  label_line(" ");
  label_line(l46("SIZE AND STRUCTURE OF MODEL EQUATIONS"));
  label_line(" ");
  label_int(l46("No of fixed equations ........................"), cx.store.NFIXEQ);
  out.count(6);
}

void glmm_introduction(GlmmDriver& d) {
  mme::SetupContext& cx = d.lmm.setup;
  Listing out(cx.run);
  out.page_after(66);
  label_line(" ");
  if (d.limits.MAX_GLM_IT != 0) {
    label_line(l45("GLMM iteration using GLM solutions for fixed "));
    label_line(l45("effects as starting values"));
  } else {
    label_line(l45("GLMM iteration"));
  }
  label_line(" ");
  label_line(" ");
  label_line(l46("SIZE AND STRUCTURE OF MIXED MODEL EQUATIONS"));
  label_line(" ");
  label_line(" ");
  label_int(l46("No of equations in system ...................."), cx.store.neq);
  label_int(l46("No of fixed equations ........................"), cx.store.NFIXEQ);
  label_int(l46("No of random equations ......................."), cx.tab.n_random_eq);
  if (d.lmm.method.form != MmeForm::dense) {
    label_int(l46("No of non-zero elements in MME................"), cx.out.NZE_MME);
    // One random effect of type PED among entries 1 to NRANDOM is enough to show the A-inverse
    // count.
    bool ped = false;
    for (std::int32_t k = 1; k <= cx.tab.NRANDOM; ++k) ped = ped || cx.RMAT(k).type == "PED";
    if (ped) label_int(l46("No of non-zero elements in A-inverse ........."), cx.out.NEL_AINV);
  }
  out.count(9);
}

// Relative squared change of the solutions. s counts from 1 and g from 0, hence the i - 1, and g
// needs at least s.size() elements. For s = (2, 1) and g = (1, 1), num is 1 and den is 5, so CD is
// 0.2. From an all-zero g, CD is 1 for any s that is not all zero.
double change(const Array1<double>& s, const std::vector<double>& g) {
  double num = 0.0, den = 0.0;
  for (std::int32_t i = 1; i <= s.size(); ++i) {
    const double x = s(i) - g[static_cast<std::size_t>(i - 1)];
    num += x * x;
    den += s(i) * s(i);
  }
  return num / den;  // 0/0 (no or only zero solutions) is NaN and ends the phase
}

// A phase that ended at its limit with CD still above the criterion says
// so in the listing and the run log; the run goes on with the solutions of
// the last iteration.
void not_converged(RunContext& run, Phase phase, std::int32_t counter, double cd, double crit) {
  Listing out(run);
  out.page_after(74);
  free_line(" ");
  run_log_message(
      run, LogMessage::Warning,
      phase == Phase::Glm ? "GLM iteration not converged" : "GLMM iteration not converged",
      "after " + std::to_string(counter) + " iterations the last CD is " + value_text(cd, 6) +
          ", above the criterion " + value_text(crit, 6));
  out.count(4);
}

// One phase; returns the number of solves made.
std::int32_t run_phase(GlmmDriver& d, Phase phase, std::int32_t& status) {
  LmmDriver& lmm = d.lmm;
  mme::SetupContext& cx = lmm.setup;
  const SolutionMethod& method = lmm.method;
  const std::int32_t limit = phase == Phase::Glm ? d.limits.MAX_GLM_IT : d.limits.MAX_GLMM_IT;
  const double crit = phase == Phase::Glm ? d.limits.GLM_CRIT : d.limits.GLMM_CRIT;
  // Written as a negated comparison so that a NaN criterion also passes the phase over. The 0
  // returned tells SOLVE_GLMM that no solve was made.
  if (!(crit < kHuge) || limit <= 0) return 0;
  const bool sparse_closing =
      method.front_end == FrontEnd::spfac || method.front_end == FrontEnd::snldl;
  const bool dense = method.form == MmeForm::dense;
  std::int32_t counter = 0;
  double cd = kHuge;
  std::vector<double> gsol;
  // The test stands at the end because CD exists only after a solve. With a criterion of 0.05, a
  // limit of 3 and CDs of 0.5 and 0.01, the phase ends after the second pass with counter 2.
  do {
    if (phase == Phase::Glm)
      mme::GLM_PSEUDO_DATA(d.pseudo, counter, status);
    else
      mme::GLMM_PSEUDO_DATA(d.pseudo, counter, status);
    if (status != 0) return counter;
    check_pseudo_data(cx, d.pseudo);
    // The copy has to be taken before the set-up, which resets sol to zero; without it there would
    // be nothing to compare the new solutions with.
    gsol.assign(cx.store.sol.data(), cx.store.sol.data() + cx.store.sol.size());
    const mme::SetupPart part = phase == Phase::Glm ? mme::SetupPart::fixed : mme::SetupPart::whole;
    if (dense)
      mme::ZAVBMMD(cx, 1, part);
    else
      mme::ZAVBMM(cx, 1, part);
    // The introduction waits for the first set-up, so that the counts it prints belong to
    // equations already formed.
    if (counter == 0) {
      if (phase == Phase::Glm)
        glm_introduction(d);
      else
        glmm_introduction(d);
    }
    // The set-up writes row lists again in each pass, so the conversion is repeated too. It has to
    // come before the restrictions and the views below, which work on compressed rows.
    if (!dense) (void)mme::MME_TO_CSR(cx.store);
    // The set-up has formed the equations anew, so the restrictions are built and imposed again in
    // each pass. Only a positive status stops here.
    lmm.restrict(1, status);
    if (status > 0) return counter;
    lmm.restrict(2, status);
    if (status > 0) return counter;
    FrontEndSettings settings = lmm.settings;
    settings.restricted = lmm.restricted();
    settings.linear_model = false;
    const FrontEndEquations eq = front_end_equations(cx.store, method);
    check_equations(cx, method, eq);
    const bool qtl = phase == Phase::Glmm && lmm.abs_qtl;
    if (qtl && lmm.before_solve) lmm.before_solve();
    // The counter doubles as the solver's code: 0 in the first pass asks for the full reports, a
    // positive value for a solve of new values without them.
    solve_by_method(cx.run, method, eq, settings, lmm.state, counter, status);
    if (status > 0) return counter;
    // An export brings no new solutions, so there is no CD to take; it counts as one solve.
    if (method.front_end == FrontEnd::coef_export) return counter + 1;
    // The GLM phase makes the code -1 call after each solve. With SNLDL this replaces the matrix
    // by inverse elements, which does no harm as the next pass forms the matrix again. The GLMM
    // phase leaves the call to SOLVE_GLMM.
    if (phase == Phase::Glm && sparse_closing) {
      solve_by_method(cx.run, method, eq, settings, lmm.state, -1, status);
      if (status > 0) return counter;
    }
    if (qtl) {
      // Runs before CD is taken, so any change it makes to store.sol is part of the comparison.
      lmm.abs_qtl(status);
      if (status > 0) return counter;
    }
    if (counter == 0) table_head(cx.run, phase, limit, crit);
    ++counter;
    cd = change(cx.store.sol, gsol);
    table_row(cx.run, phase, counter, cd);
  } while (cd > crit && counter < limit);
  // A NaN CD fails this comparison as well as the loop's, so such a phase ends without the
  // warning.
  if (cd > crit) not_converged(cx.run, phase, counter, cd, crit);
  return counter;
}

}  // namespace

void SOLVE_GLMM(GlmmDriver& d, std::int32_t& status) {
  mme::MmeStore& store = d.lmm.setup.store;
  const SolutionMethod& method = d.lmm.method;
  status = 0;

  // GLM phase on the fixed part.
  const std::int32_t neq = store.neq;
  // The conversion's views and the solvers take their order from store.neq. It is put back before
  // the status is looked at, so a failed phase also leaves the store with its full count.
  store.neq = store.NFIXEQ;
  // Without random effects the GLM phase is the one that exports.
  const bool export_once = method.front_end == FrontEnd::coef_export && d.random_effects;
  if (!export_once) {
    if (method.form == MmeForm::dense) {
      // The dense solve takes its order from the matrix: the fixed part
      // gets a matrix of its own order for the phase.
      Array2<double> whole, whole_dsol;
      // Swapping sets the whole matrix aside without copying its elements, and the swap back
      // follows whatever the status. The solutions are in store.sol, which is not swapped, so they
      // outlast the phase's own matrix.
      std::swap(whole, store.zhz_f);
      std::swap(whole_dsol, store.dsol);
      store.zhz_f.assign(store.NFIXEQ, store.NFIXEQ, 0.0);
      store.dsol.assign(store.NFIXEQ, 1, 0.0);
      run_phase(d, Phase::Glm, status);
      std::swap(whole, store.zhz_f);
      std::swap(whole_dsol, store.dsol);
    } else {
      run_phase(d, Phase::Glm, status);
    }
  }
  store.neq = neq;
  if (status != 0 || !d.random_effects) return;

  // GLMM phase on the whole model.
  const std::int32_t solves = run_phase(d, Phase::Glmm, status);
  // With no GLMM solve the state holds no factor of the whole equations, and the code -1 call
  // below would have nothing to work on.
  if (status != 0 || solves == 0) return;
  if (method.front_end == FrontEnd::spfac || method.front_end == FrontEnd::snldl) {
    // The settings of run_phase were local to it, so they are put together again here, with the
    // restricted equations of the last pass.
    FrontEndSettings settings = d.lmm.settings;
    settings.restricted = d.lmm.restricted();
    settings.linear_model = false;
    solve_by_method(d.lmm.setup.run, method, front_end_equations(store, method), settings,
                    d.lmm.state, -1, status);
  }
}

}  // namespace zav::solve
