// Listing parts of the in-core solver's run: the determinants and residual
// inverses of the start (co)variance matrices, and the notes printed after
// the solutions.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "modelinfo/rmat_record.h"

namespace zav::solve {

// The determinants of the random-effect (co)variance matrices, those of
// the residual matrices per residual group and missing-trait pattern and,
// with two or more traits, the residual inverses per pattern (the lower
// triangle by rows). RMAT holds entries 1..NRANDOM+1.
void print_initial_determinants(RunContext& run, const modelinfo::RmatArray& RMAT,
                                std::int32_t NRANDOM, std::int32_t NTRAIT);

// The warning box on the prediction error variances of models with fixed
// phantom parent groups.
void print_fixed_phantom_group_warning();

// The note after the solutions of absorbed QTL effects.
void print_qtl_note();

}  // namespace zav::solve
