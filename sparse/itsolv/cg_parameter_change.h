// The adaptive eigenvalue estimate of the conjugate-gradient methods: the
// conjugate-gradient parameters define a tridiagonal matrix whose largest
// eigenvalue estimates that of the basic iteration matrix.
#pragma once

#include "common/numeric/lanczos_tridiagonal.h"
#include "sparse/itsolv/run_state.h"
#include "sparse/itsolv/vec1.h"

namespace zav::itsolv {

// Values of GAMMA and RHO before their last update, kept by a
// conjugate-gradient iteration from one call to the next, and the
// tridiagonal matrix that its parameters build.
struct CgHistory {
  double GAMMA_PREV = 0.0;
  double RHO_PREV = 0.0;
  LanczosTridiagonal lanczos;
};

// The extreme eigenvalues of the tridiagonal matrix of h into st
// (EIG_LOW, EIG_HIGH).
void keep_eigenvalue_estimates(RunState& st, const CgHistory& h);

// TRI holds the tridiagonal matrix as a 2-row array by columns (TRI(1,p) at
// element 2p-1, TRI(2,p) at 2p); with ISYM != 0 it must also hold the work
// vectors of the eigenvalue routine, 3p + 2*floor(p/2) + 2 elements in all.
// basic_method: 1 Jacobi (CME), 2 reduced system (CME from the square
// root), 3 SSOR (SPECR_EST or SPECR). A failure of the eigenvalue routine
// clears ADAPT and PARTAD and keeps the estimate.
void CG_PARAMETER_CHANGE(RunState& st, const RVec& tri, const CgHistory& h, int basic_method);

}  // namespace zav::itsolv
