/*
 * Exercises the flush of a numbered output unit. Text written to a connected unit stays in memory
 * until the flush puts it in the file, and a flush of an unconnected or negative number returns 0
 * and connects nothing.
 */
#include "common/listing/flush_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/fio/format.h"
#include "common/fio/units.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::ScratchDir;

TEST(FlushUnit, WritesOutTheBufferOfOneUnit) {
  ScratchDir dir;
  const std::string file = (dir / "progress").string();
  ASSERT_TRUE(zav::fio::open(41, {.file = file, .status = zav::fio::Status::Replace}).ok());
  zav::fio::write_line(41, " Round 1");
  EXPECT_EQ(dir.read("progress"), "");  // still in the unit's buffer
  // The read just before sees an empty file and the close comes later, so the text found next can
  // only come from this call.
  EXPECT_EQ(zav::FLUSH_UNIT(41), 0);
  EXPECT_EQ(dir.read("progress"), " Round 1\n");
  zav::fio::close(41);
  // Units that are not connected are left alone: no fort.N appears.
  EXPECT_FALSE(zav::fio::is_open(42));
  EXPECT_EQ(zav::FLUSH_UNIT(42), 0);
  EXPECT_FALSE(zav::fio::is_open(42));
  EXPECT_FALSE(fs::exists("fort.42"));
  EXPECT_EQ(zav::FLUSH_UNIT(-1), 0);
}

}  // namespace
