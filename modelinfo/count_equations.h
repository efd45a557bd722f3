// COUNT_EQUATIONS: the number of equations of the mixed-model equations of
// a model read from MODINF, by kind. Called once by every analysis program
// right after ZAVMRD (and its task and method checks); the program sizes
// the MME store, the right-hand side and the solutions from neq. It counts
// and numbers nothing else: the numbering is in NBEGF, NBEGRA, NBEGRAT and
// NBEGREG of MODINF.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "modelinfo/model_info.h"

namespace zav::modelinfo {

struct EquationCounts {
  std::int32_t neq_iran = 0;    // random effects of types I, SNP, DOM, COR, GREL
  std::int32_t neq_pedran = 0;  // types PED and PGMIX, with their extra phantom-group equations
  std::int32_t neq_qtl = 0;     // ABS_QTL effects, outside the MME
  std::int32_t neq_fixed = 0;   // n_fixed_levels
  std::int32_t neq_fi = 0;      // neq_fixed + neq_iran
  std::int32_t neq_random = 0;  // neq_iran + neq_pedran
  std::int32_t neq = 0;         // order of the MME: neq_pedran + neq_iran + neq_fixed
};

// Sets every count from RMAT(1..NRANDOM), NRALEV, n_fixed_levels and IMETHOD;
// ierr is 0. A PED or PGMIX effect with fixed phantom groups (n_phg > 0,
// l_random_phg false) adds n_rc equations once more under the methods 20,
// 21 and 22. A structure type other than I, SNP, PED, PGMIX, DOM, COR, GREL
// and ABS_QTL prints "ERROR - Unknown type of variance structure: " with the
// type and ends the program with 16. An ABS_QTL effect whose associated
// effect (ass_rf) is not a random effect of the file, and counts that do
// not fit 4-byte equation numbers, end it with 16 as well; so do level
// counts that the record and structure files cannot hold (check_level_counts).
void COUNT_EQUATIONS(RunContext& run, const ModelInfo& mi, EquationCounts& eq, std::int32_t& ierr);

}  // namespace zav::modelinfo
