// Start-up steps of ZAV1 run in-process: threads, model dimension arrays,
// run stamp and the missing-value test.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "prep/core/model_dims.h"
#include "prep/core/value_helpers.h"
#include "prep/zav1_setup.h"

namespace {

using zav::prep::Zav1State;

// Environment variables belong to the whole process, so each test starts with the three names
// unset and the earlier values are put back afterwards.
class ThreadEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* s = std::getenv(v);
      // An absent variable is kept as an empty string, which TearDown takes as the sign to unset
      // it. Entries follow the order of kVars, so the same index serves both.
      saved_.emplace_back(s ? s : "");
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < 3; ++i) {
      if (saved_[i].empty()) {
        unsetenv(kVars[i]);
      } else {
        setenv(kVars[i], saved_[i].c_str(), 1);
      }
    }
  }
  static constexpr const char* kVars[3] = {"KMP_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"};
  std::vector<std::string> saved_;
};

TEST_F(ThreadEnv, LargestOfTheThreeIsSetForAllAndForTheRuntime) {
  setenv("OMP_NUM_THREADS", "4", 1);
  setenv("MKL_NUM_THREADS", "3", 1);
  Zav1State st;
  zav::prep::SET_THREADS(st);
  EXPECT_EQ(st.NTHREADS, 4);
  for (const char* v : kVars) EXPECT_STREQ(std::getenv(v), "4") << v;
  // OpenMP reads its environment when it starts, so a changed variable alone would not give 4
  // here; the runtime has to be told as well.
  EXPECT_EQ(omp_get_max_threads(), 4);
}

TEST_F(ThreadEnv, NoneZeroNegativeOrUnreadableGiveOne) {
  for (const char* value : {"", "0", "-3", "many"}) {
    // The empty string stands for no variable at all, so the first pass runs with all three names
    // unset.
    if (*value) setenv("KMP_NUM_THREADS", value, 1);
    Zav1State st;
    zav::prep::SET_THREADS(st);
    EXPECT_EQ(st.NTHREADS, 1) << value;
    for (const char* v : kVars) EXPECT_STREQ(std::getenv(v), "1") << v;
    EXPECT_EQ(omp_get_max_threads(), 1);
  }
}

TEST(ModelDims, ExtentsAndZeroFill) {
  zav::RunContext run("ZAV1    ");
  zav::prep::ModelDims d;
  zav::prep::ModelExtents e{
      .NTRAIT = 2, .MAXNEF = 3, .MAXNFIXED = 2, .MAXNREG = 0, .NRANDOM = 2, .n_cont = {2, 4, 1}};
  zav::prep::ALLOC_MODEL_DIMS(run, e, d);
  EXPECT_EQ(d.NBEGF.rows(), 2);
  EXPECT_EQ(d.NBEGF.cols(), 3);
  EXPECT_EQ(d.NBEGREG.size(), 0);  // no regression: an empty array
  // One element more than the two random factors, matching the three entries of n_cont, whose last
  // one is the residual's.
  EXPECT_EQ(d.NBEGRA.size(), 3);
  EXPECT_EQ(d.NBEGRAT.rows(), 4);  // the largest n_cont
  EXPECT_EQ(d.NBEGRAT.cols(), 3);
  EXPECT_EQ(d.IFT.cols(), 2);
  EXPECT_EQ(d.NBAFT.size(), 2);
  EXPECT_EQ(d.ITOPRES.size(), 1000);
  EXPECT_EQ(d.ITPORESS.size(), 1000);
  for (auto v : d.NBEGRAT.vec()) EXPECT_EQ(v, 0);

  // No random factor: the factor arrays are empty, NBEGRA has one element
  // and NBEGRAT one column as long as the residual's n_cont.
  zav::prep::ModelDims d0;
  // A negative regression count acts like zero and gives an empty array.
  zav::prep::ALLOC_MODEL_DIMS(
      run, {.NTRAIT = 1, .MAXNEF = 1, .MAXNFIXED = 1, .MAXNREG = -5, .NRANDOM = 0, .n_cont = {3}},
      d0);
  EXPECT_EQ(d0.ITOPR.size(), 0);
  EXPECT_EQ(d0.NBEGRA.size(), 1);
  EXPECT_EQ(d0.NBEGRAT.rows(), 3);
  EXPECT_EQ(d0.NBEGRAT.cols(), 1);
  EXPECT_EQ(d0.NBEGREG.size(), 0);
}

TEST(ValueHelpers, RunStampAndMissingValues) {
  std::array<std::int32_t, 6> s{};
  const std::time_t before = std::time(nullptr);
  zav::prep::DATE_STAMP(s);
  std::tm t{};
  localtime_r(&before, &t);
  EXPECT_EQ(s[0], t.tm_mday);
  // The C library counts months from 0 and years from 1900, hence the added 1 and 1900.
  EXPECT_EQ(s[1], t.tm_mon + 1);
  EXPECT_EQ(s[2], t.tm_year + 1900);
  EXPECT_GE(s[3], 0);
  // A leap second may give 60.
  EXPECT_LE(s[5], 60);

  using zav::prep::IS_MISSING;
  // The limit itself counts as missing, and so does anything below it. Floats of this size lie
  // 0.0625 apart, so -999998.9 is stored as -999998.875 and stays distinct from the limit.
  EXPECT_EQ(IS_MISSING(-999999.0f), 1);
  EXPECT_EQ(IS_MISSING(-1000000.0f), 1);
  EXPECT_EQ(IS_MISSING(-999998.9f), 0);
  // NaN fails every ordered comparison, so it is not taken as missing.
  EXPECT_EQ(IS_MISSING(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(IS_MISSING(0.0f), 0);
}

}  // namespace
