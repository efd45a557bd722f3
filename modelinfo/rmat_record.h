// The variance-structure record RMAT: entries 1..NRANDOM describe the random
// factors in the order of their (co)variance-matrix numbers, entry NRANDOM+1
// the residual. Components stand in their declaration order; scalars start
// at the values RMAT_ALLOC gives them, arrays are sized by the component
// allocators RMAT_ALLOC1 .. RMAT_ALLOC7 from the record's own counts.
//
// Flags that no allocator gives a first value (l_store, l_reuse, the
// variance-ratio flags l_vratio_nom and l_vratio_denon, the zero residual
// covariances l_rcov_zero) start as false.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/array_nd.h"
#include "modelinfo/component.h"
#include "modelinfo/fixed_text.h"
#include "modelinfo/logical.h"

namespace zav::modelinfo {

struct RmatRecord {
  std::int32_t n_cont = 0;        // contributions; extent of the cont_* arrays
  std::int32_t n_rc = 0;          // order of the (co)variance matrix
  std::int32_t n_traits = 0;      // trait occurrences (positions)
  std::int32_t n_dif_traits = 0;  // data preparation only
  std::int32_t n_trait_blk = 0;   // traits using the factor, then number of trait blocks
  std::int32_t n_random_id = 0;   // identifier columns
  std::int32_t n_r_eff = 0;       // random-effect occurrences
  Text12 type{"I"};               // structure type
  std::int32_t method = 0;
  bool l_ram = false;
  Array1<std::int64_t> n_anim{3, 0};
  Array1<std::int64_t> n_elem{2, 0};
  std::int32_t n_phg = 0;
  Array2<std::int32_t> phg_list;  // (n_phg, 2), allocated by whoever fills it
  double ran_factor = 0.0;
  double ldet = 0.0;
  double blend_w = 0.0;       // PGMIX weight w of (1-w)G + wA11
  bool l_random_phg = false;  // PED: random phantom parent groups (the line's option flag)
  bool l_adjust_g = false;    // PGMIX: G-ADJUST
  bool l_store = false;       // PGMIX_S
  bool l_reuse = false;       // PGMIX_R
  bool l_ldet = false;
  std::int32_t file_format = 0;
  Text200 file_name;
  Text200 file_name2;
  Text200 file_name3;
  std::int32_t grp_inp = 0;
  std::int32_t grp_rci = 0;
  Name8 grp_name;
  std::int32_t grp_nlev = 0;  // 1 after RMAT_ALLOC1
  std::int32_t m_n_rr = 0;
  bool l_rr = false;
  Array1<std::int32_t> trait_no;       // n_traits
  Array1<std::int32_t> trait_inp;      // n_traits
  Array1<std::int32_t> r_eff;          // n_traits
  Array1<std::int32_t> r_eff_inp;      // n_r_eff
  Array1<std::int32_t> random_id_inp;  // n_random_id
  Array1<std::int32_t> cont_rc;        // n_cont
  Array1<std::int32_t> cont_rc1;
  Array1<Logical> cont_lc;
  Array1<std::int32_t> cont_t_no;
  Array1<std::int32_t> cont_t_inp;
  Array1<std::int32_t> cont_t_rci;
  Array1<std::int32_t> cont_eff;
  Array1<std::int32_t> cont_eff_inp;
  Array1<std::int32_t> cont_eff_rci;
  Array1<std::int32_t> cont_rr_inp;
  Array1<std::int32_t> cont_rr_rci;
  Array1<double> cont_coeff;
  Array1<Name8> cont_id_name;
  Array1<Name8> cont_t_name;
  Array1<Name8> cont_rr_name;
  Array1<Logical> cont_rr_eff;
  Array1<std::int32_t> reduce;  // n_traits
  bool l_reduce = false;
  Array1<std::int32_t> trait_blk_size;   // n_traits
  Array1<std::int32_t> trait_blk_start;  // n_traits
  Array1<Logical> intercept;             // n_r_eff
  Array1<std::int32_t> t_r_id_rci;       // n_r_eff
  Array1<std::int32_t> r_id_rci;         // n_random_id
  Array1<Logical> merge_prev;            // n_traits
  Array1<std::int32_t> n_rr;             // n_r_eff
  Array1<std::int32_t> t_no;             // n_traits
  Array1<Name8> t_name;                  // n_traits
  Array2<double> cov_mat;                // (n_rc, n_rc)
  Array2<double> gif;                    // (n_rc, n_rc)
  double gdet = 0.0;
  Array2<Logical> l_rcov_zero;  // (n_rc, n_rc), residual
  bool l_prior = false;
  std::int32_t n_isit = 0;
  Array1<std::int32_t> isit;         // 0:n_isit
  Array1<std::int32_t> isit_c_num;   // 0:n_isit
  Array1<std::int32_t> isit_n_obs;   // 0:n_isit
  Array1<std::int32_t> hetgr_code;   // 0:grp_nlev
  Array1<std::int32_t> hetgr_c_num;  // 0:grp_nlev
  Array1<std::int32_t> hetgr_n_obs;  // 0:grp_nlev
  Array3<std::int32_t> hetgr_nobs;   // (0:grp_nlev, NTRAIT, NTRAIT)
  Array1<Logical> hetgr_l_pr;        // 0:grp_nlev
  Array3<double> hetgr_cov_mat;      // (0:grp_nlev, NTRAIT, NTRAIT)
  Array3<double> hetgr_rii;          // (0:grp_nlev, 0:n_isit, NTRAIT(NTRAIT+1)/2)
  Array4<double> hetgr_riif;         // (0:grp_nlev, 0:n_isit, NTRAIT, NTRAIT)
  Array2<double> hetgr_rdet;         // (0:grp_nlev, 0:n_isit)
  bool l_grp_prior = false;
  std::int32_t ass_rf = 0;       // associated random factor (ABS_QTL, DOM)
  Array1<Logical> l_var_locked;  // max(n_rc, n_cont)
  Array2<Logical> l_cv_rest;     // (n_rc, n_rc)
  Array2<Logical> l_cor_rest;    // (n_rc, n_rc)
  bool l_vratio_nom = false;
  bool l_vratio_denon = false;
  Array1<Logical> l_vratio_elem;  // n_rc
  bool l_vratio_mat_rest = false;
  Array2<double> p_cov_mat;     // (n_rc, n_rc)
  Array1<double> p_ratio;       // n_rc
  Array2<Logical> l_rest_zero;  // (n_rc, n_rc)
  Array1<double> ad;            // 0:NRALEV(k)+1, data preparation only
  Array1<double> ld;            // 0:NRALEV(k)+1, data preparation only
  bool l_sol_pev = false;
};

using RmatArray = Array1<RmatRecord>;

// Calls f(Component, member) for every component in declaration order.
template <class R, class F>
requires std::same_as<std::remove_const_t<R>, RmatRecord>
void for_each_component(R& r, F&& f) {
  f(Component{"n_cont", ""}, r.n_cont);
  f(Component{"n_rc", ""}, r.n_rc);
  f(Component{"n_traits", ""}, r.n_traits);
  f(Component{"n_dif_traits", ""}, r.n_dif_traits);
  f(Component{"n_trait_blk", ""}, r.n_trait_blk);
  f(Component{"n_random_id", ""}, r.n_random_id);
  f(Component{"n_r_eff", ""}, r.n_r_eff);
  f(Component{"type", ""}, r.type);
  f(Component{"method", ""}, r.method);
  f(Component{"l_ram", ""}, r.l_ram);
  f(Component{"n_anim", "3"}, r.n_anim);
  f(Component{"n_elem", "2"}, r.n_elem);
  f(Component{"n_phg", ""}, r.n_phg);
  f(Component{"phg_list", "n_phg,2"}, r.phg_list);
  f(Component{"ran_factor", ""}, r.ran_factor);
  f(Component{"ldet", ""}, r.ldet);
  f(Component{"blend_w", ""}, r.blend_w);
  f(Component{"l_random_phg", ""}, r.l_random_phg);
  f(Component{"l_adjust_g", ""}, r.l_adjust_g);
  f(Component{"l_store", ""}, r.l_store);
  f(Component{"l_reuse", ""}, r.l_reuse);
  f(Component{"l_ldet", ""}, r.l_ldet);
  f(Component{"file_format", ""}, r.file_format);
  f(Component{"file_name", ""}, r.file_name);
  f(Component{"file_name2", ""}, r.file_name2);
  f(Component{"file_name3", ""}, r.file_name3);
  f(Component{"grp_inp", ""}, r.grp_inp);
  f(Component{"grp_rci", ""}, r.grp_rci);
  f(Component{"grp_name", ""}, r.grp_name);
  f(Component{"grp_nlev", ""}, r.grp_nlev);
  f(Component{"m_n_rr", ""}, r.m_n_rr);
  f(Component{"l_rr", ""}, r.l_rr);
  f(Component{"trait_no", "n_traits"}, r.trait_no);
  f(Component{"trait_inp", "n_traits"}, r.trait_inp);
  f(Component{"r_eff", "n_traits"}, r.r_eff);
  f(Component{"r_eff_inp", "n_r_eff"}, r.r_eff_inp);
  f(Component{"random_id_inp", "n_random_id"}, r.random_id_inp);
  f(Component{"cont_rc", "n_cont"}, r.cont_rc);
  f(Component{"cont_rc1", "n_cont"}, r.cont_rc1);
  f(Component{"cont_lc", "n_cont"}, r.cont_lc);
  f(Component{"cont_t_no", "n_cont"}, r.cont_t_no);
  f(Component{"cont_t_inp", "n_cont"}, r.cont_t_inp);
  f(Component{"cont_t_rci", "n_cont"}, r.cont_t_rci);
  f(Component{"cont_eff", "n_cont"}, r.cont_eff);
  f(Component{"cont_eff_inp", "n_cont"}, r.cont_eff_inp);
  f(Component{"cont_eff_rci", "n_cont"}, r.cont_eff_rci);
  f(Component{"cont_rr_inp", "n_cont"}, r.cont_rr_inp);
  f(Component{"cont_rr_rci", "n_cont"}, r.cont_rr_rci);
  f(Component{"cont_coeff", "n_cont"}, r.cont_coeff);
  f(Component{"cont_id_name", "n_cont"}, r.cont_id_name);
  f(Component{"cont_t_name", "n_cont"}, r.cont_t_name);
  f(Component{"cont_rr_name", "n_cont"}, r.cont_rr_name);
  f(Component{"cont_rr_eff", "n_cont"}, r.cont_rr_eff);
  f(Component{"reduce", "n_traits"}, r.reduce);
  f(Component{"l_reduce", ""}, r.l_reduce);
  f(Component{"trait_blk_size", "n_traits"}, r.trait_blk_size);
  f(Component{"trait_blk_start", "n_traits"}, r.trait_blk_start);
  f(Component{"intercept", "n_r_eff"}, r.intercept);
  f(Component{"t_r_id_rci", "n_r_eff"}, r.t_r_id_rci);
  f(Component{"r_id_rci", "n_random_id"}, r.r_id_rci);
  f(Component{"merge_prev", "n_traits"}, r.merge_prev);
  f(Component{"n_rr", "n_r_eff"}, r.n_rr);
  f(Component{"t_no", "n_traits"}, r.t_no);
  f(Component{"t_name", "n_traits"}, r.t_name);
  f(Component{"cov_mat", "n_rc,n_rc"}, r.cov_mat);
  f(Component{"gif", "n_rc,n_rc"}, r.gif);
  f(Component{"gdet", ""}, r.gdet);
  f(Component{"l_rcov_zero", "n_rc,n_rc"}, r.l_rcov_zero);
  f(Component{"l_prior", ""}, r.l_prior);
  f(Component{"n_isit", ""}, r.n_isit);
  f(Component{"isit", "0:n_isit"}, r.isit);
  f(Component{"isit_c_num", "0:n_isit"}, r.isit_c_num);
  f(Component{"isit_n_obs", "0:n_isit"}, r.isit_n_obs);
  f(Component{"hetgr_code", "0:grp_nlev"}, r.hetgr_code);
  f(Component{"hetgr_c_num", "0:grp_nlev"}, r.hetgr_c_num);
  f(Component{"hetgr_n_obs", "0:grp_nlev"}, r.hetgr_n_obs);
  f(Component{"hetgr_nobs", "0:grp_nlev,NTRAIT,NTRAIT"}, r.hetgr_nobs);
  f(Component{"hetgr_l_pr", "0:grp_nlev"}, r.hetgr_l_pr);
  f(Component{"hetgr_cov_mat", "0:grp_nlev,NTRAIT,NTRAIT"}, r.hetgr_cov_mat);
  f(Component{"hetgr_rii", "0:grp_nlev,0:n_isit,NTRAIT*(NTRAIT+1)/2"}, r.hetgr_rii);
  f(Component{"hetgr_riif", "0:grp_nlev,0:n_isit,NTRAIT,NTRAIT"}, r.hetgr_riif);
  f(Component{"hetgr_rdet", "0:grp_nlev,0:n_isit"}, r.hetgr_rdet);
  f(Component{"l_grp_prior", ""}, r.l_grp_prior);
  f(Component{"ass_rf", ""}, r.ass_rf);
  f(Component{"l_var_locked", "max(n_rc,n_cont)"}, r.l_var_locked);
  f(Component{"l_cv_rest", "n_rc,n_rc"}, r.l_cv_rest);
  f(Component{"l_cor_rest", "n_rc,n_rc"}, r.l_cor_rest);
  f(Component{"l_vratio_nom", ""}, r.l_vratio_nom);
  f(Component{"l_vratio_denon", ""}, r.l_vratio_denon);
  f(Component{"l_vratio_elem", "n_rc"}, r.l_vratio_elem);
  f(Component{"l_vratio_mat_rest", ""}, r.l_vratio_mat_rest);
  f(Component{"p_cov_mat", "n_rc,n_rc"}, r.p_cov_mat);
  f(Component{"p_ratio", "n_rc"}, r.p_ratio);
  f(Component{"l_rest_zero", "n_rc,n_rc"}, r.l_rest_zero);
  f(Component{"ad", "0:NRALEV+1"}, r.ad);
  f(Component{"ld", "0:NRALEV+1"}, r.ld);
  f(Component{"l_sol_pev", ""}, r.l_sol_pev);
}

// Allocators; each reports a failed allocation through ALLOC_ERROR4 with its
// own routine name ("ZAVINT" for RMAT_ALLOC), which ends the run, and
// otherwise sets status to 0. Negative counts allocate zero elements.
void RMAT_ALLOC(RunContext& run, RmatArray& RMAT, std::int32_t n, std::int32_t& status);
void RMAT_ALLOC1(RunContext& run, RmatRecord& r, std::int32_t& status);
void RMAT_ALLOC2A(RunContext& run, RmatRecord& r, std::int32_t& status);
void RMAT_ALLOC2(RunContext& run, RmatRecord& r, std::int32_t& status);
void RMAT_ALLOC4(RunContext& run, RmatRecord& r, std::int32_t& status);
void RMAT_ALLOC5(RunContext& run, RmatRecord& r, std::int32_t& status);
void RMAT_ALLOC6(RunContext& run, RmatRecord& r, std::int32_t& status);
// Residual groups and missing-trait patterns; needs n_isit and grp_nlev.
void RMAT_ALLOC7(RunContext& run, RmatRecord& r, std::int32_t NTRAIT, std::int32_t& status);
// Lengthens RMAT by n entries, keeping the existing ones at the front.
void RMAT_REALLOC7(RunContext& run, RmatArray& RMAT, std::int32_t n, std::int32_t& status);

}  // namespace zav::modelinfo
