// Front end of the sparse Cholesky methods 8 to 13, SPFAC_S, and the
// workspace it owns. Code 0 orders (minimum degree; methods 11 to 13 ask
// for the METIS ordering, which SPFAC does not hold, and end there),
// factorises symbolically and numerically, solves, and in a linear model
// reports the rank, the log-determinant and the check of A x = b. Code -1
// puts the diagonal of the inverse into pev: element by element (methods 8,
// 11), through the sparse inverse keeping the factor (9, 12; with residuals
// or SOL_PEVk asked for, the inverse on the matrix's whole pattern then
// replaces A, each row in ascending column order) or through the sparse
// inverse in place of the factor (10, 13). A positive code factorises the
// new values from the stored ordering and solves again.
//
// The workspace grows when a phase asks for more (1001, 2001, 4001; each
// numeric-phase retry redoes the symbolic phase first, so the factor always
// lies in the workspace it was analysed in); every other non-zero status
// goes to SPFAC_ERROR, which ends the run with exit 16. SPFAC's messages go
// to fort.70, the ordering to fort.71, the statistics read back to fort.81.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dependency/dependency_rule.h"
#include "common/run/run_services.h"
#include "solve/itsolv_outcome.h"
#include "solve/sparse_system.h"
#include "sparse/spfac/spfac.h"

namespace zav::solve {

struct SpfacFrontEndState {
  spfac::SpfacState package;
  std::vector<std::int32_t> iwksp;
  std::int32_t navail = 0;
  std::int32_t needed = 0;
  std::int32_t rank = 0;
  bool factor_held = false;  // the numeric factor of the matrix is in iwksp
  bool subsets_ready = false;
  std::vector<double> pivot_scale;  // the dependency rule's scales of the matrix
};

struct SpfacSettings {
  std::int32_t method = 8;  // 8..13
  std::int32_t print_level = 0;
  std::int32_t n_restricted = 0;
  bool linear_model = true;
  bool residuals = false;              // L_RESIDUAL
  bool sol_pev = false;                // some random effect has l_sol_pev
  sparse::PivotScales pivot_scales{};  // the dependency rule's scales
  EquationName equation_name{};        // for the message on equations not dependent
};

// The first workspace length of code 0 and the length the phases after the
// symbolic one need (nzf: non-zeros of the factor), in 64 bits.
std::int64_t spfac_first_length(std::int32_t method, std::int32_t n, std::int64_t nze);
std::int64_t spfac_length_after_symbolic(std::int32_t method, std::int32_t n, std::int64_t nze,
                                         std::int64_t nzf);

void SPFAC_S(RunContext& run, SparseSystem& eq, const SpfacSettings& settings,
             SpfacFrontEndState& s, std::int32_t code, double& logdet, std::int32_t& status);

// Element (r, c) of the inverse by a subset solve with the held factor
// (options 51 once, then 52). When the factor is no longer held (method 10
// after its sparse inverse) it is first formed again from the stored
// ordering on the coefficients in eq. A failing call ends the run.
double spfac_inverse_element(RunContext& run, SparseSystem& eq, SpfacFrontEndState& s,
                             std::int32_t r, std::int32_t c);

// The statistics report of the held factor (option 80) on the listing.
void spfac_statistics(RunContext& run, SparseSystem& eq, SpfacFrontEndState& s);

}  // namespace zav::solve
