/*
 * Alternates between making pseudo data from the current solutions and running REML on them until
 * the parameters settle, judged against GTHETA, the THETA from before the round. REML_DRIVER
 * advances glmm_round, so the loop must not.
 */
#include "reml/glmm_iteration.h"

#include "mme/glmm_pseudo_data.h"
#include "reml/driver.h"

namespace zav::reml {

GlmmOutcome GLMM_ITERATION(ZavaiState& st, fparse::FunctionParser& fp) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  mme::SetupContext cx = st.setup();
  mme::PseudoData pseudo{cx, &fp, st.mi.GLM_MAXIT, st.mi.DATA_COUNTS[2]};
  GlmmOutcome result;
  for (std::int32_t k = 1; k <= ncv; ++k) w.GTHETA(k) = w.THETA(k);
  double cd = kHuge;
  st.delta_norm = cd;
  std::int32_t glmm_round = 0;
  const std::int32_t free = ncv - st.restricted_count();
  while (cd > st.set.CRIT_UPDATE && glmm_round < 100) {
    std::int32_t status = 0;
    mme::GLMM_PSEUDO_DATA(pseudo, glmm_round, status);
    // Cleared so that no old parameters or norms of the previous outer round carry into this REML
    // iteration.
    w.OTHETA.fill(0.0);
    st.iround = 0;
    st.delta_norm = st.gradient_norm = kHuge;
    const DriverEnd end = REML_DRIVER(st, 50, st.iround, glmm_round);
    double sum = 0.0;
    for (std::int32_t k = 1; k <= ncv; ++k) {
      w.DELTA(k) = w.GTHETA(k) - w.THETA(k);
      sum += w.DELTA(k) * w.DELTA(k);
    }
    cd = rms_over_free(sum, free);
    st.delta_norm = cd;
    free_line("        GLMM CD: ", cd);
    free_line(" ");
    if (cd <= 1e-4 && glmm_round > 5) {
      result.converged = true;
      break;
    }
    for (std::int32_t k = 1; k <= ncv; ++k) w.GTHETA(k) = w.THETA(k);
    if (end == DriverEnd::stop_file || end == DriverEnd::stalled) break;
  }
  // A NaN in cd fails every comparison and so counts as not converged, while a STOP after a small
  // enough change still counts as converged.
  result.converged = result.converged || cd <= st.set.CRIT_UPDATE;
  result.rounds = glmm_round;
  return result;
}

}  // namespace zav::reml
