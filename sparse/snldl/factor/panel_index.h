// Positions inside the panel storage of a supernode (a root of the
// supernodal tree with two or more columns): its columns are cut into
// h = ceil(ncols / t) column panels of t columns; column panel e (0-based)
// holds row panels e .. h-1, column-major with leading dimension (h - e) * t,
// and starts t*t*e*(2h - e + 1)/2 entries after the supernode's first entry.
// The last panel of each kind is padded to t. A root narrower than the
// package's panel size is one panel of its own width, so that its storage
// grows with its columns (ncols * ncols entries, not t * t).
#pragma once

#include <algorithm>
#include <cstdint>

namespace zav::snldl {

// Offset (0-based) of column panel e (0-based) within the panel storage.
inline std::int64_t panel_offset(std::int64_t h, std::int64_t t, std::int64_t e) {
  return t * t * e * (2 * h - e + 1) / 2;
}

// Element (i, j), i >= j, numbered from 1 within the supernode: POS is its
// 1-based place within the supernode's storage, LD the leading dimension of
// its column panel.
inline void snldl_panel_index(std::int64_t h, std::int64_t t, std::int64_t i, std::int64_t j,
                              std::int64_t& pos, std::int64_t& ld) {
  const std::int64_t e = (j - 1) / t;
  const std::int64_t r = (i - 1) / t;
  ld = (h - e) * t;
  pos = panel_offset(h, t, e) + (r - e) * t + (i - 1) % t + ((j - 1) % t) * ld + 1;
}

// The same as a 0-based offset.
inline std::int64_t panel_place(std::int64_t h, std::int64_t t, std::int64_t i, std::int64_t j) {
  std::int64_t pos = 0, ld = 0;
  snldl_panel_index(h, t, i, j, pos, ld);
  return pos - 1;
}

// Number of panels of a supernode of ncols columns.
inline std::int64_t panel_count(std::int64_t ncols, std::int64_t t) {
  return (ncols + t - 1) / t;
}

// Panel width of a root of ncols columns under the panel size t.
inline std::int64_t root_panel_width(std::int64_t ncols, std::int64_t t) {
  return std::min(ncols, t);
}

// Entries of a root of ncols columns stored in panels of width w.
inline std::int64_t root_size(std::int64_t ncols, std::int64_t w) {
  const std::int64_t h = panel_count(ncols, w);
  return w * w * h * (h + 1) / 2;
}

// Panel width of a stored root of ncols columns and `size` entries. A
// factor written with every root in full t x t panels (a narrow root of t*t
// entries) is read as it was written.
inline std::int64_t stored_panel_width(std::int64_t ncols, std::int64_t t, std::int64_t size) {
  const std::int64_t w = root_panel_width(ncols, t);
  return w < t && size == root_size(ncols, t) ? t : w;
}

}  // namespace zav::snldl
