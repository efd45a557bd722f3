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
    {"animal_model_output", "animal_model", "animal_model_output.dir", "ZAV4", "zav4.lst"},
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

std::vector<double> numbers_of(const std::string& line) {
  std::vector<double> v;
  for (const std::string& w : words(line)) {
    double x = 0, unit = 0;
    if (number(w, x, unit)) v.push_back(x);
  }
  return v;
}

// The layouts section 7 of the guide gives, on the worked example with
// standard errors and residuals: the SOL header and its record classes,
// SOL_STD's count, equation lines and pairs, and RESIDUAL's columns as the
// listing describes them.
TEST(GuideExamples, FilesHaveTheLayoutsTheGuideGives) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "the programs are not built";
  const Example& e = kExamples[1];
  ASSERT_STREQ(e.id, "animal_model_output");
  ScratchDir dir;
  std::string why;
  ASSERT_TRUE(run_example(e, dir, why)) << why;
  const std::string guide = read_file(repo_file("docs/guide.md"));

  // SOL: the header 0 d 7 c; every record 7 integers and c reals.
  const std::vector<std::string> sol = zav_test::lines_of(dir.read("SOL"));
  ASSERT_GT(sol.size(), 8u);
  const std::vector<double> head = numbers_of(sol[0]);
  ASSERT_EQ(head.size(), 9u);
  EXPECT_EQ(head[0], 0);
  EXPECT_EQ(head[1], 4);  // the second real is the standard error
  EXPECT_EQ(head[2], 7);
  EXPECT_EQ(head[3], 2);
  EXPECT_NE(guide.find("`0 4 7 2`"), std::string::npos);
  std::map<int, std::vector<double>> by_equation;  // the listing's Eq-no: 1, herd 11, animal 1003
  for (std::size_t i = 1; i < sol.size(); ++i) {
    const std::vector<double> f = numbers_of(sol[i]);
    ASSERT_EQ(f.size(), 9u) << sol[i];
    if (f[0] == 1) by_equation[1] = f;                  // the regression: column 7 its equation
    if (f[0] == 2 && f[4] == 11) by_equation[2] = f;    // herd 11, level 1
    if (f[0] == 4 && f[4] == 1003) by_equation[9] = f;  // animal 1003, level 2
  }
  ASSERT_EQ(by_equation.size(), 3u);
  EXPECT_EQ(by_equation[1][6], 1);
  EXPECT_EQ(by_equation[2][6], 1);
  EXPECT_EQ(by_equation[9][6], 2);
  const std::string listing = dir.read(e.listing);
  EXPECT_NE(listing.find("           1003      0   1      weight          9 "), std::string::npos);

  // SOL_STD: n, n equation lines, then the pairs column by column.
  const std::vector<std::string> std_lines = zav_test::lines_of(dir.read("SOL_STD"));
  const int n = 3;
  ASSERT_EQ(std_lines.size(), static_cast<std::size_t>(1 + n + n * (n + 1) / 2));
  EXPECT_EQ(numbers_of(std_lines[0]), std::vector<double>{n});
  const int equations[n] = {1, 2, 9};
  std::vector<double> se(n);
  for (int k = 1; k <= n; ++k) {
    const std::vector<double> f = numbers_of(std_lines[k]);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], k);
    EXPECT_EQ(f[1], equations[k - 1]);
    EXPECT_EQ(f[2], 1);
    const std::vector<double>& s = by_equation[equations[k - 1]];
    EXPECT_NEAR(f[3], s[7], 1e-5 * std::fabs(s[7]));
    EXPECT_NEAR(f[4], s[8], 1e-5 * s[8]);
    se[k - 1] = f[4];
  }
  std::size_t at = 1 + n;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i, ++at) {
      const std::vector<double> f = numbers_of(std_lines[at]);
      ASSERT_EQ(f.size(), 4u);
      EXPECT_EQ(f[0], i);
      EXPECT_EQ(f[1], j);
      EXPECT_NEAR(f[3], f[2] / (se[i - 1] * se[j - 1]), 1e-5);
    }

  // RESIDUAL: as many values a line as the listing's description has rows.
  const std::size_t described = listing.find("Description of variables");
  ASSERT_NE(described, std::string::npos);
  std::size_t rows = 0;
  std::istringstream rest(listing.substr(described));
  std::string line;
  for (std::getline(rest, line); std::getline(rest, line);) {
    const std::vector<std::string> w = words(line);
    if (w.size() >= 2 && w[0] == std::to_string(rows + 1) &&
        (w[1].rfind("Real*", 0) == 0 || w[1].rfind("Integer*", 0) == 0))
      ++rows;
    else if (rows > 0)
      break;
  }
  EXPECT_EQ(rows, 6u);
  const std::vector<std::string> residual = zav_test::lines_of(dir.read("RESIDUAL"));
  EXPECT_EQ(residual.size(), 384u);
  for (const std::string& l : residual) ASSERT_EQ(words(l).size(), rows) << l;
}

}  // namespace
