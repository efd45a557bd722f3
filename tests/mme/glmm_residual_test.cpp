// Residuals of a model with a generalised trait: a Poisson trait with the
// log link and a normal trait, y = herd for both; the observations come
// from unit 41 while unit 51 holds the pseudo data of the last iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/fio/units.h"
#include "mme/residuals.h"
#include "post_fixture.h"

namespace {

using namespace zav::mme;
using post_test::Record;
using zav::Array2;

constexpr float kMissing = -999999.0f;

class GlmmResiduals : public post_test::PostFixture {};

TEST_F(GlmmResiduals, GeneralisedQuantitiesAndMissingTraits) {
  set_sizes({.traits = 2, .ints = 4, .reals = 2, .levels = 2, .random = false});
  tab.IMETHOD = 1;
  tab.NBEGF(2, 1) = 2;
  set_trait(MODEL(1), "COUNT", 1, {1}, 0);
  set_trait(MODEL(2), "SCORE", 2, {1}, 0);
  MODEL(1).l_glmm = true;
  MODEL(1).var_fn = "POISSON";
  MODEL(1).link_fn = "LOG";
  Array2<double> R(2, 2, 0.0), both(2, 2, 0.0), only1(2, 2, 0.0);
  R(1, 1) = 1.0, R(2, 2) = 2.0;
  both(1, 1) = 1.0, both(2, 2) = 0.5;
  only1(1, 1) = 1.0;
  set_residual(R, {both, only1});
  store.neq = 4;
  store.NFIXEQ = 4;
  const double sol[] = {std::log(3.0), std::log(5.0), 10.0, 20.0};
  store.sol.assign(4, 0.0);
  for (int i = 1; i <= 4; ++i) store.sol(i) = sol[i - 1];

  struct Obs {
    std::int32_t herd;
    float y1, y2;
  } obs[] = {{1, 2.0f, 8.5f}, {2, 7.0f, 21.0f}, {1, 0.0f, kMissing}, {2, 4.0f, -3.0f}};
  std::vector<Record> pseudo, observed;
  int n = 0;
  for (const Obs& o : obs) {
    const bool t2 = o.y2 != kMissing;
    Record r;
    r.ints = {o.herd, t2 ? 3 : 2, t2 ? 1 : 2, ++n};
    r.reals = {99.0f, t2 ? 99.0f : kMissing};  // working variables: never the observations
    pseudo.push_back(r);
    r.reals = {o.y1, o.y2};
    observed.push_back(r);
  }
  write_records(pseudo);
  {
    std::vector<char> b;
    for (const Record& r : observed)
      for (float v : r.reals) post_test::put(b, v);
    post_test::write_bytes(dir / "RCDATA_R_OBS", b);
    ASSERT_TRUE(zav::fio::open(41, {.file = "RCDATA_R_OBS",
                                    .status = zav::fio::Status::Old,
                                    .form = zav::fio::Form::Unformatted,
                                    .access = zav::fio::Access::Stream})
                    .ok());
  }
  allocate_buffers();
  write_code_table({post_test::level_record(1, 2, 1), post_test::level_record(2, 2, 2),
                    post_test::level_record(1, 2, 1), post_test::level_record(2, 2, 2)});

  std::int32_t status = -1;
  const std::string text = residuals(1, status);
  // A record of 15 values is longer than the file's record length of
  // 24 * (5 * 2 + 1) characters and continues on a second line.
  const auto lines = post_test::file_lines(dir, "RESIDUAL");
  ASSERT_EQ(lines.size(), 8u);
  double dev1 = 0;
  for (int i = 0; i < 4; ++i) {
    const Obs& o = obs[i];
    const std::string rec = lines[2 * i] + lines[2 * i + 1];
    EXPECT_LE(lines[2 * i].size(), 264u);
    const std::vector<double> v = post_test::numbers_of(rec);
    ASSERT_EQ(v.size(), 15u) << rec;
    EXPECT_EQ(v[0], i + 1);
    EXPECT_EQ(v[1], o.y1);
    // Poisson, log link; an observation of 0 enters the deviance as 1e-10.
    const double eta = store.sol(o.herd), mu = std::exp(eta);
    const double y = o.y1, yc = y < 1e-10 ? static_cast<double>(1e-10f) : y;
    const double dev = 2 * (yc * std::log(yc / mu) - (yc - mu));
    dev1 += dev;
    const double want1[] = {
        eta, mu, y - mu, (mu > yc ? -1 : 1) * std::sqrt(dev), (y - mu) / std::sqrt(mu), 0.0};
    for (int g = 0; g < 6; ++g)
      EXPECT_NEAR(v[3 + 2 * g], want1[g], 1e-12 * (1 + std::fabs(want1[g]))) << i << " " << g;
    if (o.y2 == kMissing) {
      for (int g = 0; g < 5; ++g) EXPECT_EQ(v[4 + 2 * g], kMissing) << g;
      continue;
    }
    // Normal, identity: the deviance residual is the residual, also for a
    // negative observation.
    const double mu2 = store.sol(2 + o.herd), e2 = o.y2 - mu2;
    const double want2[] = {mu2, mu2, e2, e2, e2, 0.0};
    for (int g = 0; g < 6; ++g) EXPECT_NEAR(v[4 + 2 * g], want2[g], 1e-12) << i << " " << g;
  }
  EXPECT_NE(text.find("           COUNT   "), std::string::npos) << text;
  const std::size_t at = text.find("           COUNT   ");
  EXPECT_NEAR(post_test::numbers_of(text.substr(at + 20, 30))[0], dev1, 1e-9 * dev1);
}

}  // namespace

namespace {

// A record whose weight is 0 counts with weight 1, as in the equations,
// not with the weight of the record before it.
TEST_F(GlmmResiduals, NonPositiveWeightCountsAsOne) {
  set_sizes({.ints = 4, .reals = 2, .levels = 1, .random = false});
  tab.IMETHOD = 1;
  set_trait(MODEL(1), "Y", 1, {1}, 0);
  MODEL(1).wgt_rci = 2;
  set_residual(Array2<double>(1, 1, 1.0), {Array2<double>(1, 1, 1.0)});
  store.neq = store.NFIXEQ = 1;
  store.sol.assign(1, 10.0);
  write_records({{{1, 1, 1, 1}, {12.0f, 4.0f}, {}, {}}, {{1, 1, 1, 2}, {7.0f, 0.0f}, {}, {}}});
  allocate_buffers();
  write_code_table({post_test::level_record(1, 2, 1)});
  std::int32_t status = -1;
  const std::string text = residuals(1, status);
  const std::size_t at = text.find("Deviance ......................................");
  ASSERT_NE(at, std::string::npos);
  EXPECT_DOUBLE_EQ(std::stod(text.substr(at + 47, 18)), 4.0 * 4.0 + 1.0 * 9.0);
}

}  // namespace
