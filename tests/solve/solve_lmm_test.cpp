/*
 * Runs the SOLVE_LMM driver on a mixed model of seven equations and checks the outcome against the
 * same equations built and solved densely in the test. The fixture writes the records as two
 * binary files, opens them on units and fills the model tables by hand; solve() then sets up a
 * fresh store, runs one method and keeps its printed listing. The restricted equations are shared
 * state: a test sets them before solve(), whose callback applies them, and passes the same list to
 * expected().
 */
#include "solve/solve_lmm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "mme/mme_store.h"
#include "solve/write_coef.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace zav::solve {
namespace {

using modelinfo::Logical;

// One trait: herd (3 levels, equations 1-3) fixed, and an effect with an
// identity structure (4 levels, equations 4-7) whose variance ratio is 2.
struct Record {
  std::int32_t herd, level;
  float y;
};
// Each level of the second effect occurs in two records, so with the ratio 2 its diagonal element
// is 2 + 2 = 4; the herds have 3, 3 and 2 records.
const std::vector<Record> kRecords = {{1, 1, 10.0f}, {1, 2, 12.5f}, {2, 2, 9.0f},  {2, 3, 11.0f},
                                      {3, 4, 14.0f}, {3, 1, 8.5f},  {1, 3, 10.5f}, {2, 4, 13.0f}};
constexpr std::int32_t kNeq = 7;

template <class T>
void put(std::ofstream& f, T v) {
  f.write(reinterpret_cast<const char*>(&v), sizeof v);
}

class SolveLmm : public ::testing::Test {
 protected:
  zav_test::ScratchDir dir;
  std::filesystem::path old_cwd;
  RunContext run{"ZAV4V6  "};
  mme::MmeStore store;
  modelinfo::ModelArray MODEL;
  modelinfo::RmatArray RMAT;
  mme::SetupTables tab;
  mme::RecordBuffers buf;
  mme::SetupWork work;
  mme::SetupCounters out;
  FrontEndState state;
  std::vector<std::int32_t> restricted;

  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ofstream fi("RCDATA_I", std::ios::binary), fr("RCDATA_R", std::ios::binary);
    std::int32_t n = 0;
    for (const Record& r : kRecords) {
      // Five integers and one real per record, as NI and NR say below; the third record gives 2,
      // 2, 1, 1, 3 and 9.0.
      for (const std::int32_t v : {r.herd, r.level, 1, 1, ++n}) put(fi, v);
      put(fr, r.y);
    }
    // Closing flushes the buffered bytes, which must be on disk before the same files are opened
    // for reading.
    fi.close();
    fr.close();
    for (const auto& [unit, name] : {std::pair{50, "RCDATA_I"}, std::pair{51, "RCDATA_R"}})
      ASSERT_TRUE(fio::open(unit, {.file = name,
                                   .status = fio::Status::Old,
                                   .form = fio::Form::Unformatted,
                                   .access = fio::Access::Stream,
                                   .action = fio::Action::Read})
                      .ok());
    tab.NTRAIT = 1;
    tab.NRANDOM = 1;
    tab.NRAND_EQ = 1;
    tab.NI = 5;
    tab.NR = 1;
    tab.n_random_eq = 4;
    tab.NBEGF.assign(1, 1, 0);
    tab.NLEV.assign(1, 1, 3);
    tab.NBEGREG.assign(1, 1, 0);
    tab.NBEGRA.assign(1, 3);
    tab.NRALEV.assign(1, 4);
    MODEL.assign(1, modelinfo::ModelRecord{});
    MODEL(1).trait_rci = 1;
    MODEL(1).n_ef = 2;
    MODEL(1).n_fixed = 1;
    MODEL(1).f_ef_rci.assign(1, 1);
    MODEL(1).intercept.assign(2, Logical(true));
    RMAT.assign(2, modelinfo::RmatRecord{});
    auto& r = RMAT(1);
    r.type = "I";
    r.n_rc = 1;
    r.n_cont = 1;
    r.n_anim(1) = 4;
    r.cont_t_no.assign(1, 1);
    r.cont_eff_rci.assign(1, 2);
    r.cont_rc.assign(1, 1);
    r.cont_rc1.assign(1, 1);
    r.cont_coeff.assign(1, 1.0);
    r.cont_rr_eff.assign(1, Logical(false));
    r.cont_rr_rci.assign(1, 0);
    // The same 2.0 that expected() adds to the diagonals of equations 4 to 7; the two must change
    // together.
    r.gif.assign(1, 1, 2.0);
    r.l_rest_zero.assign(1, 1, Logical(false));
    auto& res = RMAT(2);
    res.grp_nlev = 1;
    res.n_isit = 1;
    res.hetgr_riif.assign({2, 2, 1, 1}, {0, 0, 1, 1}, 1.0);
    res.hetgr_rdet.assign(2, 2, 1.0, 0, 0);
  }

  // The units are closed before the test leaves the scratch directory, as unit numbers outlive the
  // fixture and the next test opens 50 and 51 again.
  void TearDown() override {
    fio::close(50);
    fio::close(51);
    fio::close(zav::unit::kCoef);
    std::filesystem::current_path(old_cwd);
  }

  // The equations worked out from the records, with `rest` (1-based) as
  // unit rows.
  std::pair<test::Dense, std::vector<double>> expected(const std::vector<int>& rest) const {
    test::Dense c(kNeq);
    std::vector<double> b(kNeq, 0.0);
    for (const Record& r : kRecords) {
      // Zero-based equations of the record: herd 2 with level 3 gives 1 and 5, so y = 11 goes into
      // b[1] and b[5] and 1 into the four cells these two span.
      const int e[2] = {r.herd - 1, 3 + r.level - 1};
      for (int i : e) {
        b[i] += r.y;
        for (int j : e) c(i, j) += 1.0;
      }
    }
    for (int i = 3; i < kNeq; ++i) c(i, i) += 2.0;
    // Done after the ratio is added, so that a restricted level would also end with a diagonal of
    // exactly 1. The zero right-hand side makes the solution 0.
    for (int k : rest) {
      for (int j = 0; j < kNeq; ++j) c.set_sym(k - 1, j, 0.0);
      c(k - 1, k - 1) = 1.0;
      b[k - 1] = 0.0;
    }
    return {c, b};
  }

  // method_number must be one that find_method knows, since the result is dereferenced at once. A
  // failed ASSERT in here leaves only this helper, not the calling test.
  void solve(std::int32_t method_number) {
    const SolutionMethod& method = *find_method(method_number);
    store = mme::MmeStore{};
    store.neq = kNeq;
    store.NFIXEQ = 3;
    tab.IMETHOD = method_number;
    mme::MmeAllocInput in;
    in.IMETHOD = method_number;
    in.random.push_back({"I", 1, 0, 4});
    // Starts nonzero so that an allocation that never sets it fails the check.
    std::int32_t status = -1;
    float mb = 0;
    mme::MME_ALLOC(run, store, in, method.form == MmeForm::dense ? -1 : 0, status, mb);
    ASSERT_EQ(status, 0);
    mme::alloc_record_buffers(run, buf, tab, mme::setup_maxdes(MODEL, tab), "TEST");
    mme::SetupContext cx{run, store, MODEL, RMAT, tab, buf, work, out};
    LmmDriver d{cx,
                method,
                {.nfix = 3},
                state,
                [&](std::int32_t code, std::int32_t& st) {
                  st = 0;
                  if (code != 2) return;
                  // Unit rows, as the restrictions of the model information leave them.
                  for (const std::int32_t k : restricted) impose(method, k);
                },
                [&] { return std::span<const std::int32_t>(restricted); },
                {},
                {}};
    ::testing::internal::CaptureStdout();
    SOLVE_LMM(d, status);
    listing = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
  }

  void impose(const SolutionMethod& method, std::int32_t k) {
    store.rhs(k) = 0.0;
    if (method.form == MmeForm::dense) {
      for (std::int32_t j = 1; j <= kNeq; ++j) store.zhz_f(k, j) = store.zhz_f(j, k) = 0.0;
      store.zhz_f(k, k) = 1.0;
      return;
    }
    // Every row is scanned because column k has elements in other rows too. The elements stay in
    // the structure with value 0, so ifirst and ivcol remain valid.
    for (std::int32_t i = 1; i <= kNeq; ++i)
      for (std::int32_t p = store.ifirst(i); p < store.ifirst(i + 1); ++p)
        if (i == k || store.ivcol(p) == k)
          store.zhz(p) = (i == k && store.ivcol(p) == k) ? 1.0 : 0.0;
  }

  std::string listing;
};

TEST_F(SolveLmm, DirectMethodsSolveTheEquationsOfTheRecords) {
  restricted = {3};
  const auto [c, b] = expected(restricted);
  const std::vector<double> x = test::dense_solve(c, b);
  std::vector<double> d = test::dense_inverse_diagonal(c);
  for (const std::int32_t method : {20, 21, 22, 30, 31}) {
    solve(method);
    std::vector<double> pev = store.PEV.vec();
    pev[2] = d[2];  // a unit row: PEV 0 (method 30) or its inverse element 1
    EXPECT_LT(test::max_relative_difference(store.sol.vec(), x), 1e-12) << method;
    EXPECT_LT(test::max_relative_difference(pev, d), 1e-12) << method;
    EXPECT_NE(listing.find("No of equations in system ....................          7"),
              std::string::npos);
    // Both sides are truth values: the line on non-zero elements must be absent for 30 and 31 and
    // present for 20 to 22.
    EXPECT_EQ(listing.find("No of non-zero elements in MME") == std::string::npos, method >= 30)
        << listing;
  }
}

TEST_F(SolveLmm, ExportWritesTheRestrictedEquations) {
  restricted = {3};
  solve(100);
  const auto [c, b] = expected(restricted);
  const test::CsrUpper csr = test::to_csr_upper(c);
  std::size_t rhs_nonzero = 0;
  for (double v : b) rhs_nonzero += v != 0.0;
  std::size_t matrix_nonzero = 0;
  for (double v : csr.a) matrix_nonzero += v != 0.0;
  // Zeros are not exported: with equation 3 restricted, 6 right-hand sides and 7 diagonal plus 6
  // off-diagonal elements remain, 19 lines in all.
  EXPECT_EQ(zav_test::lines_of(dir.read("COEF")).size(), rhs_nonzero + matrix_nonzero);
  EXPECT_EQ(dir.read("COEF").find("       0       3"), std::string::npos);
  for (double v : store.sol.vec()) EXPECT_EQ(v, 0.0);
}

}  // namespace
}  // namespace zav::solve
