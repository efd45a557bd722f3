// End-to-end runs of the examples with a trait recorded in other units: its
// column times c and its (co)variances times c^2 (two traits, each its own
// c). The equations of a trait then scale by 1/c^2 and its solutions by c;
// nothing else may change: the exit status, the rank, the listing's notes
// on the equations, the rounds of an
// iterative method (within one), the relative residual that the listing
// prints (on the unit-diagonal scale, to its printed digits where the
// rounds agree) and the solutions divided by c (to the method's accuracy and
// the digits SOL prints; the data are 4-byte reals, so c's rounding of them
// is the floor).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

// One solution method of the table.
struct Method {
  const char* program;  // ZAV4 or ZAV5
  int analyse;          // its number on the $ANALYSE line
  int method;
  double accuracy;        // of the solutions, relative to the largest of the trait
  bool rounds;            // iterative: the listing gives its rounds
  bool solutions;         // the solutions are compared
  const char* rank_line;  // the listing's rank, or nullptr
};

// The relative residual of the listing: ITSOLV's, printed with eight
// digits, and ZAV5's solution check, with six.
struct ResidualLine {
  const char* label;
  double digits;  // one unit of the last printed digit, relative
};
const ResidualLine kItsolvResidual{"RESIDUAL (UNIT DIAGONAL) ||b - Cx||/||b|| :", 1e-7};
const ResidualLine kZav5Residual{"Relative residual (unit diagonal) ..........", 1e-5};

constexpr const char* kRankOfMme = "Rank of MME";
constexpr const char* kRankOfFixedPart = "Rank of fixed part";

// ZAV4's direct methods to 1e-6; ITSOLV's methods stop at a relative change
// far below it; ZAV5's PCG and MINRES to 1e-5 (its stopping test, CD, is
// the relative change of all solutions of a group at once).
const Method kMethods[] = {
    {"ZAV4", 11, 1, 1e-6, true, true, nullptr},
    {"ZAV4", 11, 2, 1e-6, true, true, nullptr},
    {"ZAV4", 11, 3, 1e-6, true, true, nullptr},
    {"ZAV4", 11, 4, 1e-6, true, true, nullptr},
    {"ZAV4", 11, 5, 1e-6, true, true, nullptr},
    {"ZAV4", 11, 8, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 9, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 10, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 14, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 15, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 20, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 21, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 22, 1e-6, false, true, kRankOfMme},
    {"ZAV4", 11, 30, 1e-6, false, true, nullptr},
    {"ZAV4", 11, 31, 1e-6, false, true, nullptr},
    {"ZAV5", 12, 2, 1e-5, true, true, kRankOfFixedPart},
    {"ZAV5", 12, 3, 1e-5, true, true, nullptr},  // MINRES: no factorised block
};

struct Example {
  const char* folder;     // under examples/
  const char* directive;  // its directive file
  int traits;             // the first `traits` real columns of data.txt
};

// Readable test names and parameters.
void PrintTo(const Method& m, std::ostream* os) {
  *os << m.program << " method " << m.method;
}
void PrintTo(const Example& e, std::ostream* os) {
  *os << e.folder;
}

const Example kExamples[] = {
    {"animal_model", "animal_model.dir", 1},
    {"two_traits", "two_traits_reml.dir", 2},
};

const double kScales[] = {1e-5, 1e-4, 1e-3, 1e3, 1e6, 1e7, 1e9};

// The c of each trait: c itself for the first, sqrt(c) for the second, so
// that the traits change their units apart.
std::vector<double> trait_scales(const Example& e, double c) {
  std::vector<double> s{c};
  if (e.traits > 1) s.push_back(std::sqrt(c));
  return s;
}

std::string repo_file(const std::string& relative) {
  return zav_test::data_file("../../" + relative);
}

std::string number_text(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// The example's files in dir, the trait columns of data.txt (after the two
// integer columns) times their c, the $PRIOR (co)variances times c_i c_j,
// the $ANALYSE line for `m` at print level 1, and for ZAV5 the pedigree
// structure it takes (PED 2).
void prepare(const ScratchDir& dir, const Example& e, const Method& m,
             const std::vector<double>& c) {
  namespace fs = std::filesystem;
  for (const auto& f : fs::directory_iterator(repo_file(std::string("examples/") + e.folder)))
    fs::copy_file(f.path(), dir / f.path().filename().string());
  std::istringstream data(dir.read("data.txt"));
  std::string line, out;
  while (std::getline(data, line)) {
    std::istringstream w(line);
    std::vector<std::string> words;
    for (std::string word; w >> word;) words.push_back(word);
    for (std::size_t t = 0; t < c.size() && 2 + t < words.size(); ++t)
      if (words[2 + t] != "-999") words[2 + t] = number_text(std::stod(words[2 + t]) * c[t]);
    for (std::size_t k = 0; k < words.size(); ++k) out += (k > 0 ? " " : "") + words[k];
    out += "\n";
  }
  dir.write("data.txt", out);

  std::istringstream in(dir.read(e.directive));
  std::string text;
  bool priors = false;
  while (std::getline(in, line)) {
    if (line.rfind("$ANALYSE", 0) == 0) {
      line = "$ANALYSE " + std::to_string(m.analyse) + " " + std::to_string(m.method) + " 0 1";
    } else if (line.rfind("$PRIOR", 0) == 0) {
      priors = true;
    } else if (line.rfind("$", 0) == 0) {
      priors = false;
    } else if (priors) {
      std::istringstream w(line);
      int k = 0, i = 0, j = 0;
      double v = 0;
      if (w >> k >> i >> j >> v)
        line = std::to_string(k) + " " + std::to_string(i) + " " + std::to_string(j) + " " +
               number_text(v * c[static_cast<std::size_t>(i - 1)] *
                           c[static_cast<std::size_t>(j - 1)]);
    }
    if (std::string(m.program) == "ZAV5") {
      const std::size_t at = line.find(" PED 1 ");
      if (at != std::string::npos) line.replace(at, 7, " PED 2 ");
    }
    text += line + "\n";
  }
  dir.write("model.dir", text);
}

// The listing's notes on the equations and their solutions: none may come
// or go with the units.
const char* const kNotes[] = {"Indicates an ill conditioned MME system", "ZHZ diagonal element no",
                              "Sum of Square for covariable = null"};

struct Outcome {
  int exit_status = -1;
  int notes = 0;          // lines of kNotes
  std::string rank;       // the rank the listing gives, as printed
  int rounds = -1;        // the rounds of an iterative method
  double residual = NAN;  // the listing's relative residual
  std::vector<zav::test::SolRecord> sol;
  std::string listing;
};

Outcome run(const Example& e, const Method& m, double c) {
  ScratchDir dir;
  prepare(dir, e, m, trait_scales(e, c));
  Outcome o;
  const zav_test::RunResult r = zav_test::run_after_zav1(m.program, dir);
  o.exit_status = r.exit_status;
  o.listing = r.out;
  if (r.exit_status >= 1000) return o;
  for (const std::string& l : zav_test::lines_of(r.out))
    for (const char* note : kNotes) o.notes += l.find(note) != std::string::npos ? 1 : 0;
  std::smatch match;
  if (m.rank_line != nullptr &&
      std::regex_search(r.out, match, std::regex(std::string(m.rank_line) + " \\.+ *([0-9]+)")))
    o.rank = match[1];
  if (std::regex_search(r.out, match, std::regex("CONVERGED IN +([0-9]+) ITERATIONS")))
    o.rounds = std::stoi(match[1]);
  // ZAV5: the last round of its iteration statistics.
  const std::size_t from = r.out.find("ITERATION STATISTICS"),
                    to = r.out.find("Convergence indicators");
  if (from != std::string::npos && to != std::string::npos) {
    std::istringstream rows(r.out.substr(from, to - from));
    for (std::string row; std::getline(rows, row);)
      if (std::regex_search(row, match, std::regex("^ +([0-9]+) +[-+.0-9E]+ ")))
        o.rounds = std::stoi(match[1]);
  }
  const ResidualLine& line = std::string(m.program) == "ZAV5" ? kZav5Residual : kItsolvResidual;
  const std::size_t at = r.out.find(line.label);
  if (at != std::string::npos) o.residual = std::stod(r.out.substr(at + std::strlen(line.label)));
  if (dir.exists("SOL")) o.sol = zav::test::read_sol(dir.read("SOL"));
  return o;
}

// One unit of the last digit SOL prints (six significant digits).
double printed_unit(double v) {
  return v == 0.0 ? 0.0 : std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 5);
}

class ChangeOfUnits : public ::testing::TestWithParam<std::tuple<Example, Method>> {};

TEST_P(ChangeOfUnits, SameStatusRankRoundsAndSolutions) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5"}))
    GTEST_SKIP() << "ZAV1, ZAV4 and ZAV5 are not all built";
  const auto& [e, m] = GetParam();
  const std::string name =
      std::string(e.folder) + ", " + m.program + " method " + std::to_string(m.method);
  const Outcome base = run(e, m, 1.0);
  ASSERT_EQ(base.exit_status, 0) << name << "\n" << base.listing;
  if (m.rank_line != nullptr) ASSERT_FALSE(base.rank.empty()) << name;
  if (m.rounds) {
    ASSERT_GT(base.rounds, 0) << name;
    ASSERT_GT(base.residual, 0.0) << name << "\n" << base.listing;
  }
  const ResidualLine& line = std::string(m.program) == "ZAV5" ? kZav5Residual : kItsolvResidual;
  // The largest solution of each trait: the scale of the accuracy.
  std::map<int, double> largest;
  for (const zav::test::SolRecord& s : base.sol)
    if (s.cls != 0) largest[s.f2] = std::max(largest[s.f2], std::fabs(s.solution));
  for (const double c : kScales) {
    const std::string what = name + ", c = " + number_text(c);
    const std::vector<double> cs = trait_scales(e, c);
    const Outcome o = run(e, m, c);
    ASSERT_EQ(o.exit_status, base.exit_status) << what << "\n" << o.listing;
    EXPECT_EQ(o.rank, base.rank) << what;
    EXPECT_EQ(o.notes, base.notes) << what << "\n" << o.listing;
    if (m.rounds) {
      EXPECT_LE(std::abs(o.rounds - base.rounds), 1) << what;
      // Where the rounds agree, so does the residual, to its printed
      // digits and the rounding of the data (a few units of the eighth
      // digit); a residual near rounding to 1e-11, the double rounding of
      // the rounds, far below every stopping criterion.
      if (o.rounds == base.rounds)
        EXPECT_NEAR(o.residual, base.residual, (line.digits + 1e-5) * base.residual + 1e-11)
            << what << ": residual";
    }
    if (!m.solutions) continue;
    ASSERT_EQ(o.sol.size(), base.sol.size()) << what;
    int off = 0;
    for (std::size_t k = 0; k < o.sol.size(); ++k) {
      const zav::test::SolRecord &s = o.sol[k], &b = base.sol[k];
      if (s.cls == 0) continue;
      ASSERT_EQ(s.f2, b.f2) << what;
      const double ct = cs[static_cast<std::size_t>(s.f2 - 1)];
      const double bound =
          m.accuracy * largest[s.f2] + printed_unit(s.solution) / ct + printed_unit(b.solution);
      if (std::fabs(s.solution / ct - b.solution) > bound && off++ < 3)
        ADD_FAILURE() << what << ": record " << k + 1 << " " << s.solution << " against "
                      << b.solution << " times " << ct;
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Example, Method>>& info) {
  const auto& [e, m] = info.param;
  return std::string(e.folder) + "_" + m.program + "_" + std::to_string(m.method);
}

INSTANTIATE_TEST_SUITE_P(Methods, ChangeOfUnits,
                         ::testing::Combine(::testing::ValuesIn(kExamples),
                                            ::testing::ValuesIn(kMethods)),
                         case_name);

// Age nested within herd, with the ages of the first herd in units 1e7
// times smaller, so that its diagonal is far below those of the other
// herds' levels: the equations are well conditioned at a unit diagonal, and
// every factorisation solves them (the rule once zeroed that level and
// ended the run with 16).
TEST(DependentRows, ALevelInOtherUnitsIsNotTakenAsDependent) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI"}))
    GTEST_SKIP() << "ZAV1, ZAV4, ZAV5 and ZAVAI are not all built";
  struct Case {
    const char* program;
    const char* analyse;
  };
  const Case cases[] = {
      {"ZAV4", "11 8"},  {"ZAV4", "11 9"},  {"ZAV4", "11 10"}, {"ZAV4", "11 14"},
      {"ZAV4", "11 15"}, {"ZAV5", "12 2"},  {"ZAVAI", "1 1"},  {"ZAVAI", "1 11"},
      {"ZAVAI", "1 21"}, {"ZAVAI", "1 31"}, {"ZAVAI", "1 41"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.program) + " " + c.analyse;
    ScratchDir dir;
    namespace fs = std::filesystem;
    for (const auto& f : fs::directory_iterator(repo_file("examples/animal_model")))
      fs::copy_file(f.path(), dir / f.path().filename().string());
    std::istringstream data(dir.read("data.txt"));
    std::string line, out;
    while (std::getline(data, line)) {
      std::istringstream w(line);
      std::string animal, herd;
      double weight = 0, age = 0;
      w >> animal >> herd >> weight >> age;
      if (herd == "11") age *= 1e-7;
      out += animal + " " + herd + " " + number_text(weight) + " " + number_text(age) + "\n";
    }
    dir.write("data.txt", out);
    std::string text = dir.read("animal_model_reml.dir");
    text.replace(text.find("$ANALYSE 1 31"), 13, std::string("$ANALYSE ") + c.analyse);
    text.replace(text.find("\n1 2\n"), 5, "\n1 2(1)\n");
    if (std::string(c.program) == "ZAV5") text.replace(text.find(" PED 1 "), 7, " PED 2 ");
    dir.write("model.dir", text);
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0) << what;
    dir.write("STOP", "");  // ZAVAI: one round
    const zav_test::RunResult r = zav_test::run_program(c.program, dir);
    EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.out;
    EXPECT_EQ(r.out.find("taken as dependent"), std::string::npos) << what << "\n" << r.out;
  }
}

}  // namespace
