// ITSOLV: seven iterative solvers for a sparse symmetric positive definite
// system A u = b: JCG (Jacobi conjugate gradients), JSI (Jacobi
// semi-iteration), SOR, SSORCG and SSORSI (symmetric SOR with
// conjugate-gradient or semi-iterative acceleration), RSCG and RSSI
// (conjugate gradients and semi-iteration on the red-black reduced system).
//
// Contract (all arrays 1-based):
// - The system: order N; IA(1..N+1) row starts, JA column numbers and A
//   values of the stored entries. IPARM(5) = 0: the upper (JCG and JSI also
//   accept the lower) triangle with the diagonal is stored, every
//   off-diagonal entry standing for both a(i,j) and a(j,i); otherwise the
//   whole matrix. Every row holds its positive diagonal, at any place in the
//   row; columns need not be sorted. RHS(1..N) is b; U(1..N) holds the start
//   on entry and the solution on return.
// - On return the arrays hold the same system again, to rounding: without a
//   red-black ordering each row's diagonal stands first; after one the rows
//   are sorted by column and, with IPARM(5) = 0, hold the upper triangle.
//   Rows removed on request (IPARM(10) != 0) stay removed.
// - IPARM(1..12) and RPARM(1..12) as DEFAULT_PARAMETERS fills them, then
//   changed element by element by the caller. IWKSP: N integers with row
//   removal, 3N with a red-black ordering. WKSP: NW doubles; the length a
//   method needs is in IPARM(8) after a workspace failure, so the caller
//   can enlarge WKSP and call again.
// - IER: 0 for a solution, else the method's codes (10m+1 order or arrays
//   unusable, 10m+2 workspace, 10m+3 no convergence, 64/74 black order,
//   10m+5 matrix not positive definite) or those of the preparation (101,
//   102, 201, 301-303, 401, 402).
// - Printing goes to unit IPARM(4) by the print level IPARM(2).
// - A method runs the whole call on one Itsolv object; one call at a time.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/itsolv/run_state.h"

namespace zav::itsolv {

using IntArray = Array1<std::int32_t>;
using RealArray = Array1<double>;

// Number of elements of IPARM and RPARM.
inline constexpr int kParameterCount = 12;

// The return code of method m when an iteration meets a negative curvature
// quotient of its pseudo-residual, which proves the matrix not positive
// definite: JCG, SSORCG and RSCG form it at every step, JSI, SSORCG, SSORSI
// and RSSI at their parameter changes (SOR never). It is handled as a
// failure to converge: U holds the last iterate tested and the results are
// written, IPARM(1) holding the iteration that met it.
inline constexpr std::int32_t negative_curvature_code(int m) {
  return 10 * m + 5;
}

class Itsolv {
 public:
  // Fills IPARM and RPARM (at least 12 elements each) with the defaults and
  // sets DRELPR.
  void DEFAULT_PARAMETERS(IntArray& IPARM, RealArray& RPARM);

#define ZAV_ITSOLV_METHOD(NAME)                                                                \
  void NAME(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,         \
            RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP, IntArray& IPARM, \
            RealArray& RPARM, std::int32_t& IER)
  ZAV_ITSOLV_METHOD(JCG);
  ZAV_ITSOLV_METHOD(JSI);
  ZAV_ITSOLV_METHOD(SOR);
  ZAV_ITSOLV_METHOD(SSORCG);
  ZAV_ITSOLV_METHOD(SSORSI);
  ZAV_ITSOLV_METHOD(RSCG);
  ZAV_ITSOLV_METHOD(RSSI);
#undef ZAV_ITSOLV_METHOD

  // A workspace too small is not reported by the calls that follow (the
  // caller repeats the call with the length IPARM(8) gives).
  void quiet_workspace_check(bool quiet) {
    state_.QUIET_WORKSPACE = quiet;
  }

  // The state as the last method call left it.
  const RunState& state() const {
    return state_;
  }

 private:
  RunState state_;
};

}  // namespace zav::itsolv
