// The parts of the package state that the numeric phases, the state
// snapshots and the summary report read and write: the nine package arrays
// (an absent array is empty), the 128 integer and 128 real parameters
// (numbered from 1) and the flag that asks for a fresh initialisation.
#pragma once

#include <cstdint>
#include <span>

#include "common/array1.h"
#include "sparse/snldl/factor_ref.h"

namespace zav::snldl {

struct StateRefs {
  Array1<std::int32_t>& perm;
  Array1<std::int32_t>& iperm;
  Array1<std::int32_t>& xsuper;
  Array1<std::int32_t>& snode;
  Array1<std::int32_t>& xlnz;
  Array1<std::int32_t>& xlindx;
  Array1<std::int32_t>& lindx;
  Array1<double>& lnz;
  Array1<std::int32_t>& eqflag;
  std::span<std::int32_t, 128> ipar;
  std::span<double, 128> rpar;
  bool& needs_init;

  std::int32_t& ip(int k) const { return ipar[static_cast<std::size_t>(k - 1)]; }
  double& rp(int k) const { return rpar[static_cast<std::size_t>(k - 1)]; }

  FactorRef factor() const {
    return {ip(41), ip(43), ip(10), xsuper, snode, xlindx, lindx, xlnz, lnz, eqflag};
  }
};

}  // namespace zav::snldl
