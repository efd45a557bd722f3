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
// Loading a file reads it into a record first and takes it over only when
// it is consistent: the version, the phase state, the array counts against
// the sizes in the parameters (which arrays a phase state has), the
// permutation pair and the supernodal index arrays. Arrays the file records
// as absent are released. Otherwise status 14 and the package is unchanged.
// The factor values are stepped over at first and read last, straight over
// the package's own, once all the rest has been checked; should that read
// itself fail, status 14 leaves the package as right after the
// initialisation.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/snldl/snldl_phases.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// A caller-owned copy of the whole package state (tasks 71-73). It never
// shares storage with the package; every copy is deep.
struct SnldlStateRecord {
  Array1<std::int32_t> perm, iperm, xsuper, snode, xlnz, xlindx, lindx;
  ZeroedArray1<double> lnz;
  Array1<std::int32_t> eqflag;
  Array1<std::int32_t> ipar{kParamCount};
  Array1<double> rpar{kParamCount};
  bool needs_init = true;

  SnldlStateRecord() { reset(); }
  // The fresh record: no arrays, the package defaults, needs_init true.
  void reset();
};
using SNLDL_STATE = SnldlStateRecord;

}  // namespace zav::snldl
