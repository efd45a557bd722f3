// The worked examples of the user's guide, run with the real programs: every
// result block that docs/guide.md shows must be what the run writes, so the
// guide and the programs cannot drift apart.
//
// A result block in the guide is a fenced block right after a line
//   <!-- result EXAMPLE FILE -->
// Its lines must appear in FILE of the example's run, in the order shown; a
// line "..." stands for lines left out. Lines match when they have the same
// words and the numbers among them agree to the printed digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::ScratchDir;

struct Example {
  const char* id;         // the name result blocks use
  const char* folder;     // under examples/
  const char* directive;  // ZAV1's directive file
  const char* program;    // the analysis program
  const char* listing;    // where its standard output is kept
};

// The examples the guide works through; each must show at least one result.
const Example kExamples[] = {
    {"animal_model", "animal_model", "animal_model.dir", "ZAV4", "zav4.lst"},
    {"two_traits", "two_traits", "two_traits_reml.dir", "ZAVAI", "zavai.lst"},
    {"binary_glmm", "binary_trait", "binary_glmm.dir", "ZAV4", "zav4.lst"},
    {"binary_qorn", "binary_trait", "binary_qorn.dir", "QORN", "qorn.lst"},
};

std::string repo_file(const std::string& relative) {
  return zav_test::data_file("../../" + relative);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ResultBlock {
  std::string example, file;
  std::vector<std::string> lines;
  int guide_line = 0;
};

// The result blocks of the guide, in the order they stand.
std::vector<ResultBlock> result_blocks(const std::string& guide) {
  std::vector<ResultBlock> blocks;
  const std::vector<std::string> lines = zav_test::lines_of(guide);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream head(lines[i]);
    std::string open, word, example, file, close;
    if (!(head >> open >> word >> example >> file >> close) || open != "<!--" || word != "result" ||
        close != "-->")
      continue;
    ResultBlock b{example, file, {}, static_cast<int>(i) + 1};
    std::size_t j = i + 1;
    if (j < lines.size() && lines[j].rfind("```", 0) == 0) {
      for (++j; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) b.lines.push_back(lines[j]);
    }
    blocks.push_back(b);
    i = j;
  }
  return blocks;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// A number as the programs write it (also with an exponent without the E,
// 1.5-01) and the unit of its last printed digit.
bool number(const std::string& s, double& v, double& unit) {
  std::string t = s;
  for (std::size_t k = 1; k < t.size(); ++k)
    if ((t[k] == '-' || t[k] == '+') && std::isdigit(static_cast<unsigned char>(t[k - 1])))
      t.insert(k++, 1, 'E');
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0') return false;
  const std::size_t e = t.find_first_of("Ee");
  const std::string mantissa = t.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const int decimals =
      point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
  unit = std::pow(10.0, exponent - decimals);
  return true;
}

// The same words; integers equal, reals equal to one unit of the last
// digit the guide shows (that digit may differ between machines).
bool same_line(const std::string& shown, const std::string& written) {
  const std::vector<std::string> a = words(shown), b = words(written);
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] == b[k]) continue;
    double x = 0, y = 0, unit = 0, ignored = 0;
    if (a[k].find_first_of(".Ee") == std::string::npos) return false;
    if (!number(a[k], x, unit) || !number(b[k], y, ignored)) return false;
    if (std::fabs(x - y) > 1.000001 * unit) return false;
  }
  return true;
}

// Runs ZAV1 and the example's program in a fresh folder with the example's
// files; returns false with a message when a program fails.
bool run_example(const Example& e, const ScratchDir& dir, std::string& why) {
  for (const auto& f : fs::directory_iterator(repo_file(std::string("examples/") + e.folder)))
    fs::copy_file(f.path(), dir / f.path().filename().string());
  const zav_test::RunResult prep = zav_test::run_program("ZAV1", dir, e.directive);
  dir.write("zav1.lst", prep.out);
  if (prep.exit_status != 0) {
    why = "ZAV1 ended with " + std::to_string(prep.exit_status) + "\n" + prep.out;
    return false;
  }
  const zav_test::RunResult run = zav_test::run_program(e.program, dir);
  dir.write(e.listing, run.out);
  if (run.exit_status != 0) {
    why =
        std::string(e.program) + " ended with " + std::to_string(run.exit_status) + "\n" + run.out;
    return false;
  }
  return true;
}

TEST(GuideExamples, EveryResultTheGuideShowsIsWhatTheRunWrites) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAVAI", "QORN"}))
    GTEST_SKIP() << "the programs are not all built";
  const std::string guide = read_file(repo_file("docs/guide.md"));
  ASSERT_FALSE(guide.empty()) << "docs/guide.md not found";
  const std::vector<ResultBlock> blocks = result_blocks(guide);

  std::map<std::string, int> shown;
  for (const ResultBlock& b : blocks) ++shown[b.example];
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.id);
    EXPECT_GT(shown[e.id], 0) << "the guide shows no result of the example";
    // The guide gives the commands that the test runs.
    EXPECT_NE(guide.find(std::string("ZAV1 < ") + e.directive), std::string::npos);
    EXPECT_NE(guide.find(std::string(e.program) + " > " + e.listing), std::string::npos);
  }

  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.id);
    ScratchDir dir;
    std::string why;
    ASSERT_TRUE(run_example(e, dir, why)) << why;
    for (const ResultBlock& b : blocks) {
      if (b.example != e.id) continue;
      SCOPED_TRACE("guide line " + std::to_string(b.guide_line) + ", file " + b.file);
      ASSERT_TRUE(dir.exists(b.file)) << "the run wrote no " << b.file;
      EXPECT_FALSE(b.lines.empty()) << "an empty result block";
      const std::vector<std::string> written = zav_test::lines_of(dir.read(b.file));
      std::size_t at = 0;
      for (const std::string& line : b.lines) {
        if (words(line) == std::vector<std::string>{"..."}) continue;
        while (at < written.size() && !same_line(line, written[at])) ++at;
        EXPECT_LT(at, written.size()) << "not written (in this order): " << line;
        if (at == written.size()) break;
        ++at;
      }
    }
  }
  // A block naming an example the test does not run would check nothing.
  for (const ResultBlock& b : blocks) {
    bool known = false;
    for (const Example& e : kExamples) known = known || b.example == e.id;
    EXPECT_TRUE(known) << "guide line " << b.guide_line << ": unknown example " << b.example;
  }
}

}  // namespace
