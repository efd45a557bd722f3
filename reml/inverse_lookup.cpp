#include "reml/inverse_lookup.h"

#include <algorithm>
#include <new>

namespace zav::reml {

double sparse_inverse_element(const mme::MmeStore& s, std::int32_t x, std::int32_t y) {
  const std::int32_t r = std::min(x, y), c = std::max(x, y);
  if (r < 1 || r > s.neq) return 0.0;
  // The inverse step leaves every row in ascending column order: a binary
  // search (rows of sires and of fixed effects are long).
  const std::int32_t* first = s.ivcol.data() + (s.ifirst(r) - 1);
  const std::int32_t* last = s.ivcol.data() + (s.ifirst(r + 1) - 1);
  const std::int32_t* at = std::lower_bound(first, last, c);
  return at != last && *at == c ? s.zhz(s.ifirst(r) + static_cast<std::int32_t>(at - first)) : 0.0;
}

LongInverseRows::LongInverseRows(const mme::MmeStore& s) {
  if (s.neq <= 0) return;
  const std::int64_t stored = std::int64_t{s.ifirst(s.neq + 1)} - 1;
  std::vector<std::int32_t> rows;
  for (std::int32_t i = 1; i <= s.neq; ++i)
    if (s.ifirst(i + 1) - s.ifirst(i) >= kLongRow) rows.push_back(i);
  if (rows.empty()) return;
  std::stable_sort(rows.begin(), rows.end(), [&](std::int32_t a, std::int32_t b) {
    return s.ifirst(a + 1) - s.ifirst(a) > s.ifirst(b + 1) - s.ifirst(b);
  });
  const auto taken = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(rows.size()), stored / 4 / s.neq));
  if (taken == 0) return;
  neq_ = static_cast<std::size_t>(s.neq);
  try {
    slot_.assign(neq_ + 1, -1);
    values_.assign(taken * neq_, 0.0);
  } catch (const std::bad_alloc&) {
    // Without the memory every row is searched, as before.
    slot_.clear();
    values_.clear();
    return;
  }
  for (std::size_t t = 0; t < taken; ++t) {
    const std::int32_t r = rows[t];
    slot_[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(t);
    double* v = values_.data() + t * neq_;
    // Backwards, so that a column stored twice keeps its first value, as a
    // search from the start of the row finds it.
    for (std::int64_t k = std::int64_t{s.ifirst(r + 1)} - 1; k >= s.ifirst(r); --k)
      v[s.ivcol(k) - 1] = s.zhz(k);
  }
}

InverseColumns::InverseColumns(const mme::MmeStore& s) : s_(s) {
  if (s.neq <= 0) return;
  const auto n = static_cast<std::size_t>(s.neq);
  try {
    start_.assign(n + 2, 0);
    for (std::int32_t r = 1; r <= s.neq; ++r)
      for (std::int32_t k = s.ifirst(r); k < s.ifirst(r + 1); ++k) {
        const std::int32_t c = s.ivcol(k);
        if (c >= r && c <= s.neq) ++start_[static_cast<std::size_t>(c) + 1];
      }
    for (std::size_t c = 1; c <= n + 1; ++c) start_[c] += start_[c - 1];
    rows_.resize(static_cast<std::size_t>(start_[n + 1]));
    values_.resize(rows_.size());
  } catch (const std::bad_alloc&) {
    start_.clear();
    rows_.clear();
    values_.clear();
    return;
  }
  // Rows in ascending order, and a row's elements in stored order: the first
  // of an element stored twice comes first, as a search of the row finds it.
  std::vector<std::int32_t>& next = start_;  // the next free slot of each column
  for (std::int32_t r = 1; r <= s.neq; ++r)
    for (std::int32_t k = s.ifirst(r); k < s.ifirst(r + 1); ++k) {
      const std::int32_t c = s.ivcol(k);
      if (c < r || c > s.neq) continue;
      const auto q = static_cast<std::size_t>(next[static_cast<std::size_t>(c)]++);
      rows_[q] = r;
      values_[q] = s.zhz(k);
    }
  // The slots moved one column on: column c now starts where c - 1 ended.
  for (std::size_t c = n + 1; c >= 1; --c) start_[c] = start_[c - 1];
  start_[0] = 0;
}

double InverseColumns::element(std::int32_t x, std::int32_t y) const {
  if (start_.empty()) return sparse_inverse_element(s_, x, y);
  const std::int32_t r = std::min(x, y), c = std::max(x, y);
  if (r < 1 || c > s_.neq) return 0.0;
  const std::int32_t* first = rows_.data() + start_[static_cast<std::size_t>(c)];
  const std::int32_t* last = rows_.data() + start_[static_cast<std::size_t>(c) + 1];
  const std::int32_t* at = std::lower_bound(first, last, r);
  return at != last && *at == r ? values_[static_cast<std::size_t>(at - rows_.data())] : 0.0;
}

}  // namespace zav::reml
