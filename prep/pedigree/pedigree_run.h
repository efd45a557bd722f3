// What the pedigree steps of ZAV1 work on: the run's listing and log, the
// growable work arrays (the identity table IDL with AD and LD, the class
// table IFL, the sparse store), the model dimension arrays with the
// per-factor roots and counters, the variance-structure records, and the
// run settings they read.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "modelinfo/rmat_record.h"
#include "prep/core/model_dims.h"
#include "prep/core/tree_index.h"
#include "prep/core/work_arrays.h"
#include "prep/pedigree/sparse_store.h"

namespace zav::prep::pedigree {

// The run settings the pedigree steps read.
struct PedigreeSettings {
  std::int32_t ITASK = 0;    // analysis task
  std::int32_t IMETHOD = 0;  // its method
  std::int32_t IPRINT = 0;   // print level
  std::int32_t NTHREADS = 1;
};

struct PedigreeRun {
  RunContext& run;
  data::WorkArrays& w;
  ModelDims& dims;
  modelinfo::RmatArray& RMAT;
  std::int32_t ITASK = 0;    // analysis task
  std::int32_t IMETHOD = 0;  // its method
  std::int32_t IPRINT = 0;   // print level
  std::int32_t NTHREADS = 1;
};

// Elements of an IDL row.
namespace idl {
inline constexpr std::int32_t kId = 2, kRecords = 3, kNumber = 4, kSort = 5, kSire = 6, kDam = 7,
                              kNext = 8, kSireRow = 9, kDamRow = 10, kProgeny = 13;
}

// Finds or inserts `code` in the identity tree of `root`, growing IDL once
// when it is full; a failed growth is reported and ends the run (exit 16).
std::int32_t idl_insert(PedigreeRun& p, std::int32_t code, std::int32_t& root, std::int32_t incr,
                        std::int32_t& flag);

// The same through an index that holds every code of the tree (a code it
// finds takes the increment in element 3, as CODE_TREE does; a new code is
// inserted by CODE_TREE and added to the index).
std::int32_t idl_insert(PedigreeRun& p, data::TreeIndex& index, std::int32_t code,
                        std::int32_t& root, std::int32_t incr, std::int32_t& flag);

// A new, cleared IDL row (IDL grown when full).
std::int32_t idl_new_row(PedigreeRun& p);

// The sparse store on the work arrays (grown through ALLOC_MAXNRM).
SparseStore sparse_store(PedigreeRun& p);

// Clears the sparse store for a new matrix: IFV, IN and AI zero, no elements.
void clear_sparse_store(PedigreeRun& p);

// Structure types.
inline bool is_pgmix(const modelinfo::RmatRecord& r) {
  return r.type.trimmed().starts_with("PGMIX");
}
inline bool is_pedigree_type(const modelinfo::RmatRecord& r) {
  return r.type == "PED" || is_pgmix(r);
}
inline bool is_inbreeding_method(std::int32_t m) {
  return m == 1 || m == 3 || m == 11;
}
// Methods whose negative parent codes are phantom parent groups; under every
// other method (the recursive inbreeding method 11 included) a code below 1
// is an unknown parent.
inline bool keeps_parent_groups(std::int32_t m) {
  return m == 5 || m == 6;
}

}  // namespace zav::prep::pedigree
