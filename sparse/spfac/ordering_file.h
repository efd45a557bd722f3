// The ordering file of options 10 and 70 (text): record 1 holds N and
// N_SUBS list-directed; then PERM(1..N) and IPERM(1..N) as one stream of
// 2N integers, ten to a record in fields of 7 columns. Orders above
// 9999999, whose numbers do not fit those fields, are written and read in
// fields of 12 columns.
#pragma once

#include <cstdint>

#include "common/fio/status.h"
#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// Rewinds IOOR and writes the ordering (WORDS = PERM then IPERM, 2N words).
fio::IoStatus write_ordering(int ioor, std::int32_t n, std::int64_t n_subs, Ints1 words);

// Rewinds IOOR and reads an ordering for order n into WORDS and n_subs.
// Returns 0, -1 (the file holds another order, or no first record; with
// the two messages on IOUT when it gave a size) or -2 (the vectors cannot
// be read or are not a permutation pair, or the unit cannot be queried;
// "error in unit IOOR " on IOUT).
std::int32_t read_ordering(int ioor, int iout, std::int32_t n, std::int64_t& n_subs, Ints1 words);

}  // namespace zav::spfac
