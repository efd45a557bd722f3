// Code tree: a binary digital search tree over the bits of the absolute
// value of a 4-byte code, lowest bit first, kept in a table of integer rows.
//
// Many trees share one row table; a tree is named by its root cell (the row
// of its first node, 0 for an empty tree), which the caller owns. Rows are
// handed out 1, 2, 3, ... and never freed, and keep their numbers when the
// table grows, so callers store row numbers, never addresses.
//
// Row elements used here (1-based within a row): 2 the code (signed, exact
// comparison), 3 a count increased by `incr` at every hit and at insertion,
// `linkoff` and `linkoff`+1 the child rows for bit value 0 and 1. A new row
// is zeroed in full; every other element belongs to the caller.
//
// The class-effect table IFL uses rows of 7 with links at 5; the identity
// table IDL rows of 13 with links at 11.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::prep::data {

// Row table: table(element, row), element 1..rowlen, row 1..capacity.
using RowTable = Array2<std::int32_t>;

inline constexpr std::int32_t kTreeFind = 0;    // look up only
inline constexpr std::int32_t kTreeInsert = 1;  // look up, insert when absent
inline constexpr std::int32_t kTableFull = -9;  // insert found no free row

// Finds `code` in the tree of `root`. Found: adds incr to element 3, flag 0,
// returns the row. Absent with mode 0: flag 1, returns 0. Absent with mode 1:
// takes row used+1 (zeroed, linked from its parent or made the root), stores
// the code and incr, flag 1, returns the new row; with no free row
// (used >= capacity) returns kTableFull with flag 0 and changes nothing.
// The code -2147483648 has no 31-bit absolute value: the bit decoder's
// report is printed and the run ends with exit status 16.
std::int32_t CODE_TREE(std::int32_t code, std::int32_t& root, std::int32_t incr, RowTable& table,
                       std::int32_t linkoff, std::int32_t capacity, std::int32_t rowlen,
                       std::int32_t mode, std::int32_t& used, std::int32_t& flag);

}  // namespace zav::prep::data
