/*
 * Grows parameter arrays that are too short, then overwrites all 12 elements of both and the
 * object's DRELPR, so a caller's own settings must come afterwards.
 */
#include "common/fio/units.h"
#include "sparse/itsolv/itsolv.h"

namespace zav::itsolv {

void Itsolv::DEFAULT_PARAMETERS(IntArray& IPARM, RealArray& RPARM) {
  if (IPARM.size() < kParameterCount) IPARM.resize(kParameterCount);
  if (RPARM.size() < kParameterCount) RPARM.resize(kParameterCount);
  IPARM(1) = 100;
  IPARM(2) = 0;
  IPARM(3) = 0;
  IPARM(4) = fio::kStdout;  // all printing on standard output
  IPARM(5) = 0;
  IPARM(6) = 1;
  IPARM(7) = 1;
  IPARM(8) = 0;
  IPARM(9) = -1;
  IPARM(10) = 0;
  IPARM(11) = 0;
  IPARM(12) = 0;
  RPARM(1) = 5.55e-14;
  RPARM(2) = 0.0;
  RPARM(3) = 0.0;
  RPARM(4) = 0.75;
  RPARM(5) = 1.0;
  RPARM(6) = 0.0;
  RPARM(7) = 0.25;
  RPARM(8) = 1.11e-14;
  RPARM(9) = 0.0;
  RPARM(10) = 0.0;
  RPARM(11) = 0.0;
  RPARM(12) = 0.0;
  // Kept in the state because begin() derives its floor for ZETA from it: 500 * 1.11e-16 =
  // 5.55e-14.
  state_.DRELPR = 1.11e-16;
}

}  // namespace zav::itsolv
