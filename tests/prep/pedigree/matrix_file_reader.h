// Reads a sparse matrix file whole, for the checks of the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pedigree_test {

struct SparseElement {
  std::int32_t row, column;
  double value;
};

// False when the file cannot be read or its length is no multiple of 16.
inline bool read_sparse_matrix_file(const std::string& path, std::vector<SparseElement>& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char e[16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(e, 1, 16, f);
    if (got == 0) break;
    if (got != 16) {
      ok = false;
      break;
    }
    SparseElement x{};
    std::memcpy(&x.row, e, 4);
    std::memcpy(&x.column, e + 4, 4);
    std::memcpy(&x.value, e + 8, 8);
    out.push_back(x);
  }
  std::fclose(f);
  return ok;
}

}  // namespace pedigree_test
