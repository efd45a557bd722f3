// The (co)variance report of ZAVAI and the standard-error files.
//
// ZAVGR(unit): the covariance and correlation matrix of every random effect
// and of the residual; unit 6 the listing with page control, any other unit
// the file Latest_parm, written anew and closed.
// ZAVGR_SE(V): the same on the listing with the standard errors of the
// correlations from the sampling covariance matrix V (packed, parameter
// order), each residual group through its own parameter positions; for a
// linear model with one random effect the phenotypic matrices and the
// intra-class correlations.
// WRITE_PAROUT_STD: PAROUT_STD with the estimates, their standard errors
// and the correlation and covariance of every pair.
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

void ZAVGR(ZavaiState& st, int unit);
void ZAVGR_SE(ZavaiState& st, const Array1<double>& V);
void WRITE_PAROUT_STD(ZavaiState& st, std::int32_t& status);

// The lower triangle of a (ld x ld, column-major, order n) in blocks of six
// columns; mode 1 covariances, otherwise correlations. se: the layout of the
// standard-error report (no switch to G15.7 for large elements).
void PRINT_TRI_MATRIX(std::int32_t ld, std::int32_t n, const double* a, std::int32_t mode, int unit, bool se = false);

// Standard error of the correlation c / sqrt(vi vj) by the delta method;
// parameter numbers 0 contribute nothing, pc = 0 gives 0.
double SE_CORRELATION(double c, double vi, double vj, const Array1<double>& V, std::int32_t pc,
                      std::int32_t pi, std::int32_t pj);

}  // namespace zav::reml
