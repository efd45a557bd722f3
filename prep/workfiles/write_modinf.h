// WRITE_MODINF: the last producing step of ZAV1. Writes the model-
// information file MODINF (unit 53) from the run's state, closes it, writes
// and closes the code table CODE_TABLE (unit 54), then hands every random
// effect of type "PED" to the recoded-pedigree and foreign-information
// steps. Nothing goes to the listing on the normal path.
#pragma once

#include <cstdint>
#include <functional>

#include "modelinfo/modinf_header.h"
#include "prep/zav1_state.h"

namespace zav::prep {

// The MODINF header items as the run's state holds them: the directive
// values, the model's counts, the data passes' counts and tables, the
// equation offsets and the specified solutions.
modelinfo::ModinfHeader modinf_header(const Zav1State& st);

// The steps of a "PED" random effect k after the code table: the recoded
// pedigree file (ZAVPFL) and, when NFINFO(k) is not 0, the foreign
// information (ZAV_FINFO2, which returns its status). They belong to the
// pedigree processing; a PED effect reaching WRITE_MODINF without them
// ends the run.
struct PedigreeFileSteps {
  std::function<void(Zav1State&, std::int32_t k)> ZAVPFL;
  std::function<std::int32_t(Zav1State&, std::int32_t k)> ZAV_FINFO2;
};

void WRITE_MODINF(Zav1State& st, const PedigreeFileSteps& pedigree_steps = {});

}  // namespace zav::prep
