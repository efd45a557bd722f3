// Fixture of the model-interpretation tests: a scratch working directory,
// directive information built in the test, the model section and the
// reduced-rank section written as files, and ZAVINT run on them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "prep/directives/info.h"
#include "prep/model/model_io.h"
#include "prep/model/model_state.h"
#include "prep/model/zavint.h"
#include "test_util.h"

namespace zav_test {

// Directive information with named integer and real input variables.
inline zav::prep::DirectiveInfo directive(int itask, const std::vector<std::string>& ints,
                                          const std::vector<std::string>& reals) {
  zav::prep::DirectiveInfo d;
  d.ITASK = itask;
  d.N_INT_INP = static_cast<std::int32_t>(ints.size());
  d.N_REAL_INP = static_cast<std::int32_t>(reals.size());
  d.INT_NAMES.assign(d.N_INT_INP + 1, std::string(8, ' '), 0);
  d.INT_NAMES(0) = "Mu      ";
  for (std::size_t k = 0; k < ints.size(); ++k) {
    std::string n = ints[k];
    n.resize(8, ' ');
    d.INT_NAMES(static_cast<std::int64_t>(k) + 1) = n;
  }
  d.REAL_NAMES.assign(d.N_REAL_INP, std::string(8, ' '));
  for (std::size_t k = 0; k < reals.size(); ++k) {
    std::string n = reals[k];
    n.resize(8, ' ');
    d.REAL_NAMES(static_cast<std::int64_t>(k) + 1) = n;
  }
  d.MODEL_FILE = "model.sec";
  return d;
}

// A model section written as the directive reader copies an inline one:
// every line starting with one blank.
inline std::string section(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += " " + l + "\n";
  return s;
}

class ModelDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    for (int unit : {zav::unit::kModel, zav::unit::kReduce, zav::unit::kListing})
      zav::fio::close(unit);
    std::filesystem::current_path(old_);
  }

  // Runs ZAVINT on the model section (and the reduced-rank text when given).
  void interpret(zav::prep::DirectiveInfo& d, const std::string& model,
                 const std::string& reduce = "") {
    dir_.write("model.sec", model);
    if (!reduce.empty()) {
      dir_.write("ZAV1.reduce", reduce);
      d.REDUCE_FILE = "ZAV1.reduce";
      ASSERT_TRUE(reduce_.open("ZAV1.reduce"));
    }
    ASSERT_TRUE(model_.open("model.sec"));
    zav::prep::ModelFiles files{model_, reduce.empty() ? nullptr : &reduce_, log_};
    zav::prep::ZAVINT(run_, d, st_, files);
    log_.close();
  }
  std::string zav_log() const { return dir_.read("ZAV_LOG"); }
  std::string run_log() const { return dir_.exists("ZAV1.log") ? dir_.read("ZAV1.log") : ""; }

  ScratchDir dir_;
  std::filesystem::path old_;
  zav::RunContext run_{"ZAV1"};
  zav::prep::ModelState st_;
  zav::prep::model_io::SectionFile model_{zav::unit::kModel};
  zav::prep::model_io::SectionFile reduce_{zav::unit::kReduce};
  zav::prep::model_io::ListingFile log_{zav::unit::kListing};
};

// A two-trait model: a (co)variance matrix shared by both traits with a
// merged effect, a coefficient, NOINT, a repeat, nested regressions, an "L"
// range, a continued regression line, a zero residual covariance and
// $REDUCE; integer inputs herd sex animal dam pe, real inputs
// y1 y2 w1 age dim x1 x2.
class TwoTraitModel : public ModelDirTest {
 protected:
  void SetUp() override {
    ModelDirTest::SetUp();
    d_ = directive(11, {"herd", "sex", "animal", "dam", "pe"},
                   {"y1", "y2", "w1", "age", "dim", "x1", "x2"});
    zav::prep::VarStrSpec ped;
    ped.vs_factor = 1;
    ped.vs_method = 1;
    ped.vs_format = 1;
    ped.vs_type = "PED       ";
    ped.vs_file1 = "ped.txt";
    zav::prep::VarStrSpec grp;
    grp.vs_factor = 3;
    grp.vs_assoc = 1;
    grp.vs_type = "GROUP     ";
    d_.VAR_STR_TABLE = {ped, grp};
    d_.SOL_PEV_LIST = {1};
    interpret(d_,
              section({"2", "1 3 4 1 2(NOINT) 3 5", "2 0 4 1[2] 3 4", "2 1 2(0.5)", "2 1 +1",
                       "4 4(0 2) [6:7,4,L]", "2 5(0 /", "3)", "1", "1 2"}),
              " 1 0\n 1 2\n");
  }
  zav::prep::DirectiveInfo d_;
};

}  // namespace zav_test
