// Writing an assembled relationship matrix to its file: rows 1..n of the
// sparse store, each row's elements in ascending column order, larger index
// first (row >= column in every element).
#pragma once

#include <cstdint>
#include <string>

#include "common/memory/array1.h"
#include "prep/pedigree/sparse_store.h"

namespace zav::prep::pedigree {

// File stems by code 1..6: AINV, AINV_RAM, PGMIX, COR, DOM, IBD.
// An illegal code is reported and ends the run (exit 16).
std::string relationship_file_stem(RunContext& run, std::int32_t code);

// Name of the file of code `code` and random factor k: the stem followed by
// k without leading zeros, at most 12 characters (AINV3, AINV_RAM12).
std::string relationship_file_name(RunContext& run, std::int32_t code, std::int32_t k);

// What ZAVWAI needs of the factor's variance structure.
struct ZavwaiTarget {
  bool is_ped = false;                     // type "PED": element counts checked and stored
  Array1<std::int64_t>* n_elem = nullptr;  // RMAT(k)%n_elem(1:2), or none
  std::int32_t iprint = 0;                 // print level of the run
};

// Writes rows 1..n of the store to the file of code and k. For a PED factor
// the number written goes to n_elem(1) (code 1) or n_elem(2) (other codes),
// and a number that differs from the store's element count is fatal. A file
// that cannot be opened or written is fatal for every type and is removed.
// Returns the number of elements written.
std::int64_t ZAVWAI(SparseStore& s, std::int32_t k, std::int32_t n, std::int32_t code,
                    const ZavwaiTarget& target);

}  // namespace zav::prep::pedigree
