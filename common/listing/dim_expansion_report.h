// Report of work arrays that grew beyond their initial dimensions, with the
// advice to set those dimensions in a ZAVDIM file. No program calls it yet.
#pragma once

#include <array>
#include <cstdint>

#include "common/run/run_context.h"

namespace zav {

struct DimExpansion {
  std::int32_t expansions = 0;  // times the group grew
  std::int64_t original = 0;    // dimension at the start
  std::int64_t final_dim = 0;   // dimension at the end
  std::int64_t needed = 0;      // dimension the run needed
};

// One entry per group, in this order: IFL (on MFL), IDL,IF,AD,LD (MDL),
// AI (MAXNRM), ZHZ,IVCOL,INEXT (MAXZHZ), IW (IFSPWSP).
using DimExpansions = std::array<DimExpansion, 5>;

// Prints nothing when no group grew; otherwise the boxed table of the
// groups that grew (after a page header when run.line_count exceeds 43).
void DIM_EXPANSION_REPORT(RunContext& run, const DimExpansions& groups);

}  // namespace zav
