// The phases of the supernodal solver after the symbolic factorisation, as
// DUVERER (duverer.h) dispatches them. Each takes the package state and
// reports through a status (codes in snldl_state.h); none changes the
// phase state except as its comment says.
//
// This build has the ordering and the symbolic factorisation; the entries
// below that are not yet there (snldl_phases_pending.cpp) change nothing
// and give st::kNotBuilt.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// A copy of the whole package state held by the caller (tasks 71-73).
struct SnldlStateRecord;

// Numeric factorisation of the matrix on the symbolic structure; phase
// state 20 -> 30; rank out.
void SNLDL_NUMFAC(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                  const Array1<std::int32_t>& ja, const Array1<double>& a, std::int32_t& rank,
                  std::int32_t& status);

// Solve with the factor (phase state 30); flagged equations get 0.
void snldl_solve(PackageState& s, const Array1<double>& rhs, Array1<double>& sol,
                 std::int32_t& status);

// The solves of several right-hand sides with the factor (phase state 30)
// in one pass over it: sol[c] as snldl_solve gives it for rhs[c], bit for
// bit, with the same statuses.
void snldl_solve_many(PackageState& s, std::span<const Array1<double>* const> rhs,
                      std::span<Array1<double>* const> sol, std::int32_t& status);

// Natural log-determinant of the current factor: N = ipar(41), panel size
// ipar(10), ipar(43) supernodes, Cholesky when ipar(19) = 1, else LDL'.
void snldl_logdet(const PackageState& s, double& value, std::int32_t& status);

// Selected inverse at the caller's pattern, overwriting a; phase state
// 30 -> 40 (the factor is gone).
void snldl_spinv(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                 const Array1<std::int32_t>& ja, Array1<double>& a, std::int32_t& status);

// Task 71: resets a record as snldl_init resets the package, with its copy
// of needs_init true.
void snldl_initst(SnldlStateRecord& record, std::int32_t& status);
// Tasks 72-75: copy the state to / from a record, write / read the state file
// on a unit.
void SNLDL_SAVE(const PackageState& s, SnldlStateRecord& record, std::int32_t& status);
void SNLDL_LOAD(PackageState& s, const SnldlStateRecord& record, std::int32_t& status);
void SNLDL_SAVEF(PackageState& s, std::int32_t unit, std::int32_t& status);
void SNLDL_LOADF(PackageState& s, std::int32_t unit, std::int32_t& status);

// Task 80: the summary report on standard output.
void SNLDL_STAT(PackageState& s, std::int32_t& status);

}  // namespace zav::snldl
