// The level counts of MODINF against the files that hold the levels.
//
// ZAV1 numbers a level of a fixed class effect or of a random effect only
// when a record that reaches RCDATA_I carries it, or (for an effect with a
// structure) when its inverse-structure file holds an element of it: every
// level of an effect with a structure has a diagonal element there. So a
// count that the record and structure files cannot hold is a corrupt count,
// refused before the analysis programs size anything by it.
#pragma once

#include <cstdint>
#include <string>

#include "common/run/run_services.h"
#include "modelinfo/model_info.h"

namespace zav::modelinfo {

// "AINV" for "PED", "HINV" for "PGMIX" and its single-step variants
// "PGMIX_S" and "PGMIX_R", "DOM", "COR", "GINV" for "GREL", followed by k;
// empty for every other type.
std::string structure_file_name(const Text12& type, std::int32_t k);

// Refuses (exit 16, naming the effect, its count and the files) a fixed
// class effect with more levels than RCDATA_I has records, and a random
// effect of type "I" or with a structure file with more levels than its
// identifier columns in the records and its structure file's elements can
// give. Nothing is checked while RCDATA_I is absent or empty (the programs
// report that themselves), nor for an effect whose structure file is absent, nor
// for effects of the other types.
void check_level_counts(RunContext& run, const ModelInfo& mi);

}  // namespace zav::modelinfo
