/*
 * Copies fields of the model information and the equation counts by kind into the tables that the
 * set-up and the output routines work from. Apart from keeping the number of absorption groups
 * from going below 0, nothing is computed or checked here.
 */
#include "mme/setup_tables.h"

#include <algorithm>

namespace zav::mme {

void FILL_SETUP_TABLES(const modelinfo::ModelInfo& mi, const modelinfo::EquationCounts& eq,
                       SetupTables& t) {
  t.NTRAIT = mi.NTRAIT;
  t.NRANDOM = mi.NRANDOM;
  t.NRAND_EQ = mi.NRANDOM_NOABS;
  t.NI = mi.NI_RC;
  t.NR = mi.NR_RC;
  // NABGR has one entry per absorption group; its last entry counts the
  // absorbed-group records that SOLWRITE reads back.
  t.NABS_GROUPS = std::max(mi.MAX_N_ABSORB, 0);
  t.NCOVAR = mi.N_COVARIABLES;
  t.IPRINT = mi.IPRINT;
  t.IMETHOD = mi.IMETHOD;
  // The third count is the one used as NOBS, the least number of records that RecordPass accepts
  // in units 50 and 51.
  t.NOBS = mi.DATA_COUNTS[2];
  t.n_random_eq = eq.neq_random;
  t.n_abs_random_eq = eq.neq_qtl;
  t.n_animal_eq = eq.neq_pedran;
  t.n_other_random_eq = eq.neq_iran;
  t.NBEGF = mi.NBEGF;
  t.NLEV = mi.NLEV;
  t.NBEGREG = mi.NBEGREG;
  t.NBEGRA = mi.NBEGRA;
  t.NRALEV = mi.NRALEV;
  // assign replaces earlier contents, so filling the same tables twice does not append.
  t.SOL_CV_EQ_NO.assign(mi.SOL_CV_EQ_NO.begin(), mi.SOL_CV_EQ_NO.end());
}

void FILL_POST_TABLES(const modelinfo::ModelInfo& mi, PostTables& p) {
  p.ITASK = mi.ITASK;
  p.scaling = mi.ISCALE;
  p.SPRE = mi.SPRE;
  p.n_fix_reg_eq = mi.NEQ_REG;
  p.NABGR = mi.NABGR;
  p.RES_FORMAT = mi.RESIDUAL_FORMAT;
  p.MISSING_BOUND = mi.MISSING_VALUE;
  p.td = mi.L_TD_PTD;
  p.ptd = mi.L_TD_PTD_PED;
  p.td_effect = mi.TD_PTD_EFFECT;
}

}  // namespace zav::mme
