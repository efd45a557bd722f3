// Counts of the equation numbering of ZAV1: what the random-factor phase
// and NUMBER_EQUATIONS lay out and the work-file writer reads.
#pragma once

#include <cstdint>

namespace zav::prep::data {

// Counts of the equation numbering.
struct EquationCounts {
  std::int32_t n_covariables = 0;   // sum of n_reg
  std::int32_t n_fixed_reg = 0;     // R: regression equations outside the random factors
  std::int32_t n_fixed_levels = 0;  // F: fixed class levels with equations
  std::int32_t n_fixed_eq = 0;      // R + F
  std::int32_t n_random_eq = 0;     // G
  std::int32_t n_ids = 0;           // IDs of the last pedigree factor
};

}  // namespace zav::prep::data
