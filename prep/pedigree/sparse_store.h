// Row-linked accumulator of a symmetric sparse matrix, the store in which
// the inverse relationship matrices of ZAV1 are assembled.
//
// The pair (i, j) and (j, i) is one element, kept in row max(i, j) under
// column min(i, j) (the lower triangle with the diagonal). Each row is a
// list of elements in strictly ascending column order:
//   IFV(r)  first element of row r (0 = empty row)
//   IV(e)   column of element e,  AI(e) its value,  IN(e) next element (0 = last)
// Elements are numbered 1..count in order of creation and never removed.
//
// The four arrays are ZAV1's growable work arrays; the store only refers to
// them. `grow` enlarges all of them (keeping their contents, zeroing the new
// part); it is called whenever a new element or a row number does not fit.
// Before each new matrix the caller clears IFV, IN and AI and sets count 0.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "common/memory/array1.h"
#include "common/run/run_services.h"

namespace zav::prep::pedigree {

struct SparseStore {
  Array1<double>& AI;
  Array1<std::int32_t>& IV;
  Array1<std::int32_t>& IN;
  Array1<std::int32_t>& IFV;
  std::int32_t& count;         // elements in use
  std::function<void()> grow;  // enlarges the four arrays
  RunContext& run;             // for the reports of a store that cannot hold an element
};

// Adds v to element (i, j), creating it with the value v when absent.
void SPARSE_ADD(SparseStore& s, std::int32_t i, std::int32_t j, double v);

// Sets element (i, j) to v; adds 1 to `repeated` when it existed already.
void SPARSE_SET(SparseStore& s, std::int32_t i, std::int32_t j, double v, std::int32_t& repeated);

// One contribution of a batch.
struct Contribution {
  std::int32_t i, j;
  double v;
};

// The same as SPARSE_ADD for every contribution of the batch in its order,
// done by sorting instead of walking the rows: every element ends up with
// the value the sequence of SPARSE_ADD calls gives it, to the last bit, and
// in the same row and column order; only the element numbers differ. Meant
// for the pedigree inverses, whose rows of much used parents are long.
void sparse_add_batch(SparseStore& s, std::span<const Contribution> batch);

// Rows among 1..n that hold at least one element.
std::int64_t rows_with_elements(const SparseStore& s, std::int32_t n);

}  // namespace zav::prep::pedigree
