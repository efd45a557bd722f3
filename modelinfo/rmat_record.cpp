/*
 * Sizes the arrays of the RMAT entries in steps, each using counts that must already stand in the
 * record when it runs. In walk_entry, R45 brings the first counts, and R60 and R61 bring n_isit
 * and grp_nlev later, so the last step cannot run up front. Each allocation goes to
 * alloc_or_report as a lambda, with the routine and variable names to report. The steps set status
 * to 0 at their end and leave a failed allocation to alloc_or_report.
 */
#include "modelinfo/rmat_record.h"

#include <algorithm>

#include "modelinfo/alloc_report.h"

namespace zav::modelinfo {

namespace {

// A negative count gives an empty array. The first index is lo, so a count of 4 with lo 0 covers 0
// to 3.
template <class T>
void alloc1(RunContext& run, std::string_view routine, std::string_view variable, Array1<T>& a,
            std::int64_t count, const T& init = T{}, std::int64_t lo = 1) {
  alloc_or_report(run, routine, variable, count, [&] { a.assign(nonneg(count), init, lo); });
}

// Each extent is clamped before multiplying; otherwise -2 and -3 would report 6 elements for an
// empty array.
template <class T>
void alloc2(RunContext& run, std::string_view routine, std::string_view variable, Array2<T>& a,
            std::int64_t n1, std::int64_t n2, const T& init = T{}, std::int64_t lo1 = 1,
            std::int64_t lo2 = 1) {
  alloc_or_report(run, routine, variable, nonneg(n1) * nonneg(n2),
                  [&] { a.assign(nonneg(n1), nonneg(n2), init, lo1, lo2); });
}

// Only the reported count is clamped here. The extents reach assign as given, so callers must pass
// them non-negative, as RMAT_ALLOC7 does.
template <class T, int D>
void allocn(RunContext& run, std::string_view routine, std::string_view variable, ArrayND<T, D>& a,
            const std::array<std::int64_t, D>& n, const std::array<std::int64_t, D>& lo) {
  std::int64_t count = 1;
  for (auto e : n) count *= nonneg(e);
  alloc_or_report(run, routine, variable, count, [&] { a.assign(n, lo); });
}

}  // namespace

// Here n counts all entries, so a caller must include the residual: walk_modinf expects NRANDOM +
// 1.
void RMAT_ALLOC(RunContext& run, RmatArray& RMAT, std::int32_t n, std::int32_t& status) {
  alloc_or_report(run, "ZAVINT", "RMAT", n, [&] { RMAT.assign(nonneg(n), RmatRecord{}); });
  status = 0;
}

// Needs n_traits and n_r_eff. It also resets scalars such as grp_nlev, so calling it after those
// have been filled would lose their values.
void RMAT_ALLOC1(RunContext& run, RmatRecord& r, std::int32_t& status) {
  constexpr std::string_view R = "RMAT_ALLOC1";
  alloc1(run, R, "RMAT%TRAIT_NO", r.trait_no, r.n_traits);
  alloc1(run, R, "RMAT%MERGE_PREV", r.merge_prev, r.n_traits, Logical(false));
  alloc1(run, R, "RMAT%TRAIT_INP", r.trait_inp, r.n_traits);
  alloc1(run, R, "RMAT%R_EFF", r.r_eff, r.n_traits);
  alloc1(run, R, "RMAT%R_EFF_INP", r.r_eff_inp, r.n_r_eff);
  alloc1(run, R, "RMAT%T_R_ID_RCI", r.t_r_id_rci, r.n_r_eff);
  alloc1(run, R, "RMAT%N_RR", r.n_rr, r.n_r_eff);
  r.grp_nlev = 1;
  r.l_prior = false;
  r.l_grp_prior = false;
  alloc1(run, R, "RMAT%REDUCE", r.reduce, r.n_traits);
  // Starts as the identity: three traits give 1, 2, 3.
  for (std::int64_t j = 1; j <= r.reduce.hi(); ++j) r.reduce(j) = static_cast<std::int32_t>(j);
  r.l_reduce = false;
  alloc1(run, R, "RMAT%TRAIT_BLK_SIZE", r.trait_blk_size, r.n_traits);
  alloc1(run, R, "RMAT%TRAIT_BLK_STAERT", r.trait_blk_start, r.n_traits);
  status = 0;
}

// Everything here has one element per contribution, n_cont in all. walk_entry asks for this step
// only for random effects, not for the residual.
void RMAT_ALLOC2A(RunContext& run, RmatRecord& r, std::int32_t& status) {
  constexpr std::string_view R = "RMAT_ALLOC2A";
  const std::int64_t n = r.n_cont;
  alloc1(run, R, "RMAT%CONT_RC", r.cont_rc, n);
  alloc1(run, R, "RMAT%CONT_RC", r.cont_rc1, n);
  alloc1(run, R, "RMAT%CONT_LC", r.cont_lc, n, Logical(false));
  alloc1(run, R, "RMAT%CONT_T_NO", r.cont_t_no, n);
  alloc1(run, R, "RMAT%CONT_T_INP", r.cont_t_inp, n);
  alloc1(run, R, "RMAT%CONT_T_RCI", r.cont_t_rci, n);
  alloc1(run, R, "RMAT%CONT_ID_NO", r.cont_id_name, n);
  alloc1(run, R, "RMAT%CONT_T_NAME", r.cont_t_name, n);
  alloc1(run, R, "RMAT%CONT_RR_INP", r.cont_rr_inp, n);
  alloc1(run, R, "RMAT%CONT_RR_RCI", r.cont_rr_rci, n);
  alloc1(run, R, "RMAT%CONT_RR_NAME", r.cont_rr_name, n);
  alloc1(run, R, "RMAT%CONT_EFF", r.cont_eff, n);
  alloc1(run, R, "RMAT%CONT_EFF_INP", r.cont_eff_inp, n);
  alloc1(run, R, "RMAT%CONT_EFF_RCI", r.cont_eff_rci, n);
  // Starts at 1.0 rather than zero, so an entry that is never filled leaves a product unchanged.
  alloc1(run, R, "RMAT%CONT_COEFF", r.cont_coeff, n, 1.0);
  alloc1(run, R, "RMAT%CONT_RR_EFF", r.cont_rr_eff, n, Logical(false));
  status = 0;
}

void RMAT_ALLOC2(RunContext& run, RmatRecord& r, std::int32_t& status) {
  constexpr std::string_view R = "RMAT_ALLOC2";
  alloc1(run, R, "RMAT%RANDOM_ID_INP", r.random_id_inp, r.n_random_id);
  alloc1(run, R, "RMAT%INTERCEPT", r.intercept, r.n_r_eff, Logical(true));
  alloc1(run, R, "RMAT%R_EFF_RCI", r.r_id_rci, r.n_random_id);
  status = 0;
}

void RMAT_ALLOC4(RunContext& run, RmatRecord& r, std::int32_t& status) {
  alloc1(run, "RMAT_ALLOC4", "RMAT%T_NO", r.t_no, r.n_traits);
  alloc1(run, "RMAT_ALLOC4", "RMAT%T_NAME", r.t_name, r.n_traits);
  status = 0;
}

// The matrices are n_rc by n_rc and start at zero or false. With n_rc 2 and n_cont 5 they are 2 by
// 2, while l_var_locked gets 5 elements.
void RMAT_ALLOC5(RunContext& run, RmatRecord& r, std::int32_t& status) {
  constexpr std::string_view R = "RMAT_ALLOC5";
  const std::int64_t n = r.n_rc;
  alloc2(run, R, "RMAT%COV_MAT", r.cov_mat, n, n, 0.0);
  alloc2(run, R, "RMAT%GIF", r.gif, n, n, 0.0);
  alloc2(run, R, "RMAT%P_COV_MAT", r.p_cov_mat, n, n, 0.0);
  alloc2(run, R, "RMAT%L_CV_REST", r.l_cv_rest, n, n, Logical(false));
  alloc2(run, R, "RMAT%L_REST_ZERO", r.l_rest_zero, n, n, Logical(false));
  // Read by position of the matrix row and of the contribution: as long as
  // the larger of the two counts, so that no loop runs past it.
  alloc1(run, R, "RMAT%L_VAR_LOCKED", r.l_var_locked, std::max<std::int64_t>(n, r.n_cont),
         Logical(false));
  alloc2(run, R, "RMAT%L_COR_REST", r.l_cor_rest, n, n, Logical(false));
  alloc1(run, R, "RMAT%L_VRATIO_ELEM", r.l_vratio_elem, n, Logical(false));
  r.l_vratio_mat_rest = false;
  alloc1(run, R, "RMAT%P_RATIO", r.p_ratio, n, 0.0);
  status = 0;
}

// Separate from RMAT_ALLOC7 because R60 holds both l_rcov_zero and n_isit: this matrix must exist
// before that record is read, the other arrays only after it.
void RMAT_ALLOC6(RunContext& run, RmatRecord& r, std::int32_t& status) {
  alloc2(run, "RMAT_ALLOC6", "RMAT%L_RCOV_ZERO", r.l_rcov_zero, r.n_rc, r.n_rc, Logical(false));
  status = 0;
}

// Must follow the final n_isit and grp_nlev. The trait extents come from NTRAIT, not n_rc,
// matching the extents that the layout check computes.
void RMAT_ALLOC7(RunContext& run, RmatRecord& r, std::int32_t NTRAIT, std::int32_t& status) {
  constexpr std::string_view R = "RMAT_ALLOC7";
  // The extra element is index 0: n_isit 3 gives ni = 4, indices 0 to 3.
  const std::int64_t ni = nonneg(r.n_isit) + 1;    // 0:n_isit
  const std::int64_t ng = nonneg(r.grp_nlev) + 1;  // 0:grp_nlev
  const std::int64_t nt = nonneg(NTRAIT);
  // The two zeros are the starting value and the lower bound, in that order.
  alloc1(run, R, "RMAT%ISIT", r.isit, ni, 0, 0);
  alloc1(run, R, "RMAT%ISIT", r.isit_n_obs, ni, 0, 0);
  alloc1(run, R, "RMAT%ISIT", r.isit_c_num, ni, 0, 0);
  alloc1(run, R, "RMAT%HETGR_CODE", r.hetgr_code, ng, 0, 0);
  alloc1(run, R, "RMAT%HETGR_C_NUM", r.hetgr_c_num, ng, 0, 0);
  alloc1(run, R, "RMAT%HETG_N_OBS", r.hetgr_n_obs, ng, 0, 0);
  allocn<std::int32_t, 3>(run, R, "RMAT%HETGR_NOBS", r.hetgr_nobs, {ng, nt, nt}, {0, 1, 1});
  alloc1(run, R, "RMAT%HETGR_L_PR", r.hetgr_l_pr, ng, Logical(false), 0);
  allocn<double, 3>(run, R, "RMAT%HETGR_COV_MAT", r.hetgr_cov_mat, {ng, nt, nt}, {0, 1, 1});
  // The last extent holds one triangle of a trait matrix with its diagonal. For grp_nlev 2, n_isit
  // 3 and NTRAIT 2 this makes 3 * 4 * 3 = 36 elements, against 3 * 4 * 2 * 2 = 48 in hetgr_riif.
  allocn<double, 3>(run, R, "RMAT%HETGR_RII", r.hetgr_rii, {ng, ni, nt * (nt + 1) / 2}, {0, 0, 1});
  allocn<double, 4>(run, R, "RMAT%HETGR_RIIF", r.hetgr_riif, {ng, ni, nt, nt}, {0, 0, 1, 1});
  alloc2(run, R, "RMAT%HETGR_RDET", r.hetgr_rdet, ng, ni, 0.0, 0, 0);
  status = 0;
}

// Here n is the growth, not the new size: 4 entries and n = 2 give 6, and a negative n leaves 4.
void RMAT_REALLOC7(RunContext& run, RmatArray& RMAT, std::int32_t n, std::int32_t& status) {
  alloc_or_report(run, "RMAT_REALLOC7", "HETGR", RMAT.size() + nonneg(n),
                  [&] { RMAT.resize(RMAT.size() + nonneg(n)); });
  status = 0;
}

}  // namespace zav::modelinfo
