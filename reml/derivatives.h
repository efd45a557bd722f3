// The derivative steps of a REML round, after the equations of the current
// parameters have been solved and inverted.
//
// SETUP_AIPF: one pass over the records: the working variables of every
// parameter, their MME right-hand sides FRHS, the record part of the AI
// matrix, and the residual sums RTR1, RTR2, RYPY and RTR3. rhs of the
// random-effect equations is overwritten by G^-1 times the solutions.
// AI_INFO: FSOL = C^-1 FRHS for every estimated parameter, AI less the
// products FRHS'FSOL, the checks for parameters without information (a
// diagonal below 1e-12 once multiplied by the square of the parameter's
// scale, so free of units; fatal) and for linear dependencies (reported),
// fnormai and the copy AI_I.
// emFDRA: the first derivatives of -2 log L (GRAD for every method, and
// FDEV; for the methods ending in 3 FDEV holds the EM quantities) from the
// inverse, the solutions and the inverse structure files.
#pragma once

#include <cstdint>
#include <functional>

#include "reml/zavai_state.h"

namespace zav::reml {

void SETUP_AIPF(ZavaiState& st, std::int32_t iround);
void AI_INFO(ZavaiState& st, std::int32_t iround);
void emFDRA(ZavaiState& st, std::int32_t iround, std::int32_t& status);

// The sums of random factor k (identity structure or a structure file)
// added into FDWK1 (the inverse's blocks) and FDWK2 (the solutions'
// products), from the inverse's element (x, y) and solution i.
using InverseLookup = std::function<double(std::int32_t, std::int32_t)>;
using SolutionLookup = std::function<double(std::int32_t)>;
void random_factor_sums(ZavaiState& st, std::int32_t k, const InverseLookup& inverse,
                        const SolutionLookup& sol);

}  // namespace zav::reml
