/*
 * Collects the results of the whole run into one MODINF header and writes the files that the
 * analysis programs start from. modinf_header only copies from the state, so the steps that set
 * these values must be finished before the call. WRITE_MODINF then writes MODINF and the code
 * table, and last runs the pedigree steps for the PED effects. A failure in a pedigree step
 * therefore comes after both files have been written.
 */
#include "prep/workfiles/write_modinf.h"

#include "common/process/stop.h"
#include "prep/workfiles/code_table.h"
#include "prep/workfiles/modinf_writer.h"

namespace zav::prep {

modelinfo::ModinfHeader modinf_header(const Zav1State& st) {
  const DirectiveValues& dv = st.dv;
  const ModelState& ms = st.model;
  const data::DataPassState& dp = st.data.pass;
  const data::EquationCounts& eq = st.data.equations;
  const ModelDims& dims = st.dims;

  modelinfo::ModinfHeader h;
  h.RUN_STAMP = st.run.run_stamp;
  for (std::size_t p = 0; p < h.OPTIONAL_INPUT_FILE.size(); ++p)
    h.OPTIONAL_INPUT_FILE[p] = dv.OPTION_FILE[p];
  h.DATA_FORMAT = dv.DATA_FORMAT;
  h.L_RESIDUAL = dv.L_RESIDUAL;
  h.RESIDUAL_FORMAT = dv.RESIDUAL_FORMAT;
  h.L_SOLUTION = dv.L_SOLUTION;
  h.ITASK = st.info.ITASK;
  h.IMETHOD = dv.IMETHOD;
  h.ISCALE = dv.ISCALE;
  h.IPRINT = dv.IPRINT;
  h.MISSING_VALUE = dv.MISSING_CODE;
  // The fourth count is filled only for a single-trait model: with NTRAIT = 1 and 500 observations
  // it is 500, with two traits it is 0.
  h.DATA_COUNTS = {0, 0, dp.NREC_RC, ms.NTRAIT == 1 ? ms.MODEL(1).n_obs : 0};
  h.NTHREADS = st.NTHREADS;
  h.MAXZHZ = st.caps.MAXZHZ;
  h.IFSPWSP = st.caps.IFSPWSP;
  h.GLM_MAXIT = dv.GLM_MAXIT;
  h.GLM_CRIT = dv.GLM_CRIT;
  h.GLMM_MAXIT = dv.GLMM_MAXIT;
  h.GLMM_CRIT = dv.GLMM_CRIT;
  h.NTRAIT = ms.NTRAIT;
  h.NGaussTraits = ms.NGaussTraits;
  h.NRightCensTraits = ms.NRightCensTraits;
  h.NCatTraits = ms.NCatTraits;
  h.NBinTraits = ms.NBinTraits;
  h.N_CONT_TRAITS = ms.N_GAUSS_CENS;
  h.N_DISC_TRAITS = ms.N_CAT_BIN;
  h.N_WEIGHTED_TRAITS = ms.N_WEIGHTED;
  h.TraitIdWithWeight = ms.TraitIdWithWeight;
  h.MAX_N_ABSORB = ms.N_ABSORB_MAX;
  h.IPRECOND = dv.PRECOND_CODE;
  // The absorption group figures are copied only when the model absorbs an effect; otherwise the
  // header keeps its own initial values.
  if (h.MAX_N_ABSORB > 0) {
    h.NABGR = dp.NABGR;
    h.MN_ABGR = dp.MN_ABGR;
  }
  h.N_SEQ_SUBJECTS = dp.N_SEQ_SUBJ;
  h.MAX_SEQ_RECORDS = dp.MAX_SEQ_REC;
  h.MAX_N_EF = ms.MAX_N_EF;
  h.MAX_N_FIXED = ms.MAX_N_FIXED;
  h.MAX_N_RANDOM = ms.MAX_N_RANDOM;
  h.MAX_N_REG = ms.MAX_N_REG;
  h.NRANDOM = ms.NRANDOM;
  h.NRANDOM_NOABS = ms.N_RANDOM_NO_QTL;
  h.N_COVARIABLES = ms.N_REG_TOTAL;
  h.NEQ_REG = eq.n_fixed_reg;
  h.N_RANDOM_COVARIABLES = ms.N_REG_RANDOM;
  h.MAX_N_DIF_REG = ms.MAX_N_DIF_REG;
  // The analysis programs read trait t of a recoded real record at this
  // count + t: the covariables come first in that record.
  h.N_REAL_USED = ms.N_COV_VARS;
  h.n_fixed_levels = eq.n_fixed_eq;
  h.N_FIXED_EFFECTS = st.data.priors.n_fixed_effects;
  h.NLEV = dims.NLEV;
  h.NRALEV = dims.NRALEV;
  h.NEQ_RANDOM = eq.n_random_eq;
  h.N_RCOV_ZERO = ms.N_ZERO_RCOV;
  h.NORCOV = ms.NORCOV;
  h.L_INTERVAL_CENS = dp.L_INT_CENS;
  h.NBEGREG = dims.NBEGREG;
  h.NBEGF = dims.NBEGF;
  h.NBEGRA = dims.NBEGRA;
  h.NBEGRAT = dims.NBEGRAT;
  h.SPRE = ms.SPRE;
  h.H2 = ms.H2;
  h.NI_RC = dp.NI_RC;
  h.NR_RC = dp.NR_RC;
  h.L_TD_PTD = dv.TD_PTD_REQUESTED;
  h.L_TD_PTD_PED = dv.TD_PTD_PEDIGREE;
  h.TD_PTD_EFFECT = dv.TD_PTD_FACTOR;
  h.TD_PTD_TYPE = dv.TD_PTD_MODEL;
  h.TD_PTD_PAR1 = dv.TD_PTD_OPTION[0];
  h.TD_PTD_PAR2 = dv.TD_PTD_OPTION[1];
  h.NSPEC_SOL = dv.NSPEC_SOL;
  // The equation numbers go along only when solutions are specified, so the array and its count
  // NSPEC_SOL stay in step.
  if (h.NSPEC_SOL > 0) h.SOL_CV_EQ_NO = dv.SPEC_EQ;
  return h;
}

void WRITE_MODINF(Zav1State& st, const PedigreeFileSteps& pedigree_steps) {
  RunContext& run = st.run;
  ModelState& ms = st.model;
  // The header is a snapshot: a later change to the state does not reach MODINF.
  modelinfo::ModinfHeader header = modinf_header(st);
  WRITE_MODINF_RECORDS(run, header, ms.MODEL, ms.RMAT);
  WRITE_CODE_TABLE(run, ms, st.dims, st.data.work);

  // The loop stops at N_RANDOM_NO_QTL rather than NRANDOM, so random effects numbered above it get
  // no pedigree step.
  for (std::int32_t k = 1; k <= ms.N_RANDOM_NO_QTL; ++k) {
    if (!(ms.RMAT(k).type == "PED")) continue;
    // Calling an empty std::function would throw, so a missing step ends the run with a message
    // that names the effect. The default argument leaves both steps empty, which is enough for
    // models without PED effects.
    if (!pedigree_steps.ZAVPFL) {
      fatal_stop(run, "Random effect " + INT_TO_TEXT(k) + " of type PED:",
                 "the recoded pedigree file cannot be written by this version of ZAV1", "");
    }
    pedigree_steps.ZAVPFL(st, k);
    // Foreign information is optional: without a ZAV_FINFO2 step it is passed over, and a nonzero
    // status only logs a warning before the loop goes on to the next effect.
    if (st.dims.NFINFO(k) != 0 && pedigree_steps.ZAV_FINFO2) {
      if (pedigree_steps.ZAV_FINFO2(st, k) != 0)
        run_log_message(run, LogMessage::Warning, "Error reading forigen info", " ", " ");
    }
  }
}

}  // namespace zav::prep
