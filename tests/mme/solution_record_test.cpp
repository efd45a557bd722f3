#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/fio/fio_test_dir.h"
#include "common/fio/format.h"
#include "common/fio/units.h"

namespace {

namespace fio = zav::fio;

class SolutionRecords : public FioDirTest {};

// Formatted writes keep their record buffers from one write to the next: a
// write after a longer one, after several records or after a backward tab
// carries nothing over, and each line is what the internal write gives.
TEST_F(SolutionRecords, FormattedWritesCarryNoTextOver) {
  ASSERT_TRUE(fio::open(27, {.file = "rec.txt", .status = fio::Status::Replace}).ok());
  const std::array<std::int32_t, 7> ids{2, 1, 0, 1, 1, 151, 1};
  const std::array<double, 2> sol{60.1887, 0.883236};
  const std::string sol_format = "(I1,2I3,I4,3I12,2G20.6)";
  const std::string sol_line =
      "2  1  0   1           1         151           1         60.1887            0.883236    ";
  std::string expected;
  const auto both = [&](const std::string& text) { expected += text + "\n"; };
  ASSERT_TRUE(fio::write_formatted(27, sol_format, ids, sol).ok());
  both(sol_line);
  ASSERT_TRUE(fio::write_formatted(27, "(I3)", 7).ok());
  both("  7");
  ASSERT_TRUE(fio::write_formatted(27, "(A,/,A,/,A)", "first", "second", "third").ok());
  both("first\nsecond\nthird");
  ASSERT_TRUE(fio::write_formatted(27, "(A)", "x").ok());
  both("x");
  ASSERT_TRUE(fio::write_formatted(27, "(A10,T3,A2)", "abcdefghij", "XY").ok());
  both(fio::format_text("(A10,T3,A2)", "abcdefghij", "XY"));
  EXPECT_EQ(fio::format_text("(A10,T3,A2)", "abcdefghij", "XY"), "abXYefghij");
  ASSERT_TRUE(fio::write_formatted(27, "(T5,I2)", 42).ok());
  both("    42");
  // A format error after the first field still writes what came before it.
  EXPECT_EQ(fio::write_formatted(27, "(I4,I4)", 5, 1.5).code, fio::kFormatError);
  both("   5");
  ASSERT_TRUE(fio::write_formatted(27, sol_format, ids, sol).ok());
  both(sol_line);
  ASSERT_TRUE(fio::close(27).ok());
  EXPECT_EQ(dir_.read("rec.txt"), expected);
}

}  // namespace
