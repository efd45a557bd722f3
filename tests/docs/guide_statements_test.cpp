// Statements of the user's guide checked against runs of the real programs:
// every file a run leaves is named where the guide lists the files of its
// program, and a failing run ends with the line the guide gives for it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunResult;
using zav_test::ScratchDir;

std::string guide_text() {
  std::ifstream in(zav_test::data_file("../../docs/guide.md"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of the guide's part under `heading` (a line of its own) up to
// the next heading of the same or a higher level.
std::string part(const std::string& guide, const std::string& heading) {
  const std::size_t at = guide.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  const std::string level = heading.substr(0, heading.find(' ') + 1);
  std::size_t end = at + heading.size() + 2;
  for (;;) {
    end = guide.find("\n#", end);
    if (end == std::string::npos) return guide.substr(at);
    const std::size_t hashes = guide.find_first_not_of('#', end + 1) - end - 1;
    if (hashes <= level.size() - 1) return guide.substr(at, end - at);
    ++end;
  }
}

// The names a text gives in backticks.
std::vector<std::string> quoted_names(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t a = text.find('`'); a != std::string::npos; a = text.find('`', a + 1)) {
    const std::size_t b = text.find('`', a + 1);
    if (b == std::string::npos) break;
    names.push_back(text.substr(a + 1, b - a - 1));
    a = b;
  }
  return names;
}

// A file is named when a name equals it, or a name ending in "k" (a random
// factor's number) equals it with its digits in place of the k.
bool named(const std::vector<std::string>& names, const std::string& file) {
  for (const std::string& n : names) {
    if (n == file) return true;
    if (n.size() < 2 || n.back() != 'k') continue;
    const std::string stem = n.substr(0, n.size() - 1);
    if (file.size() > stem.size() && file.compare(0, stem.size(), stem) == 0 &&
        file.find_first_not_of("0123456789", stem.size()) == std::string::npos)
      return true;
  }
  return false;
}

std::set<std::string> files_of(const ScratchDir& dir) {
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string()[0] != '.') files.insert(e.path().filename().string());
  return files;
}

// The animal model's files in dir, with `from` replaced by `to` in `file`.
void animal_model(const ScratchDir& dir, const std::string& file = "", const std::string& from = "",
                  const std::string& to = "") {
  for (const auto& e : fs::directory_iterator(zav_test::data_file("../../examples/animal_model")))
    fs::copy_file(e.path(), dir / e.path().filename().string());
  if (!from.empty()) zav_test::replace_in_file(dir, file, from, to);
}

// Every file that ZAV1 and then the analysis program leave in the folder is
// named in the guide's table of the program (or among the work files); and
// ZAVAI leaves no SOL unless it writes the solutions, no SPFACWK under the
// methods that do not use SPFAC, and no saved state of the SNLDL methods.
TEST(GuideStatements, EveryFileARunLeavesIsNamedInTheGuide) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI", "QORN"}))
    GTEST_SKIP() << "the programs are not all built";
  const std::string guide = guide_text();
  const std::vector<std::string> work = quoted_names(part(guide, "### Work files"));
  ASSERT_FALSE(work.empty());
  struct Run {
    std::string name, directive, program;
    std::string from, to;  // a change of the directive file
    std::string extra;     // lines added to it
    std::vector<std::string> absent;
  };
  const std::string reml = "animal_model_reml.dir", blup = "animal_model.dir";
  const std::vector<std::string> zavai_absent = {"SOL", "SPFACWK", "fort.74"};
  std::vector<Run> runs;
  for (const char* m : {"1", "8", "14", "21", "31"})
    runs.push_back({std::string("ZAV4 method ") + m,
                    blup,
                    "ZAV4",
                    "$ANALYSE 11 21 ",
                    std::string("$ANALYSE 11 ") + m + " ",
                    "",
                    {}});
  for (const char* m : {"2", "3"})
    runs.push_back({std::string("ZAV5 method ") + m,
                    blup,
                    "ZAV5",
                    "$ANALYSE 11 21 ",
                    std::string("$ANALYSE 12 ") + m + " ",
                    "",
                    {}});
  runs.push_back(
      {"ZAVAI method 1", reml, "ZAVAI", "$ANALYSE 1 31 ", "$ANALYSE 1 1 ", "", {"SOL", "fort.74"}});
  for (const char* m : {"11", "21", "31", "41"})
    runs.push_back({std::string("ZAVAI method ") + m, reml, "ZAVAI", "$ANALYSE 1 31 ",
                    std::string("$ANALYSE 1 ") + m + " ", "", zavai_absent});
  runs.push_back({"ZAVAI method 4 with solutions and the memory-saving inverse",
                  reml,
                  "ZAVAI",
                  "$ANALYSE 1 31 ",
                  "$ANALYSE 1 4 ",
                  "$ZAVAI\n10\n1e-7\n1e-6\n1\n1\n",
                  {"fort.74"}});
  runs.push_back({"ZAVAI method 21 with solutions",
                  reml,
                  "ZAVAI",
                  "$ANALYSE 1 31 ",
                  "$ANALYSE 1 21 ",
                  "$SOLUTION\n",
                  {"SPFACWK", "fort.74"}});
  runs.push_back({"QORN", "animal_model_qorn.dir", "QORN", "500 3000 1", "50 100 1", "", {}});

  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ScratchDir dir;
    animal_model(dir, run.directive, run.from, run.to);
    if (run.program == "ZAV5")
      zav_test::replace_in_file(dir, run.directive, "PED 1 ASCII", "PED 2 ASCII");
    dir.write(run.directive, dir.read(run.directive) + run.extra);
    const std::set<std::string> inputs = files_of(dir);
    const RunResult prep = zav_test::run_program("ZAV1", dir, run.directive);
    ASSERT_EQ(prep.exit_status, 0) << prep.out;
    const std::set<std::string> before = files_of(dir);
    const std::vector<std::string> zav1 = quoted_names(part(guide, "### `ZAV1`"));
    for (const std::string& f : before)
      if (!inputs.count(f)) EXPECT_TRUE(named(zav1, f) || named(work, f)) << "ZAV1 left " << f;
    const RunResult r = zav_test::run_program(run.program, dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<std::string> names = quoted_names(part(guide, "### `" + run.program + "`"));
    ASSERT_FALSE(names.empty());
    for (const std::string& f : files_of(dir))
      if (!before.count(f))
        EXPECT_TRUE(named(names, f) || named(work, f)) << run.program << " left " << f;
    for (const std::string& f : run.absent) EXPECT_FALSE(dir.exists(f)) << f;
  }
}

// The guide's list of how a failing run ends: for each cause the listing's
// last line is the one the guide gives for it.
TEST(GuideStatements, AFailingRunEndsWithTheLineTheGuideGives) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "QORN"}))
    GTEST_SKIP() << "the programs are not all built";
  const std::string guide = part(guide_text(), "## 1. A run");
  struct Case {
    const char* cause;  // as the guide names it
    const char* last;   // the last line of the listing, without its blanks
    std::function<void(const ScratchDir&)> change;
    const char* program;         // the failing program (ZAV1 runs first)
    const char* item = nullptr;  // the guide's item when it does not quote the line
  };
  const auto directive = [](const std::string& from, const std::string& to) {
    return [from, to](const ScratchDir& d) {
      zav_test::replace_in_file(d, "animal_model.dir", from, to);
    };
  };
  const Case cases[] = {
      {"the faults of the directive file", "Program terminates with exit code 16",
       directive("data.txt", "nosuch.txt"), "ZAV1"},
      {"an unknown keyword", "Program terminates", directive("$VARIABLE", "$VARIABEL"), "ZAV1"},
      {"a value on a keyword line that must be a number", "---",
       directive("$VAR_STR 1 PED", "$VAR_STR one PED"), "ZAV1",
       "- the line of the directive file with dashes"},
      {"a pedigree file that cannot be read", "ZAV1 terminates wth exit code 16",
       [](const ScratchDir& d) {
         zav_test::replace_in_file(d, "pedigree.txt", "1042 1009", "1042 x1009");
       },
       "ZAV1"},
      {"an option line or a restart file that cannot be read", "ZAV1 terminates wth exit code 16",
       [](const ScratchDir& d) {
         zav_test::replace_in_file(d, "animal_model_qorn.dir", "1234 5678", "1234 x5678");
       },
       "QORN"},
      {"a `ZAV4` run without work files", "Error in opening files", nullptr, "ZAV4",
       "- the message alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    ScratchDir dir;
    RunResult r;
    if (c.change) {
      animal_model(dir);
      c.change(dir);
      const std::string d =
          std::string(c.program) == "QORN" ? "animal_model_qorn.dir" : "animal_model.dir";
      r = zav_test::run_program("ZAV1", dir, d);
      if (std::string(c.program) != "ZAV1") {
        ASSERT_EQ(r.exit_status, 0) << r.out;
        r = zav_test::run_program(c.program, dir);
      }
    } else {
      r = zav_test::run_program(c.program, dir);
    }
    EXPECT_EQ(r.exit_status, 16) << r.out;
    std::string last;
    for (const std::string& l : zav_test::lines_of(r.out))
      if (l.find_first_not_of(' ') != std::string::npos) last = l.substr(l.find_first_not_of(' '));
    if (std::string(c.last) == "---")
      EXPECT_EQ(last.find_first_not_of('-'), std::string::npos) << last;
    else
      EXPECT_EQ(last, c.last) << r.out;
    // The guide's item for that ending names the cause.
    const std::string item = c.item != nullptr ? c.item : std::string("- \"") + c.last + "\"";
    const std::size_t at = guide.find("\n" + item);
    ASSERT_NE(at, std::string::npos) << item;
    const std::size_t end = guide.find("\n- ", at + 1);
    std::string text = guide.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (char& ch : text)
      if (ch == '\n') ch = ' ';
    std::string squeezed;
    for (char ch : text)
      if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += ch;
    EXPECT_NE(squeezed.find(c.cause), std::string::npos) << squeezed;
  }
}

}  // namespace
