// Test fixture for the file layer: runs each test in a fresh directory and
// closes the units it used afterwards, so tests in one process stay apart.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "common/fio/units.h"
#include "test_util.h"

class FioDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    for (int u = 1; u < 200; ++u) {
      if (u != zav::fio::kStdin && u != zav::fio::kStdout) (void)zav::fio::close(u);
    }
    std::filesystem::current_path(old_);
  }
  zav_test::ScratchDir dir_;

 private:
  std::filesystem::path old_;
};
