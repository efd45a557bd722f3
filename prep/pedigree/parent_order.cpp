/*
 * Finds an order of the animals with parents ahead of progeny, then derives the generations from
 * it. The candidates are tried in turn (the numbering, the chain, a topological sort), and each
 * rebuilds animal and position in the same output, so a rejected candidate leaves nothing behind
 * for the next. Parent numbers are range-checked before any candidate is tried, because the later
 * steps use them as subscripts without a test. Generations come last, since they are filled along
 * the finished order.
 */
#include "prep/pedigree/parent_order.h"

#include <algorithm>

namespace zav::prep::pedigree {

namespace {

bool puts_parents_first(const ParentPairs& ped, const std::vector<std::int32_t>& position) {
  const std::int32_t n = ped.size();
  for (std::int32_t a = 1; a <= n; ++a) {
    // Requires every animal of 1..n to have a position already. The comparison below also rejects
    // an equal position, which is an animal named as its own parent.
    const std::int32_t pa = position[static_cast<std::size_t>(a)];
    for (std::int32_t p : {ped.first(a), ped.second(a)})
      if (p != 0 && position[static_cast<std::size_t>(p)] >= pa) return false;
  }
  return true;
}

bool from_sequence(const ParentPairs& ped, std::span<const std::int32_t> seq,
                   ParentFirstOrder& out) {
  const std::int32_t n = ped.size();
  if (static_cast<std::int64_t>(seq.size()) != n) return false;
  out.animal.assign(static_cast<std::size_t>(n) + 1, 0);
  out.position.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t p = 1; p <= n; ++p) {
    const std::int32_t a = seq[static_cast<std::size_t>(p - 1)];
    // A position that is already set means the animal occurs twice. With exactly n entries, all in
    // 1..n and none repeated, the sequence must be a permutation, so no test for absent animals is
    // needed.
    if (a < 1 || a > n || out.position[static_cast<std::size_t>(a)] != 0) return false;
    out.animal[static_cast<std::size_t>(p)] = a;
    out.position[static_cast<std::size_t>(a)] = p;
  }
  return puts_parents_first(ped, out.position);
}

// Kahn's algorithm, taking animals in ascending number among those ready.
bool topological(const ParentPairs& ped, ParentFirstOrder& out) {
  const std::int32_t n = ped.size();
  std::vector<std::int32_t> pending(static_cast<std::size_t>(n) + 1, 0);
  // Offsets of the progeny lists, counted one slot late so that the running sum turns counts into
  // starts. With n = 3 and animal 3 having parents 1 and 2, start becomes 0, 0, 1, 2, 2: the
  // progeny of 1 is child[0], that of 2 is child[1], and 3 has none.
  std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t a = 1; a <= n; ++a)
    for (std::int32_t p : {ped.first(a), ped.second(a)})
      if (p != 0) {
        // An animal with the same number for both parents is counted twice here and listed twice
        // in child, so its count still reaches zero.
        ++pending[static_cast<std::size_t>(a)];
        ++start[static_cast<std::size_t>(p) + 1];
      }
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::int32_t> child(static_cast<std::size_t>(start.back()));
  // Write cursors, separate from start because start is still needed to bound the lists in the
  // loop below.
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (std::int32_t a = 1; a <= n; ++a)
    for (std::int32_t p : {ped.first(a), ped.second(a)})
      if (p != 0) child[static_cast<std::size_t>(fill[static_cast<std::size_t>(p)]++)] = a;

  out.animal.assign(static_cast<std::size_t>(n) + 1, 0);
  out.position.assign(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::int32_t> ready;
  for (std::int32_t a = 1; a <= n; ++a)
    if (pending[static_cast<std::size_t>(a)] == 0) ready.push_back(a);
  std::int32_t placed = 0;
  // ready is a first-in, first-out queue read by subscript, since push_back may reallocate it
  // during the loop.
  std::size_t head = 0;
  while (head < ready.size()) {
    const std::int32_t a = ready[head++];
    out.animal[static_cast<std::size_t>(++placed)] = a;
    out.position[static_cast<std::size_t>(a)] = placed;
    for (std::int32_t k = start[static_cast<std::size_t>(a)];
         k < start[static_cast<std::size_t>(a) + 1]; ++k) {
      const std::int32_t c = child[static_cast<std::size_t>(k)];
      if (--pending[static_cast<std::size_t>(c)] == 0) ready.push_back(c);
    }
  }
  // Animals on a cycle, and their descendants, keep a pending count above zero and are not placed.
  return placed == n;
}

}  // namespace

bool parent_first_order(const ParentPairs& ped, std::span<const std::int32_t> chain,
                        ParentFirstOrder& out, std::string& error) {
  const std::int32_t n = ped.size();
  for (std::int32_t a = 1; a <= n; ++a)
    for (std::int32_t p : {ped.first(a), ped.second(a)}) {
      if (p < 0 || p > n) {
        error = "parent number " + std::to_string(p) + " of animal " + std::to_string(a) +
                " outside 0.." + std::to_string(n);
        return false;
      }
      if (p == a) {
        error = "animal " + std::to_string(a) + " is its own parent";
        return false;
      }
    }

  std::vector<std::int32_t> natural(static_cast<std::size_t>(n));
  for (std::int32_t a = 1; a <= n; ++a) natural[static_cast<std::size_t>(a - 1)] = a;
  out.identity = from_sequence(ped, natural, out);
  // The chain may be empty or incomplete: from_sequence then rejects it by its length and the
  // topological sort decides.
  if (!out.identity && !from_sequence(ped, chain, out) && !topological(ped, out)) {
    error = "the parents of the pedigree form a cycle";
    return false;
  }

  out.generation.assign(static_cast<std::size_t>(n) + 1, 0);
  out.generations = n > 0 ? 1 : 0;
  // Going by position makes the parents' generations final before they are read. Parents of
  // generations 0 and 2 give 3, and generations becomes at least 4.
  for (std::int32_t p = 1; p <= n; ++p) {
    const std::int32_t a = out.animal[static_cast<std::size_t>(p)];
    std::int32_t g = 0;
    for (std::int32_t q : {ped.first(a), ped.second(a)})
      if (q != 0)
        g = std::max(
            g, out.generation[static_cast<std::size_t>(out.position[static_cast<std::size_t>(q)])] +
                   1);
    out.generation[static_cast<std::size_t>(p)] = g;
    out.generations = std::max(out.generations, g + 1);
  }
  return true;
}

}  // namespace zav::prep::pedigree
