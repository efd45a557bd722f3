// Contributions to the sparse store gathered in call order and added in
// large batches (sparse_add_batch), with the values and element order the
// same calls of SPARSE_ADD give.
#pragma once

#include <cstdint>
#include <vector>

#include "prep/pedigree/sparse_store.h"

namespace zav::prep::pedigree {

class ContributionBatch {
 public:
  explicit ContributionBatch(SparseStore& store, std::size_t capacity = std::size_t{1} << 23)
      : store_(store), capacity_(capacity) {
    buf_.reserve(capacity_);
  }
  ~ContributionBatch() { flush(); }
  ContributionBatch(const ContributionBatch&) = delete;
  ContributionBatch& operator=(const ContributionBatch&) = delete;

  void add(std::int32_t i, std::int32_t j, double v) {
    buf_.push_back({i, j, v});
    if (buf_.size() >= capacity_) flush();
  }
  void flush() {
    sparse_add_batch(store_, buf_);
    buf_.clear();
  }

 private:
  SparseStore& store_;
  std::size_t capacity_;
  std::vector<Contribution> buf_;
};

}  // namespace zav::prep::pedigree
