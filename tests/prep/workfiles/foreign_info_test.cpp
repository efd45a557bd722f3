// Foreign information turned into weighted pseudo-records, called directly
// on a pedigree effect of animals 101, 102, 103 (recoded 1, 2, 3) and
// phantom parent groups -1, -2 (recoded 4, 5), with genetic variance 1 and
// residual variance 3 (lambda = 15, C = 0.2): accepted records against the
// weights worked out by hand, each rejected class with its listing line,
// the status past 1000 rejections, and the faults of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "prep/core/code_tree.h"
#include "prep/prep_test_util.h"
#include "prep/workfiles/foreign_info.h"
#include "test_util.h"

namespace fio = zav::fio;
namespace zd = zav::prep::data;

namespace {

struct PseudoRecord {
  std::int32_t animal = 0, phg = 0, trait = 0;
  float w = 0.0f, wy = 0.0f;
};

constexpr const char* kMissingRelatives = " -999999 -999999 -999999 -999999\n";

class ForeignInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    set_model(1, {1.0, 3.0});
    zav::prep::ALLOC_MODEL_DIMS(st_.run, {1, 1, 1, 0, 2, {0, 0, 0}}, st_.dims);
    auto& w = st_.data.work;
    w.MFL = 10;
    w.MDL = 10;
    std::int32_t status = 0;
    zd::ALLOC_MFL(w, st_.run, 0);
    zd::ALLOC_MDL(w, st_.run, 0, status);
    std::int32_t number = 0;
    for (std::int32_t code : {101, 102, 103, -1, -2}) {
      std::int32_t flag = 0;
      const std::int32_t row =
          zd::CODE_TREE(code, st_.dims.ITOPA(1), 0, w.IDL, zd::kIdlLinkOffset, w.MDL,
                        zd::kIdlRowLength, zd::kTreeInsert, w.IDL_USED, flag);
      w.IDL(4, row) = ++number;
    }
    st_.run.line_count = 2;
  }
  void TearDown() override {
    fio::close(zav::unit::kFinfo);
    fio::close(zav::unit::kRcFinfo);
    std::filesystem::current_path(old_);
  }

  // One trait; random effects 1..n_random on it with the given variances
  // (the residual last): the genetic one is the last random effect.
  void set_model(std::int32_t n_random, const std::vector<double>& variances) {
    auto& ms = st_.model;
    ms.NTRAIT = 1;
    ms.NRANDOM = n_random;
    ms.MODEL.assign(1);
    ms.MODEL(1).n_random = n_random;
    ms.RMAT.assign(n_random + 1);
    for (std::int32_t r = 1; r <= n_random + 1; ++r)
      ms.RMAT(r).cov_mat.assign(1, 1, variances[static_cast<std::size_t>(r - 1)]);
  }

  // The file with the text on unit 9 and the work file on unit 59, a result
  // file of the run as ZAV1 opens it.
  void open_units(const std::string& text) {
    dir_.write("finfo.txt", text);
    EXPECT_TRUE(
        fio::open(zav::unit::kFinfo, {.file = "finfo.txt", .status = fio::Status::Old}).ok());
    EXPECT_TRUE(fio::open(zav::unit::kRcFinfo, {.file = "RC_F_INFO",
                                                .status = fio::Status::Replace,
                                                .form = fio::Form::Unformatted,
                                                .result = true})
                    .ok());
  }

  // Runs the routine on the file text in a child; the status it returned,
  // or -1 when the child ended otherwise.
  int run(const std::string& text) {
    open_units(text);
    EXPECT_EXIT(ZAV_CHILD(dir_,
                          {
                            std::int32_t status = -1;
                            zav::prep::ZAV_FINFO2(st_, 1, status);
                            std::FILE* f = std::fopen("status", "w");
                            std::fprintf(f, "%d", status);
                            std::fclose(f);
                          }),
                ::testing::ExitedWithCode(zav_test::kReturned), "");
    return dir_.exists("status") ? std::stoi(dir_.read("status")) : -1;
  }

  std::vector<PseudoRecord> pseudo_records() const {
    const std::string bytes = dir_.read("RC_F_INFO");
    std::vector<PseudoRecord> out;
    for (std::size_t p = 0; p + 28 <= bytes.size(); p += 28) {
      std::int32_t len = 0;
      std::memcpy(&len, bytes.data() + p, 4);
      EXPECT_EQ(len, 20);
      PseudoRecord r;
      std::memcpy(&r.animal, bytes.data() + p + 4, 4);
      std::memcpy(&r.phg, bytes.data() + p + 8, 4);
      std::memcpy(&r.trait, bytes.data() + p + 12, 4);
      std::memcpy(&r.w, bytes.data() + p + 16, 4);
      std::memcpy(&r.wy, bytes.data() + p + 20, 4);
      out.push_back(r);
    }
    EXPECT_EQ(bytes.size() % 28, 0u);
    return out;
  }

  std::string screen() const { return dir_.read("screen"); }

  zav_test::ScratchDir dir_;
  std::filesystem::path old_;
  zav::prep::Zav1State st_;
};

void expect_record(const PseudoRecord& r, std::int32_t animal, std::int32_t phg, double w,
                   double wy) {
  EXPECT_EQ(r.animal, animal);
  EXPECT_EQ(r.phg, phg);
  EXPECT_EQ(r.trait, 1);
  EXPECT_NEAR(r.w, w, 2e-6 * std::max(1.0, std::fabs(w))) << animal;
  EXPECT_NEAR(r.wy, wy, 2e-6 * std::max(1.0, std::fabs(wy))) << animal;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The rejected-record lines of the listing: those between the dash line
// that ends the table head and the dash line of the legend.
std::vector<std::string> rejected_lines(const std::string& listing) {
  std::vector<std::string> out;
  const std::string dash98 = " " + std::string(98, '-');
  int state = 0;  // 0 before the head, 1 at its last line, 2 in the table
  for (const std::string& l : zav_test::lines_of(listing)) {
    if (state == 0 && l.find("Animal ID       PHG Trait") != std::string::npos)
      state = 1;
    else if (state == 1 && l == dash98)
      state = 2;
    else if (state == 2 && l == dash98)
      break;
    else if (state == 2)
      out.push_back(zav_prep_test::trim_right(l));
  }
  return out;
}

// Two, one and no relatives; weights by hand with lambda = (4*3 + 3*1)/1 =
// 15, C = 3/15, S = 2, 4/3, 1:
//   r2 .5, Rp .15, PA 3: d = 15 (1 - 3/17) = 210/17, y = 3 + 7 (1 + 17/7) = 27
//   r2 .6, Rp .1, PA 3: d = 15 (1.5 - 1/9) = 125/6, y = 3 + 5 (1 + .96) = 12.8
//   r2 .75, none: d = 45, y = 5 (1 + 1/3)
// and a record whose relatives explain its R**2 exactly (d = 0): w = 0 and
// w*y from w EBV + C lambda S (EBV - PA) = .2 * 15 * 2 * 2.
TEST_F(ForeignInfo, AcceptedRecordsGiveTheirWeightedPseudoRecords) {
  // Two phantom parent groups for foreign information, listed at the end.
  auto& w = st_.data.work;
  std::int32_t flag = 0;
  const std::int32_t g1 = zd::ifl_insert(w, st_.run, -1, st_.dims.ITP_FPHG(1), 3, flag);
  const std::int32_t g2 = zd::ifl_insert(w, st_.run, -2, st_.dims.ITP_FPHG(1), 7, flag);
  w.IFL(1, g1) = g2;
  st_.dims.ITP_FPHGS(1) = g1;
  st_.dims.NFPHG(1) = 2;

  const int status =
      run("101 -1 1 10.0 0.5 4.0 0.4 2.0 0.2\n"
          "102 -2 1 8 0.6 6 0.4 -999999 -999999\n"
          "103, -1, 1, 5, 0.75" +
          std::string(kMissingRelatives) + "103 -1 1 5 0.4 4 0.8 2 0.8\n" + "101 -1 1 10 1e-38" +
          kMissingRelatives);
  EXPECT_EQ(status, 0);
  const std::vector<PseudoRecord> r = pseudo_records();
  ASSERT_EQ(r.size(), 5u);
  expect_record(r[0], 1, 4, 42.0 / 17, 42.0 / 17 * 27);
  expect_record(r[1], 2, 5, 25.0 / 6, 25.0 / 6 * 12.8);
  expect_record(r[2], 3, 4, 9.0, 60.0);
  expect_record(r[3], 3, 4, 0.0, 12.0);
  // r2 1e-38: d = 1.5e-37, y = 10 (1 + 1e38) passes the range of a 4-byte
  // real; w*y = 3e-38 * 10 + .2 * 15 * 10.
  expect_record(r[4], 1, 4, 3e-38, 30.0);

  const std::string out = screen();
  EXPECT_TRUE(
      zav_prep_test::has_block(out, {"", std::string(27, ' ') + "INCORPORATING FOREIGN INFORMATION",
                                     std::string(30, ' ') + "(expressed as converted EBV's)", ""}));
  EXPECT_TRUE(zav_prep_test::has_lines_in_order(
      out, {"           No of records with foreign information in total.        5",
            "           No of records with foreign information included.        5",
            "           No of phantom parent groups for foreign info. ..        2",
            " Code for and no. of virtual progeny groups per phantom parent group",
            "                         Code       No", "                           -1        3",
            "                           -2        7"}));
  EXPECT_EQ(out.find("deleted"), std::string::npos);
  EXPECT_EQ(out.find("Error in foreign information"), std::string::npos);
}

// E = R + P when the trait has two random effects: A = 2, P = 1, R = 2
// give lambda = (4*3 + 3*2)/2 = 9 and C = 2/18; r2 .75 with no relatives:
// d = 27, y = 5 (1 + 1/3), w = 3.
TEST_F(ForeignInfo, TwoRandomEffectsAddTheFirstToTheResidual) {
  set_model(2, {1.0, 2.0, 2.0});
  EXPECT_EQ(run("101 -1 1 5 0.75" + std::string(kMissingRelatives)), 0);
  const std::vector<PseudoRecord> r = pseudo_records();
  ASSERT_EQ(r.size(), 1u);
  expect_record(r[0], 1, 4, 3.0, 20.0);
}

TEST_F(ForeignInfo, EachFailedCheckIsMarkedAndTheRecordLeftOut) {
  struct Case {
    std::string record, flags;
  } cases[] = {
      {"999 -1 1 10 0.5 4 0.4 2 0.2", "x"},                               // animal unknown
      {"101 -9 1 10 0.5 4 0.4 2 0.2", "x"},                               // group unknown
      {"101 -1 1 -999999 0.5 4 0.4 2 0.2", " x"},                         // no EBV
      {"101 -1 1 10 0 -999999 -999999 -999999 -999999", " x"},            // R**2 0
      {"101 -1 1 10 -999999 -999999 -999999 -999999 -999999", " x   x"},  // no R**2
      {"101 -1 1 10 0.5 4 0 -999999 -999999", "  x"},                     // relative 1 EBV only
      {"101 -1 1 10 0.5 -999999 0.3 -999999 -999999", "  x"},             // its R**2 only
      {"101 -1 1 10 0.5 -999999 -999999 2 -999999", "   x"},              // relative 2
      {"101 -1 1 10 0.995 -999999 -999999 -999999 -999999", "    x"},     // R**2 > .991
      {"101 -1 1 10 0.4 4 0.9 2 0.9", "     x"},                          // relatives' R**2
      {"999 -1 1 -999999 0.995 4 0 -999999 0.3", "xxxxx"},                // all but one
  };
  std::string text;
  for (const Case& c : cases) text += c.record + "\n";
  text += "103 -1 1 5 0.75" + std::string(kMissingRelatives);
  EXPECT_EQ(run(text), 0);
  ASSERT_EQ(pseudo_records().size(), 1u);
  expect_record(pseudo_records()[0], 3, 4, 9.0, 60.0);

  const std::string out = screen();
  EXPECT_TRUE(zav_prep_test::has_block(
      out, {"",
            std::string(16, ' ') +
                "Error in foreign information for the following animals - record excluded",
            std::string(16, ' ') + std::string(72, '-'), "",
            std::string(27, ' ') + "        Animal" + std::string(8, ' ') + "     Relative 1" +
                std::string(7, ' ') + "     Relative 2" + std::string(7, ' ') + "Error"}));
  const std::vector<std::string> lines = rejected_lines(out);
  ASSERT_EQ(lines.size(), std::size(cases)) << out;
  EXPECT_EQ(lines[0],
            "       999        -1   1      10.00       0.50       4.00       0.40       2.00"
            "       0.20   x");
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(93), cases[i].flags) << cases[i].record;
  EXPECT_TRUE(zav_prep_test::has_lines_in_order(
      out, {" ERROR CODES : 1 = Animal not in data",
            "               6 = R**2 < (sum of R**2 for parents)/4",
            "           No of records with foreign information in total.       12",
            "           No of records with foreign information included.        1",
            "           No of records with foreign information deleted..       11"}));
  EXPECT_EQ(out.find("More than 1000"), std::string::npos);
}

// 1000 rejected records are all listed and the status is 0; past 1000 the
// 1001st is the last one listed and the status is 1. The table head is
// repeated on every page: 45 rows on the first, 49 on each later one.
TEST_F(ForeignInfo, PastAThousandRejectedTheStatusIsOne) {
  for (int rejected : {1000, 1005}) {
    std::string text;
    for (int i = 0; i < rejected; ++i) text += "7 -1 1 1 0.5" + std::string(kMissingRelatives);
    text += "101 -1 1 5 0.75" + std::string(kMissingRelatives);
    const int status = run(text);
    EXPECT_EQ(status, rejected > 1000 ? 1 : 0);
    EXPECT_EQ(pseudo_records().size(), 1u);
    const std::string out = screen();
    std::size_t listed = 0;
    for (const std::string& l : zav_test::lines_of(out)) listed += l.starts_with("         7");
    EXPECT_EQ(listed, static_cast<std::size_t>(std::min(rejected, 1001)));
    EXPECT_EQ(occurrences(out, "Error in foreign information for the following animals"), 21u);
    char deleted[80];
    std::snprintf(deleted, sizeof deleted, "%60s%8d",
                  "No of records with foreign information deleted.. ", rejected);
    EXPECT_TRUE(zav_prep_test::has_lines_in_order(out, {deleted}));
    EXPECT_EQ(out.find("More than 1000 records with foreign information deleted due to errors") !=
                  std::string::npos,
              rejected > 1000);
    EXPECT_EQ(out.find("CHECK YOUR INPUT DATA") != std::string::npos, rejected > 1000);
  }
}

TEST_F(ForeignInfo, ZeroGeneticVarianceFormsNoWeights) {
  set_model(1, {0.0, 3.0});
  EXPECT_EQ(run("101 -1 1 5 0.75" + std::string(kMissingRelatives)), 1);
  EXPECT_TRUE(pseudo_records().empty());
  EXPECT_NE(screen().find("not used: the variances of trait 1"), std::string::npos) << screen();
}

// Faults of the file end the run (exit 16) with the file, the record and
// the value, and remove the work file.
TEST_F(ForeignInfo, FaultsOfTheFileEndTheRun) {
  const std::string good = "101 -1 1 5 0.75" + std::string(kMissingRelatives);
  struct Case {
    std::string text, message;
  } cases[] = {
      {"101 -1 1 NaN 0.5" + std::string(kMissingRelatives),
       "record 1: the EBV of the animal is NaN"},
      {good + "101 -1 1 5 0.5 -999999 -999999 -999999 Inf\n",
       "record 2: the R**2 of relative 2 is Infinity"},
      {good + good + "101 -1 1 5 0.5 -Infinity 0.3 1 1\n",
       "record 3: the EBV of relative 1 is -Infinity"},
      {"101 -1 1 5 1e39" + std::string(kMissingRelatives),
       "record 1: the R**2 of the animal is Infinity"},
      {good + "101 -1 2 5 0.75" + std::string(kMissingRelatives),
       "record 2: trait 2 is not between 1 and 1"},
      {"101 -1 0 5 0.75" + std::string(kMissingRelatives), "record 1: trait 0 is not between"},
      {"101 -1 1 5 0.75 x 1 1 1\n", "record 1: "},
      {good + "101 -1 1 5 0.75\n", "record 2: the file ends before its 3 integers and 6 reals"},
  };
  for (const Case& c : cases) {
    open_units(c.text);
    EXPECT_EXIT(ZAV_CHILD(dir_,
                          {
                            std::int32_t status = 0;
                            zav::prep::ZAV_FINFO2(st_, 1, status);
                          }),
                ::testing::ExitedWithCode(16), "")
        << c.text;
    const std::string log = dir_.read("ZAV1.log");
    EXPECT_NE(log.find("ERROR in the file with foreign information finfo.txt"), std::string::npos)
        << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.text << "\n" << log;
    EXPECT_FALSE(dir_.exists("RC_F_INFO")) << c.text;
    std::remove((dir_ / "ZAV1.log").c_str());
  }
  fio::close(zav::unit::kFinfo);
  fio::close(zav::unit::kRcFinfo);
  EXPECT_EXIT(ZAV_CHILD(dir_,
                        {
                          std::int32_t status = 0;
                          zav::prep::ZAV_FINFO2(st_, 1, status);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir_.read("ZAV1.log").find("no file with foreign information ($FINFO) is given"),
            std::string::npos);
}

}  // namespace
