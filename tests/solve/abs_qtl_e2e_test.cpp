// End-to-end runs of ZAV1 then ZAV4 on an animal model with an absorbed QTL
// effect (ABS_QTL, IBD matrix of the pedigree animals). The iteration must
// converge to the solutions of the full model in which the QTL effect is an
// ordinary random effect with the covariance IBD (x) G_qtl, its inverse
// given as a DOM matrix on the same animals; the product file IBDAM1_2 must
// hold IBD * A^-1 as a dense product of the two files gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "solve/zav4_reference.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace {

using zav::test::Dense;
using zav_test::ScratchDir;

constexpr int kAnimals = 16;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

// The IBD matrix of ibd.txt (identities are the animal codes 1..16).
Dense ibd_matrix(const std::string& text) {
  Dense m(kAnimals);
  std::istringstream in(text);
  int i = 0, j = 0;
  double v = 0;
  while (in >> i >> j >> v) m.set_sym(i - 1, j - 1, v);
  return m;
}

// The files of tests/data/zav4/qtl with the method set; `full` replaces the
// absorbed QTL effect by a DOM effect holding the inverse of the IBD matrix.
void prepare(const ScratchDir& dir, int method, bool full, const std::string& residual = "1.2") {
  const std::filesystem::path from = zav_test::data_file("zav4/qtl");
  for (const auto& e : std::filesystem::directory_iterator(from))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  std::string text = dir.read("model.dir");
  auto replace = [&](const std::string& a, const std::string& b) {
    text.replace(text.find(a), a.size(), b);
  };
  replace("$ANALYSE 11 30", "$ANALYSE 11 " + std::to_string(method));
  replace("3 1 1 1.2", "3 1 1 " + residual);
  if (full) {
    const Dense inv = zav::test::dense_inverse(ibd_matrix(dir.read("ibd.txt")));
    std::ostringstream dom;
    dom.precision(17);
    for (int i = 0; i < kAnimals; ++i)
      for (int j = 0; j <= i; ++j)
        if (inv(i, j) != 0.0) dom << i + 1 << ' ' << j + 1 << ' ' << inv(i, j) << '\n';
    dir.write("dom.txt", dom.str());
    replace("ABS_QTL 1 ASCII ibd.txt", "DOM 1 ASCII dom.txt");
  }
  dir.write("model.dir", text);
}

zav_test::RunResult run(const ScratchDir& dir) {
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  return zav_test::run_program("ZAV4", dir);
}

using Key = std::tuple<int, int, int, int, long>;  // class, trait, component, effect, code

std::map<Key, double> solutions(const ScratchDir& dir) {
  std::map<Key, double> out;
  for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL")))
    if (s.cls != 0) out[{s.cls, s.f2, s.f3, s.f4, s.f5}] = s.solution;
  return out;
}

// The criteria printed in the QTL table, round by round (the table may
// continue over page headers).
std::vector<double> criteria(const std::string& listing) {
  std::vector<double> out;
  const std::size_t from = listing.find("Round  (Random eff.)  2");
  if (from == std::string::npos) return out;
  std::istringstream in(listing.substr(from, listing.find("BLUE for fixed", from) - from));
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 20 || line.compare(0, 14, std::string(14, ' ')) != 0) continue;
    std::istringstream f(line);
    int round = 0;
    double cd = 0;
    std::string rest;
    if (f >> round >> cd && !(f >> rest)) out.push_back(cd);
  }
  return out;
}

class AbsorbedQtl : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  }
};

INSTANTIATE_TEST_SUITE_P(Methods, AbsorbedQtl, ::testing::Values(30, 31, 9, 10, 14, 20, 4));

TEST_P(AbsorbedQtl, ConvergesToTheSolutionsOfTheFullModel) {
  const int method = GetParam();
  ScratchDir absorbed, full;
  prepare(absorbed, method, false);
  prepare(full, method == 4 ? 31 : method, true);  // the full model solved exactly
  const zav_test::RunResult a = run(absorbed);
  ASSERT_EQ(a.exit_status, 0) << a.out;
  const zav_test::RunResult f = run(full);
  ASSERT_EQ(f.exit_status, 0) << f.out;

  const std::vector<double> cd = criteria(a.out);
  ASSERT_GE(cd.size(), 3u) << a.out;
  EXPECT_EQ(cd.front(), 1.0);  // the first round compares with zero solutions
  EXPECT_LE(cd.back(), 1e-8);
  EXPECT_NE(a.out.find("SE/SEP is calculated in a models without QTL effects,"), std::string::npos);
  EXPECT_NE(a.out.find(" End of ZAV4"), std::string::npos);

  // Fixed, animal and QTL solutions (the QTL records of SOL carry the
  // effect number 2 as the DOM effect of the full model does).
  const std::map<Key, double> sa = solutions(absorbed), sf = solutions(full);
  ASSERT_EQ(sa.size(), sf.size());
  int qtl = 0;
  double largest = 0;
  for (const auto& [key, value] : sf) largest = std::max(largest, std::fabs(value));
  for (const auto& [key, value] : sf) {
    const auto it = sa.find(key);
    ASSERT_NE(it, sa.end()) << "class " << std::get<0>(key) << " code " << std::get<4>(key);
    // The direct methods agree to the criterion of the iteration; an
    // iterative method solves each round only to its own stopping test
    // (on this model SSORCG alone ends about 1e-3 from the herd solutions).
    const double tol = method == 4 ? 1e-4 * largest : 2e-5 * std::fabs(value) + 1e-5;
    EXPECT_NEAR(it->second, value, tol) << "class " << std::get<0>(key) << " effect "
                                        << std::get<3>(key) << " code " << std::get<4>(key);
    if (std::get<0>(key) == 4 && std::get<3>(key) == 2) ++qtl;
  }
  EXPECT_EQ(qtl, kAnimals);
}

struct Element {
  std::int32_t i, j;
  double v;
};

std::vector<Element> elements(const std::string& bytes) {
  std::vector<Element> out(bytes.size() / 16);
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::memcpy(&out[k].i, bytes.data() + 16 * k, 4);
    std::memcpy(&out[k].j, bytes.data() + 16 * k + 4, 4);
    std::memcpy(&out[k].v, bytes.data() + 16 * k + 8, 8);
  }
  return out;
}

Dense symmetric(const std::vector<Element>& el) {
  Dense m(kAnimals);
  for (const Element& e : el) m.set_sym(e.i - 1, e.j - 1, e.v);
  return m;
}

TEST(AbsorbedQtlFiles, ProductFileHoldsIbdTimesAInverseByColumns) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  prepare(dir, 30, false);
  const zav_test::RunResult r = run(dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const Dense ibd = symmetric(elements(dir.read("IBD2")));
  const Dense ainv = symmetric(elements(dir.read("AINV1")));
  std::vector<Element> want;
  for (int m = 0; m < kAnimals; ++m)
    for (int j = 0; j < kAnimals; ++j) {
      double w = 0;
      for (int x = 0; x < kAnimals; ++x) w += ibd(j, x) * ainv(x, m);
      if (std::fabs(w) > 1e-10) want.push_back({m + 1, j + 1, w});
    }
  const std::vector<Element> got = elements(dir.read("IBDAM1_2"));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].i, want[k].i) << k;
    EXPECT_EQ(got[k].j, want[k].j) << k;
    EXPECT_NEAR(got[k].v, want[k].v, 1e-13) << k;
  }
  EXPECT_NE(r.out.find("Number of elements read in IBD ..............."), std::string::npos);
}

TEST(AbsorbedQtlFiles, MissingIbdMatrixEndsTheRun) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  prepare(dir, 10, false);
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "model.dir");
  ASSERT_EQ(z1.exit_status, 0) << z1.out;
  std::filesystem::remove(dir / "IBD2");
  const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(r.out.find("NO IBD MATRIX FOUND"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" End of ZAV4"), std::string::npos);
}

TEST(AbsorbedQtlFiles, IterationThatDoesNotConvergeEndsTheRunAtTheRoundLimit) {
  // A small residual variance makes the data informative enough that the
  // prediction-correction rounds grow instead of settling: the solutions
  // they leave (near 1e140) are no result.
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  prepare(dir, 30, false, "0.05");
  const zav_test::RunResult r = run(dir);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  EXPECT_EQ(criteria(r.out).size(), 500u);
  const std::string message = "ERROR - the QTL iteration did not converge in 500 rounds";
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  ASSERT_TRUE(dir.exists("ZAV4V6.log"));
  EXPECT_NE(dir.read("ZAV4V6.log").find(message), std::string::npos);
  EXPECT_FALSE(dir.exists("SOL"));
  EXPECT_EQ(r.out.find(" End of ZAV4"), std::string::npos);
}

// With a still smaller residual variance the rounds grow faster: the QTL
// solutions pass 1e154 in round 349, where the squares in the criterion
// overflow. A criterion that is not finite is divergence, under every
// method, not the NaN of an effect whose solutions are all 0.
TEST(AbsorbedQtlFiles, CriterionThatOverflowsEndsTheRun) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const int method : {31, 8, 14, 20}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    prepare(dir, method, false, "0.01");
    const zav_test::RunResult r = run(dir);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_EQ(criteria(r.out).size(), 348u);  // the finite ones
    EXPECT_NE(r.out.find("\n               349          Infinity\n"), std::string::npos);
    const std::string message = "ERROR - the QTL iteration diverged in round 349";
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    ASSERT_TRUE(dir.exists("ZAV4V6.log"));
    EXPECT_NE(dir.read("ZAV4V6.log").find("the criterion of random effect 2 is not finite"),
              std::string::npos);
    EXPECT_FALSE(dir.exists("SOL"));
  }
}

}  // namespace
