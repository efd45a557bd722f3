// The EM information of a round and the matrix print of the REML program.
//
// EM_INFO_MATRIX (variants 1 and 2): EMI_I, the large-sample covariance
// matrix of EM estimates from the current matrices, and EMI, its inverse
// over the free parameters (unit rows for restricted ones).
// EM_INFO_SOLVE (variant 3): EMI the unit matrix for the random-effect
// parameters and the RTR3 block of every residual group, RHS1 = FDEV, EMI_I
// its inverse over the free parameters (the unit matrix when rank-short).
// Both set fnormem, the sum of squares of the packed elements of EMI.
// AI_PRINT_MATRIX: code 1 a full n x ncol matrix, otherwise a packed lower
// triangle of order n, five values per line in G13.7.
#pragma once

#include <cstdint>
#include <string_view>

#include "reml/zavai_state.h"

namespace zav::reml {

void EM_INFO_MATRIX(ZavaiState& st, std::int64_t nrecords);
void EM_INFO_SOLVE(ZavaiState& st, std::int32_t& status);
void AI_PRINT_MATRIX(const Array1<double>& a, std::int32_t n, std::int32_t ncol, std::int32_t code,
                     std::string_view title);

// Generalised inverse (PINV, mode 0) of the packed matrix m of order ncv
// over the parameters not flagged in `restricted`, spread back with unit
// rows and columns for the flagged ones. Returns the smallest eigenvalue
// and the rank; `eigen` receives the eigenvalues (first m_free entries).
// With `units`, element (k, l) of m is in units(k) units(l): it is inverted
// divided by them (PINV drops result elements below 1e-15, a bound for
// numbers of order 1), the inverse then divided by them again.
void invert_over_free(Array1<double>& m, std::int32_t ncv, const Array1<std::uint8_t>& restricted,
                      double bound, double& smallest, std::int32_t& rank, Array1<double>& eigen,
                      bool unit_if_short = false, const Array1<double>* units = nullptr);

}  // namespace zav::reml
