// The inverse-structure files of the random effects (AINVk, HINVk, DOMk,
// CORk, GINVk): streams of 16-byte elements (4-byte level, 4-byte level,
// 8-byte value), read on unit 52.
//
// The reader checks what the file promises before the set-up uses it: the
// file holds whole elements, at least as many as the model information
// counts for the effect (n_elem(1)), and every level lies in 1..NRALEV(k).
// A violation ends the run with 16 after a message naming the random
// effect, the file and the element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mme/setup_records.h"
#include "modelinfo/level_counts.h"

namespace zav::mme {

// S1: the file name of random effect k's structure (modelinfo/level_counts.h).
using modelinfo::structure_file_name;

class StructureFile {
 public:
  // Opens the file of random effect k on unit 52 (closed again by the
  // destructor). found() is false when there is no such file or it holds no
  // element; the caller reports that.
  StructureFile(SetupContext& cx, std::int32_t k, const std::string& name);
  // The same for a file of effect k whose levels lie in 1..levels and that
  // must hold at least `expected` elements.
  StructureFile(SetupContext& cx, std::int32_t k, const std::string& name, std::int32_t levels,
                std::int64_t expected);
  ~StructureFile();
  StructureFile(const StructureFile&) = delete;
  StructureFile& operator=(const StructureFile&) = delete;

  bool found() const { return elements_ > 0; }
  // The next element; false after the last one. Counts in NREC_READ.
  bool next(std::int32_t& a, std::int32_t& b, double& v);
  std::int64_t read() const { return read_; }
  const std::string& name() const { return name_; }

  // Stop naming this file and its current element.
  [[noreturn]] void fail(const std::string& what) const;

 private:
  SetupContext& cx_;
  std::int32_t k_;
  std::int32_t levels_;
  std::string name_;
  std::int64_t elements_ = 0;
  std::int64_t read_ = 0;
  bool open_ = false;
  // The block of elements read last, four 4-byte words each, and the next
  // one of them to hand out.
  std::vector<std::int32_t> block_;
  std::size_t held_ = 0;
  std::size_t at_ = 0;
};

// "ERROR - Random effect: " k and the second line; exit 16.
[[noreturn]] void no_structure_found(std::int32_t k, const std::string& second_line);

}  // namespace zav::mme
