// ZAV1 from the directive file to its work files on a model without
// pedigree: two traits (y2 missing in records 2 and 5), fixed herd (both
// traits) and sex (trait 1), an I-type animal effect of both traits, a
// regression of y1 on x, two residual groups and old solutions. Every
// number below is worked out by hand from tests/data/modinf:
//   equations  1 x (trait 1), 2-3 herd (trait 1), 4-5 sex, 6-7 herd
//              (trait 2), 8-13 animal (3 levels x 2 traits)
//   restricted 5, the last sex level (the second fixed effect of trait 1)
//   records    integers: herd(1), sex, herd(2) (0 when y2 is missing),
//              animal, residual group, pattern, pattern level, record;
//              reals: x, y1, y2
// MODINF is read back with ZAVMRD in another process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/eq_restrictions.h"
#include "modelinfo/zavmrd.h"
#include "test_util.h"

namespace fio = zav::fio;
namespace zm = zav::modelinfo;

namespace {

std::string data_text(const std::string& name) {
  return zav_test::read_file(zav_test::data_file("modinf/" + name));
}

using zav_test::values_of;

// Record payloads of an unformatted sequential file.
std::vector<std::string> payloads(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t p = 0; p + 4 <= bytes.size();) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + p, 4);
    out.push_back(bytes.substr(p + 4, static_cast<std::size_t>(n)));
    p += 8 + static_cast<std::size_t>(n);
  }
  return out;
}

class Zav1WorkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"run.dir", "data.dat", "old.sol"}) dir_.write(f, data_text(f));
    result_ = zav_test::run_program("ZAV1", dir_, "run.dir");
  }
  zav_test::ScratchDir dir_;
  zav_test::RunResult result_;
};

// What the analysis programs get from MODINF, checked in the child; every
// failed check is written to standard error.
int check_model_information(zav::RunContext& run, zm::ModelInfo& mi, std::int32_t status) {
  std::ostringstream bad;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) bad << what << "\n";
  };
  expect(status == 0, "status");
  expect(run.run_stamp == mi.RUN_STAMP && mi.RUN_STAMP[2] >= 2000, "run stamp");
  expect(mi.OPTIONAL_INPUT_FILE[0] == "DUMMY" && mi.OPTIONAL_INPUT_FILE[4] == "DUMMY",
         "option files");
  expect(mi.DATA_FORMAT == 1 && mi.ITASK == 11 && mi.IMETHOD == 1 && mi.MISSING_VALUE == -999.0f,
         "run settings");
  expect(mi.DATA_COUNTS == std::array<std::int32_t, 4>{0, 0, 6, 0}, "DATA_COUNTS");
  expect(
      mi.NTRAIT == 2 && mi.NGaussTraits == 2 && mi.N_CONT_TRAITS == 2 && mi.N_WEIGHTED_TRAITS == 0,
      "traits");
  expect(mi.MAX_N_ABSORB == 0 && mi.NABGR.empty(), "absorbed effects");
  expect(mi.MAX_N_EF == 3 && mi.MAX_N_FIXED == 2 && mi.MAX_N_RANDOM == 1 && mi.MAX_N_REG == 1,
         "largest counts");
  expect(mi.NRANDOM == 1 && mi.NRANDOM_NOABS == 1, "NRANDOM");
  expect(mi.N_COVARIABLES == 1 && mi.NEQ_REG == 1 && mi.N_RANDOM_COVARIABLES == 0, "regressions");
  expect(mi.n_fixed_levels == 7 && mi.N_FIXED_EFFECTS == 3, "fixed equations");
  expect(mi.NLEV(1, 1) == 2 && mi.NLEV(1, 2) == 2 && mi.NLEV(2, 1) == 2, "NLEV");
  expect(mi.NRALEV(1) == 3 && mi.NEQ_RANDOM == 6, "random levels");
  expect(mi.NBEGREG(1, 1) == 0 && mi.NBEGF(1, 1) == 1 && mi.NBEGF(1, 2) == 3 && mi.NBEGF(2, 1) == 5,
         "fixed offsets");
  expect(mi.NBEGRA(1) == 7 && mi.NBEGRA(2) == 13, "NBEGRA");
  expect(mi.NI_RC == 8 && mi.NR_RC == 3, "record widths");
  expect(mi.NSPEC_SOL == 0 && !mi.L_TD_PTD && mi.TD_PTD_TYPE.blank(), "closing records");

  const zm::ModelRecord &t1 = mi.MODEL(1), &t2 = mi.MODEL(2);
  expect(t1.trait_name == "y1" && t2.trait_name == "y2", "trait names");
  expect(t1.n_ef == 3 && t1.n_fixed == 2 && t1.n_random == 1 && t1.n_reg == 1, "trait 1 counts");
  expect(t2.n_ef == 2 && t2.n_fixed == 1 && t2.n_random == 1 && t2.n_reg == 0, "trait 2 counts");
  expect(t1.n_obs == 6 && t2.n_obs == 4, "records per trait");
  expect(t1.f_ef_name(1) == "herd" && t1.f_ef_name(2) == "sex" && t1.r_ef_name(1) == "animal",
         "effect names");
  expect(t1.reg_name(1) == "x" && t1.reg_type(1) == 0, "regression");
  expect(t1.r_ef_matno(1) == 1 && t2.r_ef_matno(1) == 1, "matrix numbers");

  const zm::RmatRecord &a = mi.RMAT(1), &e = mi.RMAT(2);
  expect(a.type == "I" && a.n_rc == 2, "animal structure");
  expect(a.cov_mat(1, 1) == 1.0 && a.cov_mat(2, 1) == 0.1 && a.cov_mat(1, 2) == 0.1 &&
             a.cov_mat(2, 2) == 2.0,
         "animal covariances");
  expect(std::abs(a.gdet - 1.99) < 1e-12 && std::abs(a.gif(1, 1) - 2.0 / 1.99) < 1e-12 &&
             std::abs(a.gif(2, 1) + 0.1 / 1.99) < 1e-12,
         "animal inverse");
  expect(e.type == "GROUP" && e.grp_nlev == 2 && e.n_rc == 2, "residual groups");
  expect(e.n_isit == 2 && e.isit(1) == 2 && e.isit(2) == 3 && e.isit_n_obs(1) == 2 &&
             e.isit_n_obs(2) == 4,
         "missing-trait patterns");
  expect(e.hetgr_code(1) == 1 && e.hetgr_code(2) == 2 && e.hetgr_n_obs(1) == 3 &&
             e.hetgr_n_obs(2) == 3,
         "group codes");
  expect(e.hetgr_cov_mat(1, 1, 1) == 3.0 && e.hetgr_cov_mat(1, 2, 1) == 0.5 &&
             e.hetgr_cov_mat(2, 2, 2) == 6.0,
         "group covariances");
  // The residual matrix, group 0 and the scale factors are group 1's.
  expect(e.cov_mat(1, 1) == 3.0 && e.cov_mat(2, 1) == 0.5 && e.cov_mat(2, 2) == 4.0 &&
             e.hetgr_cov_mat(0, 1, 1) == 3.0 && e.hetgr_cov_mat(0, 2, 2) == 4.0,
         "residual matrix of group 1");
  expect(mi.SPRE(1) == std::sqrt(3.0) && mi.SPRE(2) == 2.0, "SPRE of group 1");
  expect(std::abs(e.hetgr_rdet(1, 2) - 11.75) < 1e-9 && std::abs(e.hetgr_rdet(1, 1) - 3.0) < 1e-9 &&
             std::abs(e.hetgr_rdet(2, 2) - 29.96) < 1e-9,
         "group determinants");

  zm::EquationCounts eq;
  std::int32_t ierr = -1;
  zm::COUNT_EQUATIONS(run, mi, eq, ierr);
  expect(eq.neq == 13 && eq.neq_fixed == 7 && eq.neq_iran == 6 && eq.neq_pedran == 0 &&
             eq.neq_fi == 13 && eq.neq_random == 6 && eq.neq_qtl == 0,
         "equation counts");
  zm::EqRestrictions rest;
  zm::SET_EQ_RESTRICTIONS(run, mi, eq, rest, 1, ierr);
  expect(rest.NREST == 1 && rest.I_EQ_REST(1) == 5, "restricted equations");

  std::fputs(bad.str().c_str(), stderr);
  return bad.str().empty() ? 0 : 1;
}

}  // namespace

TEST_F(Zav1WorkFiles, RunEndsNormally) {
  EXPECT_EQ(result_.exit_status, 0) << result_.out;
  EXPECT_NE(result_.out.find(" END OF ZAV1"), std::string::npos);
  EXPECT_NE(result_.out.find("ZAV1: Finished with exit code 0"), std::string::npos);
  EXPECT_NE(dir_.read("ZAV1.log").find("ZAV1: Finished with exit code 0"), std::string::npos);
  for (const char* f : {"MODINF", "CODE_TABLE", "RCDATA_I", "RCDATA_R", "oldsol"})
    EXPECT_TRUE(dir_.exists(f)) << f;
  for (const char* f : {"PEDDATA", "INBREED"}) EXPECT_FALSE(dir_.exists(f)) << f;
  // The statistics listing and the old-solution counts.
  for (const char* text :
       {"MODEL STATISTICS", " y1       ! herd            2 | sex             2 | ",
        " y2       ! herd            2 | ", " y1       | x                        1 | ",
        "Total no of fixed levels                             7",
        "                     1  !        3            6",
        "Number of groups for residual (co)varaianc           2",
        "             1        3  < 10 obs in group ",
        "           No of old solutions read ........................       6",
        "           No of old solutions not used ....................       2"})
    EXPECT_NE(result_.out.find(text), std::string::npos) << text << "\n" << result_.out;
}

TEST_F(Zav1WorkFiles, RecodedRecords) {
  EXPECT_EQ(values_of<std::int32_t>(dir_.read("RCDATA_I")),
            (std::vector<std::int32_t>{1, 1, 1, 1, 1, 3, 2, 1,  //
                                       2, 2, 0, 2, 2, 2, 1, 2,  //
                                       1, 2, 1, 1, 2, 3, 2, 3,  //
                                       2, 1, 2, 3, 1, 3, 2, 4,  //
                                       1, 1, 0, 2, 1, 2, 1, 5,  //
                                       2, 2, 2, 3, 2, 3, 2, 6}));
  EXPECT_EQ(values_of<float>(dir_.read("RCDATA_R")),
            (std::vector<float>{3, 10.5f, 20, 4, 11, -999, 5, 12, 21, 6, 13, 22, 2, 14, -999, 1, 15,
                                23}));
}

TEST_F(Zav1WorkFiles, ModelInformationReadBackInAnotherProcess) {
  EXPECT_EXIT(
      {
        zav_test::enter_child(dir_);
        zav::RunContext run("ZAV4V6");
        zm::ModelInfo mi;
        if (!fio::open(
                 zav::unit::kModinf,
                 {.file = "MODINF", .status = fio::Status::Old, .form = fio::Form::Unformatted})
                 .ok())
          zav::stop_run(125);
        std::int32_t status = -1;
        zm::ZAVMRD(run, mi, status);
        zav::stop_run(check_model_information(run, mi, status));
      },
      ::testing::ExitedWithCode(0), "");
}

// Level records of each effect in ascending code order: herd and sex of
// trait 1 (3 records each), herd of trait 2 (2 each, records with y2), the
// animal levels (2 records each).
TEST_F(Zav1WorkFiles, CodeTable) {
  const auto recs = payloads(dir_.read("CODE_TABLE"));
  ASSERT_EQ(recs.size(), 9u);
  const std::int32_t want[9][3] = {{1, 3, 1}, {2, 3, 2},  {1, 3, 1},  {2, 3, 2}, {1, 2, 1},
                                   {2, 2, 2}, {10, 2, 1}, {20, 2, 2}, {30, 2, 3}};
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const auto v = values_of<std::int32_t>(recs[i]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1], want[i][0]) << "record " << i + 1;
    EXPECT_EQ(v[2], want[i][1]) << "record " << i + 1;
    EXPECT_EQ(v[3], want[i][2]) << "record " << i + 1;
    const bool last_of_effect = i == 1 || i == 3 || i == 5 || i == 8;
    EXPECT_EQ(v[0] == 0, last_of_effect) << "record " << i + 1;
  }
}

// Header (0, 1, 7, 2, three zeros, two zero reals), then the regression as
// it stands, the herd code 2 of trait 1 with its level 2 and the animal
// code 30 with its level 3; herd code 7 and the ID (no pedigree) are not
// used, class 5 is skipped.
TEST_F(Zav1WorkFiles, OldSolutions) {
  struct Rec {
    std::vector<std::int32_t> i;
    std::vector<double> r;
  };
  const std::vector<Rec> want = {{{0, 1, 7, 2, 0, 0, 0}, {0, 0}},
                                 {{1, 1, 0, 1, 0, 0, 1}, {0.5, 0.0}},
                                 {{2, 1, 0, 1, 2, 0, 2}, {1.5, 0.1}},
                                 {{3, 0, 1, 1, 30, 0, 3}, {3.5, 0.3}}};
  const auto recs = payloads(dir_.read("oldsol"));
  ASSERT_EQ(recs.size(), want.size());
  for (std::size_t k = 0; k < recs.size(); ++k) {
    ASSERT_EQ(recs[k].size(), 7u * 4 + 2 * 8);
    EXPECT_EQ(values_of<std::int32_t>(recs[k].substr(0, 28)), want[k].i) << k;
    EXPECT_EQ(values_of<double>(recs[k].substr(28)), want[k].r) << k;
  }
}
