// The numeric phases on the package state: numeric factorisation (task 40),
// solve (task 50), log-determinant (tasks 54, 55) and selected inverse
// (task 61). Each returns a status code of the package (0 success). The
// caller's matrix is N, IA (N + 1 row starts), JA and A, 1-based values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sparse/snldl/state_refs.h"

namespace zav::snldl {

// Status codes used here (texts with the task interface).
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusNoTempMemory = 1;
inline constexpr std::int32_t kStatusBadStep = 3;
inline constexpr std::int32_t kStatusBadArguments = 4;
inline constexpr std::int32_t kStatusSizeMismatch = 5;
inline constexpr std::int32_t kStatusNumfacTrouble = 8;
inline constexpr std::int32_t kStatusLogdetTrouble = 9;
inline constexpr std::int32_t kStatusFactorType = 10;
inline constexpr std::int32_t kStatusSolveTrouble = 12;

// Phase states.
inline constexpr std::int32_t kPhaseInit = 1;
inline constexpr std::int32_t kPhaseOrdered = 10;
inline constexpr std::int32_t kPhaseSymbolic = 20;
inline constexpr std::int32_t kPhaseFactor = 30;
inline constexpr std::int32_t kPhaseInverse = 40;

// Task 40: RANK receives the rank; with integer parameter 14 > 0 the
// log-determinant goes to real parameter 41 (and to `logdet` when given).
std::int32_t SNLDL_NUMFAC(const StateRefs& st, std::int32_t n, std::span<const std::int32_t> ia,
                          std::span<const std::int32_t> ja, std::span<const double> a,
                          std::int32_t& rank, double* logdet = nullptr);

// Task 50: SOL = A^-1 RHS with the factor (flagged equations and pivots
// that are not positive give 0). RHS is not changed.
std::int32_t snldl_solve(const StateRefs& st, std::span<const double> rhs, std::span<double> sol);

// Tasks 54, 55: the natural log-determinant of the current factor.
std::int32_t snldl_factor_logdet(const StateRefs& st, double& value);

// Task 61: the inverse elements at the caller's positions overwrite A;
// IA, JA and the order of the entries stay. Leaves phase state 40.
std::int32_t snldl_spinv(const StateRefs& st, std::int32_t n, std::span<const std::int32_t> ia,
                         std::span<const std::int32_t> ja, std::span<double> a);

}  // namespace zav::snldl
