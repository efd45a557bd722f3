// AISOLV: the sparse factorisation, solve and inverse of the REML rounds,
// on the compressed upper triangle ifirst/ivcol/zhz of the MME store, with
// SPFAC (imet 1-4) or SNLDL (imet 11-14, 21-24).
//   I_CODE 1  factorises C, solves C sol = rhs, sets detcl = ln det C, dia1 =
//             -rhs'sol and the rank of C (mme_rank);
//   I_CODE 2  replaces zhz by the elements of C^-1 on the pattern, each row
//             in ascending column order again. SPFAC's speed-optimised
//             inverse (option 60) leaves whole symmetric rows, the
//             memory-optimised one (61) upper-triangle rows.
// The factor stays for the solves of the AI matrix: in IWKSP (copied to
// SPFACIW first when option 61 overwrites it), or the SNLDL state in fort.74.
// Any other I_CODE, a workspace that cannot be addressed with 4-byte
// lengths, and every solver failure end the run with exit 16.
//
// AISOLV_IWKSP: IWKSP reallocated to NEEDED words; the content is lost.
#pragma once

#include <string_view>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mme/post_context.h"
#include "reml/inverse_lookup.h"
#include "reml/zavai_state.h"

namespace zav::reml {

// The last line of the stop on equations taken as dependent that are not.
inline constexpr std::string_view kSolveZeroedRows =
    "Check the scales of the covariables and the starting (co)variances";

void AISOLV(ZavaiState& st, std::int32_t round, std::int32_t I_CODE);
void AISOLV_IWKSP(ZavaiState& st, std::int32_t& status);

// FSOL(p) = C^-1 FRHS(p) for every estimated parameter with the factor that
// AISOLV left in this round, and the test prints of the solutions.
void sparse_parameter_solves(ZavaiState& st, std::int32_t iround);

// Columns eqs(j) of C^-1 into cols[j] (neq each), by solves with the
// factor that AISOLV left in the last round (SPFAC's in IWKSP or SPFACIW,
// SNLDL's in fort.74): every element, not only those of the pattern. The
// store's rhs is kept. A solver failure ends the run with exit 16.
void sparse_inverse_columns(ZavaiState& st, std::span<const std::int32_t> eqs,
                            std::vector<Array1<double>>& cols);

// Position of column `col` in row `row` of the compressed rows, searched
// from position `from` on; 0 when the row does not store it.
std::int64_t sparse_position(const mme::MmeStore& s, std::int32_t row, std::int32_t col,
                             std::int64_t from);
// The column index of the sparse inverse: the round's when the REML round
// built it after its inverse step, otherwise `own`, built here.
const InverseColumns& inverse_columns(const ZavaiState& st, std::optional<InverseColumns>& own);

// Element (x, y) of C^-1 where the solve of either kind left it.
inline double inverse_element(const ZavaiState& st, std::int32_t x, std::int32_t y) {
  if (!st.dense()) return sparse_inverse_element(st.store, x, y);
  return x <= y ? st.store.zhz_f(x, y) : st.store.zhz_f(y, x);
}

// The diagonal of the sparse inverse as prediction error variances.
void sparse_pev(ZavaiState& st);

// The scale of the sign test of equation i's PEV: its diagonal in the
// round's coefficient matrix (st.pev_scale), 1 when it is not known.
double pev_scale(const ZavaiState& st, std::int32_t i);

// The sparse inverse for the output routines.
class SparseInverse final : public mme::InverseSource {
 public:
  explicit SparseInverse(const mme::MmeStore& s) : s_(s) {}
  double element(std::int32_t r, std::int32_t c) const override {
    return sparse_inverse_element(s_, r, c);
  }

 private:
  const mme::MmeStore& s_;
};

}  // namespace zav::reml
