// End-to-end runs of ZAV1 then ZAV5 on the small models of the ZAV4 tests:
// the solutions against those of ZAV4's dense method 31, PCG against
// MINRES, records in memory against records in scratch blocks, 1, 4 and 16
// threads, the STOP file, and the files RESIDUAL and TD_PTD against values
// worked out here from the data, the pedigree and the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5"});
}

// Sets an environment variable for the programs the test starts.
struct Env {
  std::string name, old;
  bool had;
  Env(const std::string& n, const std::string& v)
      : name(n), had(std::getenv(n.c_str()) != nullptr) {
    if (had) old = std::getenv(n.c_str());
    setenv(n.c_str(), v.c_str(), 1);
  }
  ~Env() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

void replace(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The files of tests/data/zav4/<model> in dir with the $ANALYSE line
// replaced and `extra` appended. The inbred pedigree is read without
// inbreeding (method 2): ZAV5 refuses the inbreeding methods.
void prepare(const ScratchDir& dir, const std::string& model, const std::string& analyse,
             const std::string& extra = "") {
  for (const auto& e : std::filesystem::directory_iterator(zav_test::data_file("zav4/" + model)))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  std::string text = dir.read("model.dir");
  replace(text, "$ANALYSE 11 21 0 0", analyse);
  if (model == "animal_inbred") replace(text, "PED 1 ASCII", "PED 2 ASCII");
  dir.write("model.dir", text + extra);
}

zav_test::RunResult run(const ScratchDir& dir, const std::string& program) {
  return zav_test::run_program(program, dir, program == "ZAV1" ? "model.dir" : "");
}

// ZAV1 then ZAV5; the listing of ZAV5.
std::string zav5(const ScratchDir& dir, const std::string& model, int method,
                 const std::string& extra) {
  prepare(dir, model, "$ANALYSE 12 " + std::to_string(method) + " 0 0", extra);
  const zav_test::RunResult r1 = run(dir, "ZAV1");
  EXPECT_EQ(r1.exit_status, 0) << r1.out;
  const zav_test::RunResult r = run(dir, "ZAV5");
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("  End of ZAV5"), std::string::npos) << r.out;
  // The positive definite models of the tests are solved accurately.
  EXPECT_EQ(r.out.find("Solutions may be inaccurate"), std::string::npos) << r.out;
  return r.out;
}

std::map<zav::test::EquationKey, double> solutions(const std::string& sol) {
  std::map<zav::test::EquationKey, double> m;
  for (const zav::test::SolRecord& s : zav::test::read_sol(sol))
    if (s.cls != 0) m[s.key()] = s.solution;
  return m;
}

// Two values printed with six significant digits from the same number.
void expect_printed_equal(double a, double b, const std::string& what) {
  EXPECT_LE(std::fabs(a - b), 1.1e-5 * std::max(std::fabs(a), std::fabs(b)) + 1e-12)
      << what << ": " << a << " " << b;
}

const char* kModels[] = {"sire", "animal_inbred", "two_trait"};
// Tight criterion; restrictions on, so that the fixed solutions are those
// of ZAV4, which restricts the same equations.
const std::string kOptions = "$ZAV5\n1000 1e-13\n2000\nREST\n";

double mean_difference(const std::string& listing) {
  const std::string label = "Mean absolute difference between Ax and b ..";
  const std::size_t at = listing.find(label);
  if (at == std::string::npos) return -1;
  return std::stod(listing.substr(at + label.size(), 14));
}

struct ResidualLine {
  long record;
  std::vector<double> v;  // y, predicted, residual, corrected, NT each
};

std::vector<ResidualLine> residual_lines(const std::string& text, int nt) {
  std::vector<ResidualLine> out;
  std::istringstream in(text);
  ResidualLine l;
  while (in >> l.record) {
    l.v.assign(static_cast<std::size_t>(4 * nt), 0.0);
    for (double& x : l.v) in >> x;
    out.push_back(l);
  }
  return out;
}

// A line of TD_PTD: level code, trait, own records, TD, progeny, PTD.
struct TdLine {
  long code;
  int trait;
  long n_own;
  double td;
  long n_prog;
  double ptd;
};

std::vector<TdLine> td_ptd_lines(const std::string& text) {
  std::vector<TdLine> out;
  std::istringstream in(text);
  TdLine l;
  while (in >> l.code >> l.trait >> l.n_own >> l.td >> l.n_prog >> l.ptd) out.push_back(l);
  return out;
}

class Zav5Run : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAV5 are not all built";
  }
};

TEST_F(Zav5Run, PcgAndMinresSolveToTheSolutionsOfMethod31) {
  for (const std::string model : kModels) {
    ScratchDir ref;
    prepare(ref, model, "$ANALYSE 11 31 0 0", "$RESIDUAL ASCII\n");
    ASSERT_EQ(run(ref, "ZAV1").exit_status, 0);
    const zav_test::RunResult r4 = run(ref, "ZAV4");
    ASSERT_EQ(r4.exit_status, 0) << r4.out;
    const auto expected = solutions(ref.read("SOL"));
    const int nt = model == "two_trait" ? 2 : 1;
    // The predicted values of RESIDUAL, 17 digits: X b + Z u of the two solutions.
    std::istringstream ref_res(ref.read("RESIDUAL"));
    std::vector<std::vector<double>> ref_pred;
    for (std::string line; std::getline(ref_res, line);) {
      std::istringstream in(line);
      std::vector<double> v;
      for (double x; in >> x;) v.push_back(x);
      ref_pred.push_back(std::vector<double>(v.begin() + 1 + nt, v.begin() + 1 + 2 * nt));
    }
    for (const int method : {2, 3}) {
      ScratchDir dir;
      const std::string out = zav5(dir, model, method, "$RESIDUAL ASCII\n" + kOptions);
      const std::vector<ResidualLine> res = residual_lines(dir.read("RESIDUAL"), nt);
      ASSERT_EQ(res.size(), ref_pred.size()) << model;
      for (std::size_t i = 0; i < res.size(); ++i)
        for (int t = 0; t < nt; ++t) {
          const double a = res[i].v[static_cast<std::size_t>(nt + t)],
                       b = ref_pred[i][static_cast<std::size_t>(t)];
          EXPECT_LE(std::fabs(a - b), 1e-10 * std::fabs(b))
              << model << " method " << method << " record " << i + 1;
        }
      EXPECT_GE(mean_difference(out), 0.0) << out;
      EXPECT_LT(mean_difference(out), 1e-9) << model << " method " << method;
      const auto got = solutions(dir.read("SOL"));
      ASSERT_EQ(got.size(), expected.size()) << model;
      for (const auto& [key, value] : expected) {
        ASSERT_TRUE(got.count(key)) << model;
        expect_printed_equal(got.at(key), value, model + " method " + std::to_string(method));
      }
    }
  }
}

// Every preconditioner option of the fixed block (full, trait and diagonal
// blocks, summed by the option's own rule) solves to the same solutions.
TEST_F(Zav5Run, EveryPreconditionerOptionSolvesToTheSolutionsOfMethod31) {
  for (const std::string model : kModels) {
    ScratchDir ref;
    prepare(ref, model, "$ANALYSE 11 31 0 0");
    ASSERT_EQ(run(ref, "ZAV1").exit_status, 0);
    ASSERT_EQ(run(ref, "ZAV4").exit_status, 0);
    const auto expected = solutions(ref.read("SOL"));
    for (const char* option : {"F F F", "F T T", "F D D", "T T T", "T D D", "D D D"}) {
      ScratchDir dir;
      const std::string out = zav5(dir, model, 2, kOptions + "$PRECOND " + option + "\n");
      EXPECT_EQ(out.find("Indicates bad convergency"), std::string::npos) << out;
      const auto got = solutions(dir.read("SOL"));
      ASSERT_EQ(got.size(), expected.size()) << model << " " << option;
      for (const auto& [key, value] : expected)
        expect_printed_equal(got.at(key), value, model + " $PRECOND " + option);
    }
  }
}

// 30000 herds of two records each: more fixed equations than a dense
// triangle of the block could hold. The block is factorised as a whole
// and the run gives the solutions of ZAV4's sparse direct solve.
TEST_F(Zav5Run, ManyHerdLevelsSolveToTheDirectSolve) {
  std::ostringstream data;
  std::uint32_t s = 4711;
  auto next = [&] { return s = s * 1103515245u + 12345u, (s >> 8) % 10000; };
  for (int h = 1; h <= 30000; ++h)
    for (int sex = 1; sex <= 2; ++sex)
      data << h << ' ' << sex << ' ' << 1 + next() % 200 << ' '
           << 20.0 + 0.001 * static_cast<double>(next()) + 0.5 * (h % 7) + sex << '\n';
  ScratchDir ref, dir;
  prepare(ref, "sire", "$ANALYSE 11 21 0 0");
  ref.write("data.txt", data.str());
  ASSERT_EQ(run(ref, "ZAV1").exit_status, 0);
  const zav_test::RunResult r4 = run(ref, "ZAV4");
  ASSERT_EQ(r4.exit_status, 0) << r4.out;
  prepare(dir, "sire", "$ANALYSE 12 2 0 0", "$ZAV5\n1000 1e-12\n2000\nREST\n");
  dir.write("data.txt", data.str());
  ASSERT_EQ(run(dir, "ZAV1").exit_status, 0);
  const zav_test::RunResult r = run(dir, "ZAV5");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Rank of fixed part ..................................     30002"),
            std::string::npos)
      << r.out;
  const auto expected = solutions(ref.read("SOL"));
  const auto got = solutions(dir.read("SOL"));
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_EQ(got.size(), 30202u);
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(got.count(key));
    expect_printed_equal(got.at(key), value, "many herds");
  }
}

TEST_F(Zav5Run, ScratchBlocksAndThreadCountsGiveIdenticalFiles) {
  const std::string extra = "$RESIDUAL ASCII\n$TD_PTD 1 AM\n";
  // The count of the runs (8 slices) above and below the threads that the
  // runtime gives them (OMP_THREAD_LIMIT).
  Env stored("OMP_NUM_THREADS", "8");
  for (const int method : {2, 3}) {
    ScratchDir dir;
    prepare(dir, "two_trait", "$ANALYSE 12 " + std::to_string(method) + " 0 1",
            extra + "$ZAV5\n1000 1e-12\n");
    ASSERT_EQ(run(dir, "ZAV1").exit_status, 0);
    std::string first_sol, first_res, first_td;
    for (const std::string mem : {"2000", "0"})
      for (const char* threads : {"1", "4", "16"}) {
        Env env("OMP_THREAD_LIMIT", threads);
        dir.write("ZAV5.dir", " 1000 1e-12\n " + mem + "\n");
        const zav_test::RunResult r = run(dir, "ZAV5");
        ASSERT_EQ(r.exit_status, 0) << r.out;
        // The plan listing (print level 1) shows where the records are.
        EXPECT_NE(
            r.out.find(mem == "0" ? "n_i_mem    =            0" : "n_i_mem    =           12"),
            std::string::npos)
            << r.out;
        if (first_sol.empty()) {
          first_sol = dir.read("SOL");
          first_res = dir.read("RESIDUAL");
          first_td = dir.read("TD_PTD");
          continue;
        }
        EXPECT_EQ(dir.read("SOL"), first_sol) << "memory " << mem << ", threads " << threads;
        EXPECT_EQ(dir.read("RESIDUAL"), first_res) << "memory " << mem << ", threads " << threads;
        EXPECT_EQ(dir.read("TD_PTD"), first_td) << "memory " << mem << ", threads " << threads;
      }
  }
}

// Many records: the scratch blocks hold several blocks of whole groups.
TEST_F(Zav5Run, SeveralScratchBlocksAgreeWithMemory) {
  ScratchDir dir;
  std::ostringstream data;
  std::uint32_t s = 12345;
  auto next = [&] { return s = s * 1103515245u + 12345u, (s >> 8) % 1000; };
  for (int i = 0; i < 150000; ++i)
    data << 1 + next() % 20 << ' ' << 1 + next() % 2 << ' ' << 101 + next() % 40 << ' '
         << 20.0 + 0.01 * static_cast<double>(next()) << '\n';
  prepare(dir, "sire", "$ANALYSE 12 2 0 1", "$ZAV5\n1000 1e-12\n2000\nREST\n");
  dir.write("data.txt", data.str());
  ASSERT_EQ(run(dir, "ZAV1").exit_status, 0);
  const zav_test::RunResult mem = run(dir, "ZAV5");
  ASSERT_EQ(mem.exit_status, 0) << mem.out;
  const std::string sol = dir.read("SOL");
  dir.write("ZAV5.dir", " 1000 1e-12\n 0\n REST\n");
  const zav_test::RunResult blocks = run(dir, "ZAV5");
  ASSERT_EQ(blocks.exit_status, 0) << blocks.out;
  EXPECT_NE(blocks.out.find("n_i_mem    =            0"), std::string::npos) << blocks.out;
  const std::size_t at = blocks.out.find("n_p_ibuf   = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stol(blocks.out.substr(at + 13, 20)) * 3, 150000);
  EXPECT_EQ(dir.read("SOL"), sol);
  EXPECT_EQ(blocks.out.find("Indicates bad convergency"), std::string::npos) << blocks.out;
}

// A weight of 0 or below counts as the weight in force for the trait in
// the records before it, in every pass and whatever the batches: the run
// equals the run on the data with those weights filled in, in memory and
// in scratch blocks, and ZAV4's method 31 on the filled-in data.
TEST_F(Zav5Run, NonPositiveWeightsTakeThePreviousWeight) {
  auto weighted = [](const ScratchDir& dir, const std::string& analyse, bool filled) {
    prepare(dir, "sire", analyse, analyse.find(" 12 ") != std::string::npos ? kOptions : "");
    std::istringstream in(dir.read("data.txt"));
    std::ostringstream out;
    std::string line;
    double last = 1.0;
    for (int n = 1; std::getline(in, line); ++n) {
      double w = n == 5 || n == 9 ? 0.0 : n == 12 ? -1.0 : 1 + n % 3;
      if (w > 0) last = w;
      if (filled) w = last;
      out << line << ' ' << w << '\n';
    }
    dir.write("data.txt", out.str());
    std::string text = dir.read("model.dir");
    replace(text, "(3,1,-999)", "(3,2,-999)");
    replace(text, "herd sex sire\ny\n", "herd sex sire\ny w\n");
    replace(text, "1 0 3 1 2 3", "1 2 3 1 2 3");
    dir.write("model.dir", text);
    ASSERT_EQ(run(dir, "ZAV1").exit_status, 0);
  };
  ScratchDir zero, filled, ref;
  weighted(zero, "$ANALYSE 12 2 0 0", false);
  weighted(filled, "$ANALYSE 12 2 0 0", true);
  weighted(ref, "$ANALYSE 11 31 0 0", true);
  ASSERT_EQ(run(zero, "ZAV5").exit_status, 0);
  ASSERT_EQ(run(filled, "ZAV5").exit_status, 0);
  ASSERT_EQ(run(ref, "ZAV4").exit_status, 0);
  const std::string sol = zero.read("SOL");
  EXPECT_EQ(sol, filled.read("SOL"));
  zero.write("ZAV5.dir", " 1000 1e-13\n 0\n REST\n");
  ASSERT_EQ(run(zero, "ZAV5").exit_status, 0);
  EXPECT_EQ(zero.read("SOL"), sol);
  const auto expected = solutions(ref.read("SOL"));
  const auto got = solutions(sol);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [key, value] : expected) expect_printed_equal(got.at(key), value, "weighted");
}

// Herd on the absorb line (the Gauss-Seidel effect, data sorted by herd):
// the same solutions as herd as a fixed effect in method 31, written as
// the GS-effect records of SOL; PCG and MINRES, memory and scratch blocks,
// 1 and 16 threads.
TEST_F(Zav5Run, AbsorbedEffectSolvesAsTheFixedEffect) {
  ScratchDir ref;
  prepare(ref, "sire", "$ANALYSE 11 31 0 0");
  ASSERT_EQ(run(ref, "ZAV1").exit_status, 0);
  ASSERT_EQ(run(ref, "ZAV4").exit_status, 0);
  std::map<std::pair<int, long>, double> expected;  // (effect, code): herd 1, sex 2, sire 3
  for (const zav::test::SolRecord& r : zav::test::read_sol(ref.read("SOL")))
    if (r.cls == 2 || r.cls >= 3) expected[{r.cls == 2 ? r.f4 : 3, r.f5}] = r.solution;
  std::string first;
  for (const int method : {2, 3})
    for (const std::string mem : {"2000", "0"})
      for (const char* threads : {"1", "16"}) {
        Env env("OMP_NUM_THREADS", threads);
        ScratchDir dir;
        prepare(dir, "sire", "$ANALYSE 12 " + std::to_string(method) + " 0 0",
                "$ZAV5\n1000 1e-13\n" + mem + "\nREST\n");
        std::string text = dir.read("model.dir");
        replace(text, "$MODEL\n1\n1 0 3 1 2 3\n", "$MODEL\n1\n1 1\n1 0 2 2 3\n");
        dir.write("model.dir", text);
        std::vector<std::string> lines = zav_test::lines_of(dir.read("data.txt"));
        std::stable_sort(
            lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
        std::string data;
        for (const std::string& l : lines) data += l + "\n";
        dir.write("data.txt", data);
        const zav_test::RunResult r1 = run(dir, "ZAV1");
        ASSERT_EQ(r1.exit_status, 0) << r1.out;
        const zav_test::RunResult r = run(dir, "ZAV5");
        ASSERT_EQ(r.exit_status, 0) << r.out;
        EXPECT_NE(r.out.find("First 250 equations for GS-Effect"), std::string::npos);
        std::size_t compared = 0;
        for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
          if (s.cls == 0) continue;
          const std::pair<int, long> key = s.cls == 5   ? std::pair<int, long>{1, s.f5}
                                           : s.cls == 2 ? std::pair<int, long>{2, s.f5}
                                                        : std::pair<int, long>{3, s.f5};
          ASSERT_TRUE(expected.count(key)) << s.cls << " " << s.f5;
          expect_printed_equal(s.solution, expected.at(key),
                               "absorbed, method " + std::to_string(method));
          ++compared;
        }
        EXPECT_EQ(compared, expected.size());
        if (method == 2) {
          if (first.empty()) first = dir.read("SOL");
          EXPECT_EQ(dir.read("SOL"), first) << "memory " << mem << ", threads " << threads;
        }
      }
}

// The unformatted RESIDUAL: one record of 4 + 28 NT bytes per data record
// with the values of the text form.
TEST_F(Zav5Run, BinaryResidualsHoldTheValuesOfTheTextForm) {
  ScratchDir text, binary;
  zav5(text, "two_trait", 2, "$RESIDUAL ASCII\n" + kOptions);
  zav5(binary, "two_trait", 2, "$RESIDUAL BINARY\n" + kOptions);
  const int nt = 2;
  const std::vector<ResidualLine> lines = residual_lines(text.read("RESIDUAL"), nt);
  const std::string b = binary.read("RESIDUAL");
  const std::size_t len = 4 + 28 * nt;
  ASSERT_EQ(b.size(), lines.size() * (len + 8));
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const char* p = b.data() + r * (len + 8);
    std::int32_t head, tail, recno;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + 4 + len, 4);
    std::memcpy(&recno, p + 4, 4);
    EXPECT_EQ(head, static_cast<std::int32_t>(len));
    EXPECT_EQ(tail, static_cast<std::int32_t>(len));
    EXPECT_EQ(recno, lines[r].record);
    for (int t = 0; t < nt; ++t) {
      float y;
      std::memcpy(&y, p + 8 + 4 * t, 4);
      EXPECT_NEAR(y, lines[r].v[static_cast<std::size_t>(t)], 1e-5);
      for (int g = 1; g < 4; ++g) {
        double v;
        std::memcpy(&v, p + 8 + 4 * nt + 8 * ((g - 1) * nt + t), 8);
        EXPECT_DOUBLE_EQ(v, lines[r].v[static_cast<std::size_t>(g * nt + t)]);
      }
    }
  }
}

TEST_F(Zav5Run, StopFileEndsTheIterationAfterTheSecondRound) {
  ScratchDir dir;
  prepare(dir, "sire", "$ANALYSE 12 2 0 0", kOptions);
  ASSERT_EQ(run(dir, "ZAV1").exit_status, 0);
  dir.write("STOP", "");
  const zav_test::RunResult r = run(dir, "ZAV5");
  EXPECT_EQ(r.exit_status, 0) << r.out;
  // The statistics line just before the stop lines is that of round 2.
  const std::size_t stop = r.out.find("Stop signal received");
  ASSERT_NE(stop, std::string::npos) << r.out;
  const std::size_t line = r.out.rfind('\n', r.out.rfind('\n', stop) - 1);
  EXPECT_EQ(r.out.substr(line + 1, 7), "     2 ") << r.out;
  std::size_t n = 0;
  for (std::size_t at = 0; (at = r.out.find("Stop signal received. Processing ends graceously",
                                            at)) != std::string::npos;
       ++at)
    ++n;
  EXPECT_EQ(n, 3u);
  n = 0;
  for (std::size_t at = 0; (at = r.out.find("ZAV5 stoped by user", at)) != std::string::npos; ++at)
    ++n;
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(dir.exists("SOL"));
  EXPECT_TRUE(dir.exists("STOP"));
}

// RESIDUAL: observation - predicted = residual, the prediction from the
// solutions of SOL and the data; TD_PTD: mean residual of an animal's own
// records plus its solution, and the progeny mean of 2 TD - mate's solution.
TEST_F(Zav5Run, ResidualsAndTraitDeviationsFollowFromTheSolutions) {
  ScratchDir dir;
  zav5(dir, "two_trait", 2, "$RESIDUAL ASCII\n$TD_PTD 1 AM\n" + kOptions);
  const int nt = 2;
  // Solutions by (trait, code): class 2 herd levels, class 4 animal levels.
  std::map<std::pair<int, long>, double> herd, animal;
  for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
    if (s.cls == 2) herd[{s.f2, s.f5}] = s.solution;
    if (s.cls == 4) animal[{s.f2, s.f5}] = s.solution;
  }
  std::vector<std::vector<double>> data;
  {
    std::istringstream in(dir.read("data.txt"));
    double a, h, y1, y2;
    while (in >> a >> h >> y1 >> y2) data.push_back({a, h, y1, y2});
  }
  const std::vector<ResidualLine> res = residual_lines(dir.read("RESIDUAL"), nt);
  ASSERT_EQ(res.size(), data.size());
  std::map<std::pair<int, long>, std::pair<double, int>> own;  // sum of residuals, records
  for (const ResidualLine& l : res) {
    const std::vector<double>& d = data[static_cast<std::size_t>(l.record - 1)];
    for (int t = 1; t <= nt; ++t) {
      const double y = d[static_cast<std::size_t>(1 + t)];
      const auto u = static_cast<std::size_t>(t - 1);
      EXPECT_NEAR(l.v[u], y, 1e-5);
      const double yf = l.v[u];  // the observation as the program holds it
      if (y <= -999) {
        EXPECT_EQ(l.v[nt + u], l.v[u]);
        EXPECT_EQ(l.v[3 * nt + u], 0.0);
        continue;
      }
      const double fixed = herd.at({t, static_cast<long>(d[1])});
      const double pred = fixed + animal.at({t, static_cast<long>(d[0])});
      EXPECT_NEAR(l.v[nt + u], pred, 2e-5 * std::fabs(pred));
      EXPECT_NEAR(l.v[2 * nt + u], yf - l.v[nt + u], 1e-6);  // the float as printed
      EXPECT_NEAR(l.v[3 * nt + u], yf - fixed, 2e-5 * std::fabs(yf));
      auto& o = own[{t, static_cast<long>(d[0])}];
      o.first += l.v[2 * nt + u];
      o.second += 1;
    }
  }
  std::map<std::pair<int, long>, double> td;
  for (const auto& [key, o] : own) td[key] = o.first / o.second + animal.at(key);
  // PTD: per parent, sum q (2 TD - mate) / sum q, q = 1 with both parents known, 2/3 otherwise.
  std::map<std::pair<int, long>, std::pair<double, double>> ptd;
  std::map<std::pair<int, long>, int> nprog;
  for (const zav::test::PedigreeLine& p : zav::test::read_pedigree((dir / "ped.txt").string())) {
    for (int t = 1; t <= nt; ++t) {
      if (!td.count({t, p.id})) continue;
      const double q = p.sire > 0 && p.dam > 0 ? 1.0 : static_cast<double>(2.0f / 3.0f);
      for (const auto& [par, mate] : {std::pair{p.sire, p.dam}, std::pair{p.dam, p.sire}}) {
        if (par <= 0) continue;
        const double m = mate > 0 ? animal.at({t, mate}) : 0.0;
        auto& e = ptd[{t, par}];
        e.first += q * (2 * td.at({t, p.id}) - m);
        e.second += q;
        nprog[{t, par}] += 1;
      }
    }
  }
  std::size_t lines = 0;
  for (const auto& [code, trait, n_own, v_td, n_prog, v_ptd] : td_ptd_lines(dir.read("TD_PTD"))) {
    ++lines;
    const std::pair<int, long> key{trait, code};
    EXPECT_EQ(n_own, own.count(key) ? own.at(key).second : 0) << code;
    if (n_own > 0) {
      EXPECT_NEAR(v_td, td.at(key), 2e-5 * std::fabs(td.at(key)) + 2e-6) << code;
    }
    EXPECT_EQ(n_prog, nprog.count(key) ? nprog.at(key) : 0) << code;
    if (n_prog > 0) {
      const double e = ptd.at(key).first / ptd.at(key).second;
      EXPECT_NEAR(v_ptd, e, 2e-5 * std::fabs(e) + 2e-6) << code << " trait " << trait;
    }
  }
  EXPECT_GT(lines, 10u);
}

// The 4-byte real `item` (0-based) of the unformatted record `record`
// (0-based) of MODINF, which held `was`.
void patch_modinf_real(const ScratchDir& dir, int record, int item, float was, float value) {
  std::string b = dir.read("MODINF");
  std::size_t at = 0;
  for (int r = 0; r < record; ++r) {
    std::int32_t n = 0;
    std::memcpy(&n, b.data() + at, 4);
    at += 8 + static_cast<std::size_t>(n);
  }
  float old = 0;
  std::memcpy(&old, b.data() + at + 4 + 4 * item, 4);
  ASSERT_EQ(old, was) << "MODINF record " << record << " item " << item;
  std::memcpy(b.data() + at + 4 + 4 * item, &value, 4);
  dir.write("MODINF", b);
}

// Effect coefficients other than 1 (ZAV1 writes 1; here the herd's is 2):
// the residuals weigh a fixed class effect by its coefficient and a
// regression nested in it by the covariable times the coefficient, as
// ZAV4's do; the trait deviations take the nested regression's coefficient
// but 1 for the class effect. The equations themselves take neither.
TEST_F(Zav5Run, ResidualsAndTraitDeviationsTakeTheEffectCoefficients) {
  ScratchDir z5, z4;
  const std::string extra = "$RESIDUAL ASCII\n$TD_PTD 1 AM\n" + kOptions;
  for (const auto& [dir, analyse] :
       {std::pair{&z5, "$ANALYSE 12 2 0 0"}, {&z4, "$ANALYSE 11 31 0 0"}}) {
    prepare(*dir, "animal_inbred", analyse, extra);
    std::string text = dir->read("model.dir");
    replace(text, "\n1 2\n", "\n1 2(1)\n");  // age nested within herd
    dir->write("model.dir", text);
    ASSERT_EQ(run(*dir, "ZAV1").exit_status, 0);
    // Record R27 of trait 1: ef_coeff at items 10, 11, f_ef_coeff at 12.
    patch_modinf_real(*dir, 25, 10, 1.0f, 2.0f);
    patch_modinf_real(*dir, 25, 12, 1.0f, 2.0f);
  }
  ASSERT_EQ(run(z5, "ZAV5").exit_status, 0);
  ASSERT_EQ(run(z4, "ZAV4").exit_status, 0);
  // ZAV4's lines: record, y, predicted, residual, a fourth value, corrected.
  std::istringstream four(z4.read("RESIDUAL"));
  const std::vector<ResidualLine> five = residual_lines(z5.read("RESIDUAL"), 1);
  ASSERT_EQ(five.size(), 15u);
  for (const ResidualLine& l : five) {
    long rec = 0;
    double y, pred, res, other, corr;
    ASSERT_TRUE(four >> rec >> y >> pred >> res >> other >> corr);
    EXPECT_EQ(rec, l.record);
    EXPECT_NEAR(l.v[1], pred, 1e-12 * std::fabs(pred)) << rec;
    EXPECT_NEAR(l.v[2], res, 1e-11 * std::fabs(pred)) << rec;
    EXPECT_NEAR(l.v[3], corr, 1e-11 * std::fabs(pred)) << rec;
  }
  // TD of an animal: its records' mean of y - herd - 2 age b(herd) - own
  // solution, plus its solution, from the printed solutions.
  std::map<long, double> herd, slope, animal;
  for (const zav::test::SolRecord& s : zav::test::read_sol(z5.read("SOL"))) {
    if (s.cls == 1) slope[s.f5] = s.solution;
    if (s.cls == 2) herd[s.f5] = s.solution;
    if (s.cls == 4) animal[s.f5] = s.solution;
  }
  std::map<long, std::pair<double, int>> own;
  std::istringstream data(z5.read("data.txt"));
  long a, h;
  float y, age;
  while (data >> a >> h >> y >> age) {
    auto& o = own[a];
    o.first += y - (herd.at(h) + static_cast<double>(2.0f * age) * slope.at(h) + animal.at(a));
    o.second += 1;
  }
  std::size_t checked = 0;
  for (const TdLine& l : td_ptd_lines(z5.read("TD_PTD"))) {
    const long code = l.code, n_own = l.n_own;
    const double v_td = l.td;
    if (n_own == 0) continue;
    ASSERT_EQ(n_own, own.at(code).second) << code;
    const double expected = own.at(code).first / n_own + animal.at(code);
    EXPECT_NEAR(v_td, expected, 2e-5 * std::fabs(expected) + 2e-4) << code;
    ++checked;
  }
  EXPECT_EQ(checked, own.size());
}

// The listing of a run at print level 2 (ZAV1 storing `threads` threads).
std::string test_listing(const std::string& model, const std::string& extra,
                         const std::string& threads = "1") {
  ScratchDir dir;
  prepare(dir, model, "$ANALYSE 12 2 0 2", extra + kOptions);
  Env env("OMP_NUM_THREADS", threads);
  EXPECT_EQ(run(dir, "ZAV1").exit_status, 0);
  const zav_test::RunResult r = run(dir, "ZAV5");
  EXPECT_EQ(r.exit_status, 0) << r.out;
  return r.out;
}

// The numbers of a line after its label (up to the colon, or the given text).
std::vector<double> numbers_after(const std::string& line, const std::string& label = ":") {
  std::istringstream in(line.substr(line.find(label) + label.size()));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The lines of record `obs` (1-based) in the n-th block (0-based) of the
// record listings "Contributions to MME for first 10 observations".
std::vector<std::string> record_lines(const std::string& listing, int block, int obs) {
  std::size_t at = 0;
  for (int b = 0; b <= block; ++b)
    at = listing.find("Contributions to MME for first 10 observations", at + 1);
  EXPECT_NE(at, std::string::npos);
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : zav_test::lines_of(listing.substr(at))) {
    if (l.rfind(" OBS=", 0) == 0) {
      if (in) break;
      in = numbers_after(l, "=") == std::vector<double>{static_cast<double>(obs)};
    }
    if (l.find("Contributions to MME") != std::string::npos && !out.empty()) break;
    if (in) out.push_back(l);
  }
  return out;
}

// The lines that start with `label` (after the blank of list-directed lines).
std::vector<std::string> lines_with(const std::vector<std::string>& lines,
                                    const std::string& label) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(label, 0) == 0) out.push_back(l);
  return out;
}

// The entry lines of a record: the lines that hold numbers only.
std::vector<std::vector<double>> entry_lines(const std::vector<std::string>& lines) {
  std::vector<std::vector<double>> out;
  for (const std::string& l : lines)
    if (l.size() > 2 && l[0] == ' ' && l[1] == ' ' &&
        l.find_first_not_of(" 0123456789.E+-") == std::string::npos)
      out.push_back(numbers_after(" " + l, " "));
  return out;
}

// R^-1 of the two-trait model (residual covariances 1.5, 0.4, 2.0), by columns.
std::vector<double> two_trait_riif() {
  const double det = 1.5 * 2.0 - 0.4 * 0.4;
  return {2.0 / det, -0.4 / det, -0.4 / det, 1.5 / det};
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, double tol,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " " << i;
}

// Two-trait records: integers herd (trait 1), herd (trait 2, 0 when the
// trait is missing), animal, pattern, pattern number, record number; 3 herd
// levels per trait, the animal equations after the 6 fixed ones.
std::vector<double> two_trait_equations(const std::vector<double>& iinp, bool both) {
  std::vector<double> eq = {iinp[0]};
  if (iinp[1] > 0) eq.push_back(3 + iinp[1]);
  eq.push_back(6 + 2 * (iinp[2] - 1) + 1);
  if (both) eq.push_back(6 + 2 * (iinp[2] - 1) + 2);
  return eq;
}

// The set-up lists each of the first 10 records of a batch: its numbers,
// residual inverse and weights, and its entries by equation with trait,
// level, kind and position in the level block.
TEST_F(Zav5Run, SetupListsTheFirstRecordsAndTheirEntries) {
  const std::string out = test_listing("two_trait", "");
  const std::vector<std::string> rec = record_lines(out, 0, 1);
  const std::vector<double> iinp = numbers_after(lines_with(rec, " IINP :").at(0));
  EXPECT_EQ(iinp, (std::vector<double>{1, 1, 6, 3, 2, 1}));
  expect_near_all(numbers_after(lines_with(rec, " RIIF :").at(0)), two_trait_riif(), 1e-15, "riif");
  EXPECT_EQ(numbers_after(lines_with(rec, " WEIGHT_VEC :").at(0)), (std::vector<double>{1, 1}));
  const std::vector<double> eq = two_trait_equations(iinp, true);
  const std::vector<std::vector<double>> want = {{1, eq[0], 1, 1, 0, 0, 1},
                                                 {2, eq[1], 2, 1, 0, 0, 1},
                                                 {3, eq[2], 1, iinp[2], 1, 1, 1},
                                                 {4, eq[3], 2, iinp[2], 1, 2, 1}};
  EXPECT_EQ(entry_lines(rec), want);
  EXPECT_FALSE(record_lines(out, 0, 10).empty());
  EXPECT_TRUE(record_lines(out, 0, 11).empty());  // 12 records, 10 listed
}

// The first round's product lists the first records of the slice of thread
// 0: all 10 on one thread, the 3 of the first of four slices of 12 records.
TEST_F(Zav5Run, FirstProductListsTheRecordsOfTheFirstSlice) {
  for (const auto& [threads, shown] : {std::pair{"1", 10u}, {"4", 3u}}) {
    const std::string out = test_listing("two_trait", "", threads);
    const std::vector<std::string> lines = zav_test::lines_of(out);
    const std::vector<std::string> heads = lines_with(lines, " IN1,MC,MF,MR,MT,IINP");
    ASSERT_EQ(heads.size(), shown) << threads;
    const std::vector<double> first = numbers_after(heads[0], "IINP");
    EXPECT_EQ(first, (std::vector<double>{1, 0, 2, 4, 4, 1, 1, 6, 3, 2, 1})) << threads;
    std::vector<double> eqs;
    for (const std::string& l : lines_with(lines, " K,XD1(k),XD2(K),ZD1(K)")) {
      const std::vector<double> v = numbers_after(l, "ZD1(K)");
      if (v[0] == 1) eqs.clear();
      eqs.push_back(v[1]);
      if (eqs.size() == 4) break;
    }
    EXPECT_EQ(eqs, (std::vector<double>{1, 4, 17, 18})) << threads;
  }
}

// The residual pass lists its records' entries of every trait, the missing
// one's included, where the set-up lists the observed trait's only.
TEST_F(Zav5Run, ResidualPassListsTheEntriesOfEveryTrait) {
  const std::string out = test_listing("two_trait", "$RESIDUAL ASCII\n");
  const std::vector<std::string> setup = record_lines(out, 0, 2), res = record_lines(out, 1, 2);
  const std::vector<double> iinp = numbers_after(lines_with(res, " IINP :").at(0));
  ASSERT_EQ(iinp[3], 2);  // the second trait missing
  std::vector<double> set_eq, res_eq;
  for (const auto& v : entry_lines(setup)) set_eq.push_back(v[1]);
  for (const auto& v : entry_lines(res)) {
    res_eq.push_back(v[1]);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3], 1.0);
  }
  EXPECT_EQ(set_eq, two_trait_equations(iinp, false));
  EXPECT_EQ(res_eq, two_trait_equations(iinp, true));
  EXPECT_EQ(numbers_after(lines_with(res, " WEIGHT_VEC :").at(0)), (std::vector<double>{1, 1}));
  EXPECT_EQ(numbers_after(lines_with(res, " RIIF :").at(0)).size(), 4u);
}

// The trait-deviation pass lists per record its entries with their
// solutions, prediction and residual per trait and the level's Z'R^-1 Z;
// then every level its sums (W, W_PTD and the progeny contribution before
// and after its division), with PTD (animal model) and without (sire model).
TEST_F(Zav5Run, TraitDeviationPassListsItsRecordsAndLevels) {
  const std::string out = test_listing("two_trait", "$TD_PTD 1 AM\n");
  const std::vector<std::string> rec = record_lines(out, 1, 1);
  const std::vector<double> iinp = numbers_after(lines_with(rec, " IINP :").at(0));
  const std::vector<std::vector<double>> entries = entry_lines(rec);
  ASSERT_EQ(entries.size(), 4u);
  const std::vector<double> eq = two_trait_equations(iinp, true);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(entries[k][1], eq[k]);
    EXPECT_EQ(entries[k][3], k < 2 ? 0 : 1);  // the random factor of the animal entries
  }
  const std::vector<std::string> pred =
      lines_with(rec, " i,ey(i),ev(i),rcd_r(model(i)%trait_rci,in1):");
  ASSERT_EQ(pred.size(), 2u);
  std::vector<double> ev = {3};
  for (int t = 0; t < 2; ++t) {
    const std::vector<double> v = numbers_after(pred[static_cast<std::size_t>(t)], "in1):");
    EXPECT_EQ(v[0], t + 1);
    // ey: the herd and animal solutions of the trait.
    EXPECT_NEAR(v[1], entries[static_cast<std::size_t>(t)][5] + entries[2 + t][5], 1e-6);
    EXPECT_NEAR(v[2], v[3] - v[1], 1e-6);
    ev.push_back(v[2]);
  }
  expect_near_all(numbers_after(lines_with(rec, " i,ev:").at(0)), ev, 1e-12, "ev");
  EXPECT_EQ(numbers_after(lines_with(rec, " i2:").at(0)), (std::vector<double>{iinp[2]}));
  expect_near_all(numbers_after(lines_with(rec, " zprinvz:").at(0)), two_trait_riif(), 1e-15,
                  "zprinvz");
  EXPECT_EQ(lines_with(rec, " td_ptd%subj(i2)%w:").size(), 1u);

  const std::vector<std::string> lines = zav_test::lines_of(out);
  const std::size_t levels = lines_with(lines, " i: ").size();
  EXPECT_EQ(levels, 12u);
  EXPECT_EQ(lines_with(lines, " td_ptd%subj(i)%w:").size(), levels);
  EXPECT_EQ(lines_with(lines, " td_ptd%subj(i)%w_ptd:").size(), levels);
  EXPECT_EQ(lines_with(lines, " td_ptd%subj(i)%pc:").size(), 2 * levels);
  EXPECT_EQ(numbers_after(lines_with(lines, " td_ptd%subj(i)%w_ptd:").at(0)).size(), 4u);

  const std::vector<std::string> sire = zav_test::lines_of(test_listing("sire", "$TD_PTD 1 SM\n"));
  const std::vector<std::string> n_ptd = lines_with(sire, " td_ptd%subj(i)%n_ptd:");
  EXPECT_EQ(n_ptd.size(), 5u);
  EXPECT_TRUE(numbers_after(n_ptd.at(0)).empty());
  EXPECT_TRUE(numbers_after(lines_with(sire, " td_ptd%subj(i)%w_ptd:").at(0)).empty());
  EXPECT_EQ(lines_with(sire, " td_ptd%subj(i)%w:").size(), 5u);
  EXPECT_EQ(lines_with(sire, " td_ptd%subj(i)%pc:").size(), 10u);
}

// A model without random effects stops by the criterion of its fixed
// effects, not after two rounds.
TEST_F(Zav5Run, ModelWithoutRandomEffectsIteratesToItsCriterion) {
  ScratchDir dir;
  prepare(dir, "sire", "$ANALYSE 12 2 0 0", kOptions);
  std::string text = dir.read("model.dir");
  replace(text, "1 0 3 1 2 3\n1 1\n", "1 0 2 1 2\n0\n");
  replace(text, "1 1 1 0.25\n2 1 1 3.0", "1 1 1 3.0");
  // The diagonal preconditioner, so that the solution takes several rounds.
  dir.write("model.dir", text + "$PRECOND D D D\n");
  const zav_test::RunResult r1 = run(dir, "ZAV1");
  ASSERT_EQ(r1.exit_status, 0) << r1.out;
  const zav_test::RunResult r = run(dir, "ZAV5");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("\n     3  "), std::string::npos) << r.out;
  EXPECT_LT(mean_difference(r.out), 1e-9) << r.out;
  const std::size_t at = r.out.find("Fixed effects .............................. ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LE(std::stod(r.out.substr(at + 46, 14)), 1e-13) << r.out;
}

TEST_F(Zav5Run, RefusesWhatItCannotSolve) {
  struct Case {
    const char* name;
    std::string analyse, edit_from, edit_to, expected;
  };
  const Case cases[] = {
      {"task of ZAV4", "$ANALYSE 11 31 0 0", "", "", "ILLEGAL TASK"},
      {"inbreeding pedigree", "$ANALYSE 12 2 0 0", "PED 2 ASCII", "PED 1 ASCII",
       "ILLEGAL METHOD FOR A**(-1)"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    prepare(dir, "animal_inbred", c.analyse);
    if (!c.edit_from.empty()) {
      std::string text = dir.read("model.dir");
      replace(text, c.edit_from, c.edit_to);
      dir.write("model.dir", text);
    }
    ASSERT_EQ(run(dir, "ZAV1").exit_status, 0) << c.name;
    const zav_test::RunResult r = run(dir, "ZAV5");
    EXPECT_EQ(r.exit_status, 16) << c.name;
    EXPECT_NE(dir.read("ZAV5.log").find(c.expected), std::string::npos) << c.name << "\n"
                                                                        << dir.read("ZAV5.log");
  }
}

// Every factor structured by a pedigree reads its own, so each one is held
// to the methods without inbreeding, not only the first.
TEST_F(Zav5Run, RefusesAnInbreedingPedigreeOfASecondFactor) {
  ScratchDir dir;
  prepare(dir, "animal_inbred", "$ANALYSE 12 2 0 0");
  // The animal column again, as a second factor with the inbreeding method.
  std::istringstream in(dir.read("data.txt"));
  std::ostringstream out;
  std::string animal, herd, rest;
  while (in >> animal >> herd && std::getline(in, rest))
    out << animal << ' ' << herd << ' ' << animal << rest << '\n';
  dir.write("data.txt", out.str());
  std::string text = dir.read("model.dir");
  replace(text, "(2,2,-999)", "(3,2,-999)");
  replace(text, "animal herd\n", "animal herd animal2\n");
  replace(text, "1 0 2 2 1\n1 1\n", "1 0 3 2 1 3\n2 1 2\n");
  replace(text, "$PRIOR\n1 1 1 0.4\n2 1 1 1.2",
          "$VAR_STR 2 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 0.4\n2 1 1 0.3\n3 1 1 1.2");
  dir.write("model.dir", text);
  const zav_test::RunResult r1 = run(dir, "ZAV1");
  ASSERT_EQ(r1.exit_status, 0) << r1.out;
  ASSERT_TRUE(dir.exists("AINV2"));
  const zav_test::RunResult r = run(dir, "ZAV5");
  EXPECT_EQ(r.exit_status, 16) << r.out;
  EXPECT_NE(dir.read("ZAV5.log").find("ILLEGAL METHOD FOR A**(-1)"), std::string::npos)
      << dir.read("ZAV5.log");
  EXPECT_FALSE(dir.exists("SOL"));
}

// Numbers from the work files are checked before they index anything.
TEST_F(Zav5Run, BadWorkFilesEndTheRunWithAMessage) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"level beyond the levels", "RCDATA_I", "out of range in RCDATA_I"},
      {"short structure file", "AINV1", "Structure file AINV1"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    prepare(dir, "animal_inbred", "$ANALYSE 12 2 0 0", kOptions);
    ASSERT_EQ(run(dir, "ZAV1").exit_status, 0);
    const std::filesystem::path p = dir / c.file;
    const auto size = std::filesystem::file_size(p);
    if (c.file == "RCDATA_I") {
      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
      const std::int32_t bad = 1000000;
      f.write(reinterpret_cast<const char*>(&bad), 4);  // the first record's first integer
    } else {
      std::filesystem::resize_file(p, size - 16);
    }
    const zav_test::RunResult r = run(dir, "ZAV5");
    EXPECT_EQ(r.exit_status, 16) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << "\n" << r.out;
  }
}

// An example of examples/ (its folder, its directive file and the $ANALYSE
// line there) as a ZAV5 run under `method` (pedigree without inbreeding),
// `edit` applied to the directive text, `extra` appended to it and `spoil`
// applied to the work files of ZAV1; the result of ZAV5.
struct Example {
  std::string folder, file, analyse;
};
const Example kAnimalModel{"animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0"};
const Example kTwoTraits{"two_traits", "two_traits_reml.dir", "$ANALYSE 1 1 0 0"};

template <class Spoil>
zav_test::RunResult example_run(const ScratchDir& dir, const Example& ex, int method,
                                const std::string& extra, Spoil spoil,
                                const std::pair<std::string, std::string>& edit = {}) {
  for (const auto& e :
       std::filesystem::directory_iterator(zav_test::data_file("../../examples/" + ex.folder)))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  std::string text = dir.read(ex.file);
  replace(text, ex.analyse, "$ANALYSE 12 " + std::to_string(method) + " 0 0");
  replace(text, "PED 1 ASCII", "PED 2 ASCII");
  if (!edit.first.empty()) replace(text, edit.first, edit.second);
  dir.write(ex.file, text + extra);
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, ex.file);
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  spoil(dir);
  return zav_test::run_program("ZAV5", dir);
}

// One off-diagonal element of the relationship inverse tripled (element
// 280, (101, 19)) makes the equations indefinite (smallest eigenvalue of
// (28/12) A^-1 + I -1.65) with every Lanczos vector's v'Av positive: MINRES
// finds a negative pivot of its Lanczos tridiagonal and stops as PCG does,
// where it used to write a SOL.
TEST_F(Zav5Run, IndefiniteEquationsEndPcgAndMinresAlike) {
  for (const auto& [method, what] : {std::pair{2, "p'Ap"}, {3, "p'Ap/p'Mp"}}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r =
        example_run(dir, kAnimalModel, method, "", [](const ScratchDir& d) {
          std::string b = d.read("AINV1");
          int count = 0;
          for (std::size_t at = 0; at + 16 <= b.size(); at += 16) {
            std::int32_t row = 0, col = 0;
            std::memcpy(&row, b.data() + at, 4);
            std::memcpy(&col, b.data() + at + 4, 4);
            if (row == col) continue;
            if (count++ != 280) continue;
            double v = 0;
            std::memcpy(&v, b.data() + at + 8, 8);
            v *= 3;
            std::memcpy(b.data() + at + 8, &v, 8);
          }
          d.write("AINV1", b);
        });
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string listed =
        std::string("ERROR - the equations are not positive definite: ") + what + " = -";
    const std::string logged = std::string("Equations not positive definite: ") + what + " <= 0";
    EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
    EXPECT_NE(dir.read("ZAV5.log").find(logged), std::string::npos) << dir.read("ZAV5.log");
    EXPECT_FALSE(dir.exists("SOL"));
  }
}

// An iteration ended by the STOP file or the round limit keeps its exit
// status 0 and its SOL, and says so in the run log as in the listing: the
// round, the reason and the relative residual, which the solution check
// gives beside the mean absolute difference. A converged run says nothing.
TEST_F(Zav5Run, AnIterationStoppedBeforeConvergenceIsInTheRunLog) {
  struct Case {
    int method;
    std::string extra;
    bool stop_file;
    std::string expected;  // empty: converged
  };
  const Case cases[] = {
      {2, "", true,
       "after round 2: the STOP file, relative residual (unit diagonal) ||b - Ax||/||b|| "},
      {3, "", true,
       "after round 1: the STOP file, relative residual (unit diagonal) ||b - Ax||/||b|| "},
      {2, "$ZAV5\n5 1e-8\n", false,
       "after round 5: the maximum number of rounds 5, relative residual (unit diagonal) ||b - "
       "Ax||/||b|| "},
      {3, "$ZAV5\n5 1e-8\n", false,
       "after round 5: the maximum number of rounds 5, relative residual (unit diagonal) ||b - "
       "Ax||/||b|| "},
      {2, "", false, ""},
      {3, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " " + c.extra +
                 (c.stop_file ? " STOP" : ""));
    ScratchDir dir;
    const zav_test::RunResult r =
        example_run(dir, kAnimalModel, c.method, c.extra, [&](const ScratchDir& d) {
          if (c.stop_file) d.write("STOP", "");
        });
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(dir.exists("SOL"));
    const std::string log = dir.read("ZAV5.log");
    const std::string label = "Relative residual (unit diagonal) ..........";
    const std::size_t at = r.out.find(label);
    ASSERT_NE(at, std::string::npos) << r.out;
    const double residual = std::stod(r.out.substr(at + label.size(), 14));
    if (c.expected.empty()) {
      EXPECT_LT(residual, 1e-5) << r.out;
      EXPECT_EQ(log.find("Iteration stopped before convergence"), std::string::npos) << log;
      EXPECT_EQ(r.out.find("Indicates bad convergency"), std::string::npos) << r.out;
      EXPECT_EQ(log.find("Solutions may be inaccurate"), std::string::npos) << log;
      continue;
    }
    // Far from the solution: the listing's verdict follows the residual.
    EXPECT_GT(residual, 1e-5) << r.out;
    EXPECT_NE(r.out.find("Indicates bad convergency"), std::string::npos) << r.out;
    for (const std::string& m : {std::string("Iteration stopped before convergence"), c.expected}) {
      EXPECT_NE(log.find(m), std::string::npos) << m << "\n" << log;
      EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
    }
  }
}

// The two-trait example with a residual correlation of 1 - 1e-9: MINRES
// stops on its criterion with a relative residual of 2.0e-9 (unit-diagonal
// scale) and solutions 5.0 (relative) from those of PCG and ZAV4's dense
// method. The condition estimate of its Lanczos tridiagonal (4.9e7) times
// the residual estimates the error at 0.099 (50 times below the distance);
// iterating on, its residual stops falling: the run ends with exit status
// 16, not converged, in the listing and the run log, and writes no SOL.
// PCG, within 7e-6 of the dense solutions, estimates its error at 7.5e-5
// and says nothing.
TEST_F(Zav5Run, AConditionEstimateWarnsOfOrRefusesInaccurateSolutions) {
  const std::pair<std::string, std::string> correlation{"2 2 1 5.0", "2 2 1 21.213203414383224"};
  for (const int method : {2, 3}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = example_run(
        dir, kTwoTraits, method, "", [](const ScratchDir&) {}, correlation);
    EXPECT_EQ(r.exit_status, method == 2 ? 0 : 16) << r.out;
    EXPECT_EQ(dir.exists("SOL"), method == 2);
    const std::string label = "Error estimate ||x - x*||/||x|| (unit diagonal)";
    const std::size_t at = r.out.find(label);
    ASSERT_NE(at, std::string::npos) << r.out;
    const double bound = std::stod(r.out.substr(at + label.size()));
    const std::string log = dir.read("ZAV5.log");
    const std::string warning = "Solutions may be inaccurate: error estimate";
    if (method == 2) {
      EXPECT_LT(bound, 1e-3) << r.out;
      EXPECT_EQ(log.find(warning), std::string::npos) << log;
      continue;
    }
    EXPECT_GT(bound, 1e-3) << r.out;
    const std::string failure = "Iteration not converged: error estimate";
    EXPECT_NE(r.out.find(failure), std::string::npos) << r.out;
    EXPECT_NE(log.find(failure), std::string::npos) << log;
  }
}

}  // namespace
