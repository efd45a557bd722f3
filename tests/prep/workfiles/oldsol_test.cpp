// The old-solution work file on a model of one trait with one fixed effect
// (codes 5 and 9) and one random effect without levels, in a code table
// that is full: absent codes grow the table instead of being taken for
// found; and the faults of the user's file, each with exit 16.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "prep/core/number_levels.h"
#include "prep/workfiles/oldsol.h"
#include "test_util.h"

namespace fio = zav::fio;
namespace zd = zav::prep::data;

namespace {

class OldSolutions : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    auto& ms = st_.model;
    ms.NTRAIT = 1;
    ms.NRANDOM = 1;
    ms.MODEL.assign(1);
    ms.MODEL(1).n_fixed = 1;
    zav::prep::ALLOC_MODEL_DIMS(st_.run, {1, 1, 1, 0, 1, {0, 0}}, st_.dims);
    auto& w = st_.data.work;
    w.MFL = 2;  // exactly the two codes of the fixed effect
    w.MDL = 1;
    std::int32_t status = 0;
    zd::ALLOC_MFL(w, st_.run, 0);
    zd::ALLOC_MDL(w, st_.run, 0, status);
    w.MAXNRM = 10;
    zd::ALLOC_MAXNRM(w, st_.run, 0);
    for (std::int32_t code : {9, 5}) {
      std::int32_t flag = 0;
      zd::ifl_insert(w, st_.run, code, st_.dims.IFT(1, 1), 1, flag);
    }
    std::int32_t count = 0;
    zd::NUMBER_LEVELS(w, st_.run, st_.dims.IFT(1, 1), st_.dims.IFTS(1, 1), 0, count);
  }
  void TearDown() override {
    fio::close(zav::unit::kOldsolIn);
    fio::close(zav::unit::kOldsol);
    std::filesystem::current_path(old_);
  }
  void open_files(const std::string& text) {
    dir_.write("old.sol", text);
    ASSERT_TRUE(
        fio::open(zav::unit::kOldsolIn, {.file = "old.sol", .status = fio::Status::Old}).ok());
    ASSERT_TRUE(fio::open(zav::unit::kOldsol, {.file = "oldsol",
                                               .status = fio::Status::Replace,
                                               .form = fio::Form::Unformatted})
                    .ok());
  }

  zav_test::ScratchDir dir_;
  std::filesystem::path old_;
  zav::prep::Zav1State st_;
};

std::vector<std::vector<std::int32_t>> integer_parts(const std::string& bytes, std::size_t ni) {
  std::vector<std::vector<std::int32_t>> out;
  for (std::size_t p = 0; p + 4 <= bytes.size();) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + p, 4);
    std::vector<std::int32_t> v(ni);
    std::memcpy(v.data(), bytes.data() + p + 4, ni * 4);
    out.push_back(v);
    p += 8 + static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

TEST_F(OldSolutions, AbsentCodesGrowAFullTable) {
  open_files(
      "3 0 7 1\n"
      "2 1 0 1 9 0 0 1.5\n"   // level 2
      "2 1 0 1 6 0 0 2.5\n"   // absent: a new row, the table grows
      "3 0 1 1 4 0 0 3.5\n"   // absent from the random effect
      "4 0 1 1 77 0 0 4.5\n"  // IDs: no pedigree, the ID table grows
      "4 0 1 1 78 0 0 5.5\n"
      "2 1 0 1 5 0 0 6.5\n"  // level 1
      "7 8 9 10 11 12 13 7.5\n");
  const std::int32_t rows_before = st_.data.work.IFL_USED;
  std::int32_t status = -1;
  zav::prep::PREPARE_OLDSOL(st_, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(st_.data.work.IFL_USED, rows_before + 2);
  EXPECT_GT(st_.data.work.MFL, 2);
  EXPECT_EQ(st_.data.work.IDL_USED, 2);
  EXPECT_GT(st_.data.work.MDL, 1);
  // the level list is unchanged
  EXPECT_EQ(st_.data.work.IFL(1, st_.data.work.IFL(1, st_.dims.IFTS(1, 1))), 0);
  const auto recs = integer_parts(dir_.read("oldsol"), 7);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0], (std::vector<std::int32_t>{3, 0, 7, 1, 0, 0, 0}));
  EXPECT_EQ(recs[1], (std::vector<std::int32_t>{2, 1, 0, 1, 9, 0, 2}));
  EXPECT_EQ(recs[2], (std::vector<std::int32_t>{2, 1, 0, 1, 5, 0, 1}));
  EXPECT_EQ(recs[3], (std::vector<std::int32_t>{7, 8, 9, 10, 11, 12, 13}));
}

// Faults of the user's file end the run with a message that names the
// record.
TEST_F(OldSolutions, FaultsOfTheFileStopTheRun) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 1"},
      {"0 0 6 1\n", "at least 7 integers"},
      {"0 0 7 -1\n", "at least 7 integers"},
      {"0 0 7 1\n2 2 0 1 9 0 0 1.0\n", "trait 2 is not between 1 and 1"},
      {"0 0 7 1\n2 1 0 2 9 0 0 1.0\n", "fixed effect 2 is not between 1 and 1"},
      {"0 0 7 1\n3 0 1 0 9 0 0 1.0\n", "random effect 0 is not between 1 and 1"},
      {"0 0 7 1\n4 0 1 3 9 0 0 1.0\n", "random effect 3 is not between 1 and 1"},
      {"0 0 7 1\n1 0 0 1 0 0 0 1.0\n2 1 0 1 9\n", "old solution 2"},
      {"0 0 7 1\n2 1 x 1 9 0 0 1.0\n", "old solution 1"},
      {"0 0 7 1\n5 0 0 0 0 0 0 1.0\n2 1 0 1 9 0 0 NaN\n", "real 1 is NaN"},
      {"0 0 7 2\n2 1 0 1 9 0 0 1.0 1e400\n", "real 2 is Infinity"},
  };
  for (const Case& c : cases) {
    open_files(c.text);
    EXPECT_EXIT(ZAV_CHILD(dir_,
                          {
                            std::int32_t status = 0;
                            zav::prep::PREPARE_OLDSOL(st_, status);
                          }),
                ::testing::ExitedWithCode(16), "")
        << c.text;
    const std::string log = dir_.read("ZAV1.log");
    EXPECT_NE(log.find("Error in the old solution file ($OLDSOL)"), std::string::npos) << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.text << "\n" << log;
  }
}
