// EMPUPD1: the parameter update of a REML round, by the last digit of imet:
//   1  AI-REML with EM crash recovery: AI blended toward EMI until the new
//      matrices are accepted (at most EM_STEP_SIZE + 1 trials, the last the
//      pure EM step);
//   2  EM-REML (Kelden): the step with EMI;
//   3  EM-REML (Tervik): the EM estimates, extrapolated from round 2 on;
//      when the extrapolation is not accepted, the EM estimates themselves;
//   4  AI-REML with step reduction: OTHETA - DELTA/W, W = 1, 2, ... until
//      accepted, kMaxStepDivisor trials, then W doubled up to kMaxDivisor.
//      Near the boundary (a random-effect matrix near singular: its AI step
//      points out of the space, and divided it stops next to the boundary)
//      the steps of variant 1 towards EM, which stay inside, come first.
// Variants 1 and 4 can start from a later trial (first_trial below): the
// driver's new step from a round whose own step failed.
// A trial is accepted as the starting values are: every parameter finite
// and every (co)variance matrix accepted by ZAVGRI. Then the correlation
// and variance-ratio restrictions, after which the matrices are tested
// again. When no trial is accepted the previous parameters stay, with a
// message, and st.update_stalled is set (the driver ends the iteration: the
// next round would repeat this one); no update leaves a matrix outside the
// parameter space. Then the variance lock (every variance of every matrix
// and residual group, flagged at its own position in THETA), ASD, the norms
// ||Delta|| and ||Gradient||, CONVH and AI_I. `steps`: variant 1 the
// trials toward EM, variants 2 and 3 one more when the matrices were not
// accepted. With correlation or variance-ratio restrictions THETA takes the
// restricted values and the matrices are stored and inverted from it
// again, and variants 1, 2 and 4 step on the free parameters through the
// chain rule (so they reach the optimum of the restricted model).
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

inline constexpr std::int32_t kMaxStepDivisor = 1000;
inline constexpr std::int32_t kMaxDivisor = std::int32_t{1} << kMaxHalvings;

// first_trial: the trial to start from (variant 1: the number of steps
// toward EM, past EM_STEP_SIZE the halvings of the EM step; variant 4: the
// first divisor), for a new step from a round whose own step failed;
// st.update_trial receives the trial taken. em_trial > 0 (variant 4 near
// the boundary, a new step from a failed round): variant 1's steps towards
// EM from that trial first, then the divided steps from first_trial unless
// it is past kMaxDivisor; st.update_em_trial receives the step towards EM
// taken (0: none).
void EMPUPD1(ZavaiState& st, std::int32_t round, std::int32_t& steps, std::int32_t first_trial = 0,
             std::int32_t em_trial = 0);

// Tervik EM (variant 3) estimates each random-effect matrix as a whole:
// it cannot keep a random-effect variance or covariance, a correlation or a
// variance ratio (only residual elements, and every covariance of a matrix
// at zero). Such a model ends the run here with a message naming the
// methods that estimate it (exit 16).
void check_tervik_restrictions(ZavaiState& st);

// A variance estimate at or below this fraction of its scale (the sum of
// its trait's variances) is locked there: on the boundary in any units.
inline constexpr double kLockedFraction = 1e-10;

// With correlation-restricted covariances c = rho sqrt(v_a v_b): the
// derivatives g := J' g and the packed information m := J' m J of the free
// parameters, J the Jacobian of THETA by them; unchanged without.
void chain_correlation_restrictions(const ZavaiState& st, Array1<double>& g, Array1<double>& m);

// theta = otheta - l delta with the factor l from the relative steps of
// this and the previous call (st.r_prev, st.f_prev), each parameter taken
// relative to its scale (parameter_scales).
void EM_EXTRAPOLATE(ZavaiState& st, Array1<double>& theta, const Array1<double>& otheta,
                    const Array1<double>& delta, std::int32_t n);

}  // namespace zav::reml
