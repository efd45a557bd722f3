// Distribution families and link functions of generalised linear (mixed)
// models, by the names the directive file uses.
//
// Families "NORMAL", "POISSON", "BINOMIAL", "GAMMA", "INVGAUSSIAN" give the
// variance function V(mu) and the unit deviance d(y, mu); links "IDENTITY",
// "LOG", "EXPONENTIAL", "RECIPROCAL", "LOGIT", "PROBIT", "COMPLOG", "LOGLOG"
// give eta = g(mu), g'(mu) and mu = g^-1(eta). A name argument matches when
// it equals the upper-case name after removing trailing blanks ("LOGIT"
// padded to 256 characters matches, "logit" does not); a name that matches
// none gives NaN. "USER" functions are the callers' business.
//
// Every formula is evaluated as written in double precision without guards:
// arguments outside the domain give infinities or NaN.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zav::glmm {

enum class Family { Normal, Poisson, Binomial, Gamma, InvGaussian };
enum class Link { Identity, Log, Exponential, Reciprocal, Logit, Probit, CompLog, LogLog };

// The family or link a name argument denotes, none when it matches no name.
std::optional<Family> family_from_name(std::string_view name);
std::optional<Link> link_from_name(std::string_view name);

// Observations within EPS of 0 or 1 are moved off the ends of the unit
// interval before the deviance (EPS is the single-precision value of 1e-10).
inline constexpr double kDevianceEps = static_cast<double>(1.0e-10f);
inline constexpr double kDevianceOne = 0.9999999999;
// Step of the central difference of the PROBIT derivative (the
// single-precision value of 1e-5) and the factor 1/(2h).
inline constexpr double kProbitStep = static_cast<double>(1.0e-5f);
inline constexpr double kProbitFactor = 50000.00126310627;

double GLMM_VARIANCE(std::string_view family, double mu);

// v[0] = y, v[1] = mu. An observation moved off 0 or 1 is written back into
// v[0]; the deviance is computed with it.
double GLMM_DEVIANCE(std::string_view family, std::span<double, 2> v);

double GLMM_LINK(std::string_view link, double mu);
double GLMM_LINK_DERIV(std::string_view link, double mu);
double GLMM_INV_LINK(std::string_view link, double eta);

}  // namespace zav::glmm
