// An order of a pedigree's animals in which every parent comes before its
// progeny, and the generation of every animal (0 for an animal without
// known parents, else one more than its older parent).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/memory/array1.h"

namespace zav::prep::pedigree {

// Parents of the animals numbered 1..N (recoded numbers); 0 = unknown.
struct ParentPairs {
  Array1<std::int32_t> first;   // sire
  Array1<std::int32_t> second;  // dam or maternal grandsire
  std::int32_t size() const { return static_cast<std::int32_t>(first.size()); }
};

struct ParentFirstOrder {
  std::vector<std::int32_t> animal;      // animal[p], p = 1..N: the animal at position p
  std::vector<std::int32_t> position;    // position[a], a = 1..N
  std::vector<std::int32_t> generation;  // by position
  std::int32_t generations = 0;          // largest generation + 1
  bool identity = false;                 // the numbering itself puts parents first
};

// The numbering itself when it puts parents first; otherwise `chain` (the
// animals in processing order) when that does; otherwise a topological
// order. Returns false with `error` set when a parent number lies outside
// 0..N, an animal is its own parent, or the parents form a cycle.
bool parent_first_order(const ParentPairs& ped, std::span<const std::int32_t> chain,
                        ParentFirstOrder& out, std::string& error);

}  // namespace zav::prep::pedigree
