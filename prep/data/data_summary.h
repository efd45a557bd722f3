// Data summary listing (DATA_SUMMARY), printed right after the first pass:
// out-of-range warnings, records read and dropped, tables of the traits,
// weights, covariables and censoring codes and the number of records of
// every pair of traits. Binary observations outside 0..1 and out-of-range
// values in columns the model uses end the run here. Turns the first-pass
// sums into means and standard deviations and stores each trait's number
// of observations in MODEL(t)%n_obs.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "prep/data/data_pass_state.h"
#include "prep/directives/info.h"
#include "prep/model/model_state.h"

namespace zav::prep::data {

// Mean and standard deviation from a sum, a sum of squares and a count
// (n and n-1 taken as single-precision reals, the rest in double). With
// fewer than two values, or a variance made negative by rounding, the
// standard deviation is 0.
void mean_and_sd(double sum, double ssq, std::int32_t n, double& mean, double& sd);

void DATA_SUMMARY(RunContext& run, ModelState& ms, const DirectiveInfo& info, std::int32_t IPRINT,
                  DataPassState& dp);

}  // namespace zav::prep::data
