/*
 * Scatters small dense contributions into the store's row lists, one matrix row at a time. Each
 * row takes a cursor at its list head and passes it to find_or_insert for successive columns, so a
 * single walk serves the whole row. The cursor never moves back, which is why columns must not
 * decrease.
 */
#include "mme/ll_insert.h"

#include <algorithm>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/process/stop.h"

namespace zav::mme {

namespace {

[[noreturn]] void equation_out_of_range(std::int32_t neq, const char* which, std::int32_t value) {
  fio::write_list(fio::kStdout, "lnkMatmm-Error:");
  fio::write_list(fio::kStdout, "neq=", neq, std::string(" ") + which + "(eqno(1:dim))=", value);
  stop_run(16);
}

}  // namespace

void lnkMatmm(MmeStore& s, std::span<const std::int32_t> eqno, std::span<const double> a,
              std::int32_t dim) {
  if (dim < 1) return;
  const auto [lo, hi] = std::minmax_element(eqno.begin(), eqno.begin() + dim);
  if (*hi > s.neq) equation_out_of_range(s.neq, "maxval", *hi);
  if (*lo < 1) equation_out_of_range(s.neq, "minval", *lo);

  // For i = 3, pos is 3: a[3] and a[4] are off-diagonal, a[5] is the diagonal.
  std::size_t pos = 0;  // packed position of (i, 1), 0-based
  for (std::int32_t i = 1; i <= dim; ++i) {
    const std::int32_t r = eqno[i - 1];
    RowCursor cur = row_start(s, r);
    for (std::int32_t j = 1; j < i; ++j) find_or_insert(s, r, eqno[j - 1], a[pos + j - 1], cur);
    // Element r is the diagonal of row r, so it is reached without a search.
    s.list_val(r) += a[pos + i - 1];
    pos += static_cast<std::size_t>(i);
  }
}

void LNK_ADD_BLOCK(MmeStore& s, std::int32_t first_row, std::int32_t first_col, std::int32_t dim,
                   const double* block) {
  LNK_ADD_BLOCK_MASKED(s, first_row, first_col, dim, block, NoMask{});
}

void LNK_ADD_GBLOCK(MmeStore& s, const Array2<double>& GIF, std::int32_t count,
                    std::span<const std::int32_t> offsets, std::span<const double> values) {
  const auto t = static_cast<std::int32_t>(GIF.rows());
  const std::int32_t R = offsets[count - 1];
  for (std::int32_t i = 1; i <= t; ++i) {
    const std::int32_t r = R + i;
    RowCursor cur = row_start(s, r);
    for (std::int32_t c = 1; c <= count; ++c) {
      // The row's own block stops at the diagonal: with t = 2 and offsets 0 and 4, row 5 receives
      // columns 1, 2, 5 and row 6 columns 1, 2, 5, 6.
      const std::int32_t last = c < count ? t : i;
      const double v = values[c - 1];
      for (std::int32_t j = 1; j <= last; ++j)
        find_or_insert(s, r, offsets[c - 1] + j, v * GIF(i, j), cur);
    }
  }
}

}  // namespace zav::mme
