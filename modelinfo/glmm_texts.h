// The formula texts of the built-in GLMM families and links, as the model
// records carry them to the listings and the model-information file (they
// are shown, never parsed).
#pragma once

#include <string_view>

namespace zav::modelinfo {

struct FamilyTexts {
  std::string_view name, var_f, deviance;
};
struct LinkTexts {
  std::string_view name, link_f, dlink_f, invlink_f;
};

inline constexpr FamilyTexts kFamilyTexts[] = {
    {"NORMAL", "1", "(Y-MU)**2"},
    {"POISSON", "MU", "2*(Y*LOG(Y/MU)-(Y-MU))"},
    {"BINOMIAL", "MU*(1-MU)", "2*(Y*LOG(Y/MU)+(1-Y)*LOG((1-Y)/(1-MU)))"},
    {"GAMMA", "MU**2", "2*(Y/MU-1+LOG(MU/Y))"},
    {"INVGAUSSIAN", "MU**3", "((Y-MU)**2)/((MU**2)*Y)"},
};

inline constexpr LinkTexts kLinkTexts[] = {
    {"IDENTITY", "MU", "1", "ETA"},
    {"LOG", "LOG(MU)", "1/MU", "EXP(ETA)"},
    {"EXPONENTIAL", "EXP(MU)", "EXP(MU)", "LOG(ETA)"},
    {"RECIPROCAL", "1/MU", "-1/(MU**2)", "1/ETA"},
    {"LOGIT", "LOG(MU/(1-MU))", "1/(MU*(1-MU))", "EXP(ETA)/(1+EXP(ETA))"},
    {"PROBIT", "PROBIT(MU)", "(PROBIT(MU+NUMDER)-PROBIT(MU-NUMDER)/(2*NUMDER)", "PROBNORM(ETA)"},
    {"COMPLOG", "LOG(-LOG(1-MU))", "-1/((1-MU)*LOG(1-MU))", "1-EXP(-EXP(ETA))"},
    {"LOGLOG", "-LOG(-LOG(MU))", "-1/(MU*LOG(MU))", "EXP(-EXP(-ETA))"},
};

}  // namespace zav::modelinfo
