// The set-up's tables (equation bases, level counts, record layout, the
// equation counts by kind) taken from the model information that ZAVMRD read
// and the counts of COUNT_EQUATIONS; the same for ZAV4 and ZAVAI.
#pragma once

#include "mme/post_context.h"
#include "mme/setup_input.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/zavmrd.h"

namespace zav::mme {

void FILL_SETUP_TABLES(const modelinfo::ModelInfo& mi, const modelinfo::EquationCounts& eq,
                       SetupTables& t);

// What the output routines (SOLWRITE, residuals, trait deviations) take of
// the model information; the same for ZAV4 and ZAV5.
void FILL_POST_TABLES(const modelinfo::ModelInfo& mi, PostTables& p);

}  // namespace zav::mme
