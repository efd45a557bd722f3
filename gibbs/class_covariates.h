// Class-effect solutions used as covariates (reaction norms on unknown
// covariates): a regression of the model whose covariable is the current
// solution of the record's level of a random class effect, optionally times
// a recorded covariate and divided by the class effect's standard deviation.
//
//   read_class_covariates  the option lines of the records and the
//                          standardise option, then COVARINFO
//   COVARINFO              lists and checks the records (the class effect
//                          must be a random effect of structure I or PED)
//                          and builds the tables of class_covariate_tables.h:
//                          which entry position of a record holds the class
//                          effect, the covariate regressions and their
//                          associated covariates
//   check_class_covariate_records
//                          after the records are loaded: every record holds
//                          the full entry list the positions assume, else
//                          the run stops (exit 16)
//   RESCOVPAT              the record pass of the class-effect groups: mode
//                          0 rebuilds all right-hand sides and diagonal
//                          blocks with each class effect's coefficient
//                          1 + sum b a (/sd); mode g > 0 removes from group
//                          g the contributions of class effects of other
//                          groups
//   gibscan2_rn            one round in two stages: the class-effect groups
//                          first, their centring and the covariate values of
//                          every record, then all other groups as in GIBSCAN
#pragma once

#include <cstdint>
#include <functional>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// Redraws of one block that the label-switching guard allows before the
// run stops with its message.
inline constexpr std::int32_t kMaxMixtureRedraws = 10000;

// The label-switching guard of group 1: walking the traits' regressions in
// order and counting those of reg_type <= 1 (reg_type 0 in the second stage
// of the class-effect round), the sample x of the block's b equations is
// rejected when a counted mixture regression has x(c) below 1e-12.
bool mixture_distance_rejected(const QornState& st, const Array1<double>& x, std::int32_t b,
                               bool first_stage = true);

// Calls draw until rejected() is false; at the bound the run stops with its
// message (exit 16). Returns the number of draws made.
std::int32_t redraw_mixture_distances(std::int32_t round, const std::function<bool()>& rejected,
                                      const std::function<void()>& draw);

void read_class_covariates(QornState& st);
void COVARINFO(QornState& st);
void check_class_covariate_records(const QornState& st);

void RESCOVPAT(QornState& st, std::int32_t round, std::int32_t mode, std::int32_t type,
               const Array1<std::int32_t>& mv, std::int32_t& status);
void gibscan2_rn(QornState& st, std::int32_t round, std::int32_t type,
                 const Array1<std::int32_t>& mv, double& nsamp, double& fit, std::int32_t& status);

}  // namespace zav::gibbs
