// The adaptive parts of the iterative methods against values worked out by
// hand from their formulas: OMEGA-STAR, the change of CME, OMEGA and SPECR
// of the symmetric SOR methods, the Chebyshev parameter change of the
// semi-iterative methods, the change of SME in JSI and the OMEGA schedule
// of SOR.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sparse/itsolv/si_parameter_change.h"
#include "sparse/itsolv/ssor_blocks.h"
#include "tests/sparse/itsolv/itsolv_fixture.h"

namespace zav::itsolv::test {
namespace {

// (1 - sqrt|1 - x|) / (1 + sqrt|1 - x|)
double phi(double x) {
  const double r = std::sqrt(std::fabs(1.0 - x));
  return (1.0 - r) / (1.0 + r);
}

RunState quiet_state() {
  RunState st;
  st.LEVEL = -1;
  st.FF = 0.75;
  st.DRELPR = 1.11e-16;
  st.ITER = 7;
  st.RES_NORM2 = 3.5;
  return st;
}

TEST(ItsolvAdaptive, OmegaStarIsTakenOnlyWhenItsRateIsGoodEnough) {
  struct Case {
    double betab, specr;
    bool adapt, taken;
  };
  // BETAB 0.1: omega* = 2/(1 + sqrt 0.6) = 1.1270166, s* = 0.1270166,
  // log phi(s*) = -3.3829. With SPECR 0.05 (log phi = -4.3564) the ratio
  // 0.7765 reaches FF 0.75 and omega* is taken; with SPECR 0.02
  // (log phi = -5.2884) it is 0.6397 and the estimate stays.
  const Case cases[] = {{0.1, 0.0, true, true},
                        {0.1, 0.05, true, true},
                        {0.1, 0.02, true, false},
                        {0.25, 0.0, true, false},
                        {0.1, 0.0, false, false}};
  for (const Case& c : cases) {
    const std::string what = "BETAB " + std::to_string(c.betab) + " SPECR " +
                             std::to_string(c.specr) + (c.adapt ? " adaptive" : "");
    RunState st = quiet_state();
    st.BETAB = c.betab;
    st.SPECR = c.specr;
    st.ADAPT = c.adapt;
    st.PARTAD = true;
    st.OMEGA = 1.0;
    st.CME = 0.3;
    EXPECT_EQ(OMEGA_STAR_TEST(st), c.taken) << what;
    if (!c.taken) {
      EXPECT_EQ(st.OMEGA, 1.0) << what;
      EXPECT_EQ(st.SPECR, c.specr) << what;
      EXPECT_EQ(st.ADAPT, c.adapt) << what;
      continue;
    }
    EXPECT_NEAR(st.OMEGA, 1.1270166, 1e-7) << what;
    EXPECT_NEAR(st.SPECR, 0.1270166, 1e-7) << what;
    EXPECT_NEAR(st.CME, 0.6324555, 1e-7) << what;
    EXPECT_NEAR(st.GAMMA, 2.0 / (2.0 - 0.1270166), 1e-7) << what;
    EXPECT_NEAR(st.CHEB_SIGMA, 0.1270166 / (2.0 - 0.1270166), 1e-7) << what;
    EXPECT_NEAR(st.CHEB_R, std::pow(phi(1.0 - 0.1270166), 2), 1e-7) << what;
    EXPECT_EQ(st.RHO, 1.0) << what;
    EXPECT_FALSE(st.ADAPT) << what;
    EXPECT_FALSE(st.PARTAD) << what;
    EXPECT_EQ(st.ITER_AT_CHANGE, 8) << what;
    EXPECT_EQ(st.RES_NORM2_AT_CHANGE, 3.5) << what;
  }
}

TEST(ItsolvAdaptive, SsorParameterChangeGivesCmeOmegaAndSpectralRadius) {
  struct Case {
    int flag;
    bool caseii;
    double cme, betab, omega, specr_est, rq;
    double want_cme, want_omega, want_specr;
    bool adapt_after;
  };
  // Flag 1 with CME 0 and BETAB 0.3: T = sqrt 2.2, 2/(1 + T) = 0.8054 is
  // raised to 1 and SPECR is 0. Flag 3 with OMEGA 1.2, SPECR_EST 0.5,
  // BETAB 0.3, RQ 0.8 over SSOR_RES_NORM2 2: e1 = (0.5*1.432 - 0.96) /
  // (1.2*(-0.3)) = 0.677778, e2 = 0.4, so CME = 0.677778; T = sqrt
  // 0.844444 = 0.918937, OMEGA = 2/(1 + T) = 1.042244, r = (1 - CME)/T =
  // 0.350649, SPECR = (1 - r)/(1 + r) = 0.480772. With CASEII e2 =
  // sqrt 0.4 = 0.632456 is below e1. CME 1.5 against 4*BETAB = 1 ends the
  // adaptive procedure: CME 1, OMEGA 2, SPECR 1.
  const Case cases[] = {
      {1, false, 0.0, 0.3, 1.3, 0.5, 0.0, 0.0, 1.0, 0.0, true},
      {3, false, 0.1, 0.3, 1.2, 0.5, 0.8, 0.6777778, 1.0422439, 0.4807720, true},
      {3, true, 0.1, 0.3, 1.2, 0.5, 0.8, 0.6777778, 1.0422439, 0.4807720, true},
      {3, false, 1.5, 0.25, 1.2, 0.5, 0.8, 1.0, 2.0, 1.0, false},
  };
  for (const Case& c : cases) {
    const std::string what = "flag " + std::to_string(c.flag) + " CME " + std::to_string(c.cme) +
                             (c.caseii ? " CASEII" : "");
    RunState st = quiet_state();
    st.ADAPT = st.PARTAD = true;
    st.CASEII = c.caseii;
    st.CME = c.cme;
    st.BETAB = c.betab;
    st.OMEGA = c.omega;
    st.SPECR_EST = c.specr_est;
    st.SSOR_RES_NORM2 = 2.0;
    SSOR_PARAMETER_CHANGE(st, c.rq, c.flag);
    EXPECT_NEAR(st.CME, c.want_cme, 1e-7) << what;
    EXPECT_NEAR(st.OMEGA, c.want_omega, 1e-7) << what;
    EXPECT_NEAR(st.SPECR, c.want_specr, 1e-7) << what;
    EXPECT_EQ(st.ADAPT, c.adapt_after) << what;
    EXPECT_EQ(st.ITER_AT_CHANGE, 8) << what;
    EXPECT_EQ(st.RES_NORM2_AT_CHANGE, 3.5) << what;
  }
}

TEST(ItsolvAdaptive, ChebyshevParameterChangeOfTheSemiIterations) {
  // Jacobi at ITER 0: e_C = CME = 0.3, e_R = 1.2/2 = 0.6 is taken; with
  // SME -1: sigma = 1.6/2.4, GAMMA = 2/2.4, r = (1 - sqrt(5/9))/(1 +
  // sqrt(5/9)) = 0.145898.
  const auto jacobi_state = [] {
    RunState st = quiet_state();
    st.ITER = 0;
    st.ADAPT = true;
    st.CME = 0.3;
    st.SME = -1.0;
    st.RES_NORM2 = 2.0;
    return st;
  };
  {
    RunState st = jacobi_state();
    SI_PARAMETER_CHANGE(st, 1.2, 1);
    EXPECT_DOUBLE_EQ(st.CME, 0.6);
    EXPECT_DOUBLE_EQ(st.CHEB_SIGMA, 1.6 / 2.4);
    EXPECT_DOUBLE_EQ(st.GAMMA, 2.0 / 2.4);
    EXPECT_NEAR(st.CHEB_R, 0.1458980, 1e-7);
    EXPECT_EQ(st.ITER_AT_CHANGE, 0);
    EXPECT_EQ(st.RES_NORM2_AT_CHANGE, 2.0);
    EXPECT_TRUE(st.ADAPT);
  }
  // An estimate of 1 or more turns the adaptive procedure off and keeps CME.
  {
    RunState st = jacobi_state();
    st.ITER_AT_CHANGE = -4;
    SI_PARAMETER_CHANGE(st, 2.4, 1);
    EXPECT_EQ(st.CME, 0.3);
    EXPECT_FALSE(st.ADAPT);
    EXPECT_EQ(st.ITER_AT_CHANGE, -4);
  }
  // SSOR after iteration 0: e_C = E(SPECR, 0) from the last change test,
  // with p = 5, r = CHEB_R 0.1, QA 0.3, QT 0.2: Z = ((1 + r^5)(QA +
  // sqrt(QA^2 - QT^2))/2)^(1/5), Y = (Z + r/Z)/(1 + r), E = (SPECR + Y(2 -
  // SPECR))/2 (p = 5 is exact in single precision). Adaptive: SPECR_EST
  // rises to it; partly adaptive: SPECR does and a new cycle starts.
  for (const bool adapt : {true, false}) {
    RunState st = quiet_state();
    st.ITER = 12;
    st.ITER_AT_CHANGE = 7;
    st.ADAPT = adapt;
    st.SPECR = 0.4;
    st.SPECR_EST = 0.45;
    st.CHEB_R = 0.1;
    st.QA = 0.3;
    st.QT = 0.2;
    st.RES_NORM2 = 2.0;
    const double z = std::pow((1.0 + 1e-5) * (0.3 + std::sqrt(0.05)) / 2.0, 1.0 / 5.0);
    const double y = (z + 0.1 / z) / 1.1;
    const double e_c = (0.4 + y * 1.6) / 2.0;
    ASSERT_GT(e_c, 0.5);  // above e_R 1.0/2 and both old estimates
    SI_PARAMETER_CHANGE(st, 1.0, 3);
    if (adapt) {
      EXPECT_NEAR(st.SPECR_EST, e_c, 1e-12);
      EXPECT_EQ(st.SPECR, 0.4);
      EXPECT_EQ(st.ITER_AT_CHANGE, 7);
    } else {
      EXPECT_NEAR(st.SPECR, e_c, 1e-12);
      EXPECT_EQ(st.ITER_AT_CHANGE, 13);
      EXPECT_EQ(st.RES_NORM2_AT_CHANGE, 2.0);
    }
  }
  // SSOR with SPECR 0 starts from 0.171572875 (ITER 0: e_C = SPECR).
  {
    RunState st = quiet_state();
    st.ITER = 0;
    st.ADAPT = true;
    st.SPECR = 0.0;
    st.RES_NORM2 = 10.0;
    SI_PARAMETER_CHANGE(st, 1.0, 3);
    EXPECT_EQ(st.SPECR, 0.171572875);
    EXPECT_EQ(st.SPECR_EST, 0.171572875);
  }
}

constexpr int kListingUnit = 78;

// Runs method m at print level 2 with its listing on a file; returns it.
std::string run_with_listing(int m, MethodRun& r) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("itsolv_adaptive_" + std::to_string(::getpid()) + ".txt");
  EXPECT_TRUE(
      fio::open(kListingUnit, {.file = path.string(), .status = fio::Status::Replace}).ok());
  r.iparm(2) = 2;
  r.iparm(4) = kListingUnit;
  r.iparm(11) = 1;  // no timing
  Itsolv pkg;
  IntArray iwksp(3 * r.sys.n, 0);
  RealArray wksp(r.nw, 0.0);
  call_method(pkg, m, r, iwksp, wksp);
  EXPECT_TRUE(fio::close(kListingUnit).ok());
  std::string text = read_file(path);
  std::filesystem::remove(path);
  return text;
}

MethodRun prepared(const Dense& m, const std::vector<double>& rhs, int itmax, double zeta) {
  MethodRun r;
  Itsolv pkg;
  pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
  r.sys = sorted_upper(m);
  r.rhs = real_array(rhs);
  r.u = RealArray(m.n, 0.0);
  r.iparm(1) = itmax;
  r.rparm(1) = zeta;
  r.nw = 10 * m.n + 1000;
  return r;
}

// Three equations coupled by 0.9: the Jacobi matrix has the eigenvalues
// -1.8, 0.9 and 0.9, outside the default bounds [SME, CME] = [-1, 0]:
// JSI must lower SME below -1.8 on its way to the solution.
TEST(ItsolvAdaptive, JsiLowersSmeBelowTheSpectrumOfTheJacobiMatrix) {
  Dense m(3);
  for (int i = 0; i < 3; ++i) m(i, i) = 1.0;
  m.set_sym(0, 1, 0.9);
  m.set_sym(0, 2, 0.9);
  m.set_sym(1, 2, 0.9);
  const std::vector<double> b{1.0, 2.0, 3.0};
  const std::vector<double> x = zav::test::dense_solve(m, b);

  MethodRun adaptive = prepared(m, b, 400, 1e-10);
  const std::string listing = run_with_listing(2, adaptive);
  ASSERT_EQ(adaptive.ier, 0) << listing;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(adaptive.u(i + 1), x[i], 1e-7) << listing;
  EXPECT_NE(listing.find("MATRIX (SME) CHANGED AT ITERATION"), std::string::npos) << listing;
  // Each new SME is the smallest of 1.25*s1, 1.25*s2, the old SME and -1.
  std::istringstream in(listing);
  std::string line;
  double s1 = 0, s2 = 0, previous = -1.0;
  int changes = 0;
  while (std::getline(in, line)) {
    auto value = [&line] { return std::stod(line.substr(line.find('=') + 1)); };
    if (line.find("FIRST ESTIMATE OF SME") != std::string::npos) s1 = value();
    if (line.find("SECOND ESTIMATE OF SME") != std::string::npos) s2 = value();
    if (line.find("NEW ESTIMATE OF SME") != std::string::npos) {
      const double want = std::min(std::min(1.25 * s1, 1.25 * s2), std::min(previous, -1.0));
      EXPECT_NEAR(value(), want, 1e-6 * std::fabs(want)) << line;
      previous = value();
      ++changes;
    }
  }
  EXPECT_GE(changes, 1);
  EXPECT_LE(adaptive.rparm(3), -1.8);  // the final SME bounds the spectrum
}

// SOR starts with Gauss-Seidel sweeps and raises OMEGA at each change to
// the smaller of the estimate and the ceiling of that change: the first
// change takes 2/(1 + sqrt(1 - SPECR)) of the iteration before it, limited
// to 1.5; a later one 2/(1 + sqrt(1 - CME^2)) with CME = (SPECR + OMEGA -
// 1)/(OMEGA sqrt SPECR), limited to 1.8, 1.85, ... The iteration table
// gives SPECR and OMEGA of every iteration.
TEST(ItsolvAdaptive, SorOmegaScheduleFollowsItsCeilings) {
  MethodRun r = prepared(grid_laplacian(12, 0.01), std::vector<double>(144, 1.0), 4000, 1e-12);
  const std::string listing = run_with_listing(3, r);
  ASSERT_EQ(r.ier, 0) << listing;
  struct Row {
    int iter;
    double cme, omega, specr;
  };
  std::vector<Row> rows;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Row row{};
    double test = 0;
    std::string rest;
    if (f >> row.iter >> test >> row.cme >> row.omega >> row.specr && !(f >> rest))
      rows.push_back(row);
  }
  ASSERT_GT(rows.size(), 10u) << listing;
  EXPECT_EQ(rows[0].omega, 1.0);
  const double ceiling[] = {1.5, 1.8, 1.85, 1.9, 1.94, 1.96, 1.975, 1.985};
  int changes = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const Row& before = rows[k - 1];
    if (rows[k].omega == before.omega) continue;
    ++changes;
    const double limit = changes <= 8 ? ceiling[changes - 1] : 1.992;
    const double estimate =
        before.omega == 1.0
            ? 2.0 / (1.0 + std::sqrt(1.0 - before.specr))
            : 2.0 / (1.0 + std::sqrt(1.0 - std::pow((before.specr + before.omega - 1.0) /
                                                        (before.omega * std::sqrt(before.specr)),
                                                    2)));
    EXPECT_NEAR(rows[k].omega, std::min(estimate, limit), 2e-6)
        << "change " << changes << " at iteration " << rows[k].iter;
    EXPECT_NEAR(before.cme,
                before.omega == 1.0 ? std::sqrt(before.specr)
                                    : (before.specr + before.omega - 1.0) /
                                          (before.omega * std::sqrt(before.specr)),
                2e-6)
        << "change " << changes;
  }
  EXPECT_GE(changes, 2) << listing;
  // The first change comes after the four Gauss-Seidel sweeps of its delay.
  std::size_t first = 1;
  while (first < rows.size() && rows[first].omega == 1.0) ++first;
  EXPECT_GE(rows[first].iter, 5);
}

}  // namespace
}  // namespace zav::itsolv::test
