// What the user-supplied, genomic and single-step structures of ZAV1 work
// on: the run's listing and log, the growable work arrays (the code tables
// IFL and IDL, the sparse store), the model dimension arrays with the
// per-factor roots and level counts, the variance-structure records and the
// run settings they read.
#pragma once

#include <cstdint>
#include <string>

#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "modelinfo/rmat_record.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"

namespace zav::prep::structures {

struct StructureRun {
  RunContext& run;
  data::WorkArrays& w;
  ModelDims& dims;
  modelinfo::RmatArray& RMAT;
  std::int32_t NRANDOM = 0;
  std::int32_t IPRINT = 0;  // print level of $ANALYSE
};

// Elements of an IFL row used here: 1 next level in ascending order,
// 2 identity, 4 level number, 7 the in-file mark (1: the structure file
// gives the identity a diagonal element, or lists it).
namespace ifl {
inline constexpr std::int32_t kNext = 1, kCode = 2, kLevel = 4, kInFile = 7;
}

// Elements of an IDL row used here.
namespace idl {
inline constexpr std::int32_t kMark = 1, kId = 2, kNumber = 4, kSort = 5, kNext = 8, kSireRow = 9,
                              kDamRow = 10;
}

// The listing: standard output through the file layer.
inline constexpr int kListing = fio::kStdout;
void blank_line();

// Fixed units of the structure files.

// Text of a structure type as the records hold it: 12 characters.
inline std::string type12(const modelinfo::RmatRecord& r) {
  return r.type.str();
}

// Code for RUN_LOG after a failed open or read: the status, or 16 for an
// end of file (which the run log would not take as fatal).
inline std::int32_t fatal_code(int status) {
  return status > 0 ? status : 16;
}

}  // namespace zav::prep::structures
