// Cross-checks of the counts of a read MODINF (see zavmrd.h).
#include <algorithm>
#include <string>
#include <utility>

#include "modelinfo/zavmrd.h"

namespace zav::modelinfo {

namespace {

std::string num(std::int64_t v) {
  return std::to_string(v);
}

// "name = value" is not within lo .. hi.
bool outside(std::string& fault, const std::string& name, std::int64_t value, std::int64_t lo,
             std::int64_t hi) {
  if (value >= lo && value <= hi) return false;
  fault = name + " = " + num(value) + ", not within " + num(lo) + " .. " + num(hi);
  return true;
}

// The equation counts the programs size their systems by, against the level
// counts they total: a regression takes one equation, or the levels of the
// class effect it is nested in; the fixed equations are those of the
// regressions and of the levels of the fixed class effects (fewer when an
// effect has no intercept); the random equations n_rc per level of each
// random effect. The zero residual covariances are rows of NORCOV.
std::string equation_count_fault(const ModelInfo& mi) {
  std::string f;
  std::int64_t regression_eq = 0, fixed_levels = 0;
  for (std::int32_t i = 1; i <= mi.NTRAIT; ++i) {
    const ModelRecord& m = mi.MODEL(i);
    for (std::int32_t j = 1; j <= std::min(m.n_fixed, mi.MAX_N_EF); ++j)
      fixed_levels += mi.NLEV(i, j);
    for (std::int32_t r = 1; r <= m.n_reg; ++r) {
      const std::int32_t e = m.reg_type(r) == 1 ? m.reg_n_ef_no(r) : 0;
      regression_eq += e >= 1 && e <= mi.MAX_N_EF ? std::max(mi.NLEV(i, e), 1) : 1;
    }
  }
  if (outside(f, "NEQ_REG", mi.NEQ_REG, 0, regression_eq)) return f;
  if (outside(f, "n_fixed_levels", mi.n_fixed_levels, mi.NEQ_REG, mi.NEQ_REG + fixed_levels))
    return f;
  std::int64_t random_eq = 0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k)
    random_eq += std::int64_t{mi.NRALEV(k)} * mi.RMAT(k).n_rc;
  if (outside(f, "NEQ_RANDOM", mi.NEQ_RANDOM, 0, random_eq)) return f;
  const std::int64_t nt = mi.NTRAIT;
  if (outside(f, "N_RCOV_ZERO", mi.N_RCOV_ZERO, 0, nt * (nt + 1) / 2)) return f;
  for (std::int32_t h = 1; h <= mi.N_RCOV_ZERO; ++h)
    for (std::int32_t c = 1; c <= 2; ++c)
      if (outside(f, "NORCOV(" + num(h) + "," + num(c) + ")", mi.NORCOV(h, c), 1, nt)) return f;
  return f;
}

}  // namespace

std::string modinf_count_fault(const ModelInfo& mi) {
  std::string f;
  constexpr std::int64_t kMax = 2147483647;
  if (outside(f, "NTRAIT", mi.NTRAIT, 1, kMax)) return f;
  if (outside(f, "NRANDOM", mi.NRANDOM, 0, kMax)) return f;
  if (outside(f, "NRANDOM_NOABS", mi.NRANDOM_NOABS, 0, mi.NRANDOM)) return f;
  for (std::int32_t i = 1; i <= mi.NTRAIT; ++i) {
    const ModelRecord& m = mi.MODEL(i);
    const std::string t = " of trait " + num(i);
    if (outside(f, "n_ef" + t, m.n_ef, 0, mi.MAX_N_EF)) return f;
    if (outside(f, "n_random" + t, m.n_random, 0, std::min(m.n_ef, mi.MAX_N_RANDOM))) return f;
    if (outside(f, "n_fixed" + t, m.n_fixed, m.n_ef - m.n_random,
                std::min(m.n_ef - m.n_random, mi.MAX_N_FIXED)))
      return f;
    if (outside(f, "n_reg" + t, m.n_reg, 0, mi.MAX_N_REG)) return f;
    if (outside(f, "n_absorb" + t, m.n_absorb, 0, kMax)) return f;
  }
  // The counts of every entry, the residual's too, size its arrays.
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) {
    const RmatRecord& r = mi.RMAT(k);
    const std::string e = k > mi.NRANDOM ? " of the residual" : " of random effect " + num(k);
    for (const auto& [name, n] : {std::pair<const char*, std::int32_t>{"n_rc", r.n_rc},
                                  {"n_traits", r.n_traits},
                                  {"n_cont", r.n_cont},
                                  {"n_random_id", r.n_random_id},
                                  {"n_r_eff", r.n_r_eff},
                                  {"n_phg", r.n_phg},
                                  {"n_isit", r.n_isit},
                                  {"grp_nlev", r.grp_nlev}})
      if (outside(f, name + e, n, 0, kMax)) return f;
  }
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const RmatRecord& r = mi.RMAT(k);
    const std::string e = " of random effect " + num(k);
    if (outside(f, "NRALEV" + e, mi.NRALEV(k), 0, kMax)) return f;
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      const std::string cc = " of contribution " + num(c) + e;
      if (outside(f, "cont_t_no" + cc, r.cont_t_no(c), 1, mi.NTRAIT)) return f;
      if (outside(f, "cont_rc" + cc, r.cont_rc(c), 1, r.n_rc)) return f;
      if (outside(f, "cont_rc1" + cc, r.cont_rc1(c), 1, kMax)) return f;
    }
  }
  for (std::int32_t i = 1; i <= mi.NTRAIT; ++i)
    for (std::int32_t j = 1; j <= mi.MAX_N_EF; ++j)
      if (outside(f, "NLEV(" + num(i) + "," + num(j) + ")", mi.NLEV(i, j), 0, kMax)) return f;
  return equation_count_fault(mi);
}

}  // namespace zav::modelinfo
