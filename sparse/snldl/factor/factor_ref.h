// A view of the supernodal factor held by the package state: the partition,
// the row lists and the values in the storage forms of the symbolic
// factorisation. All arrays are 1-based and hold 1-based values, in pivot
// order.
//
// Storage of supernode s (c columns, b rows below, t the panel size):
// - rectangular (b > 0 or c = 1): the c x c diagonal block column-major
//   (leading dimension c; its strictly upper part is never read), then the
//   b x c block of the rows below (leading dimension b);
// - panel storage (b = 0 and c >= 2) in panels of panel_width(s) columns,
//   see panel_index.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "common/memory/array1.h"
#include "sparse/snldl/factor/panel_index.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

struct FactorRef {
  std::int32_t n = 0;                  // order
  std::int32_t nsuper = 0;             // number of supernodes
  std::int32_t t = 256;                // panel size of the package
  const Array1<std::int32_t>& xsuper;  // nsuper + 1: first column of each supernode
  const Array1<std::int32_t>& snode;   // n: supernode of each column
  const Array1<std::int32_t>& xlindx;  // nsuper + 1: start of each row list in lindx
  const Array1<std::int32_t>& lindx;   // rows below each supernode, ascending
  const Array1<std::int32_t>& xlnz;    // nsuper + 1: start of each supernode in lnz
  ZeroedArray1<double>& lnz;           // the values
  Array1<std::int32_t>& eqflag;        // n: bit 0 set = equation flagged

  std::int32_t first(std::int32_t s) const { return xsuper(s); }
  std::int32_t ncols(std::int32_t s) const { return xsuper(s + 1) - xsuper(s); }
  std::int32_t nbelow(std::int32_t s) const { return xlindx(s + 1) - xlindx(s); }
  bool panel(std::int32_t s) const { return nbelow(s) == 0 && ncols(s) >= 2; }
  // Panel width of panel-stored supernode s (read from its stored size).
  std::int32_t panel_width(std::int32_t s) const {
    return static_cast<std::int32_t>(stored_panel_width(ncols(s), t, xlnz(s + 1) - xlnz(s)));
  }
  double* values(std::int32_t s) const { return lnz.data() + (xlnz(s) - 1); }
  bool flagged(std::int32_t j) const { return (eqflag(j) & 1) != 0; }
};

// 0-based place within supernode s's storage of element (r, c), both
// 0-based within the supernode's local rows (own columns, then rows below)
// and columns, r >= c; r < ncols for panel storage.
std::int64_t local_place(const FactorRef& f, std::int32_t s, std::int64_t r, std::int64_t c);

// The factor held by the package state (n = ipar(41), nsuper = ipar(43),
// t = ipar(10)).
inline FactorRef factor_of(PackageState& s) {
  return {s.ipar(ip::kN),
          s.ipar(ip::kNsuper),
          s.ipar(ip::kPanelSize),
          s.xsuper,
          s.snode,
          s.xlindx,
          s.lindx,
          s.xlnz,
          s.lnz,
          s.eqflag};
}

// Row i (1-based) of a caller's matrix lies inside its arrays: IA(i) >= 1,
// IA(i+1) >= IA(i) and its entries within JA and A.
inline bool row_in_range(std::span<const std::int32_t> ia, std::size_t ja_size, std::size_t a_size,
                         std::int32_t i) {
  const std::int64_t lo = ia[i - 1], hi = ia[i];
  return lo >= 1 && hi >= lo && static_cast<std::size_t>(hi - 1) <= std::min(ja_size, a_size);
}

// Place (0-based within lnz) of the diagonal entry of column j.
std::int64_t diagonal_place(const FactorRef& f, std::int32_t j);

}  // namespace zav::snldl
