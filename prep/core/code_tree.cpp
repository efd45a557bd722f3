#include "prep/core/code_tree.h"

#include <array>
#include <limits>

#include "common/numeric/bitstr.h"

namespace zav::prep::data {

std::int32_t CODE_TREE(std::int32_t code, std::int32_t& root, std::int32_t incr, RowTable& table,
                       std::int32_t linkoff, std::int32_t capacity, std::int32_t rowlen,
                       std::int32_t mode, std::int32_t& used, std::int32_t& flag) {
  if (code == std::numeric_limits<std::int32_t>::min()) {
    // No 31-bit absolute value: the bit decoder reports it and ends the run.
    std::array<std::int32_t, 32> digits{};
    std::int32_t n = 0;
    BITSTR(code, digits, n);
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(code < 0 ? -code : code);

  flag = 0;
  std::int32_t parent = 0;  // row whose empty child slot receives a new node
  std::int32_t slot = 0;    // element number of that slot
  if (root != 0) {
    std::int32_t row = root;
    int k = 0;
    for (;;) {
      if (table(2, row) == code) {
        table(3, row) += incr;
        return row;
      }
      // Only a code and its negative share bits 0..30, so k never passes 31.
      const std::uint32_t bit = k < 32 ? (bits >> k) & 1u : 0u;
      const std::int32_t link = linkoff + static_cast<std::int32_t>(bit);
      ++k;
      const std::int32_t child = table(link, row);
      if (child == 0) {
        parent = row;
        slot = link;
        break;
      }
      row = child;
    }
  }

  if (mode == kTreeFind) {
    flag = 1;
    return 0;
  }
  if (used >= capacity) return kTableFull;
  ++used;
  const std::int32_t row = used;
  for (std::int32_t e = 1; e <= rowlen; ++e) table(e, row) = 0;
  if (parent == 0) {
    root = row;
  } else {
    table(slot, parent) = row;
  }
  table(2, row) = code;
  flag = 1;
  table(3, row) += incr;
  return row;
}

}  // namespace zav::prep::data
