// The per-trait model record MODEL: one record per trait, indexed 1..NTRAIT,
// built by the model interpretation of ZAV1, completed by its data passes and
// GLMM check, written into the model-information file and read back by every
// analysis program. The 90 components stand in their fixed order; scalars
// start at the values the record has right after MODEL_ALLOC, the arrays are
// sized by their allocators from the count components.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/component.h"
#include "modelinfo/fixed_text.h"
#include "modelinfo/logical.h"

namespace zav::modelinfo {

struct ModelRecord {
  std::int32_t trait_type = 1;    // 1 Gaussian, 2 right-censored, 3 categorical, 4 binary (5..8)
  std::int32_t trait_inp_no = 0;  // real input number of the observation
  Name8 trait_name;
  std::int32_t trait_rci = 0;   // position in the recoded real record
  std::int32_t idelta = 0;      // input number of the censoring indicator
  std::int32_t wgt_inp_no = 0;  // real input number of the weight, 0 none
  Name8 wgt_name;
  std::int32_t wgt_rci = 0;
  bool l_mixture = false;
  std::int32_t mix_t_no = 0;
  std::int32_t mix_inp_no = 0;
  std::int32_t mix_rci = 0;
  Name8 mix_name;
  std::int32_t n_absorb = 0;
  std::int32_t n_ef = 0;  // class effects on the model line
  std::int32_t n_fixed = 0;
  std::int32_t n_random = 0;
  std::int32_t n_random_abs = 0;
  std::int32_t n_reg = 0;
  std::int32_t n_f_reg = 0;
  std::int32_t n_dif_reg = 0;
  std::int32_t n_f_o_reg = 0;
  std::int32_t n_f_n_reg = 0;
  std::int32_t n_r_n_reg = 0;
  std::int32_t n_cat = 0;
  std::int32_t n_obs = 0;
  Array1<std::int32_t> a_ef_inp;      // n_absorb
  Array1<Name8> a_ef_name;            // n_absorb
  Array1<std::int32_t> a_ef_rci;      // n_absorb
  Array1<std::int32_t> ef_inp;        // n_ef
  Array1<std::int32_t> ef_rci;        // n_ef
  Array1<float> ef_coeff;             // n_ef
  Array1<std::int32_t> reduce;        // n_ef
  Array1<Logical> intercept;          // n_ef
  Array1<Logical> f_intercept;        // n_fixed
  Array1<Logical> r_intercept;        // n_random
  Array1<std::int32_t> f_ef_inp;      // n_fixed
  Array1<Name8> f_ef_name;            // n_fixed
  Array1<std::int32_t> f_ef_rci;      // n_fixed
  Array1<float> f_ef_coeff;           // n_fixed
  Array1<std::int32_t> r_ef_no;       // n_random
  Array1<std::int32_t> r_ef_inp;      // n_random
  Array1<Name8> r_ef_name;            // n_random
  Array1<std::int32_t> r_ef_rci;      // n_random
  Array1<float> r_ef_coeff;           // n_random
  Array1<Logical> merge_prev;         // n_random
  Array1<std::int32_t> reg_type;      // n_reg: 0 overall, 1 nested fixed, 2 nested random
  Array1<std::int32_t> reg_inp;       // n_reg
  Array1<Logical> reg_mixture;        // n_reg
  Array1<Name8> reg_name;             // n_reg
  Array1<std::int32_t> reg_rci;       // n_reg
  Array1<std::int32_t> n_times;       // n_dif_reg
  Array1<std::int32_t> reg_n_inp;     // n_reg
  Array1<Text18> reg_name_n;          // n_reg
  Array1<std::int32_t> reg_n_rci;     // n_reg
  Array1<std::int32_t> reg_n_ef_no;   // n_reg
  Array1<std::int32_t> reg_r_matno;   // n_reg
  Array1<std::int32_t> reg_rmat_pos;  // n_reg
  Array1<std::int32_t> reg_n_level;   // n_reg
  Array1<Logical> LREG_LEVEL;         // n_reg
  Array1<std::int32_t> r_ef_matno;    // n_random
  std::int32_t n_cv_mat = 0;
  Array1<std::int32_t> ass_rf;  // n_random
  bool l_glmm = false;
  float corr_fact = 0.0f;
  std::int32_t offset_inp = 0;
  std::int32_t offset_rci = 0;
  Text256 var_fn;
  Text256 link_fn;
  Text256 var_f;
  Text256 link_f;
  Text256 dlink_f;
  Text256 invlink_f;
  Text256 deviance;
  std::int32_t seq_trait = 0;
  std::int32_t mix_trait = 0;
  std::int32_t seq_t_inp_no = 0;
  std::int32_t mix_t_inp_no = 0;
  std::int32_t seq_t_rci = 0;
  std::int32_t mix_t_rci = 0;
  std::int32_t subject = 0;
  std::int32_t seq = 0;
  std::int32_t subject_rci = 0;
  std::int32_t seq_rci = 0;
  bool l_cure = false;
  bool l_cens = false;
  std::int32_t cens_inp = 0;
  std::int32_t cens_rci = 0;
  std::int32_t int_max_inp = 0;
  std::int32_t int_max_rci = 0;
};

using ModelArray = Array1<ModelRecord>;

// Calls f(Component, member) for every component in declaration order.
// R is ModelRecord or const ModelRecord.
template <class R, class F>
requires std::same_as<std::remove_const_t<R>, ModelRecord>
void for_each_component(R& m, F&& f) {
  f(Component{"trait_type", ""}, m.trait_type);
  f(Component{"trait_inp_no", ""}, m.trait_inp_no);
  f(Component{"trait_name", ""}, m.trait_name);
  f(Component{"trait_rci", ""}, m.trait_rci);
  f(Component{"idelta", ""}, m.idelta);
  f(Component{"wgt_inp_no", ""}, m.wgt_inp_no);
  f(Component{"wgt_name", ""}, m.wgt_name);
  f(Component{"wgt_rci", ""}, m.wgt_rci);
  f(Component{"l_mixture", ""}, m.l_mixture);
  f(Component{"mix_t_no", ""}, m.mix_t_no);
  f(Component{"mix_inp_no", ""}, m.mix_inp_no);
  f(Component{"mix_rci", ""}, m.mix_rci);
  f(Component{"mix_name", ""}, m.mix_name);
  f(Component{"n_absorb", ""}, m.n_absorb);
  f(Component{"n_ef", ""}, m.n_ef);
  f(Component{"n_fixed", ""}, m.n_fixed);
  f(Component{"n_random", ""}, m.n_random);
  f(Component{"n_random_abs", ""}, m.n_random_abs);
  f(Component{"n_reg", ""}, m.n_reg);
  f(Component{"n_f_reg", ""}, m.n_f_reg);
  f(Component{"n_dif_reg", ""}, m.n_dif_reg);
  f(Component{"n_f_o_reg", ""}, m.n_f_o_reg);
  f(Component{"n_f_n_reg", ""}, m.n_f_n_reg);
  f(Component{"n_r_n_reg", ""}, m.n_r_n_reg);
  f(Component{"n_cat", ""}, m.n_cat);
  f(Component{"n_obs", ""}, m.n_obs);
  f(Component{"a_ef_inp", "n_absorb"}, m.a_ef_inp);
  f(Component{"a_ef_name", "n_absorb"}, m.a_ef_name);
  f(Component{"a_ef_rci", "n_absorb"}, m.a_ef_rci);
  f(Component{"ef_inp", "n_ef"}, m.ef_inp);
  f(Component{"ef_rci", "n_ef"}, m.ef_rci);
  f(Component{"ef_coeff", "n_ef"}, m.ef_coeff);
  f(Component{"reduce", "n_ef"}, m.reduce);
  f(Component{"intercept", "n_ef"}, m.intercept);
  f(Component{"f_intercept", "n_fixed"}, m.f_intercept);
  f(Component{"r_intercept", "n_random"}, m.r_intercept);
  f(Component{"f_ef_inp", "n_fixed"}, m.f_ef_inp);
  f(Component{"f_ef_name", "n_fixed"}, m.f_ef_name);
  f(Component{"f_ef_rci", "n_fixed"}, m.f_ef_rci);
  f(Component{"f_ef_coeff", "n_fixed"}, m.f_ef_coeff);
  f(Component{"r_ef_no", "n_random"}, m.r_ef_no);
  f(Component{"r_ef_inp", "n_random"}, m.r_ef_inp);
  f(Component{"r_ef_name", "n_random"}, m.r_ef_name);
  f(Component{"r_ef_rci", "n_random"}, m.r_ef_rci);
  f(Component{"r_ef_coeff", "n_random"}, m.r_ef_coeff);
  f(Component{"merge_prev", "n_random"}, m.merge_prev);
  f(Component{"reg_type", "n_reg"}, m.reg_type);
  f(Component{"reg_inp", "n_reg"}, m.reg_inp);
  f(Component{"reg_mixture", "n_reg"}, m.reg_mixture);
  f(Component{"reg_name", "n_reg"}, m.reg_name);
  f(Component{"reg_rci", "n_reg"}, m.reg_rci);
  f(Component{"n_times", "n_dif_reg"}, m.n_times);
  f(Component{"reg_n_inp", "n_reg"}, m.reg_n_inp);
  f(Component{"reg_name_n", "n_reg"}, m.reg_name_n);
  f(Component{"reg_n_rci", "n_reg"}, m.reg_n_rci);
  f(Component{"reg_n_ef_no", "n_reg"}, m.reg_n_ef_no);
  f(Component{"reg_r_matno", "n_reg"}, m.reg_r_matno);
  f(Component{"reg_rmat_pos", "n_reg"}, m.reg_rmat_pos);
  f(Component{"reg_n_level", "n_reg"}, m.reg_n_level);
  f(Component{"LREG_LEVEL", "n_reg"}, m.LREG_LEVEL);
  f(Component{"r_ef_matno", "n_random"}, m.r_ef_matno);
  f(Component{"n_cv_mat", ""}, m.n_cv_mat);
  f(Component{"ass_rf", "n_random"}, m.ass_rf);
  f(Component{"l_glmm", ""}, m.l_glmm);
  f(Component{"corr_fact", ""}, m.corr_fact);
  f(Component{"offset_inp", ""}, m.offset_inp);
  f(Component{"offset_rci", ""}, m.offset_rci);
  f(Component{"var_fn", ""}, m.var_fn);
  f(Component{"link_fn", ""}, m.link_fn);
  f(Component{"var_f", ""}, m.var_f);
  f(Component{"link_f", ""}, m.link_f);
  f(Component{"dlink_f", ""}, m.dlink_f);
  f(Component{"invlink_f", ""}, m.invlink_f);
  f(Component{"deviance", ""}, m.deviance);
  f(Component{"seq_trait", ""}, m.seq_trait);
  f(Component{"mix_trait", ""}, m.mix_trait);
  f(Component{"seq_t_inp_no", ""}, m.seq_t_inp_no);
  f(Component{"mix_t_inp_no", ""}, m.mix_t_inp_no);
  f(Component{"seq_t_rci", ""}, m.seq_t_rci);
  f(Component{"mix_t_rci", ""}, m.mix_t_rci);
  f(Component{"subject", ""}, m.subject);
  f(Component{"seq", ""}, m.seq);
  f(Component{"subject_rci", ""}, m.subject_rci);
  f(Component{"seq_rci", ""}, m.seq_rci);
  f(Component{"l_cure", ""}, m.l_cure);
  f(Component{"l_cens", ""}, m.l_cens);
  f(Component{"cens_inp", ""}, m.cens_inp);
  f(Component{"cens_rci", ""}, m.cens_rci);
  f(Component{"int_max_inp", ""}, m.int_max_inp);
  f(Component{"int_max_rci", ""}, m.int_max_rci);
}

// Allocators. Each sizes its arrays from the current count components (a
// negative count gives zero elements), sets the values the record starts
// with and returns status 0; a failed allocation is reported through
// ALLOC_ERROR4 with the routine name "ZAVINT", which ends the run.
void MODEL_ALLOC(RunContext& run, ModelArray& MODEL, std::int32_t NTRAIT, std::int32_t& status);
void MODEL_ALLOC_A_EF(RunContext& run, ModelRecord& m, std::int32_t& status);
void MODEL_ALLOC_EF(RunContext& run, ModelRecord& m, std::int32_t& status);
void MODEL_ALLOC_F_R_EF(RunContext& run, ModelRecord& m, std::int32_t& status);
void MODEL_ALLOC_REG(RunContext& run, ModelRecord& m, std::int32_t& status);
void MODEL_ALLOC_N_TIMES(RunContext& run, ModelRecord& m, std::int32_t& status);

}  // namespace zav::modelinfo
