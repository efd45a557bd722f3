/*
 * Stores a fill-reducing ordering on a Fortran-style unit and loads it back for reuse. Both
 * directions derive the record format from n through one helper, so a file is read with the field
 * width it was written with. The reader compares the stored order first, and accepts the vectors
 * only after checking them against each other.
 */
#include "sparse/spfac/ordering_file.h"

#include <limits>
#include <span>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav::spfac {

namespace {

constexpr std::int32_t kLargestSevenDigits = 9999999;

// Seven-digit numbers fill a 7-column field with no blank between them, so the records split by
// column only and both directions must pick the same format.
const char* vector_format(std::int64_t n) {
  return n > kLargestSevenDigits ? "(10I12)" : "(10I7)";
}

std::span<std::int32_t> as_span(Ints1 words, std::int64_t count) {
  return {words.data(), static_cast<std::size_t>(count)};
}

}  // namespace

fio::IoStatus write_ordering(int ioor, std::int32_t n, std::int64_t n_subs, Ints1 words) {
  fio::IoStatus st = fio::rewind(ioor);
  if (!st.ok()) return st;
  if (n_subs <= std::numeric_limits<std::int32_t>::max())
    st = fio::write_list(ioor, n, static_cast<std::int32_t>(n_subs));
  else
    st = fio::write_list(ioor, n, n_subs);
  if (!st.ok()) return st;
  st = fio::write_formatted(ioor, vector_format(n), as_span(words, 2 * std::int64_t{n}));
  if (!st.ok()) return st;
  return fio::flush(ioor);
}

std::int32_t read_ordering(int ioor, int iout, std::int32_t n, std::int64_t& n_subs, Ints1 words) {
  (void)fio::rewind(ioor);
  std::int32_t size = 0;
  std::int64_t subs = 0;
  // n_subs changes as soon as record 1 is read, even if the order then differs and -1 is returned.
  if (fio::read_list(ioor, size, subs).ok()) {
    n_subs = subs;
  } else {
    size = 0;
  }
  if (size != n) {
    if (size != 0) {
      (void)fio::write_list(iout, "incorrect size of permutation vector");
      (void)fio::write_list(iout, "size ", size, " found; size ", n, " required");
    }
    return -1;
  }
  auto unit_error = [&] {
    (void)fio::write_list(iout, "error in unit IOOR ");
    return -2;
  };
  const std::int64_t count = 2 * std::int64_t{n};
  if (n > 0 && !fio::read_formatted(ioor, vector_format(n), as_span(words, count)).ok())
    return unit_error();
  // PERM and IPERM must be inverse permutations of 1..n, else the file is
  // not an ordering and is not used.
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t p = words(k);
    // The range test must come first, as p indexes IPERM. With PERM = 2 3 1 and IPERM = 3 1 2, k =
    // 1 gives p = 2 and IPERM(2) = 1. Passing for every k also rules out a repeated p.
    if (p < 1 || p > n || words(std::int64_t{n} + p) != k) return unit_error();
  }
  if (n_subs < 0) return unit_error();
  if (!fio::inquire(ioor).opened) return unit_error();
  return 0;
}

}  // namespace zav::spfac
