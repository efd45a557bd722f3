/*
 * Computes what a generalised linear model needs for a family and link given by name: the variance
 * function, the deviance of one observation, and the link with its derivative and inverse. Each
 * calculation looks the name up in a table and switches on the enumerator found. An unknown name
 * gives NaN, so a misspelling shows up in the results and not as an error code. The three link
 * functions must agree with one another, so a link added to the table needs a matching case in
 * each. No state is kept between calls, but the deviance may alter its input.
 */
#include "common/glmm/glmm_functions.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/numeric/normal_dist.h"

namespace zav::glmm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lets blank-padded names match. Leading blanks stay, and an all-blank name becomes empty and
// matches no table entry.
std::string_view trim_right(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// Names are compared whole and in upper case, so poisson is unknown.
constexpr std::array<std::pair<std::string_view, Family>, 5> kFamilies = {{
    {"NORMAL", Family::Normal},
    {"POISSON", Family::Poisson},
    {"BINOMIAL", Family::Binomial},
    {"GAMMA", Family::Gamma},
    {"INVGAUSSIAN", Family::InvGaussian},
}};

constexpr std::array<std::pair<std::string_view, Link>, 8> kLinks = {{
    {"IDENTITY", Link::Identity},
    {"LOG", Link::Log},
    {"EXPONENTIAL", Link::Exponential},
    {"RECIPROCAL", Link::Reciprocal},
    {"LOGIT", Link::Logit},
    {"PROBIT", Link::Probit},
    {"COMPLOG", Link::CompLog},
    {"LOGLOG", Link::LogLog},
}};

double probit(double mu) {
  std::int32_t fault = 0;  // not examined: the callers keep mu inside (0, 1)
  return zav::NORMAL_QUANTILE_DP(mu, fault);
}

}  // namespace

std::optional<Family> family_from_name(std::string_view name) {
  const std::string_view n = trim_right(name);
  for (const auto& [text, family] : kFamilies) {
    if (n == text) return family;
  }
  return std::nullopt;
}

std::optional<Link> link_from_name(std::string_view name) {
  const std::string_view n = trim_right(name);
  for (const auto& [text, link] : kLinks) {
    if (n == text) return link;
  }
  return std::nullopt;
}

// Variance as a function of the mean alone, without a dispersion factor: a mean of 3 gives 3 for
// POISSON, 9 for GAMMA and 27 for INVGAUSSIAN.
double GLMM_VARIANCE(std::string_view family, double mu) {
  const auto f = family_from_name(family);
  if (!f) return kNaN;
  switch (*f) {
    case Family::Normal:
      return 1.0;
    case Family::Poisson:
      return mu;
    case Family::Binomial:
      return mu * (1.0 - mu);
    case Family::Gamma:
      return mu * mu;
    case Family::InvGaussian:
      return mu * mu * mu;
  }
  return kNaN;
}

// Takes the observation y in v[0] and its mean in v[1]. Each formula gives 0 when y equals mu; for
// POISSON, y = 2 and mu = 1 give 2 * (2 * ln 2 - 1), about 0.773.
double GLMM_DEVIANCE(std::string_view family, std::span<double, 2> v) {
  double y = v[0];
  const double mu = v[1];
  bool moved = false;
  // log(y) is not finite at 0, nor is the binomial log(1 - y) at 1, so a y within kDevianceEps of
  // either is replaced. This comes before the family lookup and so applies to NORMAL as well.
  if (std::fabs(y) < kDevianceEps) {
    y = kDevianceEps;
    moved = true;
  }
  if (std::fabs(y - 1.0) < kDevianceEps) {
    y = kDevianceOne;
    moved = true;
  }
  // The caller's observation changes too, so later uses of v[0] see the replaced value.
  if (moved) v[0] = y;
  const auto f = family_from_name(family);
  if (!f) return kNaN;
  switch (*f) {
    case Family::Normal:
      return (y - mu) * (y - mu);
    case Family::Poisson:
      return 2.0 * (y * std::log(y / mu) - (y - mu));
    case Family::Binomial:
      return 2.0 * (y * std::log(y / mu) + (1.0 - y) * std::log((1.0 - y) / (1.0 - mu)));
    case Family::Gamma:
      return 2.0 * (y / mu - 1.0 + std::log(mu / y));
    case Family::InvGaussian:
      return (y - mu) * (y - mu) / (mu * mu * y);
  }
  return kNaN;
}

double GLMM_LINK(std::string_view link, double mu) {
  const auto l = link_from_name(link);
  if (!l) return kNaN;
  switch (*l) {
    case Link::Identity:
      return mu;
    case Link::Log:
      return std::log(mu);
    // Here exp is the link itself, so the inverse is log and needs a positive eta.
    case Link::Exponential:
      return std::exp(mu);
    case Link::Reciprocal:
      return 1.0 / mu;
    case Link::Logit:
      return std::log(mu / (1.0 - mu));
    case Link::Probit:
      return probit(mu);
    case Link::CompLog:
      return std::log(-std::log(1.0 - mu));
    case Link::LogLog:
      return -std::log(-std::log(mu));
  }
  return kNaN;
}

// Slope of the link with respect to mu, not of its inverse. For LOGIT at mu = 0.8 the link is ln
// 4, about 1.386, the slope is 1 / 0.16 = 6.25, and GLMM_INV_LINK takes 1.386 back to 0.8.
double GLMM_LINK_DERIV(std::string_view link, double mu) {
  const auto l = link_from_name(link);
  if (!l) return kNaN;
  switch (*l) {
    case Link::Identity:
      return 1.0;
    case Link::Log:
      return 1.0 / mu;
    case Link::Exponential:
      return std::exp(mu);
    case Link::Reciprocal:
      return -1.0 / (mu * mu);
    case Link::Logit:
      return 1.0 / ((1.0 - mu) * mu);
    case Link::Probit:
      // A central difference stands in for a closed form. Both shifted arguments must lie inside
      // (0, 1), because probit does not pass on a fault.
      return (probit(mu + kProbitStep) - probit(mu - kProbitStep)) * kProbitFactor;
    case Link::CompLog:
      // log(1 - mu) is negative for mu inside (0, 1), so the leading minus makes the slope
      // positive; LOGLOG does the same with log(mu).
      return -1.0 / ((1.0 - mu) * std::log(1.0 - mu));
    case Link::LogLog:
      return -1.0 / (mu * std::log(mu));
  }
  return kNaN;
}

double GLMM_INV_LINK(std::string_view link, double eta) {
  const auto l = link_from_name(link);
  if (!l) return kNaN;
  switch (*l) {
    case Link::Identity:
      return eta;
    case Link::Log:
      return std::exp(eta);
    case Link::Exponential:
      return std::log(eta);
    case Link::Reciprocal:
      return 1.0 / eta;
    case Link::Logit:
      return std::exp(eta) / (1.0 + std::exp(eta));
    case Link::Probit: {
      // Only p is returned; q and pdf just receive the other outputs of the call.
      double p = 0.0, q = 0.0, pdf = 0.0;
      zav::NORMAL_CDF_PDF2(eta, p, q, pdf);
      return p;
    }
    case Link::CompLog:
      return 1.0 - std::exp(-std::exp(eta));
    case Link::LogLog:
      return std::exp(-std::exp(-eta));
  }
  return kNaN;
}

}  // namespace zav::glmm
