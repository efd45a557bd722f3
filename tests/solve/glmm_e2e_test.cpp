// End-to-end runs of ZAV1 then ZAV4 on generalised linear mixed models: a
// Poisson trait with the log link and a binary trait with the probit link,
// each with a fixed herd effect and a random sire effect. The solutions
// must equal those of an independent iteratively reweighted least-squares
// fit of the same mixed-model equations written here, and the listing must
// show the two convergence tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

struct Record {
  int herd, sire;
  double y;
};

enum class Kind { poisson, probit };

double normal_cdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
double normal_pdf(double x) {
  return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::acos(-1.0));
}

// Penalised IRLS with the sire variance `vs` and a residual variance of 1:
// equations 1..H the herds, H+1..H+S the sires.
std::vector<double> irls(const std::vector<Record>& data, int H, int S, double vs, Kind kind) {
  const int n = H + S;
  std::vector<double> sol(n, 0.0);
  for (int it = 0; it < 200; ++it) {
    zav::test::Dense C(n);
    std::vector<double> rhs(n, 0.0);
    for (const Record& r : data) {
      const int a = r.herd - 1, b = H + r.sire - 1;
      const double eta = sol[a] + sol[b];
      double mu, d, v;
      if (kind == Kind::poisson) {
        mu = std::exp(eta);
        d = 1.0 / mu;
        v = mu;
      } else {
        mu = normal_cdf(eta);
        d = 1.0 / normal_pdf(eta);
        v = mu * (1.0 - mu);
      }
      const double w = 1.0 / (d * d * v), z = eta + (r.y - mu) * d;
      for (int p : {a, b}) {
        rhs[p] += w * z;
        for (int q : {a, b}) C.v[static_cast<std::size_t>(p) * n + q] += w;
      }
    }
    for (int s = H; s < n; ++s) C.v[static_cast<std::size_t>(s) * n + s] += 1.0 / vs;
    const std::vector<double> next = zav::test::dense_solve(C, rhs);
    double change = 0.0;
    for (int i = 0; i < n; ++i) change = std::max(change, std::fabs(next[i] - sol[i]));
    sol = next;
    if (change < 1e-13) break;
  }
  return sol;
}

std::string directives(const std::string& glmm, double vs, int method) {
  return "$COMMENT\ngeneralised model\n$ANALYSE 11 " + std::to_string(method) +
         " 0 0\n"
         "$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\n"
         "mu herd sire\ny w\n$MODEL\n1\n1 2 2 2 3\n1 1\n0\n0\n" +
         glmm + "\n$GLMM_PRED 30 1e-13 60 1e-14\n$PRIOR\n1 1 1 " + std::to_string(vs) +
         "\n2 1 1 1.0\n";
}

void expect_irls_solutions(const std::vector<Record>& data, int H, int S, double vs, Kind kind,
                           const std::string& glmm,
                           const std::vector<int>& methods = {31, 30, 20}) {
  for (const int method : methods) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    std::string text;
    for (const Record& r : data)
      text += "1 " + std::to_string(r.herd) + " " + std::to_string(r.sire) + " " +
              std::to_string(static_cast<int>(r.y)) + " 1.0\n";
    dir.write("data.txt", text);
    dir.write("model.dir", directives(glmm, vs, method));
    const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "model.dir");
    ASSERT_EQ(z1.exit_status, 0) << z1.out;
    const zav_test::RunResult z4 = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(z4.exit_status, 0) << z4.out;

    // Both convergence tables, each ending below its criterion.
    const std::string& lst = z4.out;
    const std::size_t glm = lst.find("            GLM iteration");
    const std::size_t glmm_table = lst.find("          GLMM iteration\n");
    ASSERT_NE(glm, std::string::npos) << lst;
    ASSERT_NE(glmm_table, std::string::npos) << lst;
    EXPECT_LT(glm, glmm_table);
    EXPECT_NE(lst.find("GLMM iteration using GLM solutions for fixed"), std::string::npos);
    EXPECT_NE(lst.find("                             1        1.00000"), std::string::npos);
    EXPECT_EQ(lst.find("iteration not converged"), std::string::npos);
    // The accuracy report of the iterative methods belongs to linear models.
    EXPECT_EQ(lst.find("ITSOLV ierr analyse"), std::string::npos);
    // The records and the pseudo data are deleted at the normal end.
    for (const char* f : {"RCDATA_I", "RCDATA_R", "RCDATA_R_PSEUDO"})
      EXPECT_FALSE(dir.exists(f)) << f;

    const std::vector<double> want = irls(data, H, S, vs, kind);
    std::size_t compared = 0;
    for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
      if (s.cls == 0) continue;
      // Fixed records number the equation, random ones the sire's level.
      const long eq = s.cls == 3 ? H + s.f7 : s.f7;
      ASSERT_GE(eq, 1);
      ASSERT_LE(eq, H + S);
      const double w = want[static_cast<std::size_t>(eq - 1)];
      // The iterative methods stop each solve at their stopping criterion.
      const bool iterative = method <= 7;
      EXPECT_NEAR(s.solution, w,
                  (iterative ? 2e-4 : 2e-5) * std::fabs(w) + (iterative ? 2e-5 : 2e-6))
          << "equation " << eq;
      ++compared;
    }
    EXPECT_EQ(compared, static_cast<std::size_t>(H + S));
  }
}

// The records of the binary trait (three herds, six sires).
std::string binary_data(bool herd_of_ones = false) {
  const int y[40] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1,
                     0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "1 " + std::to_string(i % 3 + 1) + " " + std::to_string((i * 7) % 6 + 1) + " " +
            (herd_of_ones && i % 3 == 0 ? "1" : std::to_string(y[i])) + " 1.0\n";
  return text;
}

// Twenty counts in four herds and five sires.
std::vector<Record> poisson_records() {
  const int counts[20] = {1, 3, 6, 0, 2, 2, 4, 1, 0, 5, 7, 1, 2, 1, 3, 0, 4, 2, 9, 1};
  std::vector<Record> data;
  for (int i = 0; i < 20; ++i)
    data.push_back({i % 4 + 1, (i * 3) % 5 + 1, static_cast<double>(counts[i])});
  return data;
}

TEST(GeneralisedModel, PoissonLogLinkOnTwentyRecordsAgreesWithIrls) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  expect_irls_solutions(poisson_records(), 4, 5, 0.2, Kind::poisson,
                        "$GLMM 1 VARF=POISSON LINK=LOG CF=0.5");
}

TEST(GeneralisedModel, BinaryProbitAgreesWithIrls) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const int y[40] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1,
                     0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  std::vector<Record> data;
  for (int i = 0; i < 40; ++i)
    data.push_back({i % 3 + 1, (i * 7) % 6 + 1, static_cast<double>(y[i])});
  expect_irls_solutions(data, 3, 6, 0.3, Kind::probit, "$GLMM 1 VARF=BINOMIAL LINK=PROBIT CF=0.5");
}

// Every family of methods (the iterative methods, SPFAC, the supernodal
// package with either ordering, the external solver and the dense
// methods) gives the same solutions, the fixed-part solve of the GLM
// phase included.
TEST(GeneralisedModel, EveryMethodFamilyAgreesWithIrls) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  expect_irls_solutions(poisson_records(), 4, 5, 0.2, Kind::poisson,
                        "$GLMM 1 VARF=POISSON LINK=LOG CF=0.5", {1, 4, 8, 9, 14, 15, 21});
}

// With the IDENTITY link nothing keeps the mean of a binary trait inside
// (0, 1): a herd whose records are all 1 drives it to 1, where the binomial
// variance is 0 and the working weight infinite. The run names the record,
// the link and the mean instead of writing NaN solutions.
TEST(GeneralisedModel, BinomialMeanOutsideItsDomainEndsTheRun) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  dir.write("data.txt", binary_data(true));
  dir.write("model.dir", directives("$GLMM 1 VARF=BINOMIAL LINK=IDENTITY CF=0.5", 0.3, 31));
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  for (const char* m : {"ERROR - the pseudo data of record 1, trait 1, are not usable",
                        "link IDENTITY, variance function BINOMIAL: the mean 1.00000000 lies "
                        "outside their domain",
                        "working weight +Infinity"})
    EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
  EXPECT_FALSE(dir.exists("SOL"));
}

// Each phase that ends at its limit with CD above its criterion says so in
// the listing and the run log, with the last CD and the criterion; the run
// goes on with the last solutions, as when it converges.
TEST(GeneralisedModel, IterationThatEndsAtItsLimitSaysSo) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  dir.write("data.txt", binary_data());
  std::string text = directives("$GLMM 1 VARF=BINOMIAL LINK=LOGIT CF=0.5", 0.3, 31);
  text.replace(text.find("30 1e-13 60 1e-14"), 17, "2 1e-13 3 1e-14");
  dir.write("model.dir", text);
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  ASSERT_TRUE(dir.exists("ZAV4V6.log"));
  const std::string log = dir.read("ZAV4V6.log");
  for (const char* m : {"GLM iteration not converged", "GLMM iteration not converged",
                        "after 2 iterations the last CD is ", "above the criterion 0.100000E-12",
                        "after 3 iterations the last CD is ", "above the criterion 0.100000E-13"}) {
    EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
    EXPECT_NE(log.find(m), std::string::npos) << m << "\n" << log;
  }
  // The GLM note follows its table, the GLMM note the last GLMM row.
  EXPECT_LT(r.out.find("GLM iteration not converged"), r.out.find("          GLMM iteration\n"));
  EXPECT_LT(r.out.find("                             3"),
            r.out.find("GLMM iteration not converged"));
  EXPECT_EQ(zav::test::read_sol(dir.read("SOL")).size(), 10u);
}

}  // namespace
