// What the sparse solver of ZAVAI keeps for the run: the SPFAC workspace
// with its lengths and package record, and the SNLDL package state.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/memory/array1.h"
#include "reml/inverse_lookup.h"
#include "sparse/snldl/state/snldl_state.h"
#include "sparse/spfac/spfac.h"

namespace zav::reml {

struct SparseSolverState {
  spfac::SpfacState spfac;
  Array1<std::int32_t> IWKSP;  // SPFAC's whole workspace; content lost on reallocation
  bool iwksp_allocated = false;
  std::int32_t NAVAIL = 0;  // length of IWKSP
  std::int32_t NEEDED = 0;  // length SPFAC asked for
  // The longest workspace a 4-byte length can address. Tests lower it to
  // reach the fall-back to the memory-saving inverse on small equations.
  std::int64_t max_words = std::numeric_limits<std::int32_t>::max();
  bool spfaciw_open = false;  // SPFACIW connected (written after a factorisation with option 61)
  snldl::PackageState snldl;
  // Bytes of the SNLDL state saved after the last factorisation, when the
  // run keeps it on its scratch file (0 otherwise).
  std::int64_t snldl_state_bytes = 0;
  // The column index of the round's inverse, from the inverse step to the
  // end of the derivatives.
  std::optional<InverseColumns> columns;
  // The dependency rule's scales of the round's equations.
  std::vector<double> pivot_scale;
};

}  // namespace zav::reml
