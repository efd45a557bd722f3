// End-to-end runs of ZAV1 then QORN in a scratch directory: the Gauss-Seidel
// solution (analysis type 0) against ZAV4 method 31, posterior means of
// simulated two-trait (co)variances, a restarted chain against one chain,
// and the stops on missing files, bad option lines and STOP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qorn_runs.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4", "QORN"});
}

void copy_model(const ScratchDir& dir, const std::string& model) {
  for (const auto& e : std::filesystem::directory_iterator(zav_test::data_file("gibbs/" + model)))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
}

// The directive text with its $QORN section replaced by `qorn` (or removed).
std::string with_options(std::string text, const std::string& qorn) {
  text = text.substr(0, text.find("$QORN"));
  return qorn.empty() ? text : text + "$QORN\n" + qorn;
}

void replace(std::string& s, const std::string& from, const std::string& to) {
  const auto p = s.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  s.replace(p, from.size(), to);
}

using qorn_runs::run;

// The first real of every equation record of a solution file (SOL, gibsol).
std::vector<double> solutions(const ScratchDir& dir, const std::string& file) {
  std::vector<double> v;
  for (const std::string& l : zav_test::lines_of(dir.read(file)))
    if (l.size() >= 67 && l[0] != '0') v.push_back(std::stod(l.substr(47, 20)));
  return v;
}

struct ParElement {
  int matrix, row, col;
  double mean, sd;
};
std::vector<ParElement> gparout(const ScratchDir& dir) {
  std::vector<ParElement> v;
  for (const std::string& l : zav_test::lines_of(dir.read("gparout"))) {
    ParElement e{};
    e.matrix = std::stoi(l.substr(0, 3));
    e.row = std::stoi(l.substr(3, 3));
    e.col = std::stoi(l.substr(6, 3));
    e.mean = std::stod(l.substr(9, 25));
    e.sd = std::stod(l.substr(34, 25));
    v.push_back(e);
  }
  return v;
}

TEST(QornEndToEnd, GaussSeidelMatchesDenseSolveOfZav4) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir q, z;
  copy_model(q, "three_effects");
  copy_model(z, "three_effects");
  ASSERT_EQ(run("ZAV1", q, "model.dir").exit_status, 0);
  const zav_test::RunResult rq = run("QORN", q);
  ASSERT_EQ(rq.exit_status, 0) << rq.out;
  EXPECT_NE(rq.out.find("GS-solver converged"), std::string::npos);
  EXPECT_NE(rq.out.find("End of QORN"), std::string::npos);
  EXPECT_FALSE(q.exists("lastsol"));  // no restart files for type 0
  EXPECT_EQ(q.read("status"), " Program QORN has concluded\n");

  std::string text = with_options(z.read("model.dir"), "");
  replace(text, "$ANALYSE 2 0 0 0", "$ANALYSE 11 31 0 0");
  replace(text, "1 1 0 0 0\n", "1\n");
  z.write("model.dir", text);
  ASSERT_EQ(run("ZAV1", z, "model.dir").exit_status, 0);
  ASSERT_EQ(run("ZAV4", z).exit_status, 0);

  const std::vector<double> a = solutions(q, "gibsol"), b = solutions(z, "SOL");
  ASSERT_EQ(a.size(), 22u);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], 1e-6 * std::max(1.0, std::fabs(b[i]))) << "equation " << i + 1;
}

// Two traits, herd fixed, animal with pedigree; G0 and R0 known.
struct Simulation {
  double G[2][2] = {{1.0, 0.4}, {0.4, 0.8}};
  double R[2][2] = {{2.0, 0.6}, {0.6, 1.5}};
};

void write_two_trait(const ScratchDir& dir, const Simulation& s, int rounds, int burnin) {
  std::mt19937_64 gen(20240611);
  std::normal_distribution<double> z(0.0, 1.0);
  auto chol = [](const double m[2][2], double l[2][2]) {
    l[0][0] = std::sqrt(m[0][0]);
    l[1][0] = m[1][0] / l[0][0];
    l[1][1] = std::sqrt(m[1][1] - l[1][0] * l[1][0]);
    l[0][1] = 0;
  };
  double lg[2][2], lr[2][2];
  chol(s.G, lg);
  chol(s.R, lr);
  const int base = 200, n = 1400;
  std::vector<std::array<double, 2>> a(n + 1);
  std::ostringstream ped, data;
  std::uniform_int_distribution<int> parent(1, base);
  for (int i = 1; i <= n; ++i) {
    const double z1 = z(gen), z2 = z(gen);
    int sire = 0, dam = 0;
    double f = 1.0;
    if (i > base) {
      sire = parent(gen);
      do dam = parent(gen);
      while (dam == sire);
      f = std::sqrt(0.5);
    }
    for (int t = 0; t < 2; ++t) {
      const double m = i > base ? 0.5 * (a[sire][t] + a[dam][t]) : 0.0;
      a[i][t] = m + f * (lg[t][0] * z1 + lg[t][1] * z2);
    }
    ped << i << ' ' << sire << ' ' << dam << ' ' << (i > base ? 2 : 1) << '\n';
    if (i > base) {
      const int herd = 1 + i % 5;
      const double e1 = z(gen), e2 = z(gen);
      const double y1 = 10.0 + herd + a[i][0] + lr[0][0] * e1;
      const double y2 = 20.0 - herd + a[i][1] + lr[1][0] * e1 + lr[1][1] * e2;
      data << i << ' ' << herd << ' ' << y1 << ' ' << y2 << '\n';
    }
  }
  dir.write("ped.txt", ped.str());
  dir.write("data.txt", data.str());
  dir.write(
      "model.dir",
      "$COMMENT\nSimulated two-trait animal model\n$ANALYSE 2 0 0 0\n$DATA ASCII (2,2,-999) "
      "data.txt\n"
      "$VARIABLE\nanimal herd\ny1 y2\n$MODEL\n2 2 0 0 0\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n0\n0\n0\n"
      "$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 0.5\n1 2 1 0.1\n1 2 2 0.5\n2 1 1 1.0\n2 2 1 "
      "0.1\n"
      "2 2 2 1.0\n$QORN\n3 0\n1234 5678\n" +
          std::to_string(burnin) + " " + std::to_string(rounds) + " 1\n1 0\n2 0\n");
}

TEST(QornEndToEnd, PosteriorMeansOfSimulatedCovariancesCoverTheTruth) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const Simulation s;
  write_two_trait(d, s, 800, 200);
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  for (const char* f :
       {"lpm", "PAROUT", "gparout", "gib.samples", "py", "lastsol", "gparlast", "gibsol"})
    EXPECT_TRUE(d.exists(f)) << f;
  EXPECT_NE(r.out.find("DIC per trait"), std::string::npos);
  EXPECT_NE(r.out.find("Log Marginal Likelihood:p(y)"), std::string::npos);

  const std::vector<ParElement> p = gparout(d);
  ASSERT_EQ(p.size(), 6u);
  for (const ParElement& e : p) {
    const double truth = e.matrix == 1 ? s.G[e.row - 1][e.col - 1] : s.R[e.row - 1][e.col - 1];
    EXPECT_GT(e.sd, 0.0);
    EXPECT_LT(std::fabs(e.mean - truth), 3.0 * e.sd)
        << "matrix " << e.matrix << " (" << e.row << "," << e.col << ") mean " << e.mean << " sd "
        << e.sd;
  }
  // lpm: the model vector, the number of samples and three figures.
  const std::vector<std::string> lpm = zav_test::lines_of(d.read("lpm"));
  ASSERT_EQ(lpm.size(), 1u);
  std::istringstream in(lpm[0]);
  int m1 = 0, m2 = 0, n = 0;
  in >> m1 >> m2 >> n;
  EXPECT_EQ(m1, 2);
  EXPECT_EQ(m2, 2);
  EXPECT_EQ(n, 800);
}

// The gib.samples lines of rounds above `from`.
std::string samples_after(const std::string& text, int from) {
  std::string out;
  for (const std::string& l : zav_test::lines_of(text))
    if (std::stoi(l.substr(0, 8)) > from) out += l + "\n";
  return out;
}

TEST(QornEndToEnd, RestartedChainRepeatsTheSamplesOfOneChain) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir one, two;
  for (const ScratchDir* d : {&one, &two}) {
    copy_model(*d, "three_effects");
    d->write("model.dir",
             with_options(d->read("model.dir"), "3 0\n1234 5678\n0 200 1\n1 5\n2 5\n3 5\n"));
  }
  ASSERT_EQ(run("ZAV1", one, "model.dir").exit_status, 0);
  ASSERT_EQ(run("QORN", one).exit_status, 0);

  std::string text = two.read("model.dir");
  replace(text, "0 200 1", "0 100 1");
  two.write("model.dir", text);
  ASSERT_EQ(run("ZAV1", two, "model.dir").exit_status, 0);
  ASSERT_EQ(run("QORN", two).exit_status, 0);
  std::filesystem::copy_file(two / "lastsol", two / "oldsol");
  std::filesystem::copy_file(two / "gparlast", two / "r_parm");
  const zav_test::RunResult r = run("QORN", two);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Restart from round"), std::string::npos);
  EXPECT_NE(r.out.find("Restart will take up the random sequence"), std::string::npos);

  const std::string a = samples_after(one.read("gib.samples"), 100);
  const std::string b = two.read("gib.samples");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(samples_after(b, 0).substr(0, 8), "     101");
  // py keeps the line of every stored round of its chain once the run has
  // ended: rounds 1 to 200 of the one chain, 101 to 200 after the restart.
  const std::vector<std::string> py1 = zav_test::lines_of(one.read("py")),
                                 py2 = zav_test::lines_of(two.read("py"));
  ASSERT_EQ(py1.size(), 200u);
  ASSERT_EQ(py2.size(), 100u);
  for (std::size_t i = 0; i < py2.size(); ++i) EXPECT_EQ(py1[100 + i], py2[i]) << i;
}

// A generator record in r_parm that the generator cannot have reached (a
// lag table or sequence value off the multiples of 2^-24, lag indices
// that do not differ by 64 modulo 97) is refused before a round, naming
// the file and the value.
TEST(QornEndToEnd, RestartRefusesAGeneratorStateTheGeneratorCannotReach) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir first;
  copy_model(first, "three_effects");
  first.write("model.dir",
              with_options(first.read("model.dir"), "3 0\n1234 5678\n0 20 1\n1 5\n2 5\n3 5\n"));
  ASSERT_EQ(run("ZAV1", first, "model.dir").exit_status, 0);
  ASSERT_EQ(run("QORN", first).exit_status, 0);
  const std::string parm = first.read("gparlast");
  // The generator's record: the first of 812 bytes.
  std::size_t at = 0;
  for (std::int32_t len = 0; at + 4 <= parm.size(); at += static_cast<std::size_t>(len) + 8) {
    std::memcpy(&len, parm.data() + at, 4);
    if (len == 812) break;
  }
  ASSERT_LT(at + 820, parm.size() + 1);
  const std::size_t u = at + 4, c = u + 776, i97 = u + 800, j97 = u + 804;
  std::int32_t i = 0;
  double cd = 0;
  std::memcpy(&i, parm.data() + i97, 4);
  std::memcpy(&cd, parm.data() + c + 8, 8);
  struct Case {
    std::size_t offset;
    double real;  // written when the offset is that of a real
    std::string message;
  };
  const std::size_t ui = u + 8 * static_cast<std::size_t>(i - 1);
  for (const Case& k :
       {Case{ui, 1e-20, "U(" + std::to_string(i) + ") = 1e-20"},
        Case{u, 0.30000000000000004, "U(1) = 0.30000000000000004"},
        Case{c, std::nextafter(cd, 1.0), "C, CD, CM = 0.4562330842018128,"},
        Case{j97, 0, "I97, J97 = " + std::to_string(i) + ", " + std::to_string(i)}}) {
    ScratchDir d;
    for (const auto& e : std::filesystem::directory_iterator(first.path()))
      std::filesystem::copy_file(e.path(), d / e.path().filename().string());
    std::filesystem::copy_file(d / "lastsol", d / "oldsol");
    std::string spoilt = parm;
    if (k.offset == j97)
      std::memcpy(spoilt.data() + j97, &i, 4);
    else
      std::memcpy(spoilt.data() + k.offset, &k.real, 8);
    d.write("r_parm", spoilt);
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16) << k.message << r.out;
    EXPECT_NE(r.out.find("RANMAR state record of r_parm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
  }
}

TEST(QornEndToEnd, StopsWithTheirMessagesAndExit16) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  {
    ScratchDir d;
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_NE(r.out.find("File \"RCDATA_I\" not found"), std::string::npos);
    EXPECT_NE(r.out.find("File \"CODE_TABLE\" not found"), std::string::npos);
    EXPECT_NE(r.out.find("Error in opening files."), std::string::npos);
    EXPECT_NE(r.out.find("QORN terminates."), std::string::npos);
  }
  struct Case {
    std::string options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"x y\n", "ERROR  - reading 1. input line for qorn from the directive file"},
      {"3 0\n1234\n", "ERROR  - reading 2. input line for qorn from the directive file"},
      {"3 0\n1234 5678\n0 10\n", "ERROR  - reading 3. input line for qorn from the directive file"},
      {"3 0\n1234 5678\n0 10 1\n2 5\n1 5\n3 5\n", "Missing prior df for"},
      {"6 0\n1234 5678\n0 10 1\n1 5\n2 5\n3 5\n10\n0.0\n1.0\n",
       "must be positive for analysis type"},
      {"4 0\n1234 5678\n0 10 1\n1 5\n2 5\n3 5\n10\n1.0\n-1.0\n",
       "must be positive for analysis type"},
      {"5 0\n1234 5678\n0 10 1\n1 5\n2 5\n3 5\n0\n1.0\n1.0\n",
       "DF for the proposal distribution must be positive"},
      {"6 0\n1234 5678\n0 10 1\n1 5\n2 5\n3 5\n", "needs the lines with the DF and variance"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    copy_model(d, "three_effects");
    d.write("model.dir", with_options(d.read("model.dir"), c.options));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16) << c.options;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.options << r.out;
  }
  {
    ScratchDir d;
    copy_model(d, "three_effects");
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    d.write("r_parm", "");
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_NE(r.out.find("Only r_parm is present."), std::string::npos);
  }
  {
    // A short oldsol is refused with its message.
    ScratchDir d;
    copy_model(d, "three_effects");
    d.write("model.dir",
            with_options(d.read("model.dir"), "2 0\n1234 5678\n0 5 1\n1 5\n2 5\n3 5\n"));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    ASSERT_EQ(run("QORN", d).exit_status, 0);
    std::string sol = d.read("lastsol");
    d.write("oldsol", sol.substr(0, sol.size() - 20));
    d.write("r_parm", "");
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_NE(r.out.find("Io error occurred when reading old solutions"), std::string::npos)
        << r.out;
  }
}

// A two-trait prior that is not positive definite is refused before the
// first round, with the matrix named and its rows.
TEST(QornEndToEnd, PriorThatIsNotPositiveDefiniteIsRefused) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_two_trait(d, Simulation{}, 20, 0);
  std::string text = d.read("model.dir");
  replace(text, "1 2 1 0.1\n", "1 2 1 0.9\n");
  d.write("model.dir", text);
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  for (const char* m :
       {"ERROR - MODINF: the prior (co)variance matrix of random effect 1 is not positive definite",
        "row 2:", "Negative Eigenvalues found in start parameters", "GIVE BETTER STARTING VALUES"})
    EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
  EXPECT_NE(d.read("QORN.log").find("Negative Eigenvalues found in start parameters"),
            std::string::npos);
  EXPECT_FALSE(d.exists("gparout"));
}

// A STOP file present at the start ends the burn-in after its first round:
// no round is stored, so a sampling chain writes no statistics of no
// samples (they would not be finite) and ends with a message and exit 16.
TEST(QornEndToEnd, StopFileEndsTheBurnInAfterItsFirstRound) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  copy_model(d, "three_effects");
  d.write("model.dir",
          with_options(d.read("model.dir"), "3 0\n1234 5678\n50 100 1\n1 5\n2 5\n3 5\n"));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  d.write("STOP", "");
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 16) << r.out;
  EXPECT_NE(r.out.find("Stop signal received. Processing ends graceously"), std::string::npos);
  const std::string note = "The STOP file ended the burn-in in round 1: no round is stored";
  EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
  EXPECT_NE(d.read("QORN.log").find(note), std::string::npos);
  EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("End of QORN"), std::string::npos);
  for (const char* f : {"gparout", "gibsol", "lastsol", "gparlast"}) EXPECT_FALSE(d.exists(f)) << f;
  // The Gauss-Seidel iteration (type 0) has its solutions as its result: it
  // ends as at the end of the run.
  ScratchDir g;
  copy_model(g, "three_effects");
  g.write("model.dir",
          with_options(g.read("model.dir"), "0 0\n1234 5678\n50 100 1\n1 0\n2 0\n3 0\n"));
  ASSERT_EQ(run("ZAV1", g, "model.dir").exit_status, 0);
  g.write("STOP", "");
  const zav_test::RunResult s = run("QORN", g);
  ASSERT_EQ(s.exit_status, 0) << s.out;
  EXPECT_NE(s.out.find("End of QORN"), std::string::npos);
  EXPECT_EQ(solutions(g, "gibsol").size(), 22u);
}

}  // namespace

namespace {

// three_effects as a chain of analysis type 3, its relationship inverse's
// off-diagonal elements times `factor`: the diagonal stays positive, and
// above a factor of about 1.2 the inverse is indefinite.
void indefinite_structure_run(const ScratchDir& d, double factor, int rounds) {
  copy_model(d, "three_effects");
  d.write("model.dir",
          with_options(d.read("model.dir"),
                       "3 0\n1234 5678\n0 " + std::to_string(rounds) + " 1\n1 0\n2 0\n3 0\n"));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  zav_test::scale_off_diagonals(d, "AINV1", factor);
}

}  // namespace

// A relationship inverse with a positive diagonal that is not positive
// definite makes the sums of squares of the animal effect negative: the
// run stops naming the file, in the first round (off-diagonals x 40) or
// after completed rounds (x 1.3), whose results and restart files are then
// those of a chain that ends with the last completed round. A restart from
// them repeats the stop and names its cause again.
TEST(QornEndToEnd, IndefiniteRelationshipInverseIsNamedAndKeepsTheCompletedRounds) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  const std::string named =
      "ERROR - AINV1: the inverse relationship matrix of random effect 1 is not positive definite";
  {
    ScratchDir d;
    indefinite_structure_run(d, 40.0, 50);
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the solutions of round 1 give"), std::string::npos) << r.out;
    EXPECT_FALSE(d.exists("gparlast"));
  }
  ScratchDir failed, done;
  indefinite_structure_run(failed, 1.3, 300);
  const zav_test::RunResult r = run("QORN", failed);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the solutions of round 5 give"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The results and restart files of rounds 1 to 4 are written"),
            std::string::npos)
      << r.out;
  indefinite_structure_run(done, 1.3, 4);
  ASSERT_EQ(run("QORN", done).exit_status, 0);
  for (const char* f : {"gibsol", "gparout", "PAROUT", "lpm", "solpostmean", "lastsol", "gparlast",
                        "py", "gib.samples"}) {
    ASSERT_TRUE(failed.exists(f)) << f;
    EXPECT_EQ(failed.read(f), done.read(f)) << f;
  }
  std::filesystem::copy_file(failed / "lastsol", failed / "oldsol");
  std::filesystem::copy_file(failed / "gparlast", failed / "r_parm");
  const zav_test::RunResult again = run("QORN", failed);
  EXPECT_EQ(again.exit_status, 16) << again.out;
  EXPECT_NE(again.out.find("Restart from round"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(named), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("the solutions of round 5 give"), std::string::npos) << again.out;
}

// A listing that cannot be written ends the run before its first round, in
// the run log, and leaves the files of an earlier chain as they were; a
// result file that cannot be written is named, the others are still
// written, and the run log says which are complete.
TEST(QornEndToEnd, UnwritableListingOrResultFileIsFoundAndTheCompleteFilesNamed) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  const auto chain = [](const ScratchDir& d) {
    copy_model(d, "three_effects");
    d.write("model.dir",
            with_options(d.read("model.dir"), "3 0\n1234 5678\n0 50 1\n1 0\n2 0\n3 0\n"));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  };
  {
    ScratchDir d;
    chain(d);
    ASSERT_EQ(run("QORN", d).exit_status, 0);
    const std::vector<std::string> files = {"py",     "gib.samples", "lpm",     "gparout",
                                            "gibsol", "solpostmean", "lastsol", "gparlast"};
    std::vector<std::string> before;
    for (const std::string& f : files) before.push_back(d.read(f));
    zav_test::RunOptions full;
    full.stdout_path = "/dev/full";
    const zav_test::RunResult r = zav_test::run_program("QORN", d, "", full);
    EXPECT_EQ(r.exit_status, 16);
    ASSERT_TRUE(d.exists("QORN.log"));
    EXPECT_NE(d.read("QORN.log").find("Error writing the listing (standard output)"),
              std::string::npos);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_FALSE(before[i].empty()) << files[i];
      EXPECT_EQ(d.read(files[i]), before[i]) << files[i];
    }
  }
  struct Case {
    const char* file;
    std::string complete;
  };
  for (const Case& c :
       {Case{"gibsol",
             "The result files lpm, gparout, PAROUT, solpostmean, lastsol, gparlast are complete"},
        Case{"lastsol",
             "The result files lpm, gparout, PAROUT, gibsol, solpostmean, gparlast are complete"},
        Case{"gparlast",
             "The result files lpm, gparout, PAROUT, gibsol, solpostmean, lastsol "
             "are complete"}}) {
    ScratchDir d;
    chain(d);
    std::filesystem::create_directory(d / c.file);
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16) << c.file;
    EXPECT_NE(r.out.find(c.file), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.complete), std::string::npos) << r.out;
    ASSERT_TRUE(d.exists("QORN.log")) << c.file;
    EXPECT_NE(d.read("QORN.log").find(c.complete), std::string::npos) << d.read("QORN.log");
  }
}

namespace {

// three_effects as a chain of analysis type 3, `rounds` rounds long, with
// the directive lines `extra` before $VAR_STR.
void limited_chain(const ScratchDir& d, const std::string& extra, int rounds) {
  copy_model(d, "three_effects");
  std::string text = with_options(
      d.read("model.dir"), "3 0\n1234 5678\n0 " + std::to_string(rounds) + " 1\n1 0\n2 0\n3 0\n");
  replace(text, "$VAR_STR", extra + "$VAR_STR");
  d.write("model.dir", text);
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
}

// The number after `text` in the listing, -1 when the text is not there.
int number_after(const std::string& out, const std::string& text) {
  const std::size_t at = out.find(text);
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + text.size()));
}

}  // namespace

// A file-size limit that a per-round file reaches first (gib.samples; with
// $SOLUTION sol.samples; with $RESIDUAL res.samples) stops the run in the
// round whose write fails, named on the listing and in the run log. Every
// per-round file is cut back to the completed rounds and kept; every end
// file that fits is written and the one that does not (gibsol, under the
// lower limit) is named and absent; the note says exactly that; and what
// is written is that of a chain of the completed rounds.
TEST(QornEndToEnd, FileSizeLimitKeepsTheCompletedRoundsAndEveryEndFileThatFits) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  struct Case {
    std::string extra, file;
    long long limit;
    bool gibsol_fits;
  };
  for (const Case& c :
       {Case{"", "gib.samples", 2000, false}, Case{"$SOLUTION\n", "sol.samples", 2000, false},
        Case{"$RESIDUAL ASCII\n", "res.samples", 4000, true}}) {
    ScratchDir failed, done;
    limited_chain(failed, c.extra, 300);
    zav_test::RunOptions o;
    o.file_size_limit = c.limit;
    const zav_test::RunResult r = zav_test::run_program("QORN", failed, "", o);
    EXPECT_EQ(r.exit_status, 16) << c.file;
    const std::string error = "ERROR - writing the file " + c.file + " in the rounds";
    EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
    const int last = c.gibsol_fits
                         ? number_after(r.out, "The results and restart files of rounds 1 to ")
                         : number_after(r.out, "Of the results and restart files of rounds 1 to ");
    ASSERT_GE(last, 2) << r.out;
    const std::string rounds = "rounds 1 to " + std::to_string(last);
    const std::vector<std::string> notes = {
        c.gibsol_fits
            ? "The results and restart files of " + rounds + " are written"
            : "Of the results and restart files of " + rounds + ", gibsol could not be written",
        "The files gib.samples, py" + (c.file == "gib.samples" ? "" : ", " + c.file) + " hold " +
            rounds,
        c.gibsol_fits
            ? "The result files lpm, gparout, PAROUT, gibsol, solpostmean, lastsol, gparlast are "
              "complete"
            : "The result files lpm, gparout, PAROUT, solpostmean, lastsol, gparlast are complete"};
    const std::string log = failed.read("QORN.log");
    EXPECT_NE(log.find(error), std::string::npos) << log;
    for (const std::string& n : notes) {
      EXPECT_NE(r.out.find(n), std::string::npos) << n << "\n" << r.out;
      EXPECT_NE(log.find(n), std::string::npos) << n << "\n" << log;
    }

    limited_chain(done, c.extra, last);
    ASSERT_EQ(run("QORN", done).exit_status, 0);
    EXPECT_EQ(failed.exists("gibsol"), c.gibsol_fits);
    for (const std::string& f :
         {std::string("gibsol"), std::string("gparout"), std::string("PAROUT"), std::string("lpm"),
          std::string("solpostmean"), std::string("lastsol"), std::string("gparlast"),
          std::string("py"), std::string("gib.samples"), c.file}) {
      if (f == "gibsol" && !c.gibsol_fits) continue;
      ASSERT_TRUE(failed.exists(f)) << c.file << ": " << f;
      EXPECT_EQ(failed.read(f), done.read(f)) << c.file << ": " << f;
    }
  }
}
