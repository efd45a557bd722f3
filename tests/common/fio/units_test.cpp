#include "common/fio/units.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/process/stop.h"
#include "fio_test_dir.h"

namespace fio = zav::fio;
namespace fs = std::filesystem;

namespace {

class Units : public FioDirTest {};

TEST_F(Units, UnitWithoutOpenIsFortN) {
  ASSERT_TRUE(fio::write_list(23, "hello", 1).ok());
  EXPECT_EQ(fio::inquire(23).name, "fort.23");
  ASSERT_TRUE(fio::close(23).ok());
  EXPECT_EQ(dir_.read("fort.23"), " hello           1\n");

  ASSERT_TRUE(fio::write_record(74, std::int32_t{5}).ok());  // unformatted on first use
  EXPECT_EQ(fio::inquire(74).form, fio::Form::Unformatted);
  ASSERT_TRUE(fio::close(74).ok());
  EXPECT_EQ(dir_.read("fort.74").size(), 12u);

  int a = 0;
  EXPECT_EQ(fio::read_list(24, a).code, fio::kEndOfFile);  // creates an empty fort.24
  EXPECT_TRUE(dir_.exists("fort.24"));
  EXPECT_EQ(fio::default_file_name(7), "fort.7");
}

TEST_F(Units, StatusesOldNewReplaceUnknown) {
  EXPECT_EQ(fio::open(10, {.file = "missing", .status = fio::Status::Old}).code, ENOENT);
  EXPECT_FALSE(fio::is_open(10));

  dir_.write("exists", "old text\n");
  EXPECT_EQ(fio::open(10, {.file = "exists", .status = fio::Status::New}).code, EEXIST);
  EXPECT_EQ(dir_.read("exists"), "old text\n");
  ASSERT_TRUE(fio::open(10, {.file = "fresh", .status = fio::Status::New}).ok());
  ASSERT_TRUE(fio::close(10).ok());
  EXPECT_TRUE(dir_.exists("fresh"));

  // Unknown keeps the contents for reading (a file to read that may be absent).
  ASSERT_TRUE(fio::open(10, {.file = "exists", .status = fio::Status::Unknown}).ok());
  std::string line;
  ASSERT_TRUE(fio::read_line(10, line).ok());
  EXPECT_EQ(line, "old text");
  ASSERT_TRUE(fio::close(10).ok());

  // Written anew: truncated at the open.
  dir_.write("anew", "0123456789\n");
  ASSERT_TRUE(fio::open(10, {.file = "anew", .status = fio::Status::Unknown, .anew = true}).ok());
  ASSERT_TRUE(fio::close(10).ok());
  EXPECT_EQ(dir_.read("anew"), "");
  dir_.write("rep", "0123456789\n");
  ASSERT_TRUE(fio::open(10, {.file = "rep", .status = fio::Status::Replace}).ok());
  ASSERT_TRUE(fio::write_line(10, "ab").ok());
  ASSERT_TRUE(fio::close(10).ok());
  EXPECT_EQ(dir_.read("rep"), "ab\n");
}

// A sequential write makes its record the last one: no stale lines survive.
TEST_F(Units, SequentialWriteEndsTheFile) {
  dir_.write("seq.txt", "line1\nline2\nline3\n");
  ASSERT_TRUE(fio::open(26, {.file = "seq.txt"}).ok());
  ASSERT_TRUE(fio::write_line(26, "new").ok());
  ASSERT_TRUE(fio::close(26).ok());
  EXPECT_EQ(dir_.read("seq.txt"), "new\n");

  ASSERT_TRUE(fio::open(26, {.file = "seq.txt", .position = fio::Position::Append}).ok());
  ASSERT_TRUE(fio::write_line(26, "app").ok());
  ASSERT_TRUE(fio::rewind(26).ok());
  std::string a, b;
  ASSERT_TRUE(fio::read_line(26, a).ok());
  ASSERT_TRUE(fio::read_line(26, b).ok());
  EXPECT_EQ(a + "|" + b, "new|app");
  EXPECT_EQ(fio::read_line(26, a).code, fio::kEndOfFile);
}

// A file cut back to the size it had: the lines after it are gone, the
// next write follows the kept ones; an unconnected unit is refused.
TEST_F(Units, CutToAnEarlierSizeDropsTheLaterRecords) {
  ASSERT_TRUE(fio::open(10, {.file = "lines", .status = fio::Status::Replace}).ok());
  ASSERT_TRUE(fio::write_list(10, 1).ok());
  ASSERT_TRUE(fio::flush(10).ok());
  const std::int64_t kept = fio::stream_position(10) - 1;
  ASSERT_TRUE(fio::write_list(10, 2).ok());
  ASSERT_TRUE(fio::write_list(10, 3).ok());
  ASSERT_TRUE(fio::cut_to(10, kept).ok());
  ASSERT_TRUE(fio::write_list(10, 4).ok());
  ASSERT_TRUE(fio::close(10).ok());
  EXPECT_EQ(dir_.read("lines"), "           1\n           4\n");
  EXPECT_FALSE(fio::cut_to(10, 0).ok());
}

// Under a file-size limit of `limit` bytes: writes to unit 10 that the limit
// refuses, still in the unit's buffer, are dropped by the cut back to `kept`
// bytes (whose own flush of them fails), and the file then closes whole.
// Ends the process with 0 when that holds.
[[noreturn]] void cut_after_refused_writes(std::int64_t kept, std::int64_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit r{};
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(limit);
  setrlimit(RLIMIT_FSIZE, &r);
  for (int i = 0; i < 10; ++i) (void)fio::write_list(10, 2);
  const bool cut = fio::cut_to(10, kept).ok();
  const bool closed = fio::close(10).ok();
  std::_Exit(cut && closed ? 0 : 1);
}

TEST_F(Units, CutToDropsTheWritesAFullFileRefused) {
  ASSERT_TRUE(fio::open(10, {.file = "lines", .status = fio::Status::Replace}).ok());
  ASSERT_TRUE(fio::write_list(10, 1).ok());
  ASSERT_TRUE(fio::flush(10).ok());
  const std::int64_t kept = fio::stream_position(10) - 1;
  EXPECT_EXIT(cut_after_refused_writes(kept, kept + 4), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir_.read("lines"), "           1\n");
}

TEST_F(Units, BackspaceStepsBackOneLine) {
  dir_.write("model", "2 1 0 0 0\n 3 4\nlast");
  ASSERT_TRUE(fio::open(15, {.file = "model", .status = fio::Status::Old}).ok());
  int n = 0, m = 0;
  ASSERT_TRUE(fio::read_list(15, n).ok());
  ASSERT_TRUE(fio::read_list(15, n).ok());
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(fio::backspace(15).ok());
  ASSERT_TRUE(fio::read_list(15, n, m).ok());  // the same line again, whole
  EXPECT_EQ(m, 4);
  std::string line;
  ASSERT_TRUE(fio::read_line(15, line).ok());
  EXPECT_EQ(line, "last");
  EXPECT_EQ(fio::read_line(15, line).code, fio::kEndOfFile);
  ASSERT_TRUE(fio::backspace(15).ok());  // back over the end of the file
  ASSERT_TRUE(fio::backspace(15).ok());  // back over the last line (no line end)
  ASSERT_TRUE(fio::read_line(15, line).ok());
  EXPECT_EQ(line, "last");
  ASSERT_TRUE(fio::rewind(15).ok());
  ASSERT_TRUE(fio::read_line(15, line).ok());
  EXPECT_EQ(line, "2 1 0 0 0");
  ASSERT_TRUE(fio::backspace(15).ok());
  ASSERT_TRUE(fio::backspace(15).ok());  // at the start: stays
  ASSERT_TRUE(fio::read_line(15, line).ok());
  EXPECT_EQ(line, "2 1 0 0 0");
}

TEST_F(Units, InquireCloseDeleteAndOneUnitPerFile) {
  ASSERT_TRUE(
      fio::open(53,
                {.file = "MODINF", .status = fio::Status::Replace, .form = fio::Form::Unformatted})
          .ok());
  const fio::UnitInfo info = fio::inquire(53);
  EXPECT_TRUE(info.opened);
  EXPECT_EQ(info.name, "MODINF");
  EXPECT_EQ(info.form, fio::Form::Unformatted);
  EXPECT_EQ(fio::unit_of("MODINF"), 53);
  EXPECT_TRUE(fio::file_exists("MODINF"));
  EXPECT_FALSE(fio::file_exists("STOP"));
  EXPECT_EQ(fio::open(54, {.file = "MODINF"}).code, fio::kAlreadyOpen);
  ASSERT_TRUE(fio::open(53, {.file = "OTHER", .status = fio::Status::Replace}).ok());  // reconnect
  EXPECT_EQ(fio::unit_of("MODINF"), std::nullopt);
  ASSERT_TRUE(fio::close(53, true).ok());
  EXPECT_FALSE(dir_.exists("OTHER"));
  EXPECT_FALSE(fio::is_open(53));
  EXPECT_TRUE(fio::close(53).ok());  // closing an unconnected unit
  EXPECT_TRUE(fio::is_open(fio::kStdout));
  EXPECT_EQ(fio::open(-1, {}).code, fio::kBadUnit);
}

TEST_F(Units, ActionAndFormAreChecked) {
  dir_.write("ro", "1\n");
  ASSERT_TRUE(
      fio::open(10, {.file = "ro", .status = fio::Status::Old, .action = fio::Action::Read}).ok());
  EXPECT_EQ(fio::write_line(10, "x").code, fio::kBadAction);
  EXPECT_EQ(dir_.read("ro"), "1\n");
  EXPECT_EQ(fio::read_record(10, std::int32_t{}).code, fio::kOptionConflict);
}

TEST_F(Units, ScratchFilesAreAnonymous) {
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string keep = old_tmp != nullptr ? old_tmp : "";
  fs::create_directory(dir_.path() / "tmp");
  setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
  ASSERT_TRUE(fio::open_scratch(99, fio::Form::Unformatted, fio::Access::Stream).ok());
  if (old_tmp != nullptr)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"));
  EXPECT_TRUE(fio::inquire(99).scratch);
  ASSERT_TRUE(fio::write_record_items(99, {}).code == fio::kOptionConflict);
  ASSERT_TRUE(fio::close(99).ok());
  EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"));
}

// Buffered output reaches the files when the run ends through stop_run, and
// the scratch file of the run leaves nothing behind.
TEST_F(Units, ExitFlushesEveryUnit) {
  fs::create_directory(dir_.path() / "tmp");
  EXPECT_EXIT(
      {
        setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
        (void)fio::open_scratch(99);
        (void)fio::write_line(99, "scratch");
        (void)fio::open(11, {.file = "INBREED", .status = fio::Status::Replace});
        for (int i = 0; i < 1000; ++i) (void)fio::write_formatted(11, "(I8)", i);
        zav::stop_run(3);
      },
      ::testing::ExitedWithCode(3), "");
  const std::string text = dir_.read("INBREED");
  EXPECT_EQ(text.size(), 9000u);
  EXPECT_EQ(text.substr(text.size() - 9), "     999\n");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp"));
}

}  // namespace
