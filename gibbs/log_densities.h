// Inverse and log-determinant of small positive-definite matrices, and the
// log densities that weigh a move of the model-selection chain.
//
// Matrices are full, 1-based, n x n (only their lower triangles are read
// where the matrix is symmetric). All routines work on copies.
//
//   SPDINV_LDET   Ainv = A^-1 by packed sweeps of pivots 1..n (tolerance the
//                 single-precision 1e-21); ldet = the sum of ln pivot up to,
//                 not including, the first pivot below the tolerance (a
//                 negative pivot counts); info 1 then, else 0. Every pivot is
//                 swept whatever came before; a pivot below the tolerance in
//                 magnitude stays unswept. n < 1 leaves Ainv and gives 0.
//   MVNLDENS      ln N(x; mu, Sigma) (Sigma not tested).
//   NORMLDENS     ln N(x; mu, var).
//   IWISLDENS     ln IW_p(Sigma; Psi, nu); nu = 0 gives 0; a Sigma that is
//                 not positive definite gives 0 with info 1; a Psi that is
//                 not ends the run ("Scale matrix n.p.d.", exit 16).
//   CWisdens      ln IW_n(Sigma; Psi, nu) - ln IW_n-1(Sigma11; Psi11, nu):
//                 the density of the last row and column given the leading
//                 block; the full density for n = 1. Sigma not positive
//                 definite: a message line and 0; Psi not: exit 16.
//   IWISLDENS_PACKED  IWISLDENS of Sigma and Psi given as packed lower
//                 triangles (order p, by rows).
//   GAMMLN        ln Gamma(a), a > 0, by the six-term Lanczos series.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::gibbs {

inline constexpr double kLn2Pi = 1.8378770664093453;

void SPDINV_LDET(const Array2<double>& A, Array2<double>& Ainv, std::int32_t n, double& ldet,
                 std::int32_t& info);
double MVNLDENS(const Array1<double>& x, std::int32_t n, const Array1<double>& mu,
                const Array2<double>& sigma);
double NORMLDENS(double x, double var, double mu);
double IWISLDENS(std::int32_t p, std::int32_t nu, const Array2<double>& sigma,
                 const Array2<double>& psi, std::int32_t& info);
double CWisdens(std::int32_t n, std::int32_t nu, const Array2<double>& sigma,
                const Array2<double>& psi, std::int32_t& info);
double IWISLDENS_PACKED(std::int32_t p, std::int32_t nu, const Array1<double>& sigma,
                        const Array1<double>& psi, std::int32_t& info);
double GAMMLN(double a);

// The lower triangle of the leading n x n block of a, packed by rows.
Array1<double> pack_lower(const Array2<double>& a, std::int32_t n);
// Its inverse: the leading n x n block of a (both triangles) from p.
void unpack_packed(const Array1<double>& p, std::int32_t n, Array2<double>& a);

}  // namespace zav::gibbs
