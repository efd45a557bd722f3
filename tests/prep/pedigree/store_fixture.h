// A sparse store over arrays of its own, growing as ZAV1's work arrays do
// (by half, keeping the contents), for the tests of the pedigree inverses.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "prep/pedigree/sparse_store.h"

namespace pedigree_test {

struct OwnStore {
  explicit OwnStore(std::int32_t capacity = 16)
      : AI(capacity, 0.0),
        IV(capacity, 0),
        IN(capacity, 0),
        IFV(capacity, 0),
        store{AI, IV, IN, IFV, count, [this] { grow(); }, run} {}
  OwnStore(const OwnStore&) = delete;
  OwnStore& operator=(const OwnStore&) = delete;

  void grow() {
    const std::int64_t n = AI.size() + AI.size() / 2 + 1;
    AI.resize(n, 0.0);
    IV.resize(n, 0);
    IN.resize(n, 0);
    IFV.resize(n, 0);
    ++growths;
  }

  // Every element as (row, column) -> value, walking the row lists and
  // checking their column order.
  std::map<std::pair<int, int>, double> elements(bool* ordered = nullptr) const {
    std::map<std::pair<int, int>, double> m;
    bool ok = true;
    for (std::int32_t r = 1; r <= IFV.hi(); ++r) {
      std::int32_t last = 0;
      for (std::int32_t e = IFV(r); e != 0; e = IN(e)) {
        if (IV(e) <= last || IV(e) > r) ok = false;
        last = IV(e);
        m[{r, IV(e)}] = AI(e);
      }
    }
    if (ordered) *ordered = ok;
    return m;
  }

  zav::RunContext run{"ZAV1"};
  zav::Array1<double> AI;
  zav::Array1<std::int32_t> IV, IN, IFV;
  std::int32_t count = 0;
  int growths = 0;
  zav::prep::pedigree::SparseStore store;
};

}  // namespace pedigree_test
