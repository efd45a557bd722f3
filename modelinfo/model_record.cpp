/*
 * Sizes and presets the arrays of the trait records, one allocator per group of arrays that share
 * count components. MODEL_ALLOC comes first, since the others work on one of its records, and each
 * of those reads its counts at the moment of the call, so the counts must be set beforehand. All
 * requests pass through one helper that names the array for the failure report.
 */
#include "modelinfo/model_record.h"

#include "modelinfo/alloc_report.h"

namespace zav::modelinfo {

namespace {

constexpr std::string_view kRoutine = "ZAVINT";

// Without an explicit init the elements start as T{}: 0 for numbers, false for Logical, blanks for
// texts. The array gets the clamped size, while the report is given the count as it stands.
template <class T>
void alloc(RunContext& run, std::string_view variable, Array1<T>& a, std::int32_t count,
           const T& init = T{}) {
  const std::int64_t n = nonneg(count);
  alloc_or_report(run, kRoutine, variable, count, [&] { a.assign(n, init); });
}

}  // namespace

void MODEL_ALLOC(RunContext& run, ModelArray& MODEL, std::int32_t NTRAIT, std::int32_t& status) {
  alloc_or_report(run, kRoutine, "MODEL", NTRAIT,
                  [&] { MODEL.assign(nonneg(NTRAIT), ModelRecord{}); });
  status = 0;
}

void MODEL_ALLOC_A_EF(RunContext& run, ModelRecord& m, std::int32_t& status) {
  alloc(run, "MODEL%A_EF_INP", m.a_ef_inp, m.n_absorb);
  alloc(run, "MODEL%A_EF_NAME", m.a_ef_name, m.n_absorb);
  alloc(run, "MODEL%A_EF_RCI", m.a_ef_rci, m.n_absorb);
  status = 0;
}

void MODEL_ALLOC_EF(RunContext& run, ModelRecord& m, std::int32_t& status) {
  alloc(run, "MODEL(I)%EF_INP", m.ef_inp, m.n_ef);
  alloc(run, "MODEL(I)%EF_RCI", m.ef_rci, m.n_ef);
  // Coefficients start at 1 and intercepts at true here, unlike f_ef_coeff and f_intercept, which
  // start at 0 and false in MODEL_ALLOC_F_R_EF.
  alloc(run, "MODEL(I)%EF_COEFF", m.ef_coeff, m.n_ef, 1.0f);
  alloc(run, "MODEL(I)%INTERCEPT", m.intercept, m.n_ef, Logical(true));
  status = 0;
}

void MODEL_ALLOC_F_R_EF(RunContext& run, ModelRecord& m, std::int32_t& status) {
  alloc(run, "MODEL(:)%f_ef_inp", m.f_ef_inp, m.n_fixed);
  alloc(run, "MODEL(:)%f_intercept", m.f_intercept, m.n_fixed);
  alloc(run, "MODEL(:)%f_ef_coeff_", m.f_ef_coeff, m.n_fixed);
  alloc(run, "MODEL(:)%f_ef_name", m.f_ef_name, m.n_fixed);
  alloc(run, "MODEL(:)%f_ef_rci", m.f_ef_rci, m.n_fixed);
  alloc(run, "MODEL(:)%r_ef_no", m.r_ef_no, m.n_random);
  alloc(run, "MODEL(:)%r_ef_inp", m.r_ef_inp, m.n_random);
  alloc(run, "MODEL(:)%r_ef_rci", m.r_ef_rci, m.n_random);
  alloc(run, "MODEL(:)%r_intercept", m.r_intercept, m.n_random);
  alloc(run, "MODEL(:)%r_ef_coeff", m.r_ef_coeff, m.n_random);
  alloc(run, "MODEL(:)%merge_prev", m.merge_prev, m.n_random, Logical(false));
  alloc(run, "MODEL(:)%r_ef_name", m.r_ef_name, m.n_random);
  alloc(run, "MODEL(:)%r_ef_matno", m.r_ef_matno, m.n_random);
  alloc(run, "MODEL(:)%ass_rf", m.ass_rf, m.n_random);
  // Sized by n_ef, not n_fixed or n_random, so this allocator needs all three counts set.
  alloc(run, "MODEL(I)%REDUCE", m.reduce, m.n_ef);
  status = 0;
}

void MODEL_ALLOC_REG(RunContext& run, ModelRecord& m, std::int32_t& status) {
  alloc(run, "MODEL(i)%REG_INP", m.reg_inp, m.n_reg);
  alloc(run, "MODEL(i)%REG_MIXTURE", m.reg_mixture, m.n_reg, Logical(false));
  alloc(run, "MODEL(i)%REG_NAME", m.reg_name, m.n_reg);
  alloc(run, "MODEL(i)%REG_NAME_N", m.reg_name_n, m.n_reg);
  alloc(run, "MODEL(i)%REG_RCI", m.reg_rci, m.n_reg);
  alloc(run, "MODEL(i)%REG_TYPE", m.reg_type, m.n_reg);
  alloc(run, "MODEL(i)%REG_N_INP", m.reg_n_inp, m.n_reg);
  alloc(run, "MODEL(i)%REG_N_RCI", m.reg_n_rci, m.n_reg);
  alloc(run, "MODEL(i)%REG_N_EF_NO", m.reg_n_ef_no, m.n_reg);
  alloc(run, "MODEL(i)%REG_R_MATNO", m.reg_r_matno, m.n_reg);
  alloc(run, "MODEL(i)%REG_R_MATNO", m.reg_rmat_pos, m.n_reg);
  alloc(run, "MODEL(i)%REG_N_LEVEL", m.reg_n_level, m.n_reg);
  alloc(run, "MODEL(i)%LREG_LEVEL", m.LREG_LEVEL, m.n_reg, Logical(false));
  status = 0;
}

// Kept apart from MODEL_ALLOC_REG because n_times follows n_dif_reg, not n_reg; the array can be
// sized once that count is known.
void MODEL_ALLOC_N_TIMES(RunContext& run, ModelRecord& m, std::int32_t& status) {
  alloc(run, "model(i)%n_times", m.n_times, m.n_dif_reg);
  status = 0;
}

}  // namespace zav::modelinfo
