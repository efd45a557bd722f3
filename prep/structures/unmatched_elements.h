// Elements of a structure file whose identities have no level: each is
// listed (the first 50 record lines) and left out of the matrix; after the
// file, finish() ends the run when there were any, so that no matrix with
// elements missing is written.
#pragma once

#include <cstdint>
#include <string>

#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

class UnmatchedElements {
 public:
  // `reason`: the line that says where the identities marked x are missing.
  UnmatchedElements(std::int32_t k, std::string reason) : k_(k), reason_(std::move(reason)) {}

  // One element; a blank mark for an identity that was found, "x" otherwise.
  void add(RunContext& run, std::int32_t id1, bool found1, std::int32_t id2, bool found2);
  std::int64_t count() const { return count_; }
  // Fatal report (exit 16) when elements were left out.
  void finish(RunContext& run) const;

 private:
  std::int32_t k_;
  std::string reason_;
  std::int64_t count_ = 0;
};

}  // namespace zav::prep::structures
