// Look-ups of single elements of the sparse inverse that AISOLV left in the
// compressed upper triangle ifirst/ivcol/zhz of the MME store (each row in
// ascending column order), for the derivative set-up and the output.
#pragma once

#include <cstdint>
#include <vector>

#include "mme/mme_store.h"

namespace zav::reml {

// C^-1(x, y) from the row of the smaller equation; 0 when not stored.
double sparse_inverse_element(const mme::MmeStore& s, std::int32_t x, std::int32_t y);

// The rows of the sparse inverse that hold at least kLongRow elements,
// spread over dense vectors indexed by column, for the derivative set-up's
// many look-ups along the rows of the mean, the regressions and large fixed
// effects: one read in place of a search. Rows are taken longest first while
// the dense vectors hold no more elements than a quarter of the pattern.
class LongInverseRows {
 public:
  static constexpr std::int64_t kLongRow = 1024;
  LongInverseRows() = default;
  explicit LongInverseRows(const mme::MmeStore& s);
  // Row r of C^-1 at entry col - 1 (0 where the pattern holds no element);
  // nullptr when the row is not spread.
  const double* row(std::int32_t r) const {
    if (slot_.empty() || slot_[static_cast<std::size_t>(r)] < 0) return nullptr;
    return values_.data() + static_cast<std::size_t>(slot_[static_cast<std::size_t>(r)]) * neq_;
  }

 private:
  std::size_t neq_ = 0;
  std::vector<std::int32_t> slot_;  // per row (1..neq): its dense vector, -1 for none
  std::vector<double> values_;
};

// The sparse inverse indexed by column as well: for column c the rows r <= c
// whose row stores (r, c), ascending, with the element. The
// relationship files come ordered by their larger level, so their look-ups
// through this index read neighbouring columns instead of searching rows all
// over the store. Without the memory for the index every element is found
// by sparse_inverse_element, with the same result.
class InverseColumns {
 public:
  explicit InverseColumns(const mme::MmeStore& s);
  // C^-1(x, y) as sparse_inverse_element gives it.
  double element(std::int32_t x, std::int32_t y) const;

 private:
  const mme::MmeStore& s_;
  std::vector<std::int32_t> start_;  // per column 1..neq + 1, into rows_
  std::vector<std::int32_t> rows_;
  std::vector<double> values_;
};

}  // namespace zav::reml
