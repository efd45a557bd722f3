/*
 * Maps supernode-local rows and columns to offsets by storage form; the diagonal lookup adds the
 * supernode's 1-based start, less one.
 */
#include "sparse/snldl/factor/factor_ref.h"

namespace zav::snldl {

std::int64_t local_place(const FactorRef& f, std::int32_t s, std::int64_t r, std::int64_t c) {
  const std::int64_t nc = f.ncols(s);
  if (f.panel(s)) {
    const std::int64_t w = f.panel_width(s);
    return panel_place(panel_count(nc, w), w, r + 1, c + 1);
  }
  if (r < nc) return r + c * nc;
  // With nc = 2 and three rows below, (3, 1) lands at 4 + 3 + 1 = 8.
  return nc * nc + c * f.nbelow(s) + (r - nc);
}

std::int64_t diagonal_place(const FactorRef& f, std::int32_t j) {
  const std::int32_t s = f.snode(j);
  const std::int64_t k = j - f.first(s);
  return (f.xlnz(s) - 1) + local_place(f, s, k, k);
}

}  // namespace zav::snldl
