// The mean posterior density of a covariance matrix over the draws held in
// scr31, against the inverse-Wishart density written out here with the
// library's log-gamma, and the matrix then installed with its inverse. A
// scr31 shorter than the chain's sampling rounds ends the run naming it.
#include "gibbs/sample_densities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"

namespace {

using zav::Array2;
using zav::gibbs::QornState;
namespace fio = zav::fio;
namespace unit = zav::unit;

struct Draw {
  std::int32_t df;
  std::vector<double> ss;  // packed, PP = 3 values
};

// ln IW_p(S; Psi, nu) for p = 1 or 2 from packed lower triangles.
double iw(int p, int nu, const std::vector<double>& s, const std::vector<double>& q) {
  double lds, ldq, tr;
  if (p == 1) {
    lds = std::log(s[0]);
    ldq = std::log(q[0]);
    tr = q[0] / s[0];
  } else {
    const double d = s[0] * s[2] - s[1] * s[1];
    lds = std::log(d);
    ldq = std::log(q[0] * q[2] - q[1] * q[1]);
    tr = (q[0] * s[2] - 2.0 * q[1] * s[1] + q[2] * s[0]) / d;
  }
  double c = -0.5 * nu * p * std::log(2.0) - 0.25 * p * (p - 1) * std::log(M_PI);
  for (int i = 0; i < p; ++i) c -= std::lgamma(0.5 * (nu - i));
  return c + 0.5 * nu * ldq - 0.5 * (nu + p + 1) * lds - 0.5 * tr;
}

// One random effect (k = 1) and one residual group (k = 2) of two traits;
// 5 rounds after the burn-in, every second stored: 2 sampling rounds.
void set_up(QornState& st, const std::vector<double>& pars, std::int32_t k) {
  st.NRAMAT = 1;
  st.G = 1;
  st.NT = 2;
  st.PP = 3;
  st.opt.burnin = 3;
  st.opt.rounds = 5;
  st.opt.interval = 2;
  st.pars.assign(3, 2, 0.0);
  for (std::int32_t i = 1; i <= 3; ++i) st.pars(i, k) = pars[static_cast<std::size_t>(i - 1)];
  st.GIF.assign(1, Array2<double>(2, 2, 0.0));
  st.RCOV.assign(1, Array2<double>(2, 2, 0.0));
  st.RCOVI.assign(1, Array2<double>(2, 2, 0.0));
}

void write_scr31(std::int32_t k, const std::vector<Draw>& draws) {
  ASSERT_TRUE(fio::open_scratch(unit::kScr31, fio::Form::Unformatted).ok());
  for (const Draw& d : draws) ASSERT_TRUE(fio::write_record(unit::kScr31, k, d.df, d.ss).ok());
}

TEST(SampleDensities, MeanDensityOverTheDrawsAndTheInstalledMatrix) {
  struct Case {
    bool residual;
    std::int32_t k, n;
    std::vector<double> pars;
    std::vector<Draw> draws;
  };
  const Case cases[] = {
      {true, 2, 2, {1.2, 0.3, 0.9}, {{10, {4.0, 1.0, 3.0}}, {12, {5.0, -0.5, 2.0}}}},
      {false, 1, 1, {2.0, 0.0, 0.0}, {{7, {3.0, 0.0, 0.0}}, {9, {4.5, 0.0, 0.0}}}},
      {false, 1, 2, {1.0, 0.2, 0.5}, {{6, {2.0, 0.1, 1.0}}, {8, {1.0, 0.2, 0.5}}}},
      // A matrix that is not positive definite has density 0 in every draw,
      // and info says so.
      {true, 2, 2, {1.0, 2.0, 1.0}, {{6, {2.0, 0.1, 1.0}}, {8, {1.0, 0.2, 0.5}}}},
  };
  for (const Case& c : cases) {
    QornState st;
    set_up(st, c.pars, c.k);
    write_scr31(c.k, c.draws);
    double result = -1.0;
    std::int32_t info = -1;
    if (c.residual)
      zav::gibbs::rdens(st, c.k, c.n, result, info);
    else
      zav::gibbs::gdens(st, c.k, c.n, result, info);
    ASSERT_TRUE(fio::close(unit::kScr31).ok());
    const std::vector<double>& p = c.pars;
    const double d = c.n == 1 ? p[0] : p[0] * p[2] - p[1] * p[1];
    double sum = 0.0;
    if (d > 0)
      for (const Draw& dr : c.draws) sum += iw(c.n, dr.df, c.pars, dr.ss);
    EXPECT_NEAR(result, sum / 2.0, 1e-8) << c.k << " " << c.n;
    EXPECT_EQ(info, d > 0 ? 0 : 1) << c.k << " " << c.n;
    if (c.residual) {
      EXPECT_EQ(st.RCOV[0](2, 1), p[1]);
      EXPECT_EQ(st.RCOV[0](1, 2), p[1]);
    }
    if (d <= 0) continue;
    // The inverse of the matrix of pars.
    const double inv[2][2] = {{c.n == 1 ? 1.0 / p[0] : p[2] / d, -p[1] / d}, {-p[1] / d, p[0] / d}};
    const Array2<double>& got = c.residual ? st.RCOVI[0] : st.GIF[0];
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j) EXPECT_NEAR(got(i, j), inv[i - 1][j - 1], 1e-13) << i << j;
  }
}

TEST(SampleDensities, ShortScr31EndsTheRun) {
  QornState st;
  set_up(st, {2.0, 0.0, 0.0}, 1);
  write_scr31(1, {{7, {3.0, 0.0, 0.0}}});
  double result = 0.0;
  std::int32_t info = 0;
  EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), zav::gibbs::gdens(st, 1, 1, result, info)),
              testing::ExitedWithCode(16), "file scr31, record 2");
  ASSERT_TRUE(fio::close(unit::kScr31).ok());
}

}  // namespace
