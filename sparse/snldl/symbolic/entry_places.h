// The places in the factor storage of the stored entries of a caller's
// matrix, found supernode by supernode: shared by the load of the numeric
// factorisation and the gather of the selected inverse.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sparse/snldl/factor/factor_ref.h"

namespace zav::snldl {

// places[k - 1] = the 0-based lnz place of stored entry k (IA/JA 1-based,
// iperm old to new) of every row. Returns false, with places unusable, when
// a row lies outside the arrays, a column number outside 1..n, a pivot
// position outside 1..n or an entry without a place in the factor's pattern
// is met; the callers then take the entry-by-entry form, which reports the
// first such entry.
bool entry_places(const FactorRef& f, std::span<const std::int32_t> ia,
                  std::span<const std::int32_t> ja, std::size_t values,
                  const Array1<std::int32_t>& iperm, std::vector<std::int64_t>& places);

}  // namespace zav::snldl
