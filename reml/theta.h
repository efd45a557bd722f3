// The parameter vector THETA of ZAVAI: the lower triangle of every
// random-effect (co)variance matrix row by row, effect after effect, then
// the existing residual (co)variances of each residual group row by row.
// Its restriction flags, the routine that gathers the matrices into it and
// puts it back (ASS_STORE_THETA), and the file PAROUT.
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

// ncv_parm from the orders of the matrices, the non-existent residual
// covariances and the residual groups.
std::int32_t count_parameters(const modelinfo::ModelInfo& mi);

// LNCOV and the four restriction flags (with the report of residual
// elements that no record of their group informs).
void set_restriction_flags(ZavaiState& st);

// Position in THETA of element (i, j) of residual group g, 0 when the
// element is not a parameter (a non-existent covariance).
std::int32_t residual_position(const ZavaiState& st, std::int32_t g, std::int32_t i,
                               std::int32_t j);

// code 1 assembles THETA (and IPG0, IPR0, the FRHS and FSOL vectors of the
// unrestricted parameters) from the matrices, code 2 stores theta back into
// them (COV_MAT, HETGR_COV_MAT and its group-1 copies). Any other code:
// the lines of the illegal call, status 1.
void ASS_STORE_THETA(ZavaiState& st, std::int32_t code, const Array1<double>& theta,
                     std::int32_t& status);

// Rewrites PAROUT with the current matrices; code 1 on the original scale.
// A write that fails ends the run there (check_result_write).
void WRITE_PAROUT(ZavaiState& st, std::int32_t code, std::int32_t& status);

// The scale of every position, in the units of its parameter: sqrt(T_a T_b)
// for a (co)variance of traits a and b, T_t the sum of trait t's variances
// over every matrix of theta (all groups); 1 where a trait is not known (a
// reduced-rank matrix) or its sum is not positive. A random regression's
// row takes its covariable's variance u (st.row_units): its variances
// count u times in T_t, and its (co)variances' scale is divided by
// sqrt(u_i u_j). Thresholds written for data of order 1 compare the
// parameter's quantities scaled by it.
Array1<double> parameter_scales(const ZavaiState& st, const Array1<double>& theta);

// The units of row r (2 or 3: THETA_RIJ's row or column) of position p's
// matrix: a random regression's covariable variance (st.row_units), 1 for
// an intercept's row and the residual's.
double position_units(const ZavaiState& st, std::int32_t p, std::int32_t r);

// The sum of squares of a packed matrix with the units of an information
// matrix over THETA (element (p, q) in 1 / (theta_p theta_q)), each element
// taken with the random regressions' rows in the units of their traits
// (divided by f_p f_q, f_p = sqrt(u_i u_j) for position p of rows i and j,
// u the rows' position_units): the same sum without random regressions.
double information_norm(const ZavaiState& st, const Array1<double>& packed);

// THETA_RIJ and THETA_TRAIT of every position.
void label_parameters(ZavaiState& st);

}  // namespace zav::reml
