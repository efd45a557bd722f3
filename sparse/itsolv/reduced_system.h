// What the two reduced-system methods (RSCG, RSSI) share: the choice of
// the black order and the preparation of the system, and the products with
// the coupling block H of the scaled red-black system [I H; H' I].
// Red equations are 1..NR, black ones NR+1..N.
#pragma once

#include <cstdint>
#include <functional>

#include "sparse/itsolv/frame.h"

namespace zav::itsolv {

// Steps before the iteration: order and arrays, row removal, the order of
// the black subsystem (computed when IPARM(9) < 0, checked against the
// matrix otherwise), the workspace `required(nb)`, the permutation and the
// scaling. False after a failure (code set); then call finish().
bool prepare_reduced(Frame& f, const std::function<std::int64_t(std::int64_t)>& required);

// vb := vb - H' vr (vr of length NR, vb of length NB).
void RED_TO_BLACK_SWEEP(const System& s, std::int32_t nb, const RVec& vr, const RVec& vb);
// vr := vr - H vb over the red rows.
void BLACK_TO_RED_SWEEP(const System& s, std::int32_t nb, const RVec& vb, const RVec& vr);
// The stopping test of the reduced system on u_B with c = CME.
void reduced_stopping_test(RunState& st, std::int64_t nb, const RVec& ub);
// u_R := b_R - H u_B in the full vector u.
void red_from_black(const System& s, std::int32_t nb, const RVec& u);

}  // namespace zav::itsolv
