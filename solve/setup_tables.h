// The set-up's tables (equation bases, level counts, record layout, the
// equation counts by kind) taken from the model information that ZAVMRD read
// and the counts of COUNT_EQUATIONS.
#pragma once

#include "mme/setup_input.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/zavmrd.h"

namespace zav::solve {

void FILL_SETUP_TABLES(const modelinfo::ModelInfo& mi, const modelinfo::EquationCounts& eq,
                       mme::SetupTables& t);

}  // namespace zav::solve
