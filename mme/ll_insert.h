// Adding coefficients into the row lists of the MME store while the
// equations are built. Every operation keeps the row-list invariants of
// mme_store.h (diagonal of row i at element i, the strict lower triangle in
// ascending column order before it) and grows the store when it is full.
//
// Rows and columns are equation numbers 1..neq. Within one call the columns
// of each row must come in non-decreasing order, and an off-diagonal block
// must lie below the diagonal (first_col + dim <= first_row); the set-up
// sorts its design rows to keep this. A column above a row's diagonal is
// appended after the diagonal and put in place by LL_TRANSPOSE.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "common/memory/array1.h"
#include "mme/mme_store.h"

namespace zav::mme {

// Position in one row list: g the current element, p its predecessor
// (0 = the row head).
struct RowCursor {
  std::int32_t g = 0;
  std::int32_t p = 0;
};

inline RowCursor row_start(const MmeStore& s, std::int32_t r) {
  return {s.ifirst(r), 0};
}

// Adds v at row r, column c, walking on from the cursor; the cursor ends on
// the element that received v.
inline void find_or_insert(MmeStore& s, std::int32_t r, std::int32_t c, double v, RowCursor& cur) {
  std::int32_t g = cur.g, p = cur.p;
  while (g > 0 && s.list_col(g) < c) {
    p = g;
    g = s.inext(g);
  }
  if (g > 0 && s.list_col(g) == c) {
    s.list_val(g) += v;
  } else {
    if (s.nze == std::numeric_limits<std::int32_t>::max())
      mme_too_large(static_cast<std::int64_t>(s.nze) + 1);
    s.nze += 1;
    if (s.nze > s.MAXZHZ) MME_GROW_FULL(s);
    const std::int32_t e = s.nze;
    if (e % kTouchAhead == 0) mme_touch_ahead(s, e);
    s.list_val(e) += v;
    s.list_col(e) = c;
    s.inext(e) = g;
    if (p > 0)
      s.inext(p) = e;
    else
      s.ifirst(r) = e;
    g = e;
  }
  cur.g = g;
  cur.p = p;
}

// One record's contribution: `a` is a packed lower triangle of order dim
// (element (i,j), j <= i, at position i(i-1)/2 + j), eqno its equation
// numbers in non-decreasing order (equal numbers allowed: an off-diagonal
// pair with equal numbers lands once on the diagonal). dim < 1 does nothing.
// An equation number outside 1..neq prints "lnkMatmm-Error:" with neq and
// the offending extreme and ends the run with 16.
void lnkMatmm(MmeStore& s, std::span<const std::int32_t> eqno, std::span<const double> a,
              std::int32_t dim);

// A dim x dim block (column-major) at rows first_row+1.. and columns
// first_col+1... With first_row = first_col it is a diagonal block: its
// diagonal goes onto the diagonals and only its strict lower triangle into
// the lists (the upper part is not read). Otherwise the whole block is added.
void LNK_ADD_BLOCK(MmeStore& s, std::int32_t first_row, std::int32_t first_col, std::int32_t dim,
                   const double* block);

// As LNK_ADD_BLOCK, but an off-diagonal element whose mask (column-major,
// aligned with the block) is set is skipped; diagonal elements of a diagonal
// block are always added. The mask is a pointer to elements that convert to
// bool, or anything else indexable by the column-major position.
template <class M>
void LNK_ADD_BLOCK_MASKED(MmeStore& s, std::int32_t first_row, std::int32_t first_col,
                          std::int32_t dim, const double* block, M mask) {
  const bool diagonal = first_row == first_col;
  for (std::int32_t i = 1; i <= dim; ++i) {
    const std::int32_t r = first_row + i;
    if (diagonal) s.list_val(r) += block[static_cast<std::int64_t>(i - 1) * dim + (i - 1)];
    RowCursor cur = row_start(s, r);
    const std::int32_t last = diagonal ? i - 1 : dim;
    for (std::int32_t j = 1; j <= last; ++j) {
      const std::int64_t at = static_cast<std::int64_t>(j - 1) * dim + (i - 1);
      if (static_cast<bool>(mask[at])) continue;
      find_or_insert(s, r, first_col + j, block[at], cur);
    }
  }
}

// The mask of LNK_ADD_BLOCK: nothing skipped.
struct NoMask {
  bool operator[](std::int64_t) const { return false; }
};

// One row of an inverse relationship matrix times the inverse covariance
// matrix GIF (order t) of its effect: offsets (ascending, each at least t
// above the one before) are the block offsets of the row's column levels,
// the row's own level last. Adds values(c)*GIF as the full block at
// (offsets(count), offsets(c)) for c < count and values(count)*GIF as the
// lower triangle of the diagonal block, walking each of the t rows once.
void LNK_ADD_GBLOCK(MmeStore& s, const Array2<double>& GIF, std::int32_t count,
                    std::span<const std::int32_t> offsets, std::span<const double> values);

}  // namespace zav::mme
