// End-to-end runs of ZAV1 then QORN at the test print levels on a small
// two-trait animal model (40 records, trait 2 missing in every fourth):
// the inverse residual matrices of the set-up, the round's equations,
// the records' contributions and the record-entry print, each checked
// against values worked out from the prior R and the data; and the
// alignment of the end-of-chain statistics lines.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qorn_runs.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

constexpr int kRecords = 40;

// R = [28 5; 5 14]: its inverse, and the inverse of trait 1 alone.
constexpr double kDet = 28.0 * 14.0 - 25.0;
constexpr double kRi11 = 14.0 / kDet, kRi21 = -5.0 / kDet, kRi22 = 28.0 / kDet;

struct Record {
  int animal, herd;
  double w1, w2, age;
};

std::vector<Record> write_inputs(const ScratchDir& d) {
  std::ostringstream ped, data;
  std::vector<Record> recs;
  for (int i = 1; i <= 60; ++i)
    ped << i << ' ' << (i > 20 ? 1 + i % 10 : 0) << ' ' << (i > 20 ? 11 + i % 10 : 0) << ' '
        << (i > 20 ? 2 : 1) << '\n';
  for (int r = 1; r <= kRecords; ++r) {
    Record x{20 + r, 1 + r % 3, 140.0 + (r * 37) % 23, 70.0 + (r * 11) % 13, 190.0 + r % 9};
    if (r % 4 == 0) x.w2 = -999.0;
    recs.push_back(x);
    data << x.animal << ' ' << x.herd << ' ' << x.w1 << ' ' << x.w2 << ' ' << x.age << '\n';
  }
  d.write("ped.txt", ped.str());
  d.write("data.txt", data.str());
  return recs;
}

std::string directive(const std::string& type_and_level, int rounds) {
  return "$COMMENT\nTwo traits\n$ANALYSE 2 0 0 0\n$DATA ASCII (2,3,-999) data.txt\n"
         "$VARIABLE\nanimal herd\nw1 w2 age\n$MODEL\n2 2 0 0 0\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n"
         "0\n0\n0\n$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 12.0\n1 2 1 3.0\n1 2 2 6.0\n"
         "2 1 1 28.0\n2 2 1 5.0\n2 2 2 14.0\n$QORN\n" +
         type_and_level + "\n1234 5678\n0 " + std::to_string(rounds) + " 1\n1 5\n2 5\n";
}

struct Listing {
  std::vector<std::string> lines;
  int find(const std::string& text, int from = 0) const {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
      if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (int i = find(text); i >= 0; i = find(text, i + 1)) ++n;
    return n;
  }
  std::vector<double> numbers(int i) const {
    std::istringstream in(lines[static_cast<std::size_t>(i)]);
    std::vector<double> v;
    for (std::string w; in >> w;) try {
        v.push_back(std::stod(w));
      } catch (...) {
      }
    return v;
  }
};

Listing run_qorn(const ScratchDir& d, const std::string& type_and_level, int rounds) {
  d.write("model.dir", directive(type_and_level, rounds));
  EXPECT_EQ(zav_test::run_program("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = zav_test::run_program("QORN", d);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  return Listing{zav_test::lines_of(r.out)};
}

using qorn_runs::programs_built;

TEST(QornTestListings, AllPossibleRInversesFromInitialR) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_inputs(d);
  const Listing l = run_qorn(d, "3 2", 2);
  const int at = l.find("    All possible R-inverses from initial R");
  ASSERT_GE(at, 0);
  // Every pattern: its label line, then the lower triangle row by row.
  // Both traits observed (code 3) give the inverse of R; trait 1 alone
  // (code 2) gives 1/28 and a zero row for trait 2.
  for (const auto& [code, expect] :
       {std::pair{3, std::vector<std::vector<double>>{{kRi11}, {kRi21, kRi22}}},
        std::pair{2, std::vector<std::vector<double>>{{1.0 / 28.0}, {0.0, 0.0}}}}) {
    std::ostringstream label;
    label << "Missing data pattern ";
    const int p = [&] {
      for (int i = l.find(label.str(), at); i >= 0; i = l.find(label.str(), i + 1))
        if (l.numbers(i) == std::vector<double>{static_cast<double>(code)}) return i;
      return -1;
    }();
    ASSERT_GE(p, 0) << code;
    EXPECT_EQ(l.lines[static_cast<std::size_t>(p)].find("Missing data pattern "), 39u);
    for (std::size_t row = 0; row < 2; ++row) {
      const std::vector<double> v = l.numbers(p + 1 + static_cast<int>(row));
      ASSERT_EQ(v.size(), row + 1) << l.lines[static_cast<std::size_t>(p + 1 + row)];
      for (std::size_t j = 0; j <= row; ++j) EXPECT_NEAR(v[j], expect[row][j], 1e-9);
      // (1X,(T10,6G18.8)): the values start in column 10.
      EXPECT_EQ(l.lines[static_cast<std::size_t>(p + 1 + row)].substr(0, 9), std::string(9, ' '));
    }
  }
}

TEST(QornTestListings, RoundListingOfTheEquations) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const std::vector<Record> recs = write_inputs(d);
  const Listing l = run_qorn(d, "3 3", 2);
  ASSERT_EQ(l.count("First diagonal block in each group"), 1);  // round 1 only
  EXPECT_EQ(l.count("Current rhs and sol (max. 50), round="), 2);
  EXPECT_EQ(l.count("Current diagonal blocks"), 2);
  // Round 1: 50 equations listed, every solution still 0.
  const int rhs = l.find("Current rhs and sol (max. 50), round=");
  for (int i = 1; i <= 50; ++i) {
    const std::vector<double> v = l.numbers(rhs + i);
    ASSERT_EQ(v.size(), 3u) << l.lines[static_cast<std::size_t>(rhs + i)];
    EXPECT_EQ(v[0], i);
    EXPECT_EQ(v[2], 0.0);
  }
  EXPECT_LT(l.numbers(rhs + 51).size(), 3u);
  // The herd blocks of trait 1 (group 1, one equation a level) add up to
  // every record's R-inverse element (1,1): the full inverse, as each
  // missing trait enters with its drawn residual.
  const int blocks = l.find("Current diagonal blocks");
  double herd1 = 0.0;
  int levels = 0;
  for (int i = blocks + 1; i < static_cast<int>(l.lines.size()); ++i) {
    const std::vector<double> v = l.numbers(i);
    if (v.size() != 3 || v[0] != 1.0) break;
    herd1 += v[2];
    ++levels;
  }
  EXPECT_EQ(levels, 3);
  EXPECT_NEAR(herd1, kRecords * kRi11, 1e-12);
  // The first diagonal block of group 1 is its level-1 entry of the blocks.
  const int first = l.find("First diagonal block in each group");
  EXPECT_EQ(l.numbers(first + 1), std::vector<double>{1.0});
  const std::vector<double> b11 = l.numbers(first + 2);
  ASSERT_EQ(b11.size(), 3u);
  EXPECT_EQ(b11[2], l.numbers(blocks + 1)[2]);
  (void)recs;
}

TEST(QornTestListings, MatrixOfContributionsOfTheFirstRecords) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_inputs(d);
  const Listing l = run_qorn(d, "3 3", 2);
  EXPECT_EQ(l.count("Matrix of contributions - Round: "), 10);  // round 1, records 1-10
  EXPECT_EQ(l.count("Contributions to rhs"), 10);
  const int at = l.find("Matrix of contributions - Round: ");
  // Record 1: herd and animal of each trait, design value 1; XD7 names the
  // random effect of the animal entries.
  std::vector<int> traits;
  for (int u = 1; u <= 4; ++u) {
    const std::string& line = l.lines[static_cast<std::size_t>(at + u)];
    const std::vector<double> v = l.numbers(at + u);
    ASSERT_EQ(v.size(), 9u) << line;
    EXPECT_EQ(v[0], u);
    EXPECT_EQ(v[8], 1.0);
    EXPECT_EQ(v[7], u >= 3 ? 1.0 : 0.0);
    traits.push_back(static_cast<int>(v[2]));
    EXPECT_EQ(line.size(), 66u);  // (8I7,F10.4)
  }
  const double ri[2][2] = {{kRi11, kRi21}, {kRi21, kRi22}};
  // zdrii: entry by trait, entries fastest.
  const std::vector<double> z = l.numbers(at + 5);
  ASSERT_EQ(z.size(), 8u);
  for (int t = 0; t < 2; ++t)
    for (int u = 0; u < 4; ++u)
      EXPECT_NEAR(z[static_cast<std::size_t>(4 * t + u)], ri[traits[u] - 1][t], 1e-15);
  // Rows of the contribution matrix: R-inverse of the two entries' traits.
  for (int u = 0; u < 4; ++u) {
    const std::vector<double> row = l.numbers(at + 7 + u);
    ASSERT_EQ(row.size(), static_cast<std::size_t>(u + 1));
    for (int w = 0; w <= u; ++w)
      EXPECT_NEAR(row[static_cast<std::size_t>(w)], ri[traits[u] - 1][traits[w] - 1], 1e-15);
  }
  EXPECT_EQ(l.find("Contributions to rhs", at), at + 11);
}

TEST(QornTestListings, RecordEntryPrintOfTheGaussSeidelPasses) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const std::vector<Record> recs = write_inputs(d);
  const Listing l = run_qorn(d, "0 2", 2);
  // Type 0, rounds below 6: records 1-10 before each of the 3 groups.
  EXPECT_EQ(l.count("VELKO_GS  OBS="), 10 * 3 * 2);
  const int at = l.find("VELKO_GS  OBS=");
  EXPECT_EQ(l.numbers(at), (std::vector<double>{1.0, 3.0, 1.0}));  // record, pattern, group
  const std::vector<double> y = l.numbers(at + 2);
  ASSERT_EQ(y.size(), 2u);
  EXPECT_NEAR(y[0], recs[0].w1, 1e-4);
  EXPECT_NEAR(y[1], recs[0].w2, 1e-4);
  const std::vector<double> riif = l.numbers(at + 4);
  ASSERT_EQ(riif.size(), 4u);
  EXPECT_NEAR(riif[0], kRi11, 1e-15);
  EXPECT_NEAR(riif[1], kRi21, 1e-15);
  EXPECT_NEAR(riif[3], kRi22, 1e-15);
  EXPECT_EQ(l.numbers(at + 6), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(l.lines[static_cast<std::size_t>(at + 8)],
            "   No   Equation Trait Group  Contribution         Solutions");
  // (1X,I4,I9,2I6,2G19.8): entry, equation, trait, group, design value and
  // the solution (0 before the first group is solved).
  for (int u = 1; u <= 4; ++u) {
    const std::string& line = l.lines[static_cast<std::size_t>(at + 9 + u)];
    const std::vector<double> v = l.numbers(at + 9 + u);
    ASSERT_EQ(v.size(), 6u) << line;
    EXPECT_EQ(v[0], u);
    EXPECT_EQ(v[4], 1.0);
    EXPECT_EQ(v[5], 0.0);
    EXPECT_EQ(line.size(), 64u);
  }
}

TEST(QornTestListings, EndOfChainStatisticsStandInTheirFields) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_inputs(d);
  const Listing l = run_qorn(d, "3 0", 5);
  // Label, stored length, field: the padded label stands right-aligned, so
  // its text starts field - stored columns in.
  for (const auto& [label, stored, field] :
       {std::tuple{"Model fit statistics", 29, 50},
        std::tuple{"Log Marginal Likelihood:p(y)", 41, 50},
        std::tuple{"Var(-log(p(y|theta))", 41, 50}, std::tuple{"Average(-log(p(y|theta))", 41, 50},
        std::tuple{"No of samples", 41, 60}, std::tuple{"DIC per trait", 41, 50},
        std::tuple{"Trait       DIC            pD", 41, 50}}) {
    const int i = l.find(label);
    ASSERT_GE(i, 0) << label;
    EXPECT_EQ(l.lines[static_cast<std::size_t>(i)].find(label),
              static_cast<std::size_t>(field - stored))
        << l.lines[static_cast<std::size_t>(i)];
  }
  // The values follow their fields: F18.8 after column 50, I8 after 60.
  const std::string& fit = l.lines[static_cast<std::size_t>(l.find("Log Marginal Likelihood"))];
  ASSERT_EQ(fit.size(), 68u);
  EXPECT_EQ(fit.substr(9 + 28, 13), std::string(13, ' '));
  const std::string& n = l.lines[static_cast<std::size_t>(l.find("No of samples"))];
  ASSERT_EQ(n.size(), 68u);
  EXPECT_EQ(std::stoi(n.substr(60)), 5);
}

}  // namespace
