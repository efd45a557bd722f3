// SPFAC: sparse Cholesky factorisation of symmetric positive semidefinite
// matrices, column by column, driven by an option code through one entry.
//
// The matrix is given in compressed rows: order N, 1-based row starts IA
// (N+1 entries, IA(1) = 1), column numbers JA and values A of one triangle
// with the diagonal, every position once. Everything that lives between
// calls is in the caller's integer workspace IWKSP and in the caller's
// SpfacState (counts, call counters and CPU times); SPFAC allocates nothing.
//
// Options and what each needs before it on the same IWKSP and N:
//   10 minimum-degree ordering, written to unit IOOR     -
//   70 read the ordering back from IOOR                  a file of option 10
//   20 symbolic factorisation                            10 or 70
//   40 numeric factorisation; RANK = equations kept      20
//   50 solve A x = b in place in SOL                     40
//   51 prepare subset solves; 52 subset solve            40; 51
//   54 determinant, 55 log-determinant into SOL(1)       40
//   56 check A x = b (SOL = x, V_RHS = b, upper triangle) 20
//   60 sparse inverse keeping the factor (IA, JA, A become the full
//      symmetric pattern, 2Z - N entries: JA and A need that room)   40
//   61 sparse inverse in place of the factor (IA, JA, A become upper-
//      triangle rows)                                     40
//   80 statistics report on IOUT                          -
// A new set of values on the same pattern needs only option 40 again.
// Equations whose pivot fails the near-zero rule are dependent: solution 0,
// left out of the rank and the determinants, zero rows of the inverse.
//
// Workspace protocol: FLAG = OPTION*100 + 1 means IWKSP is too short;
// NEEDED holds the words required. The caller provides at least NEEDED
// words that again hold what earlier options left (or re-reads the
// ordering with option 70) and repeats the option. Every other non-zero
// FLAG goes to SPFAC_ERROR. SPFAC reports through FLAG only and never ends
// the program.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/fio/units.h"
#include "common/run/run_services.h"
#include "sparse/spfac/factor.h"

namespace zav::spfac {

// Status codes in SpfacArgs::flag (besides OPTION*100 + 1 and OPTION*100 + 2).
inline constexpr std::int32_t kFlagOk = 0;
inline constexpr std::int32_t kFlagInaccurate = 1;  // 20: subscripts overflow; 56: check failed
inline constexpr std::int32_t kFlagBadInput =
    2;  // the matrix or lists break the contract (message on IOUT)
inline constexpr std::int32_t kFlagRestartSize = -1;  // 70: the file holds another order
inline constexpr std::int32_t kFlagRestartUnit = -2;  // 70: the unit or its vectors cannot be read
inline constexpr std::int32_t kFlagNoOption = -99;    // option not implemented
// OPTION*100 + 1: IWKSP shorter than NEEDED. OPTION*100 + 2: the need passes
// 2^31 - 1 words, more than any workspace can hold (NEEDED = 2147483647).
inline constexpr std::int32_t kShortWorkspace = 1;
inline constexpr std::int32_t kWorkspaceBeyondLimit = 2;

// The package's record of counts, statistics and CPU seconds. One per
// matrix being worked on; zero-initialised; never reset by SPFAC.
struct SpfacState {
  bool first_call_done = false;
  std::int32_t words_per_real = 0;
  std::int64_t n_subs = 0;      // subscript bound (10, 70), subscripts used (20)
  std::int64_t nze_factor = 0;  // off-diagonal entries of the factor (20)
  std::int64_t max_needed = 0;  // largest need tested
  std::int64_t nze_upper = 0;   // stored entries of A, IA(N+1) - 1, at every call
  double calls_numfac = 0, calls_solve = 0, calls_subset_solve = 0, calls_det = 0, calls_spinv = 0;
  double time_total = 0, time_order = 0, time_symfac = 0, time_numfac = 0, time_solve = 0,
         time_subset_solve = 0, time_spinv = 0;
  double max_list_rhs = 0, max_path = 0, sum_list_rhs = 0, sum_list_sol = 0, sum_fpath = 0,
         sum_bpath = 0;
  // Of the last numeric factorisation (40): zeroed pivots that were
  // negative (the matrix is not positive semi-definite) and the caller's
  // equation of the first one (0: none).
  std::int32_t negative_pivots = 0;
  std::int32_t first_negative_equation = 0;
};

// The arguments of one call. The spans are the caller's arrays (0-based
// storage of the 1-based vectors); the outputs are flag, needed and rank.
struct SpfacArgs {
  std::int32_t option = 0;
  std::int32_t n = 0;
  std::span<std::int32_t> ia;  // N+1; rewritten by 60 and 61
  std::span<std::int32_t> ja;  // rewritten by 60 and 61
  std::span<double> a;         // rewritten by 60 and 61
  std::span<double> sol;       // 50: b in, x out (N); 52: selected solutions; 54, 55: SOL(1); 56: x
  std::int32_t flag = 0;       // out
  int iout = fio::kStdout;     // unit of the package's own messages
  int ioor = 0;                // unit of the ordering file (10, 70)
  std::int32_t navail = 0;     // words of IWKSP
  std::int32_t needed = 0;     // out: words the phase requires
  std::span<std::int32_t> iwksp;           // the workspace
  std::span<const std::int32_t> list_rhs;  // 52: equations with a non-zero right-hand side
  std::span<const std::int32_t> list_sol;  // 52 (two lists): equations whose solution is wanted
  std::int32_t n_rhs = 0;
  std::int32_t n_sol = 0;
  std::span<double> v_rhs;     // 52: values at LIST_RHS; 56: b (N), V_RHS(1) = deviation out
  std::int32_t same_list = 0;  // 52: 1 = solutions wanted at LIST_RHS
  std::int32_t rank = 0;       // 40: out; 80: printed
  // 40: the dependency rule's scale of every equation (N, in the caller's
  // numbering); empty: 1 for every equation.
  std::span<const double> pivot_scale;
};

// The single entry. FLAG is set to 0 first.
void SPFAC(SpfacState& state, SpfacArgs& args);

// The factor held in IWKSP for order n: its pattern after option 20, its
// stored form after option 40 (the offered routines of numeric.h work on
// it). PERM and IPERM are the first 2n words.
Factor factor_in_workspace(const SpfacState& state, std::int32_t n, std::span<std::int32_t> iwksp);

// The equations (caller's numbering, ascending) whose columns the numeric
// factorisation held in IWKSP zeroed as dependent.
std::vector<std::int32_t> spfac_zeroed_equations(const SpfacState& state, std::int32_t n,
                                                 std::span<std::int32_t> iwksp);

// Words of IWKSP one double-precision value takes (2).
std::int32_t SPFAC_WORDS_PER_REAL();

// Decodes a failed call on standard output and in the run log and ends the
// run with exit code 16; returns only when flag is 0.
void SPFAC_ERROR(RunContext& run, std::int32_t flag, std::int32_t option, std::int32_t navail,
                 std::int32_t needed);

// Reads the factor size from an option-80 report written to `unit`:
// rewinds, finds the first record that starts (after leading blanks) with
// "NZE IN FACTOR", reads the integer after its "=", closes the unit.
// A report without it ends the run with exit code 16 (screen and run log).
void spfac_nzu(RunContext& run, int unit, std::int32_t& nze, std::int32_t& status);

}  // namespace zav::spfac
