#include "mme/setup_tables.h"

namespace zav::mme {

void FILL_SETUP_TABLES(const modelinfo::ModelInfo& mi, const modelinfo::EquationCounts& eq,
                       SetupTables& t) {
  t.NTRAIT = mi.NTRAIT;
  t.NRANDOM = mi.NRANDOM;
  t.NRAND_EQ = mi.NRANDOM_NOABS;
  t.NI = mi.NI_RC;
  t.NR = mi.NR_RC;
  t.NABS_GROUPS = mi.MAX_N_ABSORB > 0 ? mi.NABGR(mi.NABGR.hi()) : 0;
  t.NCOVAR = mi.N_COVARIABLES;
  t.IPRINT = mi.IPRINT;
  t.IMETHOD = mi.IMETHOD;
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
  t.SOL_CV_EQ_NO.assign(mi.SOL_CV_EQ_NO.begin(), mi.SOL_CV_EQ_NO.end());
}

}  // namespace zav::mme
