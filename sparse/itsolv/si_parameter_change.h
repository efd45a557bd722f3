// The adaptive change of the Chebyshev parameters shared by the three
// semi-iterative methods (JSI, SSORSI, RSSI).
#pragma once

#include "sparse/itsolv/run_state.h"

namespace zav::itsolv {

// rayleigh_num: numerator of the Rayleigh quotient of the latest
// pseudo-residual. basic_method: 1 Jacobi, 2 reduced system, 3 SSOR (any
// other value acts as 1).
void SI_PARAMETER_CHANGE(RunState& st, double rayleigh_num, int basic_method);

// The parameter-change test with step count p: holds when p >= 3 and
// QA < 1 and QA >= QT**FF, storing QA and QT; fails when p < 3.
bool si_change_test(RunState& st, int p);

// 1/p for the Chebyshev root, p taken as a single-precision number.
double inverse_step_count(int p);

}  // namespace zav::itsolv
