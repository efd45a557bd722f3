// Posterior densities of a covariance matrix over the stored draws, from
// the records of scr31 (one per draw: the matrix number k1, the degrees of
// freedom idf and the packed column ss of sscp with its prior part, PP
// values). No step of the chain calls them.
//
// rdens(k, n, result, info): for residual matrix k (k > NRAMAT) rewinds
// scr31 and reads one record per sampling round of the chain
// (floor(rounds / max(interval, 1)) of them), lists each ("k1,idf,ss"),
// column k of pars ("pars(1:j,k)") and the running sum ("rdens") of
// IWISLDENS_PACKED(n, idf, pars(., k), ss); result is the sum over the
// number of sampling rounds ("final: rdens"). scr31 is rewound again, and
// pars(., k) unpacked (order n) into RCOV of group k - NRAMAT and inverted
// into its RCOVI. gdens is the same for random effect k (labels "gdens:dd"
// and "final: gdens"), the unpacked matrix going into GIF of k and being
// inverted there in place.
// info is 1 when a draw's matrix or the final one is not positive definite,
// else 0. With no sampling rounds nothing is read, result is 0 and info 1.
// A scr31 with fewer records than sampling rounds, or a record that does not
// hold PP values, names the file and record and ends the run with exit 16.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void rdens(QornState& st, std::int32_t k, std::int32_t n, double& result, std::int32_t& info);
void gdens(QornState& st, std::int32_t k, std::int32_t n, double& result, std::int32_t& info);

}  // namespace zav::gibbs
