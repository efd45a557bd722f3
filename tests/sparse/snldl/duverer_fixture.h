// A matrix run through DUVERER with small panel and block sizes, so that
// the panelled and blocked paths of the numeric phases run on small tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layout_helper.h"
#include "sparse/snldl/duverer.h"
#include "support/dense_reference.h"

namespace zav::snldl::test {

inline Array1<double> to_array(const std::vector<double>& v) {
  Array1<double> a(static_cast<std::int64_t>(v.size()));
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}
inline std::vector<double> to_vector(const Array1<double>& a) {
  return {a.begin(), a.end()};
}
inline std::vector<double> to_vector(const ZeroedArray1<double>& a) {
  return {a.begin(), a.end()};
}

struct DuvererRun {
  PackageState s;
  std::int32_t n = 0;
  Array1<std::int32_t> ia, ja;
  Array1<double> a;
  std::int32_t status = -7, rank = -7;

  explicit DuvererRun(const zav::test::Dense& m, std::int32_t panel = 2, std::int32_t block = 2,
                      std::int32_t method = 1)
      : DuvererRun(zav::test::to_csr_upper(m), panel, block, method) {}
  // A matrix given by its upper triangle (too large to be held in full).
  explicit DuvererRun(const zav::test::CsrUpper& c, std::int32_t panel = 2, std::int32_t block = 2,
                      std::int32_t method = 1) {
    n = c.n;
    ia.assign(static_cast<std::int64_t>(c.ia.size()));
    std::copy(c.ia.begin(), c.ia.end(), ia.begin());
    ja.assign(static_cast<std::int64_t>(c.ja.size()));
    std::copy(c.ja.begin(), c.ja.end(), ja.begin());
    a = to_array(c.a);
    set(10, panel);
    set(11, block);
    set(13, method);
  }
  void set(std::int32_t pno, std::int32_t value) {
    DuvererArgs g;
    g.pno = pno;
    g.ival = &value;
    DUVERER(s, task::kSetPar, g);
  }
  DuvererArgs matrix() {
    DuvererArgs g;
    g.n = n;
    g.ia = &ia;
    g.ja = &ja;
    g.a = &a;
    g.status = &status;
    g.rank = &rank;
    return g;
  }
  std::int32_t run(std::int32_t task) {
    DUVERER(s, task, matrix());
    return status;
  }
  std::vector<double> solve(const std::vector<double>& b, bool with_matrix = false) {
    const Array1<double> rhs = to_array(b);
    Array1<double> sol(static_cast<std::int64_t>(b.size()), -1.0);
    DuvererArgs g = with_matrix ? matrix() : DuvererArgs{};
    g.rhs = &rhs;
    g.sol = &sol;
    g.status = &status;
    DUVERER(s, task::kSolve, g);
    return to_vector(sol);
  }
  double logdet(std::int32_t task = task::kLogdet) {
    double det = 0.0;
    DuvererArgs g = matrix();
    g.det = &det;
    DUVERER(s, task, g);
    return det;
  }
  // Selected inverse at the matrix positions (A is overwritten and kept).
  std::vector<double> inverse() {
    Array1<double> saved = a;
    run(task::kSpinv);
    std::vector<double> z = to_vector(a);
    a = saved;
    return z;
  }
};

// A state-file task (74 save, 75 load) on `unit`; its status.
inline std::int32_t file_task(PackageState& s, std::int32_t task, std::int32_t unit) {
  std::int32_t status = -7;
  DuvererArgs g;
  g.rank = &unit;
  g.status = &status;
  DUVERER(s, task, g);
  return status;
}

// The dense inverse at the positions of an upper-triangle matrix.
inline std::vector<double> dense_inverse_at(const zav::test::Dense& m) {
  const zav::test::CsrUpper c = zav::test::to_csr_upper(m);
  const zav::test::Dense inv = zav::test::dense_inverse(m);
  std::vector<double> out;
  for (int i = 0; i < c.n; ++i)
    for (int q = c.ia[i] - 1; q < c.ia[i + 1] - 1; ++q) out.push_back(inv(i, c.ja[q] - 1));
  return out;
}

}  // namespace zav::snldl::test
