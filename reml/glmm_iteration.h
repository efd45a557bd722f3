// The outer iteration of a generalised linear mixed model: each round
// writes the pseudo data of the current solutions (the observations in the
// first round), runs the REML iteration on them, and measures the change of
// the parameters, CD = sqrt(sum (THETA - GTHETA)^2 / free parameters) (0
// when every parameter is restricted: nothing could move). The loop runs
// while CD > CRIT_UPDATE, at most 100 rounds; from the sixth round on it
// also ends when CD <= 1e-4. A file STOP ends it after the round in which
// the REML iteration found it, and so does an update that finds no
// acceptable step (every further round would repeat it). ||Delta|| holds
// the last CD.
#pragma once

#include "common/parser/function_parser.h"
#include "reml/zavai_state.h"

namespace zav::reml {

struct GlmmOutcome {
  bool converged = false;  // a test on CD ended the loop (not the round limit, STOP or a NaN)
  std::int32_t rounds = 0;
};

GlmmOutcome GLMM_ITERATION(ZavaiState& st, fparse::FunctionParser& fp);

}  // namespace zav::reml
