// Snapshots of the whole package state: in memory, into and out of a
// caller-owned SNLDL_STATE record, and in a versioned unformatted file on a
// unit ("fort.<unit>" when the unit is not connected).
//
// File records, each framed by its length: the 16-character version text;
// per array, in the order PERM, IPERM, XSUPER, SNODE, XLNZ, XLINDX, LINDX,
// LNZ, EQFLAG, its element count (0 when absent) followed, when above 0, by
// a record of the elements; the 128 integer parameters; the 128 real
// parameters; NEEDS_INIT as a 4-byte logical. A state right after the
// initialisation is 1,696 bytes.
//
// Loading a file reads it whole into a record first and takes it over only
// when it is consistent: the version, the phase state, the array counts
// against the sizes in the parameters (which arrays a phase state has), the
// permutation pair and the supernodal index arrays. Arrays the file records
// as absent are released. Otherwise status 14 and the package is unchanged.
#pragma once

#include <array>
#include <cstdint>

#include "common/array1.h"
#include "sparse/snldl/state_refs.h"

namespace zav::snldl {

inline constexpr std::int32_t kStatusSaveTrouble = 13;
inline constexpr std::int32_t kStatusLoadTrouble = 14;

struct SNLDL_STATE {
  Array1<std::int32_t> perm, iperm, xsuper, snode, xlnz, xlindx, lindx;
  Array1<double> lnz;
  Array1<std::int32_t> eqflag;
  std::array<std::int32_t, 128> ipar{};
  std::array<double, 128> rpar{};
  bool needs_init = true;

  SNLDL_STATE() { reset(); }
  // The fresh record: no arrays, the package defaults, NEEDS_INIT true.
  void reset();
};

// The package defaults of the 128 integer and 128 real parameters.
void snldl_fresh_params(std::span<std::int32_t, 128> ipar, std::span<double, 128> rpar);

// Deep copies between the package state and a record; status 0.
std::int32_t SNLDL_SAVE(const StateRefs& st, SNLDL_STATE& record);
std::int32_t SNLDL_LOAD(const StateRefs& st, const SNLDL_STATE& record);

// The file form on a unit: 0, or 13 (save) / 14 (load).
std::int32_t SNLDL_SAVEF(const StateRefs& st, std::int32_t unit);
std::int32_t SNLDL_LOADF(const StateRefs& st, std::int32_t unit);

}  // namespace zav::snldl
