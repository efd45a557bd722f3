// Writer of a sparse matrix file, the package's file of relationship
// matrices: one 16-byte element after another (4-byte row, 4-byte column,
// 8-byte IEEE value, machine byte order), no header, markers or trailer.
// Opening truncates an earlier file of the same name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zav::prep::pedigree {

class SparseMatrixWriter {
 public:
  SparseMatrixWriter() = default;
  ~SparseMatrixWriter();
  SparseMatrixWriter(const SparseMatrixWriter&) = delete;
  SparseMatrixWriter& operator=(const SparseMatrixWriter&) = delete;

  // False when the file cannot be created; status() then holds errno.
  bool open(const std::string& path);
  // False once a write has failed; nothing more is written after that.
  bool put(std::int32_t row, std::int32_t column, double value);
  // Writes out the buffer and closes; false when anything failed.
  bool close();
  // Closes and removes the file (a result that must not be taken for good).
  void discard();

  int status() const { return status_; }  // errno of the first failure, 0 if none
  const std::string& path() const { return path_; }

 private:
  bool flush();

  std::FILE* f_ = nullptr;
  std::string path_;
  std::vector<unsigned char> buf_;
  std::size_t used_ = 0;
  int status_ = 0;
};

// Reads a whole sparse matrix file (for checks and tests). False when the
// file cannot be read or its length is no multiple of 16.
struct SparseElement {
  std::int32_t row, column;
  double value;
};
bool read_sparse_matrix_file(const std::string& path, std::vector<SparseElement>& out);

}  // namespace zav::prep::pedigree
