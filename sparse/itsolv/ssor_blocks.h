// Building blocks of the two symmetric SOR methods (SSORCG, SSORSI): the
// forward and backward sweeps with OMEGA, the numerator of the BETAB
// estimate, the SSOR stopping test, the OMEGA-STAR test and the change of
// CME, OMEGA and SPECR.
#pragma once

#include <cstdint>

#include "sparse/itsolv/preparation.h"
#include "sparse/itsolv/run_state.h"
#include "sparse/itsolv/vec1.h"

namespace zav::itsolv {

// One forward SOR sweep over x with right side y (y overwritten with
// ISYM = 0). When `change` is given, change(i) := new x(i) - old x(i).
void SSOR_FORWARD_SWEEP(const RunState& st, const System& s, const RVec& x, const RVec& y,
                        const RVec* change = nullptr);
// One backward SOR sweep; with `subtract_lower` false its first step (the
// lower-triangle terms taken off y with ISYM = 0) is left out.
void SSOR_BACKWARD_SWEEP(const RunState& st, const System& s, const RVec& x, const RVec& y,
                         bool subtract_lower = true);
// v' Lo Up v; w1 and w2 are work vectors written only with ISYM != 0.
double BETAB_NUMERATOR(const System& s, const RVec& v, const RVec& w1, const RVec& w2);
// The SSOR stopping test on u with kappa = SPECR and SSOR_RES_NORM2.
void ssor_stopping_test(RunState& st, std::int64_t n, const RVec& u);
// True when OMEGA-STAR replaces the adaptive estimate (and installs it).
bool OMEGA_STAR_TEST(RunState& st);
// New CME, OMEGA and SPECR; flag 1 for the initial call (rq not read).
void SSOR_PARAMETER_CHANGE(RunState& st, double rq, int flag);
// Whether SSORCG estimates OMEGA again.
bool SSOR_CHANGE_TEST(const RunState& st);
// BETAB := max(BETAB, 0.25, numerator / denominator).
void raise_betab(RunState& st, double numerator, double denominator);
// The Rayleigh numerator of the OMEGA estimate from d: ||B d||^2 (through
// w) with CASEII, d' B d otherwise.
double ssor_rayleigh_numerator(const RunState& st, const System& s, const RVec& d, const RVec& w);
// The set-up before the loop when ADAPT is set: BETAB from the vector of
// ones in `ones` (with BETADT), then the initial parameter change.
void ssor_adaptive_setup(RunState& st, const System& s, const RVec& ones, const RVec& w1,
                         const RVec& w2);

}  // namespace zav::itsolv
