// End-to-end runs of ZAV1 then ZAV4 under the iterative methods 1 to 7 on
// the examples (examples/animal_model, examples/two_traits), as they stand
// or with their data, their prior or their relationship inverse changed: a
// method that cannot start, indefinite equations, an iterate no better than
// the start, a method that breaks down on ill-conditioned equations or in a
// diverging QTL iteration, the relative residual of the iterate that the
// listing prints beside DIGIT1 and DIGIT2, and the condition estimate and
// error estimate that warn of inaccurate solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/run/run_services.h"
#include "solve/itsolv_front_end.h"
#include "solve/sparse_system.h"
#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;
using Edit = std::function<void(const ScratchDir&)>;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

void replace(const ScratchDir& dir, const std::string& file, const std::string& from,
             const std::string& to) {
  zav_test::replace_in_file(dir, file, from, to);
}

// The files of `folder` (under tests/data) in dir, the directive file
// `file` with its $ANALYSE line `analyse` made task 11 under `method`,
// `edit` applied to the files before ZAV1 and `spoil` to the work files
// after it; the result of ZAV4.
zav_test::RunResult run_model(const ScratchDir& dir, const std::string& folder,
                              const std::string& file, const std::string& analyse, int method,
                              const Edit& edit = {}, const Edit& spoil = {}) {
  for (const auto& e : std::filesystem::directory_iterator(zav_test::data_file(folder)))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  replace(dir, file, analyse, "$ANALYSE 11 " + std::to_string(method) + " 0 0");
  if (edit) edit(dir);
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, file);
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  if (spoil) spoil(dir);
  return zav_test::run_program("ZAV4", dir);
}

// The example animal model.
zav_test::RunResult run_example(const ScratchDir& dir, int method, const Edit& edit = {},
                                const Edit& spoil = {}) {
  return run_model(dir, "../../examples/animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0",
                   method, edit, spoil);
}

Edit residual_variance(const std::string& value) {
  return [value](const ScratchDir& d) { replace(d, "animal_model.dir", "2 1 1 28.0", value); };
}

// The age (the covariable, last column of data.txt) 0 in every record.
void age_zero(const ScratchDir& d) {
  std::istringstream in(d.read("data.txt"));
  std::string text;
  for (std::string animal, herd, weight, age; in >> animal >> herd >> weight >> age;)
    text += animal + " " + herd + " " + weight + " 0\n";
  d.write("data.txt", text);
}

// The off-diagonal elements of AINV1 (4-byte row, 4-byte column, 8-byte
// value, in file order) times `factor`: all of them (k < 0) or the k-th.
Edit off_diagonal_times(int k, double factor) {
  return [k, factor](const ScratchDir& d) {
    std::string b = d.read("AINV1");
    int count = 0;
    for (std::size_t at = 0; at + 16 <= b.size(); at += 16) {
      std::int32_t row = 0, col = 0;
      double v = 0;
      std::memcpy(&row, b.data() + at, 4);
      std::memcpy(&col, b.data() + at + 4, 4);
      if (row == col) continue;
      if (k < 0 || count == k) {
        std::memcpy(&v, b.data() + at + 8, 8);
        v *= factor;
        std::memcpy(b.data() + at + 8, &v, 8);
      }
      ++count;
    }
    d.write("AINV1", b);
  };
}

struct Refused {
  const char* what;
  std::vector<int> methods;
  Edit edit, spoil;
  std::vector<const char*> messages;  // in the listing and in the run log
};

// Each run ends through the common stop path: exit 16, the message in the
// listing and the run log with its closing line, no SOL, and the recoded
// data left as after any failure.
// An animal variance of 1e30: its inverse, 1e-30, is no rounding and is
// kept, so the animals without records keep their diagonal and SOR solves
// the equations (the inverse used to be zeroed, and the run refused them as
// an equation without information).
TEST(Zav4IterativeOutcome, AHugeVarianceKeepsItsInverse) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  const zav_test::RunResult r = run_example(
      dir, 3,
      [](const ScratchDir& d) { replace(d, "animal_model.dir", "1 1 1 12.0", "1 1 1 1e30"); }, {});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(dir.exists("SOL"));
}

TEST(Zav4IterativeOutcome, RunsWithoutASolutionEndWithTheirCause) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const std::vector<Refused> cases = {
      // Every record couples herd, animal and age: no red-black ordering.
      {"no red-black ordering",
       {6, 7},
       {},
       {},
       {"ERROR - the mixed-model equations have no red-black ordering, so methods 6 and 7 (RSCG, "
        "RSSI) cannot solve them"}},
      // A covariable that is 0 in every record has a zero row; the direct
      // methods take it for a dependency.
      {"age 0 in every record",
       {1, 2, 3, 4, 5},
       age_zero,
       {},
       {"cannot solve the equations: the diagonal element of equation 1 is 0.00000000",
        "equation 1 is covariable age of trait weight, which gets no information"}},
      // Indefinite equations with a positive diagonal (47 negative
      // eigenvalues): JCG finds a negative pivot of its tridiagonal matrix,
      // where it used to solve them.
      {"every off-diagonal element of AINV1 times 1.5",
       {1},
       {},
       off_diagonal_times(-1, 1.5),
       {"ERROR - the coefficient matrix is not positive semi-definite",
        "ITSOLV JCG met a negative curvature in iteration 2"}},
      // Indefinite equations with a positive diagonal: the methods that do not
      // see a negative curvature diverge, and the Lanczos probe of the
      // equations finds their negative eigenvalue.
      {"one element of AINV1 tripled",
       {3},
       {},
       off_diagonal_times(280, 3),
       {"ERROR - the coefficient matrix is not positive semi-definite",
        "ITSOLV SOR: the equations scaled to a unit diagonal have an eigenvalue of about "
        "-0.40"}},
      {"every off-diagonal element of AINV1 tripled",
       {2, 5},
       {},
       off_diagonal_times(-1, 3),
       {"ERROR - the coefficient matrix is not positive semi-definite",
        ": the equations scaled to a unit diagonal have an eigenvalue of about -1.66"}},
      // Positive definite but ill-conditioned (variance ratio 1e-4 and 4e-4):
      // JCG's eigenvalue estimate reaches 1, its stopping test cannot be met
      // and its recurrences run into underflow. With 0.003 it used to claim
      // a negative curvature.
      {"residual variance 0.0012",
       {1},
       residual_variance("2 1 1 0.0012"),
       {},
       {"ERROR - ITSOLV JCG (method 1) broke down on ill-conditioned equations after 685 "
        "iterations: relative residual (unit diagonal) ||b - Cx||/||b|| NaN",
        "its estimate of the largest eigenvalue of the Jacobi matrix reached 1",
        "the direct methods 8 to 10, 14, 15, 20 to 22, 30 and 31 solve them"}},
      {"residual variance 0.003",
       {1},
       residual_variance("2 1 1 0.003"),
       {},
       {"ERROR - ITSOLV JCG (method 1) broke down on ill-conditioned equations after 665 "
        "iterations"}},
  };
  for (const Refused& c : cases)
    for (const int method : c.methods) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      ScratchDir dir;
      const zav_test::RunResult r = run_example(dir, method, c.edit, c.spoil);
      EXPECT_EQ(r.exit_status, 16) << r.out;
      const std::string log = dir.read("ZAV4V6.log");
      for (const char* m : c.messages) {
        EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
        EXPECT_TRUE(has(log, m)) << m << "\n" << log;
      }
      EXPECT_TRUE(has(log, "Program terminates with exit code 16")) << log;
      EXPECT_FALSE(has(r.out, "the run goes on with the iterate")) << r.out;
      EXPECT_FALSE(dir.exists("SOL"));
      EXPECT_TRUE(dir.exists("RCDATA_I"));
    }
}

// The number after `label` on the listing.
double listed(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return NAN;
  return std::stod(out.substr(at + label.size()));
}

// Indefinite equations (a relationship inverse edited after ZAV1, on the
// examples with the pedigree read by method 1 or 2) that the symmetric SOR
// methods SSORCG and SSORSI used to take: they ended with exit 0 and a SOL,
// either a diverged iterate (values to 3e154, whose overflowing norm passed
// the stopping test) or a solution of the indefinite equations. They refuse
// them now as JCG does. The listing prints the residual of a diverged
// iterate (4e150) with the letter E of its exponent.
TEST(Zav4IterativeOutcome, TheSymmetricSorMethodsRefuseIndefiniteEquations) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  struct System {
    const char* what;
    bool two_traits;
    int ped;
    int element;  // -1: every off-diagonal element
    double factor;
    int diverges;  // the method whose iterate diverges, 0 for none
  };
  const System systems[] = {
      {"animal model, element 280 times 2", false, 1, 280, 2, 4},
      {"animal model, all times 1.2", false, 1, -1, 1.2, 5},
      {"animal model PED 2, element 280 times 3", false, 2, 280, 3, 4},
      {"animal model PED 2, element 280 times 5", false, 2, 280, 5, 5},
      {"animal model PED 2, all times 1.2", false, 2, -1, 1.2, 5},
      {"two traits, element 280 times 2.5", true, 1, 280, 2.5, 5},
      {"two traits, element 280 times 3", true, 1, 280, 3, 0},
      {"two traits, all times 1.2", true, 1, -1, 1.2, 0},
      {"two traits PED 2, element 280 times 5", true, 2, 280, 5, 5},
      {"two traits PED 2, all times 1.2", true, 2, -1, 1.2, 0},
  };
  const std::string refused = "ERROR - the coefficient matrix is not positive semi-definite";
  for (const System& c : systems)
    for (const int method : {4, 5}) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      const std::string file = c.two_traits ? "two_traits_reml.dir" : "animal_model.dir";
      const Edit ped = [&](const ScratchDir& d) {
        replace(d, file, " PED 1 ", " PED " + std::to_string(c.ped) + " ");
      };
      ScratchDir dir;
      const zav_test::RunResult r =
          c.two_traits ? run_model(dir, "../../examples/two_traits", file, "$ANALYSE 1 1 0 0",
                                   method, ped, off_diagonal_times(c.element, c.factor))
                       : run_example(dir, method, ped, off_diagonal_times(c.element, c.factor));
      EXPECT_EQ(r.exit_status, 16) << r.out;
      EXPECT_TRUE(has(r.out, refused)) << r.out;
      EXPECT_TRUE(has(dir.read("ZAV4V6.log"), refused));
      EXPECT_FALSE(dir.exists("SOL"));
      EXPECT_FALSE(std::regex_search(r.out, std::regex("\\.[0-9]+[+-][0-9]{3}"))) << r.out;
      if (method == c.diverges)
        EXPECT_GT(listed(r.out, "RESIDUAL (UNIT DIAGONAL) ||b - Cx||/||b|| :"), 1e100) << r.out;
    }
}

// The equations of COEF (method 100): the upper triangle by rows, each row
// as written (its diagonal first), and the right-hand side.
struct CoefSystem {
  std::int32_t n = 0;
  std::vector<std::int32_t> ia{1}, ja;
  std::vector<double> a, rhs;
};

CoefSystem read_coef_text(const std::string& text) {
  CoefSystem c;
  std::vector<std::pair<std::int32_t, double>> b;
  std::int32_t row = 0;
  for (const std::string& line : zav_test::lines_of(text)) {
    const std::int32_t i = std::stoi(line.substr(0, 8)), j = std::stoi(line.substr(8, 8));
    const double v = std::stod(line.substr(16));
    c.n = std::max({c.n, i, j});
    if (i == 0) {
      b.push_back({j, v});
      continue;
    }
    for (; row < i; ++row) c.ia.push_back(c.ia.back());
    c.ja.push_back(j);
    c.a.push_back(v);
    ++c.ia.back();
  }
  for (; row < c.n; ++row) c.ia.push_back(c.ia.back());
  c.rhs.assign(static_cast<std::size_t>(c.n), 0.0);
  for (const auto& [j, v] : b) c.rhs[static_cast<std::size_t>(j - 1)] = v;
  return c;
}

// ||D^-1/2 (b - Cx)|| / ||D^-1/2 b||, D the diagonal of C, in long double
// from the upper triangle; `rounding` the most that forming b - Cx in
// double precision may change it: element i of b - Cx by at most
// (k_i + 1) 2^-53 (|b_i| + sum |c_ij x_j|) over its k_i terms, in whatever
// order they are summed.
long double unit_diagonal_residual(const CoefSystem& c, const std::vector<double>& x,
                                   long double& rounding) {
  const auto n = static_cast<std::size_t>(c.n);
  std::vector<long double> r(c.rhs.begin(), c.rhs.end()), d(n, 0.0L), size(n), terms(n, 1.0L);
  for (std::size_t i = 0; i < n; ++i) size[i] = std::fabs(static_cast<long double>(c.rhs[i]));
  for (std::size_t i = 0; i < n; ++i)
    for (std::int32_t k = c.ia[i] - 1; k < c.ia[i + 1] - 1; ++k) {
      const auto j = static_cast<std::size_t>(c.ja[static_cast<std::size_t>(k)] - 1);
      const long double v = c.a[static_cast<std::size_t>(k)];
      r[i] -= v * x[j];
      size[i] += std::fabs(v * x[j]);
      terms[i] += 1;
      if (j == i) {
        d[i] += v;
      } else {
        r[j] -= v * x[i];
        size[j] += std::fabs(v * x[i]);
        terms[j] += 1;
      }
    }
  long double rr = 0, bb = 0, ee = 0;
  for (std::size_t i = 0; i < n; ++i) {
    rr += r[i] * r[i] / d[i];
    bb += static_cast<long double>(c.rhs[i]) * c.rhs[i] / d[i];
    const long double e = terms[i] * std::ldexp(1.0L, -53) * size[i];
    ee += e * e / d[i];
  }
  rounding = std::sqrt(ee / bb);
  return std::sqrt(rr / bb);
}

// ITSOLV_S with `method` on the equations of c from a zero start, its
// listing on standard output; the solutions it reached go to x.txt at full
// precision. Stops with 1 where the method failed.
void solve_coef(const CoefSystem& c, int method) {
  zav::RunContext run("ZAV4V6  ");
  const auto n = static_cast<std::int64_t>(c.n);
  const auto nze = static_cast<std::int64_t>(c.ja.size());
  zav::Array1<std::int32_t> ia(n + 1), ja(nze);
  zav::Array1<double> a(nze), rhs(n), sol(n, 0.0);
  std::copy(c.ia.begin(), c.ia.end(), ia.data());
  std::copy(c.ja.begin(), c.ja.end(), ja.data());
  std::copy(c.a.begin(), c.a.end(), a.data());
  std::copy(c.rhs.begin(), c.rhs.end(), rhs.data());
  zav::solve::SparseSystem eq{c.n, &ia, &ja, &a, &rhs, &sol, nullptr};
  zav::solve::ItsolvSettings settings;
  settings.method = method;
  zav::solve::ItsolvState state;
  std::int32_t status = 0;
  zav::solve::ITSOLV_S(run, eq, settings, state, 1, status);
  std::FILE* f = std::fopen("x.txt", "w");
  for (std::int64_t k = 1; k <= n; ++k) std::fprintf(f, "%.17g\n", sol(k));
  std::fclose(f);
  if (status != 0) zav::stop_run(1);
}

// The relative residual of the equations scaled to a unit diagonal stands
// beside DIGIT1 and DIGIT2 (the package's own estimate, from the residual
// of the equations as they are). ZAV4 runs each method on the example; the
// same front end then solves the equations ZAV4 exported (COEF, method
// 100), and its figure is the residual of the solutions it reached, at full
// precision, worked out here from COEF to the digits printed.
TEST(Zav4IterativeOutcome, TheListingGivesTheRelativeResidualOfTheSolutions) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const std::string label = "RESIDUAL (UNIT DIAGONAL) ||b - Cx||/||b|| :";
  ScratchDir exported;
  ASSERT_EQ(run_example(exported, 100).exit_status, 0);
  const CoefSystem c = read_coef_text(exported.read("COEF"));
  ASSERT_EQ(c.n, 407);
  for (const int method : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const double residual = listed(r.out, label);
    ASSERT_TRUE(std::isfinite(residual)) << r.out;
    EXPECT_GT(residual, 0.0);
    EXPECT_LT(residual, 1e-5) << r.out;
    EXPECT_TRUE(dir.exists("SOL"));

    ScratchDir front;
    EXPECT_EXIT(ZAV_CHILD(front, solve_coef(c, method)),
                ::testing::ExitedWithCode(zav_test::kReturned), "");
    const std::string screen = front.read("screen");
    const double printed = listed(screen, label);
    ASSERT_TRUE(std::isfinite(printed)) << screen;
    std::vector<double> x;
    for (const std::string& line : zav_test::lines_of(front.read("x.txt")))
      x.push_back(std::stod(line));
    ASSERT_EQ(x.size(), c.ja.empty() ? 0u : static_cast<std::size_t>(c.n));
    // G18.8: eight significant digits, the last one rounded; beyond the
    // rounding of b - Cx in double precision the digits say nothing.
    long double rounding = 0;
    const long double independent = unit_diagonal_residual(c, x, rounding);
    const double unit = std::pow(10.0, std::floor(std::log10(printed)) - 7);
    EXPECT_LE(std::fabs(static_cast<long double>(printed) - independent), 0.5L * unit + rounding)
        << "listed " << printed << ", from COEF and the solutions "
        << static_cast<double>(independent) << ", rounding " << static_cast<double>(rounding)
        << "\n"
        << screen;
  }
}

// A method that runs out of iterations with an iterate far better than its
// start writes it, under a warning in the listing and the run log that
// states its residual: JCG on the example with the residual variance 0.005,
// whose eigenvalue estimate reaches 1, ends at the limit with solutions
// that the dense method confirms.
TEST(Zav4IterativeOutcome, AnIterateThatDidNotConvergeIsWrittenWithItsResidual) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  std::vector<zav::test::SolRecord> dense;
  for (const int method : {31, 1}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method, residual_variance("2 1 1 0.005"));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<zav::test::SolRecord> sol = zav::test::read_sol(dir.read("SOL"));
    if (method == 31) {
      dense = sol;
      continue;
    }
    const std::string log = dir.read("ZAV4V6.log");
    for (const char* m : {"ITSOLV did not converge: the run goes on with the iterate it reached",
                          "its relative residual (unit diagonal) ||b - Cx||/||b|| 0.111827604E-10, "
                          "1.00000000 at the start"}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    // No legend of error codes that do not apply.
    EXPECT_FALSE(has(log, "error < 500")) << log;
    ASSERT_EQ(sol.size(), dense.size());
    for (std::size_t k = 0; k < sol.size(); ++k)
      EXPECT_NEAR(sol[k].solution, dense[k].solution, 1e-5 * std::fabs(dense[k].solution) + 1e-4)
          << "record " << k;
  }
}

// The two-trait example with every off-diagonal element of its
// relationship inverse tripled (437 negative eigenvalues): JCG ends the run
// as the other methods do, where it used to solve the indefinite equations.
TEST(Zav4IterativeOutcome, JcgRefusesTheIndefiniteTwoTraitEquations) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  const zav_test::RunResult r = run_model(dir, "../../examples/two_traits", "two_traits_reml.dir",
                                          "$ANALYSE 1 1 0 0", 1, {}, off_diagonal_times(-1, 3));
  EXPECT_EQ(r.exit_status, 16) << r.out;
  const std::string log = dir.read("ZAV4V6.log");
  for (const char* m : {"ERROR - the coefficient matrix is not positive semi-definite",
                        "ITSOLV JCG met a negative curvature in iteration"}) {
    EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
    EXPECT_TRUE(has(log, m)) << m << "\n" << log;
  }
  EXPECT_FALSE(dir.exists("SOL"));
}

// The condition estimate and the error estimate stand beside the residual.
// On the example with the residual variance 1.2e-5 (animal variance ratio
// 1e6) every method ends with a small residual and solutions far from those
// of the dense method: the warning names the estimate and the direct
// methods, and SOL is written. On the positive definite models of the tests
// under every method it stands where their solutions lie more than 1e-4
// from the dense ones, and only there.
TEST(Zav4IterativeOutcome, AnErrorEstimateAboveOneTenThousandthWarnsOfInaccurateSolutions) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const std::string warning = "the solutions may be inaccurate, their error estimate is";
  const std::string direct =
      "the direct methods 8 to 10, 14, 15, 20 to 22, 30 and 31 solve the "
      "equations to rounding";
  for (const int method : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("residual variance 1.2e-5, method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method, residual_variance("2 1 1 1.2e-5"));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string log = dir.read("ZAV4V6.log");
    for (const std::string& m : {warning, direct}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    EXPECT_GT(listed(r.out, "CONDITION ESTIMATE :"), 1e8) << r.out;
    EXPECT_GT(listed(r.out, "ERROR ESTIMATE ||x - x*||/||x|| :"), 1e-4) << r.out;
    EXPECT_TRUE(dir.exists("SOL"));
  }
  struct Model {
    std::string folder, file, analyse;
  };
  const Model models[] = {{"../../examples/animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0"},
                          {"zav4/sire", "model.dir", "$ANALYSE 11 21 0 0"},
                          {"zav4/animal_inbred", "model.dir", "$ANALYSE 11 21 0 0"},
                          {"zav4/two_trait", "model.dir", "$ANALYSE 11 21 0 0"}};
  for (const Model& m : models)
    for (const int method : {1, 2, 3, 4, 5}) {
      // Within 1e-4 of the dense solutions but for these (8.8e-4, 1.1e-3 and
      // 1.5e-4 from them, estimated at 7.4e-4, 9.3e-4 and 2.0e-4): they warn.
      const bool far = (m.file == "animal_model.dir" && method >= 4) ||
                       (m.folder == "zav4/animal_inbred" && method == 5);
      SCOPED_TRACE(m.folder + ", method " + std::to_string(method));
      ScratchDir dir;
      const zav_test::RunResult r = run_model(dir, m.folder, m.file, m.analyse, method);
      ASSERT_EQ(r.exit_status, 0) << r.out;
      const double estimate = listed(r.out, "ERROR ESTIMATE ||x - x*||/||x|| :");
      EXPECT_EQ(estimate > 1e-4, far) << r.out;
      EXPECT_EQ(has(r.out, warning), far) << r.out;
    }
}

// Runs whose solutions lie within 1e-4 of the dense ones (relative, over
// SOL) say nothing: SSORCG with the residual variance 1.2 and 0.36 (0.1
// and 0.03 of the animal variance, conditions 4,440 and 12,618), whose
// residual over the smallest eigenvalue warned at 3.7e-3 and 3.9e-3, and
// JCG at its iteration limit with 0.012, which printed the condition and
// the error as Infinity from a Ritz value of its own at 0.
TEST(Zav4IterativeOutcome, SolutionsNearTheDirectOnesAreNotCalledInaccurate) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const struct {
    int method;
    const char* variance;
    double condition;
  } cases[] = {{4, "2 1 1 1.2", 4440}, {4, "2 1 1 0.36", 12618}, {1, "2 1 1 0.012", 3.48e5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variance) + ", method " + std::to_string(c.method));
    std::vector<std::vector<zav::test::SolRecord>> sol;
    std::string out;
    for (const int method : {31, c.method}) {
      ScratchDir dir;
      const zav_test::RunResult r = run_example(dir, method, residual_variance(c.variance));
      ASSERT_EQ(r.exit_status, 0) << r.out;
      sol.push_back(zav::test::read_sol(dir.read("SOL")));
      out = r.out;
    }
    ASSERT_EQ(sol[0].size(), sol[1].size());
    double d2 = 0, n2 = 0;
    for (std::size_t k = 0; k < sol[0].size(); ++k) {
      d2 += std::pow(sol[1][k].solution - sol[0][k].solution, 2);
      n2 += std::pow(sol[0][k].solution, 2);
    }
    ASSERT_LT(std::sqrt(d2 / n2), 1e-4);
    EXPECT_FALSE(has(out, "the solutions may be inaccurate")) << out;
    EXPECT_NEAR(listed(out, "CONDITION ESTIMATE :"), c.condition, 0.01 * c.condition) << out;
    EXPECT_LT(listed(out, "ERROR ESTIMATE ||x - x*||/||x|| :"), 1e-4) << out;
  }
}

// A QTL iteration that diverges (the QTL variance 0.01) ends under JCG and
// SSORCG with the QTL iteration named, as under the direct methods, not
// with the equations called ill-conditioned and the direct methods
// recommended.
TEST(Zav4IterativeOutcome, ADivergingQtlIterationIsNamed) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const int method : {1, 4}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r =
        run_model(dir, "zav4/qtl", "model.dir", "$ANALYSE 11 30 0 0", method,
                  [](const ScratchDir& d) { replace(d, "model.dir", "3 1 1 1.2", "3 1 1 0.01"); });
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string log = dir.read("ZAV4V6.log");
    for (const char* m : {"ERROR - the QTL iteration diverged: ITSOLV",
                          "the right-hand side grows with the QTL solutions, under every method"}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    EXPECT_FALSE(has(log, "broke down on ill-conditioned equations")) << log;
    EXPECT_FALSE(has(log, "30 and 31 solve them")) << log;
    EXPECT_FALSE(dir.exists("SOL"));
  }
}

}  // namespace
