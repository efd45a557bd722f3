// A caller of SPFAC for the tests: owns the matrix, the workspace and the
// state, runs options with the workspace protocol (a short workspace is
// grown to NEEDED, keeping its contents, and the option repeated) and
// sends the package's messages and the ordering file to files of a scratch
// directory.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fio/units.h"
#include "sparse/spfac/spfac.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace spfac_test {

using zav::spfac::SPFAC;
using zav::spfac::SpfacArgs;
using zav::spfac::SpfacState;
using zav::test::CsrUpper;
using zav::test::Dense;

// Each driver takes two units of its own.
inline int next_unit() {
  static int unit = 100;
  return unit++;
}

// Lower triangle by rows of the same matrix (diagonal last in each row).
inline CsrUpper to_csr_lower(const Dense& m) {
  CsrUpper c;
  c.n = m.n;
  c.ia.push_back(1);
  for (int i = 0; i < m.n; ++i) {
    for (int j = 0; j < i; ++j)
      if (m(i, j) != 0.0) {
        c.ja.push_back(j + 1);
        c.a.push_back(m(i, j));
      }
    c.ja.push_back(i + 1);
    c.a.push_back(m(i, i));
    c.ia.push_back(static_cast<std::int32_t>(c.ja.size()) + 1);
  }
  return c;
}

// The ordering graph of a matrix: the full symmetric adjacency without the
// diagonal, 1-based (XADJ(1) = 1).
struct Graph {
  std::int32_t n;
  std::vector<std::int32_t> xadj, adjncy;
};

inline Graph graph_of(const Dense& m) {
  Graph g{m.n, {1}, {}};
  for (int i = 0; i < m.n; ++i) {
    for (int j = 0; j < m.n; ++j)
      if (j != i && m(i, j) != 0.0) g.adjncy.push_back(j + 1);
    g.xadj.push_back(static_cast<std::int32_t>(g.adjncy.size()) + 1);
  }
  return g;
}

// The Cholesky factor L (lower, A = L L') of a symmetric positive definite
// matrix, in the lower triangle of the result.
inline Dense dense_cholesky(Dense m) {
  for (int k = 0; k < m.n; ++k) {
    double d = m(k, k);
    for (int p = 0; p < k; ++p) d -= m(k, p) * m(k, p);
    if (!(d > 0)) throw std::runtime_error("not positive definite");
    const double l = std::sqrt(d);
    m(k, k) = l;
    for (int i = k + 1; i < m.n; ++i) {
      double s = m(i, k);
      for (int p = 0; p < k; ++p) s -= m(i, p) * m(k, p);
      m(i, k) = s / l;
    }
    for (int j = k + 1; j < m.n; ++j) m(k, j) = 0.0;
  }
  return m;
}

// log det of a symmetric positive definite matrix (dense Cholesky).
inline double dense_logdet(const Dense& m) {
  const Dense l = dense_cholesky(m);
  double sum = 0;
  for (int k = 0; k < m.n; ++k) sum += 2 * std::log(l(k, k));
  return sum;
}

// Inverse of a (nonsingular) dense matrix, row-major.
inline std::vector<double> dense_inverse(const Dense& m) {
  std::vector<double> e(static_cast<std::size_t>(m.n) * m.n, 0.0);
  for (int i = 0; i < m.n; ++i) e[static_cast<std::size_t>(i) * m.n + i] = 1.0;
  return zav::test::dense_solve(m, e);
}

class Driver {
 public:
  explicit Driver(const CsrUpper& m, std::int32_t start_words = 16)
      : ordering_unit(next_unit()), message_unit(next_unit()), m_(m), ws_(start_words, 0) {
    EXPECT_TRUE(zav::fio::open(ordering_unit, {.file = (dir_ / "ordering").string(),
                                               .status = zav::fio::Status::Replace})
                    .ok());
    EXPECT_TRUE(zav::fio::open(message_unit, {.file = (dir_ / "messages").string(),
                                              .status = zav::fio::Status::Replace})
                    .ok());
    bind();
  }
  ~Driver() {
    (void)zav::fio::close(ordering_unit);
    (void)zav::fio::close(message_unit);
  }

  // One call as it stands (no retry).
  SpfacArgs& call(std::int32_t option) {
    x.option = option;
    SPFAC(st, x);
    return x;
  }

  // Runs an option with the workspace protocol and returns its FLAG.
  std::int32_t attempt(std::int32_t option) {
    for (int k = 0; k < 4; ++k) {
      call(option);
      if (x.flag != option * 100 + 1) break;
      ++retries;
      ws_.resize(static_cast<std::size_t>(x.needed), 0);
      bind();
    }
    return x.flag;
  }
  // The same; fails the test on any non-zero FLAG.
  void run(std::int32_t option) { ASSERT_EQ(attempt(option), 0) << "option " << option; }

  // Ordering, symbolic and numeric factorisation.
  void factorise() {
    run(10);
    run(20);
    run(40);
  }

  std::vector<double> solve(std::vector<double> b) {
    x.sol = b;
    run(50);
    return b;
  }

  // The matrix arrays (options 60 and 61 rewrite them).
  CsrUpper& matrix() { return m_; }
  void set_matrix(const CsrUpper& m) {
    m_ = m;
    bind();
  }
  void set_words(std::size_t words) {
    ws_.resize(words, 0);
    bind();
  }
  std::vector<std::int32_t>& workspace() { return ws_; }

  // What the package wrote on its message unit so far.
  std::string messages() {
    (void)zav::fio::flush(message_unit);
    std::ifstream f(dir_ / "messages");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string ordering_file() {
    (void)zav::fio::flush(ordering_unit);
    std::ifstream f(dir_ / "ordering");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  const zav_test::ScratchDir& dir() const { return dir_; }

  const int ordering_unit;
  const int message_unit;
  SpfacState st;
  SpfacArgs x;
  int retries = 0;

 private:
  void bind() {
    x.n = m_.n;
    x.ia = m_.ia;
    x.ja = m_.ja;
    x.a = m_.a;
    x.iwksp = ws_;
    x.navail = static_cast<std::int32_t>(ws_.size());
    x.iout = message_unit;
    x.ioor = ordering_unit;
  }

  zav_test::ScratchDir dir_;
  CsrUpper m_;
  std::vector<std::int32_t> ws_;
};

// The mixed-model equations of a small animal model with two crossed fixed
// factors (herd, season; one dependency between them) and an animal effect
// with a pedigree (inverse relationship matrix times lambda): one record
// per animal.
inline Dense animal_model_mme(int herds = 3, int seasons = 4, int animals = 14,
                              double lambda = 2.0) {
  const int nf = herds + seasons, n = nf + animals;
  Dense m(n);
  std::vector<double> y(static_cast<std::size_t>(animals));
  for (int k = 0; k < animals; ++k) {
    const int h = k % herds, s = nf - seasons + (k / 2) % seasons, a = nf + k;
    for (int p : {h, s, a})
      for (int q : {h, s, a}) m(p, q) += 1.0;
  }
  // Parents: the first four animals are founders; later ones have known
  // sires and dams among earlier animals, some only a sire.
  for (int k = 0; k < animals; ++k) {
    const int sire = k >= 4 ? (k * 3) % 4 : -1;
    const int dam = k >= 6 ? 4 + (k % 2) : -1;
    const int known = (sire >= 0) + (dam >= 0);
    const double delta = known == 2 ? 2.0 : known == 1 ? 4.0 / 3.0 : 1.0;
    std::vector<std::pair<int, double>> c{{nf + k, 1.0}};
    if (sire >= 0) c.push_back({nf + sire, -0.5});
    if (dam >= 0) c.push_back({nf + dam, -0.5});
    for (auto [p, u] : c)
      for (auto [q, v] : c) m(p, q) += lambda * delta * u * v;
  }
  return m;
}

}  // namespace spfac_test
