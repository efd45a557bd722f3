// ZAVBMM5: the set-up of the equations by iteration on data. One pass over
// the buffered records (SETUP_DIAG_RHS per batch) forms the right-hand
// side, the fixed-effect block of the preconditioner (the pairs its option
// keeps) and the per-level diagonal blocks of the random factors; then the
// fixed block is restricted and factorised and every level block, with
// its G^-1 term, is inverted by sweeps.
#pragma once

#include <cstdint>
#include <vector>

#include "iod/zav5_state.h"

namespace zav::iod {

void ZAVBMM5(Zav5State& st, std::int32_t& status);

// One batch of the set-up pass (exposed for the tests).
void SETUP_DIAG_RHS(Zav5State& st, const Batch& batch);

// The head of record r (1-based within its batch) in the test listings of
// the record passes: before the first record of a batch the block heading,
// then the record's integers and reals, the residual inverse `riif` and the
// weights in force.
void record_heading(std::int64_t r, const DesignPlan& dp, const std::int32_t* I, const float* V,
                    const std::vector<double>& riif);

// Packed position of (a, b) in a lower triangle by rows.
inline std::int64_t ipos(std::int64_t a, std::int64_t b) {
  return a < b ? a + b * (b - 1) / 2 : b + a * (a - 1) / 2;
}

// Level and position (1-based) of equation e of random factor k, or of the
// Gauss-Seidel effect (k = NRANDOM + 1).
inline void level_of(const Zav5State& st, std::int32_t k, std::int32_t e, std::int32_t& level,
                     std::int32_t& pos) {
  const bool gs = k > st.NR();
  const std::int32_t n_rc = gs ? st.plan.NA : st.mi.RMAT(k).n_rc;
  const std::int64_t off = e - (gs ? st.plan.gs_base : st.mi.NBEGRA(k)) - 1;
  level = static_cast<std::int32_t>(off / n_rc) + 1;
  pos = static_cast<std::int32_t>(off % n_rc) + 1;
}

}  // namespace zav::iod
