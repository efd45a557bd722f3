// The proposals of a move of the model-selection chain for a random effect
// p of structure PED, whose levels are related through the pedigree
// (st.td.PEDMAT). The kept components 1..g-1 of every level are carried
// over unchanged; component g (g = larger(p), W the g x g covariance
// matrix of the larger model) is, level by level with the parents first,
//   x_i = beta a_i + 0.5 (d_sire + d_dam) + w c_i z_i,   d = x - beta a,
// beta and w the regression and conditional sd of component g on the
// others, c_i = sqrt(1/2) with both parents known, sqrt(3/4) with one and
// 1 with none (Mendelian sampling without inbreeding), z_i normal with the
// variance P2 of the proposal items.
// Move up: z is drawn and SOLU receives the larger model's solutions; move
// down: z is recovered from the solutions and SOLU receives the smaller
// model's. deviates(i) = z_i; J += sum ln(w c_i) = ln |d(larger)/d(smaller, z)|.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void sampanim(QornState& st, const Array1<std::int32_t>& larger, std::int32_t p, bool down,
              Array1<double>& SOLU, Array1<double>& deviates, const Array2<double>& W, double& J,
              std::int32_t& status);

}  // namespace zav::gibbs
