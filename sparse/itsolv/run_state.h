// The state of one method call of the iterative package, shared by every
// routine of the call. A method loads it afresh from IPARM and RPARM at its
// start; only DRELPR carries over from DEFAULT_PARAMETERS to later calls.
#pragma once

#include <cstdint>

#include "common/fio/units.h"

namespace zav::itsolv {

struct RunState {
  std::int32_t ITER = 0;            // number of the current iteration, 0 for the first
  std::int32_t ITER_AT_CHANGE = 0;  // ITER at the last change of the acceleration parameters
  std::int32_t ITMAX = 0, LEVEL = 0, NOUT = fio::kStdout, ISYM = 0;
  bool ADAPT = false, BETADT = false, PARTAD = false, CASEII = false;
  bool CONVERGED = false;
  // Set by a stopping test whose value is not a number: the iteration ends
  // as a failure instead of being taken for converged.
  bool STOP_TEST_NAN = false;
  // Set by a conjugate-gradient step that finds the matrix not positive
  // definite (negative_curvature): the iteration ends as a failure.
  bool NEGATIVE_CURVATURE = false;
  double ZETA = 0, CME = 0, SME = 0, FF = 0, OMEGA = 0, SPECR = 0, BETAB = 0;
  double SPECR_EST = 0;
  double RHO = 0, GAMMA = 0;
  double RES_NORM2 = 0, RES_NORM2_AT_CHANGE = 0, U_NORM2 = 0, STOP_TEST = 0;
  double QA = 0, QT = 0, CHEB_SIGMA = 0, CHEB_R = 0;
  double SSOR_RES_NORM2 = 0;
  double DRELPR = 0;  // machine relative precision, set by DEFAULT_PARAMETERS
  // The smallest and the largest eigenvalue of the iterated (scaled) matrix
  // as the method estimated them, set at its end (EIG_KNOWN).
  bool EIG_KNOWN = false;
  double EIG_LOW = 0, EIG_HIGH = 0;
  // ERROR_ESTIMATE left the residual b - Au of the returned system in
  // WKSP(1..N).
  bool RESIDUAL_FORMED = false;
  // Set by the caller (not loaded from IPARM): a workspace too small is
  // returned with its code and the length in IPARM(8) but not reported,
  // since the caller repeats the call with that length.
  bool QUIET_WORKSPACE = false;
};

}  // namespace zav::itsolv
