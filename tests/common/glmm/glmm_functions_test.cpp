/*
 * Checks the variance, deviance and link functions of generalized linear models, which are chosen
 * by family or link name. Expected values come from closed formulas, from inverting a link, or
 * from a numerical difference, and one table of links with suitable means drives the general link
 * tests. Several comparisons are exact on purpose, because constants and rounding are part of what
 * is fixed here. A name that is not recognized gives NaN from the numeric functions and an empty
 * result from the lookups.
 */
#include "common/glmm/glmm_functions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zav::glmm;

TEST(GlmmConstants, AreTheSinglePrecisionValues) {
  // These are 1e-10 and 1e-5 rounded to float and widened to double. Plain double literals would
  // differ and fail the exact comparison.
  EXPECT_EQ(kDevianceEps, 1.000000013351432e-10);
  EXPECT_EQ(kProbitStep, 9.999999747378752e-6);
  EXPECT_NEAR(kProbitFactor, 1.0 / (2.0 * kProbitStep), 1e-9);
}

TEST(GlmmVariance, Families) {
  // A mean between 0 and 1 is valid for every family tested, the binomial included.
  const double mu = 0.3;
  EXPECT_EQ(GLMM_VARIANCE("NORMAL", mu), 1.0);
  EXPECT_EQ(GLMM_VARIANCE("POISSON", mu), mu);
  EXPECT_EQ(GLMM_VARIANCE("BINOMIAL", mu), mu * (1 - mu));
  EXPECT_EQ(GLMM_VARIANCE("GAMMA", mu), mu * mu);
  EXPECT_EQ(GLMM_VARIANCE("INVGAUSSIAN", mu), mu * mu * mu);
  EXPECT_TRUE(std::isnan(GLMM_VARIANCE("USER", mu)));
}

TEST(GlmmDeviance, ValuesAndTheObservationMovedOffTheEnds) {
  // A tolerance of 0 asks for the exact value. The last field is the observation as the call
  // leaves it in the array.
  struct Case {
    const char* family;
    double y, mu;
    double expected, tolerance;
    double y_after;
  };
  // An observation at an end would need the logarithm of zero, so it is moved inside by
  // kDevianceEps. For Poisson with y = 0 and mu = 2 the result stays close to 2 * mu = 4. Binomial
  // values slightly beyond 0 or 1 are moved in the same way.
  const Case cases[] = {
      {"NORMAL", 3, 1, 4, 0, 3},
      {"POISSON", 0, 2, 4, 1e-8, kDevianceEps},
      {"POISSON", 3, 2, 2 * (3 * std::log(1.5) - 1), 1e-15, 3},
      {"BINOMIAL", 0, 0.3, 2 * std::log(1 / 0.7), 1e-8, kDevianceEps},
      {"BINOMIAL", 1, 0.3, 2 * std::log(1 / 0.3), 1e-8, 0.9999999999},
      {"BINOMIAL", 1 + 5e-11, 0.3, 2 * std::log(1 / 0.3), 1e-8, 0.9999999999},
      {"BINOMIAL", -5e-11, 0.3, 2 * std::log(1 / 0.7), 1e-8, kDevianceEps},
      {"GAMMA", 2, 1, 2 * (1 - std::log(2.0)), 1e-15, 2},
      {"INVGAUSSIAN", 2, 1, 0.5, 0, 2},
  };
  for (const Case& c : cases) {
    // The call may rewrite the first element, so it gets its own array and the table stays
    // unchanged.
    std::array<double, 2> v = {c.y, c.mu};
    const double d = GLMM_DEVIANCE(c.family, v);
    EXPECT_NEAR(d, c.expected, c.tolerance) << c.family << " " << c.y;
    EXPECT_TRUE(std::isfinite(d)) << c.family << " " << c.y;
    EXPECT_EQ(v[0], c.y_after) << c.family << " " << c.y;
    EXPECT_EQ(v[1], c.mu);
  }
}

struct LinkDomain {
  const char* name;
  std::vector<double> mu;
};

// Means must lie where the link is defined: above zero for the logarithm, strictly between 0 and 1
// for the links of probabilities.
const LinkDomain kLinkDomains[] = {
    {"IDENTITY", {-3.0, 0.2, 5.0}},
    {"LOG", {0.01, 1.0, 50.0}},
    {"EXPONENTIAL", {-2.0, 0.5, 3.0}},
    {"RECIPROCAL", {0.1, 2.0, 40.0}},
    {"LOGIT", {0.001, 0.3, 0.5, 0.9, 0.999}},
    {"PROBIT", {0.001, 0.3, 0.5, 0.9, 0.999}},
    {"COMPLOG", {0.001, 0.3, 0.5, 0.9, 0.999}},
    {"LOGLOG", {0.001, 0.3, 0.5, 0.9, 0.999}},
};

TEST(GlmmLink, InverseLinkUndoesTheLink) {
  for (const LinkDomain& l : kLinkDomains) {
    // The inverse probit goes through an approximation good to about 1e-10.
    const double tol = std::string(l.name) == "PROBIT" ? 1e-9 : 1e-13;
    for (double mu : l.mu) {
      const double eta = GLMM_LINK(l.name, mu);
      // The tolerance grows with means above 1: for the logarithm at 50 it is 5e-12.
      EXPECT_NEAR(GLMM_INV_LINK(l.name, eta), mu, tol * std::max(1.0, std::fabs(mu)))
          << l.name << " " << mu;
    }
  }
}

TEST(GlmmLink, DerivativeAgreesWithACentralDifference) {
  for (const LinkDomain& l : kLinkDomains) {
    // The probit derivative is itself a difference with the fixed step 1e-5,
    // whose truncation error near 0.001 is about 3e-5.
    const double tol = std::string(l.name) == "PROBIT" ? 1e-4 : 1e-5;
    for (double mu : l.mu) {
      // The step shrinks near 0 and 1 so that mu - h and mu + h stay inside the domain. At mu =
      // 0.001 it is 1e-6 * 0.002 = 2e-9.
      const double h = 1e-6 * std::min(std::fabs(mu) + 1e-3, 1e-3 + std::fabs(1 - std::fabs(mu)));
      const double numeric = (GLMM_LINK(l.name, mu + h) - GLMM_LINK(l.name, mu - h)) / (2 * h);
      const double analytic = GLMM_LINK_DERIV(l.name, mu);
      EXPECT_NEAR(analytic, numeric, tol * std::fabs(numeric)) << l.name << " " << mu;
    }
  }
}

TEST(GlmmLink, ProbitDerivativeIsTheFixedStepDifferenceOfTheQuantile) {
  // The fixed step is not the reciprocal density: 1/phi(0) = sqrt(2 pi).
  EXPECT_NEAR(GLMM_LINK_DERIV("PROBIT", 0.5), std::sqrt(2 * M_PI), 1e-8);
  for (double mu : {0.01, 0.2, 0.5, 0.75}) {
    // The comparison is exact, so the order of operations matters: dividing by twice the step
    // instead of multiplying by the factor could round differently.
    const double expected = (GLMM_LINK("PROBIT", mu + 9.999999747378752e-6) -
                             GLMM_LINK("PROBIT", mu - 9.999999747378752e-6)) *
                            50000.00126310627;
    EXPECT_EQ(GLMM_LINK_DERIV("PROBIT", mu), expected) << mu;
  }
  EXPECT_NEAR(GLMM_LINK("PROBIT", 0.975), 1.959963984540054, 1e-15);
  EXPECT_EQ(GLMM_LINK("PROBIT", 0.5), 0.0);
}

TEST(GlmmLink, KnownInverseValues) {
  // At zero the inner exponential is 1, which leaves 1 - 1/e, about 0.632, here and 1/e, about
  // 0.368, for LOGLOG.
  EXPECT_NEAR(GLMM_INV_LINK("COMPLOG", 0.0), 1 - std::exp(-1.0), 1e-15);
  EXPECT_NEAR(GLMM_INV_LINK("LOGLOG", 0.0), std::exp(-1.0), 1e-15);
  EXPECT_EQ(GLMM_INV_LINK("LOGIT", 0.0), 0.5);
  EXPECT_NEAR(GLMM_INV_LINK("PROBIT", 1.959963984540054), 0.975, 1e-10);
  // Far out in the tails the result is exactly 1 or 0, not merely close.
  EXPECT_EQ(GLMM_INV_LINK("PROBIT", 13.0), 1.0);
  EXPECT_EQ(GLMM_INV_LINK("PROBIT", -13.0), 0.0);
  EXPECT_EQ(GLMM_LINK("LOG", 0.0), -INFINITY);  // no guards
}

TEST(GlmmNames, UpperCaseWithTrailingBlanksOnly) {
  // Names may come from fixed-length fields, so blanks up to 256 characters must not affect the
  // match.
  std::string padded = "LOGIT";
  padded.resize(256, ' ');
  EXPECT_EQ(GLMM_LINK(padded, 0.5), 0.0);
  EXPECT_EQ(link_from_name(padded), Link::Logit);
  // Lower case, a leading blank and an extra letter each prevent a match. LOGITS is not accepted
  // for starting with LOGIT.
  EXPECT_TRUE(std::isnan(GLMM_LINK("logit", 0.5)));
  EXPECT_TRUE(std::isnan(GLMM_LINK(" LOGIT", 0.5)));
  EXPECT_TRUE(std::isnan(GLMM_INV_LINK("USER", 0.5)));
  EXPECT_TRUE(std::isnan(GLMM_LINK_DERIV("LOGITS", 0.5)));
  EXPECT_EQ(family_from_name("POISSON    "), Family::Poisson);
  EXPECT_EQ(family_from_name("POISON"), std::nullopt);
  std::array<double, 2> v = {2.0, 1.0};
  EXPECT_TRUE(std::isnan(GLMM_DEVIANCE("normal", v)));
}

}  // namespace
