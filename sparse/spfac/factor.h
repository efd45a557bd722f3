// The compressed factor held in IWKSP, in pivot order: column j has the
// off-diagonal entries p = L_COLSTART(j) .. L_COLSTART(j+1) - 1 of L_VALUES,
// entry p in row L_SUBS(L_SUBSTART(j) + p - L_COLSTART(j)); L_DIAG holds the
// diagonal. After the numeric factorisation (stored form, A = M D M'):
// L_DIAG(j) = 1/d_j (0 for a zeroed equation) and L_VALUES(p) = -m_ij.
#pragma once

#include <cstdint>

#include "sparse/spfac/workspace.h"

namespace zav::spfac {

struct Factor {
  std::int32_t n = 0;
  Ints1 colstart, substart, subs;
  Reals1 diag, values;

  std::int64_t begin(std::int32_t j) const { return colstart(j); }
  std::int64_t end(std::int32_t j) const { return colstart(j + 1); }  // one past the last entry
  // L_SUBS index of entry p of column j is shift(j) + p.
  std::int64_t shift(std::int32_t j) const { return std::int64_t{substart(j)} - colstart(j); }
  // Row of entry p of column j.
  std::int32_t row(std::int32_t j, std::int64_t p) const {
    return subs(substart(j) + (p - colstart(j)));
  }
};

}  // namespace zav::spfac
