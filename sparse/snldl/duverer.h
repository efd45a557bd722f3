// DUVERER: the one entry of the supernodal sparse solver. A task code names
// the step; the package state (snldl_state.h) keeps the one matrix in work
// between calls, and a later phase task runs every earlier phase still
// missing (ordering 10 -> symbolic 20 -> numeric 40 -> solve 50,
// determinant 54, log-determinant 55, rank 56, selected inverse 61).
//
// Every argument but the task is optional: a null pointer (or an empty
// optional) is "not given". Arrays are 1-based and hold n entries (ia n+1,
// ipars/rpars 128).
//
// Report lines on standard output: " DUVERER: " + tag + " " + status text,
// for errors when |verb| >= 1, for successes when |verb| >= 3; notices
// (new matrix, constraints, invalid task) when |verb| >= 2. A negative
// verb ends the program with exit status 16 at the first error, after its
// line. STATUS is written only by the tasks that say so: 6, 7, 10-61 and
// 71-75 (tasks 10 and 11 also when the matrix is already ordered: 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"
#include "sparse/snldl/snldl_phases.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// Task codes.
namespace task {
inline constexpr std::int32_t kInit = 0, kClear = 1, kSetPar = 2, kGetPar = 3, kSetAll = 4,
                              kGetAll = 5, kSetC = 6, kGetC = 7, kOrder = 10, kUserOrder = 11,
                              kGetPerm = 12, kSymfac = 20, kNumfac = 40, kSolve = 50, kDet = 54,
                              kLogdet = 55, kRank = 56, kSpinv = 61, kInitSt = 71, kSave = 72,
                              kLoad = 73, kSaveF = 74, kLoadF = 75, kStat = 80;
}  // namespace task

struct DuvererArgs {
  std::optional<std::int32_t> n{};
  const Array1<std::int32_t>* ia = nullptr;
  const Array1<std::int32_t>* ja = nullptr;
  Array1<double>* a = nullptr;            // task 61 overwrites it
  Array1<std::int32_t>* perm = nullptr;   // in for task 11, else out
  Array1<std::int32_t>* iperm = nullptr;  // out
  const Array1<double>* rhs = nullptr;
  Array1<double>* sol = nullptr;
  const Array1<std::int32_t>* cin = nullptr;
  Array1<std::int32_t>* cout = nullptr;
  Array1<std::int32_t>* ipars = nullptr;  // in (task 4), out (task 5)
  Array1<double>* rpars = nullptr;
  std::optional<std::int32_t> pno{};
  std::int32_t* ival = nullptr;  // in (task 2), out (task 3)
  double* rval = nullptr;
  std::int32_t* rank = nullptr;  // out (40-61); in: the unit of tasks 74, 75
  double* det = nullptr;
  SnldlStateRecord* state = nullptr;
  std::optional<std::int32_t> verb;
  std::int32_t* status = nullptr;
  // Numeric factorisation: the dependency rule's scale of every equation
  // (n, caller's numbering, from 0), kept for the later factorisations;
  // never given: 1.
  const std::vector<double>* pivot_scale = nullptr;
};

void DUVERER(PackageState& s, std::int32_t task_code, const DuvererArgs& args);

// The equations (caller's numbering, ascending) whose pivots the last
// numeric factorisation replaced as dependent.
std::vector<std::int32_t> snldl_zeroed_equations(const PackageState& s);

// The report line of one step (see above); verb < 0 with a non-zero status
// ends the program with 16.
void snldl_report(std::int32_t status, std::int32_t verb, std::string_view tag);
// The report line of a solve step, as the solve task gives it.
void snldl_solve_report(std::int32_t status, std::int32_t verb);
// " DUVERER: " + text, trimmed, as one line.
void snldl_note(std::string_view text);
// The message, trimmed, as one line; then "ERROR: " and the status text
// when a status is given; then the program ends with exit status 16.
[[noreturn]] void snldl_error_stop(std::string_view message, const std::int32_t* status = nullptr);

// The log-determinant of the factor in work: status 3 unless the phase
// state is 30.
void snldl_factor_logdet(PackageState& s, double& value, std::int32_t& status);

}  // namespace zav::snldl
