// Model selection over the covariance dimension of the random effects, run
// end to end (ZAV1 then QORN): the enumeration of analysis type 5 visits the
// models in odometer order with one lpm line each; the reversible-jump chain
// of type 6 writes its six rjinfo records every sampling round, stays out of
// the random slope on data simulated without one and takes it on data with a
// strong one.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qorn_runs.h"
#include "sol_samples.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

using qorn_runs::programs_built;
using qorn_runs::run;

std::vector<std::vector<std::string>> records(const std::string& text) {
  std::vector<std::vector<std::string>> v;
  for (const std::string& l : zav_test::lines_of(text)) {
    std::istringstream s(l);
    std::vector<std::string> items;
    for (std::string w; s >> w;) items.push_back(w);
    v.push_back(items);
  }
  return v;
}

// y = herd + a(group) + b(group) x + e; the slope's standard deviation sb.
std::string slope_data(double sb, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> ux(-2.0, 2.0);
  std::vector<double> a(30), b(30);
  for (int g = 0; g < 30; ++g) {
    a[g] = z(gen);
    b[g] = sb * z(gen);
  }
  std::ostringstream s;
  for (int i = 0; i < 600; ++i) {
    const int h = 1 + static_cast<int>(gen() % 3), g = 1 + static_cast<int>(gen() % 30);
    const double x = ux(gen);
    s << h << ' ' << g << ' ' << h + a[g - 1] + b[g - 1] * x + z(gen) << ' ' << x << '\n';
  }
  return s.str();
}

const char* kSlopeModel = R"($COMMENT
Herd fixed, group random with a random slope on x
$ANALYSE 2 0 0 0
$DATA ASCII (2,2,-999) data.txt
$VARIABLE
herd group
y x
$MODEL
1 1 0 0 0
1 0 2 1 2
1 1
1 2(2)
0
$PRIOR
1 1 1 1.0
1 2 2 0.5
2 1 1 1.0
$QORN
)";

struct Chain {
  std::map<int, int> rounds_in_model;  // model of effect 1 -> rounds
  int move_records = 0;
  int rounds = 0;
};

Chain reversible_jump(double sb, unsigned seed) {
  ScratchDir d;
  d.write("data.txt", slope_data(sb, seed));
  d.write("model.dir",
          std::string(kSlopeModel) + "6 0\n1234 5678\n50 300 1\n1 5\n2 5\n10\n1.0\n1.0\n");
  EXPECT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  // The chain prints its DIC from the sums of its sampling rounds.
  EXPECT_NE(r.out.find("DIC per trait"), std::string::npos);
  EXPECT_EQ(r.out.find("nan"), std::string::npos);
  Chain c;
  const auto recs = records(d.read("rjinfo"));
  // Per round: " ", residual terms (6 items), solution terms (6), covariance
  // terms (5), move terms (4), the move (11).
  const std::vector<std::size_t> sizes = {0, 6, 6, 5, 4, 11};
  EXPECT_EQ(recs.size(), 6u * 300u);
  for (std::size_t i = 0; i + 6 <= recs.size(); i += 6) {
    const int round = 51 + static_cast<int>(i / 6);
    for (std::size_t j = 0; j < 6; ++j) {
      EXPECT_EQ(recs[i + j].size(), sizes[j]) << "round " << round;
      if (j > 0 && !recs[i + j].empty()) {
        EXPECT_EQ(std::stoi(recs[i + j][0]), round);
      }
    }
    const auto& m = recs[i + 5];
    if (m.size() != 11) continue;
    ++c.move_records;
    ++c.rounds_in_model[std::stoi(m[1])];
    // An accepted move makes the proposed model the current one.
    const bool accepted = m[10] == "T";
    if (i + 11 < recs.size() && recs[i + 11].size() == 11) {
      EXPECT_EQ(recs[i + 11][1], accepted ? m[3] : m[1]) << "round " << round;
    }
  }
  c.rounds = 300;
  return c;
}

TEST(QornModelSelection, ReversibleJumpPrefersTheModelThatGeneratedTheData) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  Chain none = reversible_jump(0.0, 11);
  EXPECT_EQ(none.move_records, 300);
  EXPECT_GT(none.rounds_in_model[1], 240) << none.rounds_in_model[2];
  Chain strong = reversible_jump(1.0, 12);
  EXPECT_EQ(strong.move_records, 300);
  EXPECT_GT(strong.rounds_in_model[2], 240) << strong.rounds_in_model[1];
}

// y = herd + a(animal) + b(animal) x + e with animals related through a
// pedigree: 30 founders and 30 offspring of two of them (a and b follow
// the pedigree, the slope's founder sd sb), ten records per animal.
void write_pedigree_slope(const ScratchDir& d, double sb, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> ux(-2.0, 2.0);
  const int founders = 30, n = 60;
  std::vector<double> a(n + 1), b(n + 1);
  std::ostringstream ped, data;
  for (int i = 1; i <= n; ++i) {
    int s = 0, m = 0;
    double f = 1.0, ma = 0.0, mb = 0.0;
    if (i > founders) {
      s = 1 + static_cast<int>(gen() % founders);
      do m = 1 + static_cast<int>(gen() % founders);
      while (m == s);
      f = std::sqrt(0.5);
      ma = 0.5 * (a[s] + a[m]);
      mb = 0.5 * (b[s] + b[m]);
    }
    a[i] = ma + f * z(gen);
    b[i] = mb + f * sb * z(gen);
    ped << i << ' ' << s << ' ' << m << ' ' << (i > founders ? 2 : 1) << '\n';
    for (int r = 0; r < 10; ++r) {
      const int h = 1 + static_cast<int>(gen() % 3);
      const double x = ux(gen);
      data << i << ' ' << h << ' ' << h + a[i] + b[i] * x + z(gen) << ' ' << x << '\n';
    }
  }
  d.write("ped.txt", ped.str());
  d.write("data.txt", data.str());
}

const char* kPedigreeSlopeModel = R"($COMMENT
Herd fixed, animal (pedigree) random with a random slope on x
$ANALYSE 2 0 0 0
$DATA ASCII (2,2,-999) data.txt
$VARIABLE
animal herd
y x
$MODEL
1 1 0 0 0
1 0 2 2 1
1 1
1 2(2)
0
$VAR_STR 1 PED 1 ASCII ped.txt
$PRIOR
1 1 1 1.0
1 2 2 0.5
2 1 1 1.0
$QORN
)";

// The model of the animal effect in force at every move record of rjinfo.
std::map<int, int> pedigree_chain(double sb, unsigned seed) {
  ScratchDir d;
  write_pedigree_slope(d, sb, seed);
  d.write("model.dir",
          std::string(kPedigreeSlopeModel) + "6 0\n1234 5678\n50 300 1\n1 5\n2 5\n10\n1.0\n1.0\n");
  EXPECT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Start on sampanim"), std::string::npos);
  EXPECT_EQ(r.out.find("nan"), std::string::npos);
  const std::string info = d.read("rjinfo");
  for (const char* bad : {"NaN", "nan", "Inf", "inf"})
    EXPECT_EQ(info.find(bad), std::string::npos) << bad;
  std::map<int, int> rounds;
  int moves = 0;
  for (const auto& m : records(info))
    if (m.size() == 11) {
      ++moves;
      ++rounds[std::stoi(m[1])];
    }
  EXPECT_EQ(moves, 300);
  return rounds;
}

TEST(QornModelSelection, ReversibleJumpMovesAnEffectWithAPedigree) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  std::map<int, int> none = pedigree_chain(0.0, 21);
  EXPECT_GT(none[1], 240) << none[2];
  std::map<int, int> strong = pedigree_chain(1.0, 22);
  EXPECT_GT(strong[2], 240) << strong[1];
}

TEST(QornModelSelection, EnumerationVisitsTheModelsInOdometerOrder) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  std::mt19937 gen(3);
  std::normal_distribution<double> z(0.0, 1.0);
  std::ostringstream data;
  for (int i = 0; i < 200; ++i)
    data << 1 + gen() % 2 << ' ' << 1 + gen() % 10 << ' ' << 1 + gen() % 8 << ' ' << z(gen) << ' '
         << z(gen) << ' ' << z(gen) << '\n';
  d.write("data.txt", data.str());
  d.write("model.dir", R"($COMMENT
Two random effects with random regressions: orders 2 and 3
$ANALYSE 2 0 0 0
$DATA ASCII (3,3,-999) data.txt
$VARIABLE
herd group block
y x z
$MODEL
1 1 0 0 0
1 0 3 1 2 3
2 1 2
3 2(2) 2(3) 3(3)
0
$PRIOR
1 1 1 1.0
1 2 2 0.5
2 1 1 1.0
2 2 2 0.5
2 3 3 0.5
3 1 1 1.0
$SOLUTION
$QORN
5 0
1234 5678
2 3 1
1 5
2 6
3 5
)");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const auto lpm = records(d.read("lpm"));
  const std::vector<std::vector<std::string>> models = {{"1", "1"}, {"1", "2"}, {"1", "3"},
                                                        {"2", "1"}, {"2", "2"}, {"2", "3"}};
  ASSERT_EQ(lpm.size(), models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    ASSERT_GE(lpm[i].size(), 4u);
    EXPECT_EQ(lpm[i][0], models[i][0]) << i;
    EXPECT_EQ(lpm[i][1], models[i][1]) << i;
    EXPECT_EQ(lpm[i][2], "1") << i;  // the residual keeps its order
    EXPECT_EQ(lpm[i][3], "3") << i;  // stored samples of the model's chain
  }
  // Every chain prints its DIC from its own sums.
  std::size_t dic = 0;
  for (std::size_t p = r.out.find("DIC per trait"); p != std::string::npos;
       p = r.out.find("DIC per trait", p + 1))
    ++dic;
  EXPECT_EQ(dic, models.size());
  EXPECT_EQ(r.out.find("nan"), std::string::npos);
  // The equations stay in place in every model: each level keeps its
  // block (herds 2, groups 10 x 2, blocks 8 x 3), the components in force
  // are drawn and the others held at 0.
  const auto samples = zav_test::solution_samples(d.read("sol.samples"));
  ASSERT_EQ(samples.size(), 3 * models.size());
  for (std::size_t s = 0; s < samples.size(); ++s) {
    const auto& x = samples[s];
    ASSERT_EQ(x.size(), 46u);
    const int m1 = std::stoi(models[s / 3][0]), m2 = std::stoi(models[s / 3][1]);
    for (int l = 0; l < 10; ++l)
      for (int j = 0; j < 2; ++j)
        EXPECT_EQ(x[2 + 2 * l + j] == 0.0, j >= m1) << "sample " << s << " group " << l;
    for (int l = 0; l < 8; ++l)
      for (int j = 0; j < 3; ++j)
        EXPECT_EQ(x[22 + 3 * l + j] == 0.0, j >= m2) << "sample " << s << " block " << l;
  }
  // The enumeration writes no moves.
  EXPECT_EQ(zav_test::lines_of(d.read("rjinfo")).size(), 1u);
}

TEST(QornModelSelection, NoEffectWithMoreThanOneComponentIsRefused) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  d.write("data.txt", slope_data(0.5, 5));
  std::string text = kSlopeModel;
  const std::string reg = "1 2(2)\n";
  text.replace(text.find(reg), reg.size(), "1 2(0)\n");
  text.replace(text.find("1 2 2 0.5\n"), 10, "");
  d.write("model.dir", text + "5 0\n1234 5678\n2 3 1\n1 5\n2 5\n");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(r.out.find("All random effects have covariance matrix of dimension one"),
            std::string::npos)
      << r.out;
}

}  // namespace

namespace {

constexpr const char* kKept = "The results and restart files of rounds 1 to ";

// The last completed round of a stopped chain, from its note on the
// listing; -1 when there is none.
int kept_rounds(const std::string& out) {
  const std::size_t at = out.find(kKept);
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + std::string(kKept).size()));
}

// The pedigree-slope chain of type 6 without burn-in, `rounds` rounds long,
// on a relationship inverse whose off-diagonal elements are 1.5 times
// their value: the inverse is indefinite, which a round of the chain finds
// and stops on.
void indefinite_pedigree_chain(const ScratchDir& d, int rounds) {
  write_pedigree_slope(d, 1.0, 22);
  d.write("model.dir", std::string(kPedigreeSlopeModel) + "6 0\n1234 5678\n0 " +
                           std::to_string(rounds) + " 1\n1 5\n2 5\n10\n1.0\n1.0\n");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  zav_test::scale_off_diagonals(d, "AINV1", 1.5);
}

}  // namespace

// A stop inside a round of the reversible-jump chain takes the chain back
// to the start of that round, before its move was drawn: the restart and
// sample files are those of a chain that ends with the completed rounds.
TEST(QornModelSelection, StopInAReversibleJumpRoundKeepsTheCompletedRounds) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir failed, done;
  indefinite_pedigree_chain(failed, 300);
  const zav_test::RunResult r = run("QORN", failed);
  ASSERT_EQ(r.exit_status, 16) << r.out;
  EXPECT_NE(r.out.find("ERROR - AINV1: the inverse relationship matrix of random effect 1 is "
                       "not positive definite"),
            std::string::npos)
      << r.out;
  const int last = kept_rounds(r.out);
  ASSERT_GE(last, 2) << r.out;
  const std::string kept = std::string(kKept) + std::to_string(last) + " are written";
  // QORN.log states the failure, its cause and what is kept.
  const std::string log = failed.read("QORN.log");
  for (const std::string& line :
       {std::string("ERROR - AINV1: the inverse relationship matrix"), kept})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  indefinite_pedigree_chain(done, last);
  ASSERT_EQ(run("QORN", done).exit_status, 0);
  for (const char* f :
       {"lastsol", "gparlast", "py", "gib.samples", "rjinfo", "gibsol", "gparout", "solpostmean"}) {
    ASSERT_TRUE(failed.exists(f)) << f;
    EXPECT_EQ(failed.read(f), done.read(f)) << f;
  }
}

namespace {

// The reversible-jump chain of the slope model on data with a strong
// slope, `rounds` rounds without burn-in (type 6), or the enumeration of
// its two models (type 5, `rounds` rounds each).
void slope_chain(const ScratchDir& d, int type, int rounds) {
  d.write("data.txt", slope_data(1.0, 12));
  d.write("model.dir", std::string(kSlopeModel) + std::to_string(type) + " 0\n1234 5678\n0 " +
                           std::to_string(rounds) + " 1\n1 5\n2 5\n" +
                           (type == 6 ? "10\n1.0\n1.0\n" : ""));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
}

// The lines of a file from line `from` (counted from 0) on.
std::vector<std::string> lines_from(const std::string& text, std::size_t from) {
  std::vector<std::string> v = zav_test::lines_of(text);
  v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())));
  return v;
}

// The lines of a file whose first item (the round) is above `from`.
std::vector<std::string> rounds_after(const std::string& text, int from) {
  std::vector<std::string> v;
  for (const std::string& l : zav_test::lines_of(text))
    if (std::stoi(l) > from) v.push_back(l);
  return v;
}

void restart_from(const ScratchDir& d) {
  std::filesystem::copy_file(d / "lastsol", d / "oldsol");
  std::filesystem::copy_file(d / "gparlast", d / "r_parm");
}

}  // namespace

// A reversible-jump chain of 30 rounds restarted for 30 more goes on as one
// chain of 60: in the model, with the generator, solutions, matrices and
// proposals where the first part left them.
TEST(QornModelSelection, RestartedReversibleJumpChainGoesOnAsOneChain) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir one, two;
  slope_chain(one, 6, 60);
  slope_chain(two, 6, 30);
  ASSERT_EQ(run("QORN", one).exit_status, 0);
  ASSERT_EQ(run("QORN", two).exit_status, 0);
  restart_from(two);
  const zav_test::RunResult r = run("QORN", two);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Restart will take up the random sequence"), std::string::npos);
  EXPECT_EQ(rounds_after(one.read("gib.samples"), 30), zav_test::lines_of(two.read("gib.samples")));
  EXPECT_EQ(rounds_after(one.read("py"), 30), zav_test::lines_of(two.read("py")));
  // Six rjinfo records a round.
  const std::vector<std::string> moves = zav_test::lines_of(two.read("rjinfo"));
  ASSERT_EQ(moves.size(), 6u * 30u);
  EXPECT_EQ(lines_from(one.read("rjinfo"), 6 * 30), moves);
  EXPECT_EQ(one.read("gparlast"), two.read("gparlast"));
}

// A file-size limit that rjinfo reaches stops the reversible-jump chain in
// the round whose records do not fit: rjinfo, gib.samples and py are cut
// back to the completed rounds and kept, the results and restart files are
// those of a chain of the completed rounds, and QORN.log states the
// failure and its cause. The restart from them goes on as one chain.
TEST(QornModelSelection, FileSizeLimitKeepsTheCompletedRoundsOfAReversibleJumpChain) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir failed, done;
  slope_chain(failed, 6, 60);
  zav_test::RunOptions o;
  o.file_size_limit = 20000;
  const zav_test::RunResult r = zav_test::run_program("QORN", failed, "", o);
  ASSERT_EQ(r.exit_status, 16) << r.out;
  const std::string error = "ERROR - writing the file rjinfo in the rounds";
  EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
  const int last = kept_rounds(r.out);
  ASSERT_GE(last, 2) << r.out;
  const std::string kept = std::string(kKept) + std::to_string(last) + " are written";
  const std::string log = failed.read("QORN.log");
  for (const std::string& line :
       {error, kept, "The files gib.samples, py, rjinfo hold rounds 1 to " + std::to_string(last)})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  slope_chain(done, 6, last);
  ASSERT_EQ(run("QORN", done).exit_status, 0);
  for (const char* f :
       {"rjinfo", "gib.samples", "py", "gibsol", "gparout", "solpostmean", "lastsol", "gparlast"}) {
    ASSERT_TRUE(failed.exists(f)) << f;
    EXPECT_EQ(failed.read(f), done.read(f)) << f;
  }
}

// A stop in the second model's chain of the enumeration (type 5) names
// each complete file once.
TEST(QornModelSelection, StopInTheEnumerationNamesEachCompleteFileOnce) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  slope_chain(d, 5, 40);
  zav_test::RunOptions o;
  o.file_size_limit = 6000;
  const zav_test::RunResult r = zav_test::run_program("QORN", d, "", o);
  ASSERT_EQ(r.exit_status, 16) << r.out;
  EXPECT_NE(r.out.find("ERROR - writing the file gib.samples in the rounds"), std::string::npos)
      << r.out;
  const std::string note =
      "The result files lpm, gparout, PAROUT, gibsol, solpostmean, lastsol, gparlast are "
      "complete\n";
  EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
  EXPECT_NE(d.read("QORN.log").find(note), std::string::npos) << d.read("QORN.log");
}

// The listing lost between two models of the enumeration (type 5), at the
// first round of the second: no round of that model's chain is complete,
// so the restart files stay those the first model's chain wrote (from its
// round 40), and the run log says what the round files hold.
TEST(QornModelSelection, ListingLostBetweenTwoModelsKeepsTheFirstModelsRestartFiles) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir free_run, d;
  slope_chain(free_run, 5, 40);
  slope_chain(d, 5, 40);
  const zav_test::RunResult whole = run("QORN", free_run);
  ASSERT_EQ(whole.exit_status, 0);
  const std::size_t first = whole.out.find("Current model");
  const std::size_t second = whole.out.find("Current model", first + 1);
  ASSERT_NE(second, std::string::npos);
  // The listing's bytes before the line above the second model's.
  const std::size_t before = whole.out.rfind('\n', whole.out.rfind('\n', second) - 1) + 1;
  zav_test::RunOptions o;
  o.stdout_path = "listing.txt";
  o.file_size_limit = static_cast<long long>(before);
  const zav_test::RunResult r = zav_test::run_program("QORN", d, "", o);
  EXPECT_EQ(r.exit_status, 16) << r.err;
  const std::string log = d.read("QORN.log");
  EXPECT_NE(log.find("Error writing the listing"), std::string::npos) << log;
  EXPECT_EQ(log.find("rounds 1 to 0"), std::string::npos) << log;
  EXPECT_NE(log.find("hold no round of this model's chain"), std::string::npos) << log;
  ASSERT_TRUE(d.exists("gparlast"));
  const std::vector<std::string> recs = zav_test::sequential_records(d.read("gparlast"));
  ASSERT_FALSE(recs.empty());
  std::int32_t last_round = -1;
  std::memcpy(&last_round, recs[0].data(), 4);
  EXPECT_EQ(last_round, 40);
}

// The restart files of another model with as many equations are refused,
// naming r_parm, before a round is run: the chain of the slope model (the
// group effect with its random slope, a 2 x 2 matrix) read by a model whose
// group effect has no slope and that has a fixed group effect besides.
TEST(QornModelSelection, RestartFilesOfAnotherModelAreRefused) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir a, b;
  const std::string options = "3 0\n1234 5678\n0 10 1\n1 5\n2 5\n";
  std::string other = std::string(kSlopeModel) + options;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"1 0 2 1 2\n1 1\n1 2(2)\n", "1 0 3 1 2 2\n1 1\n0\n"},
        {"1 2 2 0.5\n", ""}})
    other.replace(other.find(from), from.size(), to);
  a.write("model.dir", std::string(kSlopeModel) + options);
  b.write("model.dir", other);
  for (const ScratchDir* d : {&a, &b}) {
    d->write("data.txt", slope_data(1.0, 12));
    ASSERT_EQ(run("ZAV1", *d, "model.dir").exit_status, 0);
    ASSERT_EQ(run("QORN", *d).exit_status, 0);
  }
  ASSERT_EQ(a.read("lastsol").size(), b.read("lastsol").size());  // the same NEQ
  std::filesystem::copy_file(a / "lastsol", b / "oldsol");
  std::filesystem::copy_file(a / "gparlast", b / "r_parm");
  const std::string gib = b.read("gib.samples");
  const zav_test::RunResult r = run("QORN", b);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  for (const char* m :
       {"ERROR: reading r_parm for the restart", "reading matrix GIF",
        "holds more values than this model has: r_parm is not a file of this model"})
    EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
  EXPECT_EQ(b.read("gib.samples"), gib);
}
