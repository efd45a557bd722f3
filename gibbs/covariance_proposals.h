// The proposals of a move of the model-selection chain for one random
// effect p of structure I: its covariance matrix of the larger model, drawn
// for a move up, and the conversion of its solutions between the models.
//
// SAMPCOVPART(n, m, A, nu, S): A (n x n) comes in with the current m x m
// matrix in its leading block and leaves with the drawn n x n matrix: the
// added rows and columns drawn from the conditional distributions of a
// Wishart precision matrix with scale S^-1 and nu degrees of freedom
// (sciwhinag: a Wishart block for the new components, a matrix-normal
// regression on the old ones); the old block is kept exactly. At most 16
// attempts at a positive-definite matrix, then exit 16.
//
// samppe(larger, p, down, SOLU, deviates, W, J): g = larger(p) components,
// W the g x g covariance matrix of the larger model. Per level the larger
// model's solutions a map to the smaller model's C a (C = M^-1 D from the
// level's record block and the prior of the leading components) and one
// deviate z = (a_g - beta a)/w, beta and w the regression and conditional
// sd of component g on the others; T is the matrix of that map. Move down:
// the deviates and C a are handed back; move up: a = T^-1 (p, z) with a
// fresh z of the proposal variance P2. SOLU receives per level the other
// model's solutions (the rest 0); J += ln |d(larger)/d(smaller, z)| =
// -ln |det T| per level, ln w where the level falls back to carrying its
// solutions over (a level with a block below 1.2, in both directions, or a
// singular T).
//
// pup_PREV: the earlier move up of one level i, with pup's arguments (the
// level's packed block, S11I the packed inverse of the leading g-1 block of
// the covariance matrix, beta, e, w, the solutions a and the drawn z), that
// converts through the whole g x g block B: with P the prior precision of
// the whole matrix (rebuilt from S11I, beta and w; the arguments carry no
// other), C = (P + B)^-1 B and wrk = (a_1..a_g-1, e + w z), the slice
// conv(slice+1..slice+g) receives C wrk and J grows by ln |det C| + ln w,
// the log-Jacobian of (a_1..a_g-1, z) -> C wrk. A singular C (a level
// without records) carries wrk over with ln w. No step of the chain calls it.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void SAMPCOVPART(QornState& st, std::int32_t n, std::int32_t m, Array2<double>& A, std::int32_t nu,
                 const Array2<double>& S);

void pup_PREV(std::int32_t i, const Array1<double>& block, const Array1<double>& s11i,
              std::int32_t g, const Array1<double>& beta, double e, double w,
              const Array1<double>& a, double z, Array1<double>& conv, std::int64_t slice,
              double& J);

void samppe(QornState& st, const Array1<std::int32_t>& larger, std::int32_t p, bool down,
            Array1<double>& SOLU, Array1<double>& deviates, const Array2<double>& W, double& J,
            std::int32_t& status);

}  // namespace zav::gibbs
