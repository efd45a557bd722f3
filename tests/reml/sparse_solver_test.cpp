// The sparse solver of the REML rounds on equations set into the MME store
// directly: solutions, log-determinant, quadratic term, the inverse on the
// pattern and the solves of the AI matrix against a dense reference, for
// SPFAC with both inverses and for SNLDL, over two rounds; the workspace
// retries, the fall-back from the speed-optimised to the memory-saving
// inverse through SPFACIW, and the failures that end the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "reml/sparse_solver.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace {

using zav::reml::AISOLV;
using zav::reml::ZavaiState;
using zav::test::Dense;

constexpr std::int32_t kParameters = 2;

// A scratch directory as the working directory, with the units the solver
// expects open: SPFACWK and the run's scratch file.
class SparseSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    ASSERT_TRUE(zav::fio::open(zav::unit::kSpfacwk,
                               {.file = "SPFACWK", .status = zav::fio::Status::Replace})
                    .ok());
    ASSERT_TRUE(zav::fio::open_scratch(zav::unit::kZavaiScratch).ok());
  }
  void TearDown() override {
    for (int u : {zav::unit::kSpfacwk, zav::unit::kZavaiScratch, zav::unit::kSpfaciw})
      if (zav::fio::is_open(u)) (void)zav::fio::close(u);
    std::filesystem::current_path(old_);
  }
  zav_test::ScratchDir dir_;
  std::filesystem::path old_;
};

// Equations with fill: a band plus random couplings, positive definite.
Dense equations(int n, unsigned seed) {
  Dense m = zav::test::random_spd(n, 2, seed);
  for (int i = 0; i + 1 < n; ++i)
    if (m(i, i + 1) == 0.0) m.set_sym(i, i + 1, 0.25);
  for (int i = 0; i < n; ++i) m(i, i) += 1.0;
  return m;
}

std::vector<double> right_side(int n, double shift) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = std::sin(1.0 + i + shift) * 3.0;
  return b;
}

// The store holds m as compressed upper rows, capacity for the whole
// symmetric pattern (so the speed-optimised inverse never needs to grow it).
void load(ZavaiState& st, const Dense& m, const std::vector<double>& b) {
  const zav::test::CsrUpper c = zav::test::to_csr_upper(m);
  zav::mme::MmeStore& s = st.store;
  s.neq = c.n;
  s.MAXZHZ = static_cast<std::int32_t>(2 * c.ja.size());
  s.ifirst.assign(c.n + 1, 0);
  s.ivcol.assign(s.MAXZHZ, 0);
  s.inext.assign(s.MAXZHZ, 0);
  s.zhz.assign(s.MAXZHZ, 0.0);
  for (int i = 0; i <= c.n; ++i) s.ifirst(i + 1) = c.ia[i];
  for (std::size_t k = 0; k < c.ja.size(); ++k) {
    s.ivcol(static_cast<std::int64_t>(k) + 1) = c.ja[k];
    s.zhz(static_cast<std::int64_t>(k) + 1) = c.a[k];
  }
  s.rhs.assign(c.n, 0.0);
  s.sol.assign(c.n, 0.0);
  for (int i = 0; i < c.n; ++i) s.rhs(i + 1) = b[i];
  if (st.w.IW10.size() != c.n) {
    st.w.IW10.assign(c.n, 0);
    st.w.IW20.assign(c.n, 0);
    st.w.A.assign(c.n, 0.0);
  }
}

void prepare(ZavaiState& st, std::int32_t imet, std::int32_t option) {
  st.mi.IMETHOD = imet;
  st.set.SPFAC_INV_OPTION = option;
  st.ncv_parm = kParameters;
  st.w.L_CV_RESTRICT.assign(kParameters, 0);
  st.w.FRHS.assign(kParameters);
  st.w.FSOL.assign(kParameters);
}

// One round (factorise and solve, inverse, the parameter solves) checked
// against the dense reference.
void round_against_reference(ZavaiState& st, std::int32_t round, const Dense& m,
                             const std::vector<double>& b, const std::string& what) {
  SCOPED_TRACE(what + ", round " + std::to_string(round));
  const int n = m.n;
  load(st, m, b);
  AISOLV(st, round, 1);
  double logdet = 0.0;
  const Dense inv = zav::test::dense_inverse(m, &logdet);
  const std::vector<double> x = zav::test::dense_solve(m, b);
  const zav::mme::MmeStore& s = st.store;
  double dia1 = 0.0;
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(s.sol(i + 1), x[i], 1e-10 * (1.0 + std::fabs(x[i]))) << i + 1;
    dia1 -= x[i] * b[i];
  }
  EXPECT_NEAR(st.crit.detcl, logdet, 1e-10 * std::fabs(logdet));
  EXPECT_NEAR(st.crit.dia1, dia1, 1e-10 * std::fabs(dia1));
  EXPECT_EQ(st.mme_rank, n);

  AISOLV(st, round, 2);
  const bool full_rows = st.mi.IMETHOD <= 4 && st.set.SPFAC_INV_OPTION == 60;
  for (int i = 1; i <= n; ++i) {
    const std::int32_t k0 = s.ifirst(i), k1 = s.ifirst(i + 1);
    ASSERT_LT(k0, k1) << "row " << i;
    if (!full_rows) EXPECT_EQ(s.ivcol(k0), i) << "row " << i;
    for (std::int32_t k = k0; k < k1; ++k) {
      if (k > k0) EXPECT_LT(s.ivcol(k - 1), s.ivcol(k)) << "row " << i;
      if (!full_rows) EXPECT_GE(s.ivcol(k), i);
      const int j = s.ivcol(k);
      EXPECT_NEAR(s.zhz(k), inv(i - 1, j - 1), 1e-10 * (1.0 + std::fabs(inv(i - 1, i - 1))))
          << i << "," << j;
      EXPECT_DOUBLE_EQ(zav::reml::sparse_inverse_element(s, i, j), s.zhz(k));
      EXPECT_DOUBLE_EQ(zav::reml::sparse_inverse_element(s, j, i), s.zhz(k));
    }
  }

  for (std::int32_t p = 1; p <= kParameters; ++p) {
    st.w.FRHS(p).assign(n, 0.0);
    st.w.FSOL(p).assign(n, 0.0);
    for (int i = 0; i < n; ++i) st.w.FRHS(p)(i + 1) = std::cos(0.3 * p * (i + 1));
  }
  zav::reml::sparse_parameter_solves(st, round);
  for (std::int32_t p = 1; p <= kParameters; ++p) {
    std::vector<double> f(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) f[i] = st.w.FRHS(p)(i + 1);
    const std::vector<double> y = zav::test::dense_solve(m, f);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(st.w.FSOL(p)(i + 1), y[i], 1e-10 * (1.0 + std::fabs(y[i]))) << p;
  }
}

struct SolverCase {
  const char* name;
  std::int32_t imet, option;
  const char* state_file;  // a file the round leaves for the AI solves, or ""
};

TEST_F(SparseSolver, RoundsMatchTheDenseReference) {
  const std::vector<SolverCase> cases = {
      {"SPFAC speed-optimised inverse", 1, 60, ""},
      {"SPFAC memory-optimised inverse", 4, 61, "SPFACIW"},
      {"SNLDL with METIS", 21, 60, "fort.74"},
      {"SNLDL with AMD", 12, 60, "fort.74"},
  };
  for (const SolverCase& c : cases) {
    ZavaiState st;
    prepare(st, c.imet, c.option);
    const Dense m = equations(40, 5);
    round_against_reference(st, 1, m, right_side(40, 0.0), c.name);
    // Round 2: new values on the same pattern, a new right-hand side.
    Dense m2 = m;
    for (int i = 0; i < m2.n; ++i) m2(i, i) *= 1.5;
    round_against_reference(st, 2, m2, right_side(40, 1.0), c.name);
    if (*c.state_file != '\0') EXPECT_TRUE(std::filesystem::exists(c.state_file)) << c.name;
    EXPECT_EQ(st.set.SPFAC_INV_OPTION, c.option) << c.name;
  }
}

// A first workspace far too short: SPFAC asks for more in the ordering and
// the symbolic factorisation, the workspace is reallocated, the ordering
// read back from SPFACWK, and the result is the same.
TEST_F(SparseSolver, ShortWorkspaceIsReallocatedAndTheStepsRepeated) {
  for (std::int32_t option : {60, 61}) {
    ZavaiState st;
    prepare(st, 1, option);
    st.sparse.NAVAIL = st.sparse.NEEDED = 8;
    st.sparse.IWKSP.assign(8, 0);
    st.sparse.iwksp_allocated = true;
    const Dense m = equations(50, 9);
    round_against_reference(st, 1, m, right_side(50, 0.0), "option " + std::to_string(option));
    EXPECT_GT(st.sparse.NAVAIL, 8);
    round_against_reference(st, 2, m, right_side(50, 2.0), "option " + std::to_string(option));
  }
}

// Words of the final estimates for equations m (the factor size from a
// first run).
struct Estimates {
  std::int64_t first60, final60, first61, final61;
};
Estimates estimates(const Dense& m) {
  ZavaiState st;
  prepare(st, 1, 60);
  load(st, m, right_side(m.n, 0.0));
  AISOLV(st, 1, 1);
  const std::int64_t n = m.n, nze = st.store.ifirst(m.n + 1) - 1, u = st.sparse.spfac.nze_factor;
  return {17 * n + 7 * nze, 17 * n + 7 * u, 9 * n + 4 * nze, 9 * n + 4 * (nze + u)};
}

TEST_F(SparseSolver, SpeedOptimisedInverseFallsBackToTheMemorySavingOneThroughItsFile) {
  const Dense m = equations(60, 3);
  const Estimates e = estimates(m);
  ASSERT_LT(e.first60, e.final60);
  ASSERT_LT(e.final61, e.final60);
  ZavaiState st;
  prepare(st, 1, 60);
  st.sparse.max_words = std::max(e.first60, e.final61);
  ASSERT_LT(st.sparse.max_words, e.final60);
  ::testing::internal::CaptureStdout();
  round_against_reference(st, 1, m, right_side(60, 0.0), "fall-back");
  EXPECT_EQ(st.set.SPFAC_INV_OPTION, 61);
  ASSERT_TRUE(std::filesystem::exists("SPFACIW"));
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size("SPFACIW")),
            4 + 4LL * st.sparse.NAVAIL);
  round_against_reference(st, 2, m, right_side(60, 3.0), "fall-back");
  EXPECT_EQ(st.set.SPFAC_INV_OPTION, 61);
  (void)zav::fio::flush(zav::fio::kStdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string warning = "WARNING - No. of elements needed in SPFAC work-vector >= 2**(31)";
  const std::size_t at = out.find(warning);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(warning, at + 1), std::string::npos) << "the warning comes once";
  EXPECT_NE(out.find("ZAVAI shift to memory optimized SPFAC"), std::string::npos);
}

// The run ends with 16: workspaces beyond the limit, an illegal I_CODE, a
// numeric factorisation that fails for another reason than a short
// workspace (once a retry for ever), and an SNLDL state that cannot be read
// back for the AI solves.
TEST_F(SparseSolver, FailuresEndTheRun) {
  const Dense m = equations(60, 3);
  const Estimates e = estimates(m);
  auto run = [&](std::int32_t imet, std::int32_t option, std::int64_t limit, std::int32_t code) {
    ZavaiState st;
    prepare(st, imet, option);
    st.sparse.max_words = limit;
    load(st, m, right_side(m.n, 0.0));
    AISOLV(st, 1, code);
  };
  EXPECT_EXIT(run(1, 60, e.first60 - 1, 1), ::testing::ExitedWithCode(16), "") << "first estimate";
  EXPECT_EXIT(run(1, 61, e.final61 - 1, 1), ::testing::ExitedWithCode(16), "")
      << "memory-optimised estimate";
  if (e.first60 < e.final61)
    EXPECT_EXIT(run(1, 60, e.final61 - 1, 1), ::testing::ExitedWithCode(16), "")
        << "both final estimates";
  EXPECT_EXIT(run(1, 60, e.final60, 3), ::testing::ExitedWithCode(16), "") << "I_CODE 3";

  // The diagonal of equation 1 stored twice: the ordering and the symbolic
  // factorisation pass, the numeric factorisation refuses the values.
  EXPECT_EXIT(
      {
        ZavaiState st;
        prepare(st, 1, 60);
        load(st, m, right_side(m.n, 0.0));
        zav::mme::MmeStore& s = st.store;
        s.ivcol(2) = 1;
        AISOLV(st, 1, 1);
      },
      ::testing::ExitedWithCode(16), "");

  EXPECT_EXIT(
      {
        ZavaiState st;
        prepare(st, 21, 60);
        load(st, m, right_side(m.n, 0.0));
        AISOLV(st, 1, 1);
        AISOLV(st, 1, 2);
        std::ofstream("fort.74", std::ios::trunc) << "not a state";
        for (std::int32_t p = 1; p <= kParameters; ++p) {
          st.w.FRHS(p).assign(m.n, 1.0);
          st.w.FSOL(p).assign(m.n, 0.0);
        }
        zav::reml::sparse_parameter_solves(st, 1);
      },
      ::testing::ExitedWithCode(16), "");
}

// Rows of at least 1024 elements are spread longest first, while the dense
// vectors hold no more than a quarter of the pattern; every element reads as
// the row's search finds it, 0 where the pattern holds none.
TEST(LongInverseRows, SpreadsTheLongestRowsWithinTheirShare) {
  constexpr std::int32_t n = 3000;
  zav::mme::MmeStore s;
  s.neq = n;
  std::vector<std::vector<std::int32_t>> cols(n + 1);
  for (std::int32_t j = 1; j <= n; j += 2) cols[1].push_back(j);  // 1500 elements
  for (std::int32_t j = 2; j <= n; ++j) cols[2].push_back(j);     // 2999, the longest
  for (std::int32_t j = 3; j <= 1200; ++j) cols[3].push_back(j);  // 1198
  for (std::int32_t i = 4; i <= n; ++i)
    for (std::int32_t j = i; j <= std::min(n, i + 7); ++j) cols[i].push_back(j);
  std::int64_t stored = 0;
  for (const auto& c : cols) stored += static_cast<std::int64_t>(c.size());
  s.ifirst.assign(n + 1, 0);
  s.ivcol.assign(stored, 0);
  s.zhz.assign(stored, 0.0);
  std::int32_t k = 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    s.ifirst(i) = k;
    for (std::int32_t j : cols[i]) {
      s.ivcol(k) = j;
      s.zhz(k) = i + j / 8192.0;
      ++k;
    }
  }
  s.ifirst(n + 1) = k;
  ASSERT_EQ(stored / 4 / n, 2);  // room for two rows

  const zav::reml::LongInverseRows rows(s);
  EXPECT_NE(rows.row(2), nullptr);
  EXPECT_NE(rows.row(1), nullptr);
  EXPECT_EQ(rows.row(3), nullptr);  // long, but beyond the share
  EXPECT_EQ(rows.row(4), nullptr);
  for (std::int32_t r : {1, 2}) {
    SCOPED_TRACE("row " + std::to_string(r));
    for (std::int32_t j = r; j <= n; ++j)
      ASSERT_EQ(rows.row(r)[j - 1], zav::reml::sparse_inverse_element(s, r, j)) << j;
  }
  EXPECT_EQ(rows.row(1)[1], 0.0);  // column 2 is not in row 1
  EXPECT_EQ(zav::reml::sparse_inverse_element(s, 1, 2999), 1.0 + 2999 / 8192.0);
  EXPECT_EQ(zav::reml::sparse_inverse_element(s, 1100, 3), 3.0 + 1100 / 8192.0);
  EXPECT_EQ(zav::reml::sparse_inverse_element(s, 3, 1201), 0.0);
  EXPECT_EQ(zav::reml::LongInverseRows(zav::mme::MmeStore{}).row(1), nullptr);
}

}  // namespace
