/*
 * Hash table with linear probing that maps codes to tree rows and holds back hit counts until
 * flush_counts writes them to IFL. Row 0 marks a free slot, so a stored row must not be 0. Calling
 * clear or build drops counts not yet flushed.
 */
#include "prep/core/tree_index.h"

namespace zav::prep::data {

void TreeIndex::clear() {
  keys_.clear();
  rows_.clear();
  hits_.clear();
  mask_ = 0;
  count_ = 0;
  shift_ = 32;
}

void TreeIndex::grow() {
  const std::size_t n = keys_.empty() ? 64 : keys_.size() * 2;
  std::vector<std::int32_t> keys(n, 0), rows(n, 0), hits(n, 0);
  keys.swap(keys_);
  rows.swap(rows_);
  hits.swap(hits_);
  mask_ = n - 1;
  shift_ = 32;
  // Leaves the top bits of the hash as slot number: 64 slots take six halvings, so shift_ becomes
  // 26.
  for (std::size_t m = n; m > 1; m >>= 1) --shift_;
  for (std::size_t s = 0; s < keys.size(); ++s) {
    if (rows[s] == 0) continue;
    std::size_t t = slot(keys[s]);
    while (rows_[t] != 0) t = (t + 1) & mask_;
    keys_[t] = keys[s];
    rows_[t] = rows[s];
    hits_[t] = hits[s];
  }
}

void TreeIndex::flush_counts(WorkArrays& w) {
  for (std::size_t s = 0; s < rows_.size(); ++s) {
    if (rows_[s] == 0 || hits_[s] == 0) continue;
    w.IFL(3, rows_[s]) += hits_[s];
    // Cleared so that a second flush does not add the same hits again.
    hits_[s] = 0;
  }
}

void TreeIndex::add(std::int32_t code, std::int32_t row) {
  // Keeps at least half the slots free, so every probe loop meets a free one and ends; the 33rd
  // code grows 64 slots to 128.
  if ((count_ + 1) * 2 > keys_.size()) grow();
  std::size_t s = slot(code);
  while (rows_[s] != 0) {
    if (keys_[s] == code) {
      rows_[s] = row;
      return;
    }
    s = (s + 1) & mask_;
  }
  keys_[s] = code;
  rows_[s] = row;
  ++count_;
}

void TreeIndex::build(const WorkArrays& w, std::int32_t root) {
  clear();
  if (root == 0) return;
  std::vector<std::int32_t> stack{root};
  while (!stack.empty()) {
    const std::int32_t row = stack.back();
    stack.pop_back();
    add(w.IFL(2, row), row);
    for (std::int32_t link = kIflLinkOffset; link <= kIflLinkOffset + 1; ++link)
      if (w.IFL(link, row) != 0) stack.push_back(w.IFL(link, row));
  }
}

}  // namespace zav::prep::data
