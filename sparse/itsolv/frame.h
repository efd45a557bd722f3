// The frame of steps that every method runs around its own iteration: the
// banner, the loading of the run state, the checks of the order, the arrays
// and the workspace, the optional row removal and red-black permutation,
// the scaling, the end of the loop, the restoration of the system, the
// accuracy estimate and the results written to IPARM and RPARM.
#pragma once

#include <cstdint>
#include <string>

#include "sparse/itsolv/itsolv.h"
#include "sparse/itsolv/listing.h"
#include "sparse/itsolv/preparation.h"
#include "sparse/itsolv/run_state.h"

namespace zav::itsolv {

struct MethodInfo {
  int m;                   // method number 1..7
  const char* name;        // "JCG", ...
  int zeta_warning_level;  // print level from which the ZETA warning shows
};

inline constexpr MethodInfo kJcgInfo{1, "JCG", 1};
inline constexpr MethodInfo kJsiInfo{2, "JSI", 1};
inline constexpr MethodInfo kSorInfo{3, "SOR", 0};
inline constexpr MethodInfo kSsorcgInfo{4, "SSORCG", 0};
inline constexpr MethodInfo kSsorsiInfo{5, "SSORSI", 0};
inline constexpr MethodInfo kRscgInfo{6, "RSCG", 0};
inline constexpr MethodInfo kRssiInfo{7, "RSSI", 0};

class Frame {
 public:
  Frame(RunState& st, const MethodInfo& info, std::int32_t n, IntArray& IA, IntArray& JA,
        RealArray& A, RealArray& RHS, RealArray& U, IntArray& IWKSP, std::int32_t nw,
        RealArray& WKSP, IntArray& IPARM, RealArray& RPARM, std::int32_t& IER);

  RunState& st;
  const MethodInfo info;
  System sys;
  IVec iwksp;
  RVec wksp;
  IntArray& iparm;
  RealArray& rparm;
  std::int32_t code = 0;
  std::int32_t nb = -1;
  bool permuted = false;
  std::int32_t nw_given;
  std::int32_t& ier_out;
  std::int64_t call_start_ms = 0, iter_start_ms = 0;
  double time1 = 0, time2 = 0, digit1 = 0, digit2 = 0;

  IVec P() const { return iwksp.part(1, sys.n); }
  IVec IP() const { return iwksp.part(sys.n + 1, sys.n); }
  IVec permat_work() const { return iwksp.part(2 * static_cast<std::int64_t>(sys.n) + 1, sys.n); }

  Listing out() const { return Listing(st.NOUT); }
  std::int32_t n() const { return sys.n; }

  // Steps 1 to 6. False when the method returns at once (ITMAX <= 0); IER
  // then holds 10m+3 and nothing else has changed.
  bool begin();
  // The whole preparation of the methods without a reduced system: the
  // order and the arrays, the workspace (before anything is zeroed), row
  // removal, red-black permutation and scaling. False after a failure
  // (code set, message printed); then call finish().
  bool prepare(std::int64_t required);

  // The single steps, for the reduced-system methods.
  bool check_dimension();
  bool check_workspace(std::int64_t required, std::int64_t int_required);
  bool remove_rows();
  // PRBNDX into P = IWKSP(1..N), IP = IWKSP(N+1..2N); sets nb.
  bool order_red_black();
  // PERMAT by P and the permutation of RHS and U.
  bool permute();
  // Zeroes WKSP(1..zero_count) and scales; a failure after a permutation
  // undoes the permutation, so the caller's system is as it was.
  bool scale(std::int64_t zero_count);

  void start_iteration_timer();
  bool loop_ends() const { return st.CONVERGED || st.STOP_TEST_NAN || st.NEGATIVE_CURVATURE; }
  // Steps 14 and 15; a negative curvature ends the loop as a failure of its
  // own (negative_curvature_code).
  void end_of_loop();
  // Unscaling and undoing of the permutation (steps 16 and 17); false when
  // the permutation could not be undone.
  bool restore();
  // Step 18 without the method's own results: the accuracy estimate, the
  // reduction of IPARM(8) by `unused` words, the times and the common
  // results. Returns true when the results are to be written (IRESET = 0).
  bool results(std::int64_t unused);
  // Step 19.
  void finish();
};

}  // namespace zav::itsolv

namespace zav::itsolv {

// IPARM and RPARM must hold their 12 elements before anything is read;
// otherwise IER := 10m+1 and the method returns.
inline bool parameter_arrays_usable(const IntArray& iparm, const RealArray& rparm, int m,
                                    std::int32_t& ier) {
  if (iparm.size() >= kParameterCount && rparm.size() >= kParameterCount) return true;
  ier = 10 * m + 1;
  return false;
}

// Length of the tridiagonal work area of the conjugate-gradient methods:
// 2 ITMAX, or with ISYM != 0 4 ITMAX and the two elements more that the
// eigenvalue routine reaches at the last iteration.
inline std::int64_t tridiagonal_length(const RunState& st) {
  const std::int64_t itmax = st.ITMAX;
  return st.ISYM == 0 ? 2 * itmax : 4 * itmax + 2;
}

// Words of the tridiagonal area left unused after ITER iterations.
inline std::int64_t tridiagonal_unused(const RunState& st) {
  return (st.ISYM == 0 ? 2 : 4) * static_cast<std::int64_t>(st.ITMAX - st.ITER);
}

// "IN THE FOLLOWING, RHO AND GAMMA ARE ACCELERATION PARAMETERS" after
// three empty records.
inline void print_acceleration_heading(const Listing& out) {
  out.blank(3);
  out.line(" IN THE FOLLOWING, RHO AND GAMMA ARE ACCELERATION PARAMETERS");
}

}  // namespace zav::itsolv
