// The rows of a pedigree's processing chain as the inverse builders read
// them: for every animal (or phantom parent group) in chain order after the
// head row, its recoded number and those of its two parent rows.
#pragma once

#include <cstdint>
#include <vector>

namespace zav::prep::pedigree {

struct ChainRow {
  std::int32_t id = 0;          // identity code; 0 or negative: a phantom parent group
  std::int32_t number = 0;      // recoded number
  std::int32_t first = 0;       // recoded number of the first parent's row (0: none)
  std::int32_t second = 0;      // recoded number of the second parent's row
  bool first_is_group = false;  // the first parent's row has an ID of 0 or below
  bool second_is_group = false;
  std::int32_t progeny_refs = 0;  // references to the animal as a parent
};

using ChainRows = std::vector<ChainRow>;

}  // namespace zav::prep::pedigree
