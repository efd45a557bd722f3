// The growable work arrays of ZAV1: the class-effect code table IFL, the
// identity table IDL with its companions AD and LD, and the sparse store
// AI, IN, IV, IV1, IFV (row-linked lower triangle of a relationship matrix,
// also borrowed as work lists by the level numbering and the pedigree sort).
//
// Each family has one capacity (MFL, MDL, MAXNRM) and one routine that
// allocates it once (mode 0) and later enlarges it (any other mode) keeping
// its contents: elements up to the old capacity keep their values, elements
// beyond it are zero. The old contents pass through an anonymous scratch
// file, so the old and the new arrays are never held at the same time.
// Nothing ever shrinks.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "prep/core/code_tree.h"

namespace zav::prep::data {

inline constexpr std::int32_t kIflRowLength = 7;  // IFL: rows of 7, child links at 5
inline constexpr std::int32_t kIflLinkOffset = 5;
inline constexpr std::int32_t kIdlRowLength = 13;  // IDL: rows of 13, child links at 11
inline constexpr std::int32_t kIdlLinkOffset = 11;

// Expansion record of one family.
struct GrowthRecord {
  std::int32_t expansions = 0;       // expansions so far
  std::int32_t first_capacity = 0;   // capacity of the first allocation
  std::int32_t latest_capacity = 0;  // capacity after the latest expansion
  std::int64_t used = 0;             // size actually used, filled in at the end of the run
};

struct WorkArrays {
  // Capacities: defaults, or the values of the ZAVDIM file.
  std::int32_t MFL = 100000;
  std::int32_t MDL = 300000;
  std::int32_t MAXNRM = 300000;

  RowTable IFL;                      // (1..7, 1..MFL)
  RowTable IDL;                      // (1..13, 1..MDL)
  Array1<double> AD, LD;             // 1..MDL, one value per IDL row
  Array1<double> AI;                 // 1..MAXNRM: element values
  Array1<std::int32_t> IN, IV, IFV;  // 1..MAXNRM: next element, column, first element of a row
  Array1<std::int32_t> IV1;          // 1..MAXNRM, only with a PGMIX structure

  std::int32_t IFL_USED = 0;  // rows of IFL in use
  std::int32_t IDL_USED = 0;  // rows of IDL in use
  std::int32_t NRM_USED = 0;  // elements of the sparse store in use

  // Set by the caller before the first ALLOC_MAXNRM: some variance structure's
  // type begins with "PGMIX", so IV1 exists.
  bool has_pgmix = false;

  GrowthRecord mfl_growth, mdl_growth, maxnrm_growth;
};

// New capacity after an expansion: the single-precision ceiling of n * f.
std::int64_t grown_capacity(std::int32_t n, float f);

// Mode 0: first allocation of IFL (zeroed). Otherwise: IFL grows by 1.1.
void ALLOC_MFL(WorkArrays& w, RunContext& run, std::int32_t mode);
// Mode 0: NRM_USED := 0, first allocation of IDL, AD, LD (zeroed). Otherwise:
// they grow by 1.5 for the first ten expansions, 1.1 afterwards. status is 0
// on return (failures end the run inside the reporters).
void ALLOC_MDL(WorkArrays& w, RunContext& run, std::int32_t mode, std::int32_t& status);
// Mode 0: first allocation of AI, IN, IV, (IV1), IFV. Otherwise: they grow
// as IDL does.
void ALLOC_MAXNRM(WorkArrays& w, RunContext& run, std::int32_t mode);

// Inserts a code into an IFL tree with increment incr, growing IFL once when
// the table is full (the growth protocol of every inserting caller).
std::int32_t ifl_insert(WorkArrays& w, RunContext& run, std::int32_t code, std::int32_t& root,
                        std::int32_t incr, std::int32_t& flag);
// Looks a code up in an IFL tree (increment 0); 0 when absent.
std::int32_t ifl_find(WorkArrays& w, std::int32_t code, std::int32_t root);

}  // namespace zav::prep::data
