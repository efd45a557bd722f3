// Front end of the supernodal methods 14 (AMD ordering) and 15 (METIS
// ordering), SNLDL_S. Code 0 orders, factorises (LDL', near-zero pivots
// zeroed by the package's rule), reports the rank, solves and keeps the
// log-determinant; a positive code orders, factorises and solves new values
// without the reports; code -1 replaces A by the selected inverse on the
// matrix's pattern and puts its diagonal into pev.
//
// The package reports its own failures; every failure ends the run with
// exit 16 after its message, at every print level (the package is called
// with a status argument and the front end checks it).
#pragma once

#include <cstdint>
#include <vector>

#include "common/dependency/dependency_rule.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "solve/itsolv_outcome.h"
#include "solve/sparse_system.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::solve {

struct SnldlFrontEndState {
  snldl::PackageState package;
  // The coefficients (A before the selected inverse replaces them), kept
  // when later steps need solves with the coefficient matrix.
  Array1<double> coefficients;
  std::vector<double> pivot_scale;  // the dependency rule's scales of the matrix
};

struct SnldlSettings {
  std::int32_t method = 14;  // 14 AMD, 15 METIS
  std::int32_t print_level = 0;
  std::int32_t n_restricted = 0;
  bool keep_coefficients = false;
  sparse::PivotScales pivot_scales{};  // the dependency rule's scales
  EquationName equation_name{};        // for the message on equations not dependent
};

// The package's verbosity for a print level: 3 for 2, 2 for 1, else -1.
std::int32_t snldl_verbosity(std::int32_t print_level);

// The same package quietly (no reports; a failure ends the run with 16),
// for the inverse elements the output steps need: ordering (AMD) and
// factorisation of eq's matrix; solves with that factor; the selected
// inverse on eq's pattern, replacing eq's A.
void snldl_factorise_quietly(SparseSystem& eq, SnldlFrontEndState& s,
                             const sparse::PivotScales& scales = {});
void snldl_solve_quietly(SnldlFrontEndState& s, const Array1<double>& rhs, Array1<double>& sol);
void snldl_selected_inverse_quietly(SparseSystem& eq, SnldlFrontEndState& s);

void SNLDL_S(RunContext& run, SparseSystem& eq, const SnldlSettings& settings,
             SnldlFrontEndState& s, std::int32_t code, double& logdet, std::int32_t& status);

}  // namespace zav::solve
