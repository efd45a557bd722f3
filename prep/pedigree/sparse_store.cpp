/*
 * Keeps the lower triangle of a symmetric matrix as one linked list per row and adds or replaces
 * elements in it. The single-element calls go through find_or_insert, which walks the row to the
 * element's place. The batch call sorts its contributions first and passes through each affected
 * row's list once. Both ways take new elements from new_element and enlarge the arrays through
 * grow_once when an element number or a row does not fit.
 */
#include "prep/pedigree/sparse_store.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zav::prep::pedigree {

namespace {

// An element needs a place in all three arrays, so the shortest one sets the limit; IFV is indexed
// by row and does not count here.
std::int64_t element_capacity(const SparseStore& s) {
  return std::min({s.AI.size(), s.IV.size(), s.IN.size()});
}

// Callers loop until their index fits, so one call need not enlarge far enough. The run ends when
// neither the element capacity nor the number of rows has risen, which is also the outcome with no
// grow function set; without this stop such a loop would not end.
void grow_once(SparseStore& s) {
  const std::int64_t elements = element_capacity(s);
  const std::int64_t rows = s.IFV.size();
  if (s.grow) s.grow();
  if (element_capacity(s) <= elements && s.IFV.size() <= rows)
    fatal_stop(s.run, "ERROR - the sparse store of the relationship matrix cannot grow",
               "Elements held: " + INT_TO_TEXT(s.count), "");
}

// Row r must be an index of IFV; a row or column below 1 has no place.
void check_position(SparseStore& s, std::int32_t r, std::int32_t c) {
  // Since c is the smaller index, this test also guarantees r >= 1.
  if (c < 1)
    fatal_stop(s.run, "ERROR - element outside the relationship matrix",
               "Row: " + INT_TO_TEXT(r) + "  Column: " + INT_TO_TEXT(c), "");
  while (r > s.IFV.hi()) grow_once(s);
}

// The new element is not yet reachable: the caller must hook it in through IFV(r) or the IN of its
// predecessor.
std::int32_t new_element(SparseStore& s, std::int32_t column, double v, std::int32_t next) {
  while (static_cast<std::int64_t>(s.count) + 1 > element_capacity(s)) grow_once(s);
  const std::int32_t e = ++s.count;
  s.AI(e) = v;
  s.IV(e) = column;
  s.IN(e) = next;  // written even at a row's end, so a stale link never survives
  return e;
}

// Finds element (r, c) or links a new one with value v in its place.
// Returns the element and whether it was there before.
std::pair<std::int32_t, bool> find_or_insert(SparseStore& s, std::int32_t i, std::int32_t j,
                                             double v) {
  const std::int32_t r = std::max(i, j);
  const std::int32_t c = std::min(i, j);
  check_position(s, r, c);
  std::int32_t prev = 0;
  std::int32_t e = s.IFV(r);
  // Stops at the first column >= c or at the row's end; prev stays 0 when the new element belongs
  // at the head.
  while (e != 0 && s.IV(e) < c) {
    prev = e;
    e = s.IN(e);
  }
  if (e != 0 && s.IV(e) == c) return {e, true};
  // With columns 1 and 4 in the row and c = 3, prev is the element of column 1 and e that of
  // column 4. The new element points to e, then prev points to the new one, which keeps the
  // columns ascending.
  const std::int32_t ne = new_element(s, c, v, e);
  if (prev == 0)
    s.IFV(r) = ne;
  else
    s.IN(prev) = ne;
  return {ne, false};
}

}  // namespace

void SPARSE_ADD(SparseStore& s, std::int32_t i, std::int32_t j, double v) {
  auto [e, existed] = find_or_insert(s, i, j, v);
  // A new element already holds v; adding again would count it twice.
  if (existed) s.AI(e) += v;
}

void SPARSE_SET(SparseStore& s, std::int32_t i, std::int32_t j, double v, std::int32_t& repeated) {
  auto [e, existed] = find_or_insert(s, i, j, v);
  if (existed) {
    s.AI(e) = v;
    ++repeated;
  }
}

void sparse_add_batch(SparseStore& s, std::span<const Contribution> batch) {
  const std::size_t n = batch.size();
  if (n == 0) return;
  std::int32_t max_row = 0;
  // All positions are checked and all rows made to fit before the first element is linked, so
  // IFV(r) can be read freely in the merge.
  for (const Contribution& x : batch) {
    const std::int32_t r = std::max(x.i, x.j);
    check_position(s, r, std::min(x.i, x.j));
    max_row = std::max(max_row, r);
  }

  // Stable counting sorts, by column and then by row, keep the order of the
  // calls among contributions to the same element.
  std::vector<std::int32_t> order(n), by_column(n);
  // Keys run from 1 to max_row and are counted one place higher, hence the 2 extra places. Columns
  // never exceed their rows, so the same table serves both passes.
  std::vector<std::int64_t> start(static_cast<std::size_t>(max_row) + 2);
  auto counting_pass = [&](auto key, const std::vector<std::int32_t>* in,
                           std::vector<std::int32_t>& out) {
    std::fill(start.begin(), start.end(), 0);
    for (std::size_t q = 0; q < n; ++q)
      ++start[static_cast<std::size_t>(key(in ? (*in)[q] : q)) + 1];
    // After the summing, start[key] is the first output position of that key. Keys 2, 1, 2 give
    // start[1] = 0 and start[2] = 1, so key 1 goes to position 0 and the two 2s to 1 and 2 in
    // their input order.
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    for (std::size_t q = 0; q < n; ++q) {
      const std::size_t idx = in ? static_cast<std::size_t>((*in)[q]) : q;
      out[static_cast<std::size_t>(start[static_cast<std::size_t>(key(idx))]++)] =
          static_cast<std::int32_t>(idx);
    }
  };
  auto column_of = [&](std::size_t q) { return std::min(batch[q].i, batch[q].j); };
  auto row_of = [&](std::size_t q) { return std::max(batch[q].i, batch[q].j); };
  counting_pass(column_of, nullptr, by_column);
  // The row pass comes last and reads the column order; being stable, it leaves the columns
  // ascending within each row.
  counting_pass(row_of, &by_column, order);

  // Merge each row's run into its list.
  std::size_t q = 0;
  while (q < n) {
    const std::int32_t r = row_of(static_cast<std::size_t>(order[q]));
    std::int32_t prev = 0;
    std::int32_t e = s.IFV(r);
    while (q < n && row_of(static_cast<std::size_t>(order[q])) == r) {
      const Contribution& x = batch[static_cast<std::size_t>(order[q])];
      const std::int32_t c = std::min(x.i, x.j);
      // The walk resumes where the previous contribution left it, which is valid only because the
      // columns of the run ascend.
      while (e != 0 && s.IV(e) < c) {
        prev = e;
        e = s.IN(e);
      }
      if (e != 0 && s.IV(e) == c) {
        s.AI(e) += x.v;
      } else {
        const std::int32_t ne = new_element(s, c, x.v, e);
        if (prev == 0)
          s.IFV(r) = ne;
        else
          s.IN(prev) = ne;
        // Makes the new element the current one, so a further contribution to the same column is
        // added to it instead of creating a duplicate.
        e = ne;
      }
      ++q;
    }
  }
}

std::int64_t rows_with_elements(const SparseStore& s, std::int32_t n) {
  std::int64_t rows = 0;
  // Rows beyond the end of IFV have never received an element, so they are left out rather than
  // read.
  const std::int32_t last = static_cast<std::int32_t>(std::min<std::int64_t>(n, s.IFV.hi()));
  for (std::int32_t r = 1; r <= last; ++r)
    if (s.IFV(r) > 0) ++rows;
  return rows;
}

}  // namespace zav::prep::pedigree
