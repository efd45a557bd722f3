// Writer of a sparse matrix file, the package's file of relationship
// matrices: one 16-byte element after another (4-byte row, 4-byte column,
// 8-byte IEEE value, little-endian), no header, markers or trailer. The
// file is a stream file of the file layer; opening truncates an earlier
// file of the same name.
#pragma once

#include "common/fio/work_units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zav::prep::pedigree {

// Unit of the relationship-matrix files while one is written.

class SparseMatrixWriter {
 public:
  explicit SparseMatrixWriter(int unit = unit::kRelationshipMatrix) : unit_(unit) {}
  ~SparseMatrixWriter();
  SparseMatrixWriter(const SparseMatrixWriter&) = delete;
  SparseMatrixWriter& operator=(const SparseMatrixWriter&) = delete;

  // False when the file cannot be created; status() then holds the code.
  bool open(const std::string& path);
  // False once a write has failed; nothing more is written after that.
  bool put(std::int32_t row, std::int32_t column, double value);
  // Writes out the buffer and closes; false when anything failed.
  bool close();
  // Closes and removes the file (a result that must not be taken for good).
  void discard();

  int status() const { return status_; }  // code of the first failure, 0 if none

 private:
  bool flush();

  int unit_;
  bool open_ = false;
  bool created_ = false;  // this writer made the file
  std::string path_;
  std::vector<std::int8_t> buf_;
  std::size_t used_ = 0;
  int status_ = 0;
};

}  // namespace zav::prep::pedigree
