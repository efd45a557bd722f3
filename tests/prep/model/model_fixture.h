// Fixture of the model-interpretation tests: a scratch working directory,
// directive information built in the test, the model section and the
// reduced-rank section written as files, and ZAVINT run on them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prep/directive_info.h"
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
  void TearDown() override { std::filesystem::current_path(old_); }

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
  zav::prep::model_io::SectionFile model_, reduce_;
  zav::prep::model_io::ListingFile log_;
};

}  // namespace zav_test
