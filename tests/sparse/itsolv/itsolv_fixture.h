// Test systems for the iterative methods: the 5-point Laplacian of a grid
// in several storage forms, a runner that calls one method by number on a
// copy of a system, and a reader of a listing written to a file unit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/fio/units.h"
#include "sparse/itsolv/itsolv.h"
#include "support/dense_reference.h"

namespace zav::itsolv::test {

using zav::test::Dense;

// 5-point Laplacian of a k x k grid with `shift` added to the diagonal.
inline Dense grid_laplacian(int k, double shift = 0.0) {
  Dense m(k * k);
  for (int r = 0; r < k; ++r)
    for (int c = 0; c < k; ++c) {
      const int i = r * k + c;
      m(i, i) = 4.0 + shift;
      if (c + 1 < k) m.set_sym(i, i + 1, -1.0);
      if (r + 1 < k) m.set_sym(i, i + k, -1.0);
    }
  return m;
}

enum class Storage { upper, lower, full };
enum class DiagonalAt { first, last, middle };

struct Sparse {
  std::int32_t n = 0;
  IntArray ia, ja;
  RealArray a;
};

// Rows of the chosen triangle (or the whole matrix), the off-diagonal
// entries in descending column order and the diagonal placed as asked.
inline Sparse sparse_form(const Dense& m, Storage storage, DiagonalAt at) {
  std::vector<std::int32_t> ia{1}, ja;
  std::vector<double> a;
  for (int i = 0; i < m.n; ++i) {
    std::vector<std::pair<int, double>> row;
    for (int j = m.n - 1; j >= 0; --j) {
      if (j == i || m(i, j) == 0.0) continue;
      if (storage == Storage::upper && j < i) continue;
      if (storage == Storage::lower && j > i) continue;
      row.push_back({j + 1, m(i, j)});
    }
    std::size_t pos = at == DiagonalAt::first  ? 0
                      : at == DiagonalAt::last ? row.size()
                                               : row.size() / 2;
    row.insert(row.begin() + static_cast<std::ptrdiff_t>(pos), {i + 1, m(i, i)});
    for (auto [j, v] : row) {
      ja.push_back(j);
      a.push_back(v);
    }
    ia.push_back(static_cast<std::int32_t>(ja.size()) + 1);
  }
  Sparse s;
  s.n = m.n;
  s.ia.assign(static_cast<std::int64_t>(ia.size()));
  s.ja.assign(static_cast<std::int64_t>(ja.size()));
  s.a.assign(static_cast<std::int64_t>(a.size()));
  s.ia.vec() = ia;
  s.ja.vec() = ja;
  s.a.vec() = a;
  return s;
}

// The dense matrix a stored system stands for.
inline Dense dense_of(const Sparse& s, int isym) {
  Dense m(s.n);
  for (int i = 1; i <= s.n; ++i)
    for (int k = s.ia(i); k < s.ia(i + 1); ++k) {
      const int j = s.ja(k);
      m(i - 1, j - 1) += s.a(k);
      if (isym == 0 && j != i) m(j - 1, i - 1) += s.a(k);
    }
  return m;
}

struct MethodRun {
  Sparse sys;
  RealArray rhs, u;
  IntArray iparm;
  RealArray rparm;
  std::int32_t ier = -999;
  std::int32_t nw = 0;
};

inline RealArray real_array(const std::vector<double>& v) {
  RealArray r(static_cast<std::int64_t>(v.size()));
  r.vec() = v;
  return r;
}

// Calls method m (1 JCG .. 7 RSSI).
inline void call_method(Itsolv& pkg, int m, MethodRun& r, IntArray& iwksp, RealArray& wksp) {
  std::int32_t n = r.sys.n;
  switch (m) {
#define ZAV_CASE(k, NAME)                                                                     \
  case k:                                                                                     \
    pkg.NAME(n, r.sys.ia, r.sys.ja, r.sys.a, r.rhs, r.u, iwksp, r.nw, wksp, r.iparm, r.rparm, \
             r.ier);                                                                          \
    break;
    ZAV_CASE(1, JCG)
    ZAV_CASE(2, JSI)
    ZAV_CASE(3, SOR)
    ZAV_CASE(4, SSORCG)
    ZAV_CASE(5, SSORSI)
    ZAV_CASE(6, RSCG)
    ZAV_CASE(7, RSSI)
#undef ZAV_CASE
  }
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace zav::itsolv::test

namespace zav::itsolv::test {

// Right-hand side of the grid tests.
inline std::vector<double> grid_rhs() {
  std::vector<double> b(16);
  for (int i = 0; i < 16; ++i) b[i] = 1.0 + 0.25 * i - 0.1 * (i % 3);
  return b;
}

}  // namespace zav::itsolv::test

namespace zav::itsolv::test {

// The upper triangle by rows, diagonal first and columns ascending.
inline Sparse sorted_upper(const Dense& m) {
  const zav::test::CsrUpper c = zav::test::to_csr_upper(m);
  Sparse s;
  s.n = c.n;
  s.ia.assign(static_cast<std::int64_t>(c.ia.size()));
  s.ia.vec() = c.ia;
  s.ja.assign(static_cast<std::int64_t>(c.ja.size()));
  s.ja.vec() = c.ja;
  s.a.assign(static_cast<std::int64_t>(c.a.size()));
  s.a.vec() = c.a;
  return s;
}

}  // namespace zav::itsolv::test
