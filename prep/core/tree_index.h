// An index of the codes of one code tree: maps each code to its row, so
// that the data passes find a code in about one probe instead of walking
// the tree bit by bit. The tree itself is still built by CODE_TREE (the
// index only remembers what CODE_TREE returned), so rows and links are
// exactly those of the tree. Hits on codes already present are counted in
// the index and added to the rows' counts (element 3) by flush_counts.
#pragma once

#include <cstdint>
#include <vector>

#include "common/run/run_services.h"
#include "prep/core/work_arrays.h"

namespace zav::prep::data {

class TreeIndex {
 public:
  // Row of the code, 0 when it is not in the index.
  std::int32_t find(std::int32_t code) const {
    if (rows_.empty()) return 0;
    for (std::size_t s = slot(code);; s = (s + 1) & mask_) {
      if (rows_[s] == 0) return 0;
      if (keys_[s] == code) return rows_[s];
    }
  }
  // Counts one more record of a code already in the index; false when the
  // code is not there.
  bool count(std::int32_t code) {
    if (rows_.empty()) return false;
    for (std::size_t s = slot(code);; s = (s + 1) & mask_) {
      if (rows_[s] == 0) return false;
      if (keys_[s] == code) {
        ++hits_[s];
        return true;
      }
    }
  }
  // Adds the counted records to element 3 of the rows.
  void flush_counts(WorkArrays& w);
  void add(std::int32_t code, std::int32_t row);
  void clear();
  // Indexes every row of the IFL tree whose root is `root`.
  void build(const WorkArrays& w, std::int32_t root);

 private:
  std::size_t slot(std::int32_t code) const {
    return (static_cast<std::uint32_t>(code) * 0x9E3779B1u) >> shift_;
  }
  void grow();
  std::vector<std::int32_t> keys_, rows_, hits_;
  std::size_t mask_ = 0, count_ = 0;
  int shift_ = 32;
};

// Inserts a code into an IFL tree with increment 1 through its index (the
// count of a code already present waits in the index for flush_counts).
inline void indexed_insert(WorkArrays& w, RunContext& run, TreeIndex& index, std::int32_t code,
                           std::int32_t& root) {
  if (index.count(code)) return;
  std::int32_t flag = 0;
  index.add(code, ifl_insert(w, run, code, root, 1, flag));
}

}  // namespace zav::prep::data
