/*
 * Provides row-wise copies of a matrix and of the factor, a pattern count with a warning, and
 * simple vector loops. Both transposes are counting sorts: they count the entries per target list,
 * turn the counts into starts, then reuse COUNT as the fill offset of each list.
 */
#include "sparse/spfac/utilities.h"

#include "common/fio/list_output.h"

namespace zav::spfac {

void SPFAC_TRANSPOSE(Ints1 ia, Ints1 ja, Doubles1 a, Ints1 iat, Ints1 jat, Doubles1 at, Ints1 count,
                     std::int32_t n) {
  iat(1) = 1;
  if (n < 1) return;
  for (std::int32_t j = 1; j <= n; ++j) count(j) = 0;
  // The column numbers index COUNT directly, without a filter, so they must lie within 1..n.
  for (std::int64_t p = ia(1); p < ia(n + 1); ++p) count(ja(p)) += 1;
  for (std::int32_t j = 1; j <= n; ++j) {
    iat(j + 1) = iat(j) + count(j);
    count(j) = 0;
  }
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t p = ia(i); p < ia(i + 1); ++p) {
      const std::int32_t j = ja(p);
      const std::int64_t at_p = std::int64_t{iat(j)} + count(j);
      jat(at_p) = i;
      at(at_p) = a(p);
      count(j) += 1;
    }
}

void SPFAC_FACTOR_ROWS(const Factor& f, Ints1 rowstart, Ints1 cols, Reals1 vals, Ints1 count) {
  const std::int32_t n = f.n;
  rowstart(1) = 1;
  if (n < 1) return;
  for (std::int32_t r = 1; r <= n; ++r) count(r) = 0;
  // Row numbers are obtained from the column and the position together, while the position alone
  // selects the value.
  for (std::int32_t k = 1; k <= n; ++k)
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) count(f.row(k, p)) += 1;
  for (std::int32_t r = 1; r <= n; ++r) {
    rowstart(r + 1) = rowstart(r) + count(r);
    count(r) = 0;
  }
  // Taking the columns in ascending order is what makes the columns of each row ascend.
  for (std::int32_t k = 1; k <= n; ++k)
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) {
      const std::int32_t r = f.row(k, p);
      const std::int64_t at = std::int64_t{rowstart(r)} + count(r);
      cols(at) = k;
      vals.set(at, f.values(p));
      count(r) += 1;
    }
}

// Rows 1: {1, 3}, 2: {}, 3: {3} return 1 and warn of 1 empty row; a row holding just its diagonal
// is not empty. The outcome of the write is ignored and does not change the result.
std::int64_t SPFAC_EMPTY_ROWS(std::int32_t n, Ints1 ia, Ints1 ja, int iout) {
  std::int64_t off_diagonal = 0;
  std::int32_t empty = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (ia(i + 1) == ia(i)) ++empty;
    for (std::int64_t p = ia(i); p < ia(i + 1); ++p)
      if (ja(p) != i) ++off_diagonal;
  }
  if (empty > 0) (void)fio::write_list(iout, "WARNING! ", empty, " empty rows");
  return off_diagonal;
}

void SPFAC_COPY_REAL(std::int32_t n, Reals1 src, Reals1 dst) {
  // Reals1 returns values rather than references, so elements are stored through set.
  for (std::int32_t i = 1; i <= n; ++i) dst.set(i, src(i));
}

void SPFAC_ZERO_INT(std::int32_t n, Ints1 v) {
  for (std::int32_t i = 1; i <= n; ++i) v(i) = 0;
}

std::int32_t SPFAC_INT_VALUE(std::int32_t k) {
  return k;
}

}  // namespace zav::spfac
