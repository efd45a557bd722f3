/*
 * Runs the numeric phases on the shared package state, with integer parameter 1 as the gate
 * between them. Factorisation needs at least the symbolic state and leaves the factor state, which
 * solve, log-determinant and selected inverse require exactly. The inverse replaces the factor in
 * the same storage and moves the state on, so a new factorisation must come before another solve.
 * Arguments are checked before the factor storage is touched, and counts and times go back into
 * the parameter arrays.
 */
#include "sparse/snldl/phases.h"

#include <chrono>
#include <limits>
#include <vector>

#include "common/cpu_time.h"
#include "sparse/snldl/numfac_kernel.h"
#include "sparse/snldl/solve_kernels.h"
#include "sparse/snldl/spinv_kernel.h"

namespace zav::snldl {

namespace {

// Processor seconds and elapsed seconds of one phase: the elapsed time is a
// system-clock count at 10,000 per second divided by that rate in single
// precision.
class PhaseTimer {
 public:
  PhaseTimer() : cpu0_(process_cpu_seconds()), count0_(count()) {}
  void store(const StateRefs& st, int cpu_par) const {
    st.rp(cpu_par) = process_cpu_seconds() - cpu0_;
    // The tick difference is taken in 64 bits before the conversion to float: 12345 ticks give
    // about 1.2345 seconds. Above 2^24 ticks, about 1678 seconds, single precision starts to round
    // whole ticks.
    st.rp(cpu_par + 1) = static_cast<double>(static_cast<float>(count() - count0_) / 10000.0f);
  }

 private:
  static std::int64_t count() {
    using namespace std::chrono;
    return duration_cast<duration<std::int64_t, std::ratio<1, 10000>>>(
               steady_clock::now().time_since_epoch()).count();
  }
  double cpu0_;
  std::int64_t count0_;
};

// Work sizes are 64-bit but integer parameters are not, so a larger size is reported as
// 2147483647.
std::int32_t clamp32(std::int64_t v) {
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                      : static_cast<std::int32_t>(v);
}

// Compares only the order and the entry count with the ordered matrix, not the pattern. The size
// test must precede ia[n]; there, ia[n] = 8 means 7 entries.
bool matches_ordered(const StateRefs& st, std::int32_t n, std::span<const std::int32_t> ia) {
  return n == st.ip(41) && static_cast<std::int64_t>(ia.size()) > n && ia[n] - 1 == st.ip(42);
}

// Read again by every phase that uses the factor, so parameter 19 must not change between
// factorisation and those phases, or the stored values would be taken in the wrong form.
bool ldl_factor(const StateRefs& st) { return st.ip(19) == 2; }

}  // namespace

std::int32_t snldl_factor_logdet(const StateRefs& st, double& value) {
  if (st.ip(1) != kPhaseFactor) return kStatusBadStep;
  value = snldl_logdet(st.factor(), ldl_factor(st) ? kLdlFlag : kCholeskyFlag);
  return kStatusOk;
}

std::int32_t SNLDL_NUMFAC(const StateRefs& st, std::int32_t n, std::span<const std::int32_t> ia,
                          std::span<const std::int32_t> ja, std::span<const double> a,
                          std::int32_t& rank, double* logdet) {
  const bool constraints = st.ip(2) > 0;
  const bool kachman = st.ip(15) > 0 && !constraints;
  if (st.ip(1) < kPhaseSymbolic) return kStatusBadStep;
  if (!matches_ordered(st, n, ia)) return kStatusBadArguments;
  const std::int64_t nnz = ia[n] - 1;
  if (static_cast<std::int64_t>(ja.size()) < nnz || static_cast<std::int64_t>(a.size()) < nnz)
    return kStatusBadArguments;
  const PhaseTimer timer;
  // Must precede the load, which replaces flagged equations by unit rows; flags from an earlier
  // factorisation would alter the new matrix. With constraints the flags are input and stay.
  if (!constraints) st.eqflag.fill(0);
  const FactorRef f = st.factor();
  if (snldl_load_matrix(f, ia, ja, a, st.iperm) != 0) return kStatusSizeMismatch;
  const WorkSize ws = snldl_work_size(f);
  KernelOptions opt;
  opt.kachman = kachman;
  opt.ldl = ldl_factor(st);
  opt.tau = st.rp(11);
  opt.rho = st.rp(10);
  opt.block = st.ip(11);
  opt.maxcol = st.ip(47);
  const KernelResult res = snldl_numfac_kernel(f, opt, ws.work);
  if (res.status != 0) return kStatusNumfacTrouble;
  rank = res.rank;
  // Set before the log-determinant, because snldl_factor_logdet refuses any other state.
  st.ip(1) = kPhaseFactor;
  if (st.ip(14) > 0) {
    double v = 0.0;
    if (snldl_factor_logdet(st, v) != kStatusOk) return kStatusLogdetTrouble;
    st.rp(41) = v;
    if (logdet) *logdet = v;
  }
  std::int32_t flagged = 0;
  for (std::int32_t j = 1; j <= st.eqflag.size(); ++j) flagged += (st.eqflag(j) & 1) != 0 ? 1 : 0;
  st.ip(51) = res.rank;
  st.ip(49) = clamp32(ws.work);
  st.ip(53) = flagged;
  timer.store(st, 55);
  return kStatusOk;
}

std::int32_t snldl_solve(const StateRefs& st, std::span<const double> rhs, std::span<double> sol) {
  if (st.ip(1) != kPhaseFactor) return kStatusBadStep;
  const std::int32_t n = st.ip(41);
  if (static_cast<std::int64_t>(rhs.size()) != n || static_cast<std::int64_t>(sol.size()) != n)
    return kStatusBadArguments;
  const PhaseTimer timer;
  std::vector<double> w(static_cast<std::size_t>(n));
  snldl_permute(n, st.perm, rhs, w);
  // The right-hand side is already copied into w, and a failing kernel below leaves zeros in sol
  // instead of old values.
  std::fill(sol.begin(), sol.end(), 0.0);
  const FactorRef f = st.factor();
  const std::int32_t flag = ldl_factor(st) ? kLdlFlag : kCholeskyFlag;
  if (snldl_forward(f, 1, w, flag) != 0 || snldl_diagsolve(f, 1, w, flag) != 0 ||
      snldl_backward(f, 1, w, flag) != 0)
    return kStatusSolveTrouble;
  snldl_unpermute(n, st.perm, w, sol);
  timer.store(st, 57);
  return kStatusOk;
}

std::int32_t snldl_spinv(const StateRefs& st, std::int32_t n, std::span<const std::int32_t> ia,
                         std::span<const std::int32_t> ja, std::span<double> a) {
  if (st.ip(1) != kPhaseFactor) return kStatusBadStep;
  if (!matches_ordered(st, n, ia)) return kStatusBadArguments;
  const std::int64_t nnz = ia[n] - 1;
  if (static_cast<std::int64_t>(ja.size()) < nnz || static_cast<std::int64_t>(a.size()) < nnz)
    return kStatusBadArguments;
  if (!ldl_factor(st)) return kStatusFactorType;
  const PhaseTimer timer;
  const FactorRef f = st.factor();
  const SpinvSettings set{st.ip(16), st.ip(17), st.ip(18)};
  SpinvWorkspace ws;
  snldl_spinv_workspace(f, true, set, ws);
  snldl_spinv_kernel(f, true, set, ws);
  // Set before the gather, since the factor is already overwritten: even if the gather fails, a
  // later solve is refused.
  st.ip(1) = kPhaseInverse;
  if (snldl_spinv_gather(f, ia, ja, a, st.iperm) != 0) return kStatusSizeMismatch;
  st.ip(50) = clamp32(ws.work);
  timer.store(st, 59);
  return kStatusOk;
}

}  // namespace zav::snldl
