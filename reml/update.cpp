#include "reml/update.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/checked_alloc.h"
#include "common/ipos_packed.h"
#include "modelinfo/zavgri.h"
#include "reml/em_info.h"
#include "reml/theta.h"

namespace zav::reml {

namespace {

std::int32_t accepted(ZavaiState& st) {
  return modelinfo::ZAVGRI(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT,
                           {.print = st.IPRINT != 0});
}

// The test of the starting values: every parameter a finite number and
// every stored matrix accepted by ZAVGRI (which then holds their inverses
// and determinants).
bool acceptable(ZavaiState& st) {
  for (std::int32_t k = 1; k <= st.ncv_parm; ++k)
    if (!std::isfinite(st.w.THETA(k))) return false;
  return accepted(st) == 0;
}

void store(ZavaiState& st) {
  std::int32_t status = 0;
  ASS_STORE_THETA(st, 2, st.w.THETA, status);
}

// No trial of the update gave acceptable matrices: the parameters the
// round started with stay, with their matrices and inverses, and the
// driver ends the iteration (every further round would repeat this one).
void keep_previous(ZavaiState& st, const std::string& why, std::int32_t divisor) {
  free_line(" ");
  free_line("    " + why);
  if (divisor > 0)
    free_line("    the parameters of the previous round are kept. Divisor tried up to ", divisor);
  else
    free_line("    the parameters of the previous round are kept.");
  free_line(" ");
  st.w.THETA = st.w.OTHETA;
  store(st);
  (void)accepted(st);
  st.update_stalled = true;
}

// Step 2: ACT_INFO = generalised inverse of m with the small elements
// raised to 1e-12; s_vec = ACT_INFO FDEV1 into DELTA.
void prepare_and_invert(ZavaiState& st, const Array1<double>& m, std::int32_t& deficiency) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  for (std::int32_t p = 1; p <= w.ACT_INFO.size(); ++p)
    w.ACT_INFO(p) = std::fabs(m(p)) <= 1e-12 ? 1e-12 : m(p);
  // CHECK_INFO_PD
  Array1<double> copy = w.ACT_INFO;
  for (std::int32_t k = 1; k <= ncv; ++k) {
    if (!w.L_CV_RESTRICT(k)) continue;
    for (std::int32_t q = 1; q <= ncv; ++q) copy(IPOS_PACKED(k, q)) = k == q ? 1.0 : 0.0;
  }
  Array1<std::uint8_t> none(ncv, 0);
  Array1<double> eigen;
  invert_over_free(copy, ncv, none, 1e-12, st.smallest_eigenvalue, st.rank, eigen);
  for (std::int32_t k = 1; k <= ncv; ++k) {
    if (!w.L_CV_RESTRICT(k)) continue;
    for (std::int32_t q = 1; q <= ncv; ++q) copy(IPOS_PACKED(k, q)) = k == q ? 1.0 : 0.0;
  }
  w.ACT_INFO = copy;
  const std::int32_t m_free = ncv - st.restricted_count();
  if (st.rank < m_free) {
    free_line(" ");
    free_line("     AI or combined AI/EM information matrix is not positive definite");
    free_line("     smallest eigenvalue: ", st.smallest_eigenvalue, " Rank: ", st.rank);
    free_line(" ");
    deficiency = m_free - st.rank;
  } else if (st.smallest_eigenvalue < 1e-18) {
    free_line(" ");
    free_line("     AI or combined AI/EM information matrix is (near) singular");
    free_line("     smallest eigenvalue: ", st.smallest_eigenvalue);
    free_line(" ");
  }
  // MATVEC_PACKED
  for (std::int32_t k = 1; k <= ncv; ++k) {
    double v = 0.0;
    for (std::int32_t l = 1; l <= ncv; ++l) v += w.ACT_INFO(IPOS_PACKED(k, l)) * w.FDEV1(l);
    w.DELTA(k) = v;
  }
}

// Variant 3: restricted parameters stay where they are.
void keep_restricted(ZavaiState& st) {
  WorkArrays& w = st.w;
  for (std::int32_t k = 1; k <= st.ncv_parm; ++k)
    if (w.L_CV_RESTRICT(k)) {
      w.THETA(k) = w.OTHETA(k);
      w.DELTA(k) = 0.0;
    }
}

void restrictions(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  for (std::int32_t V = 1; V <= mi.NRANDOM + 1; ++V) {
    modelinfo::RmatRecord& r = mi.RMAT(V);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        if (!r.l_cor_rest(i, j)) continue;
        const double v = r.p_cov_mat(i, j) * std::sqrt(r.cov_mat(i, i) * r.cov_mat(j, j)) /
                         std::sqrt(r.p_cov_mat(i, i) * r.p_cov_mat(j, j));
        r.cov_mat(i, j) = r.cov_mat(j, i) = v;
      }
    if (!r.l_vratio_mat_rest) continue;
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      if (!r.l_cv_rest(i, i)) continue;
      double N = 0.0, D = 0.0;
      for (std::int32_t o = 1; o <= mi.NRANDOM + 1; ++o) {
        if (o == V) continue;
        const modelinfo::RmatRecord& x = mi.RMAT(o);
        if (i > x.n_rc) continue;
        if (x.l_vratio_nom) N += x.cov_mat(i, i);
        if (x.l_vratio_denon) D += x.cov_mat(i, i);
      }
      const double p = r.p_ratio(i);
      if (r.l_vratio_nom && !r.l_vratio_denon)
        r.cov_mat(i, i) = D * p;
      else if (r.l_vratio_denon && !r.l_vratio_nom)
        r.cov_mat(i, i) = N / p - D;
      else
        r.cov_mat(i, i) = (D * p - N) / (1.0 - p);
    }
  }
}

// Variances at or below 1e-10 (or not a number) are set to 1e-10 and
// flagged at their own position in THETA; every residual group is
// examined, and its group-1 copies follow.
void lock_variances(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  w.L_VAR_LOCKED.fill(0);
  bool any = false;
  auto line = [&](std::int32_t i, std::int32_t V) {
    any = true;
    if (st.IPRINT > 0)
      format_line("(1X,4X,A9,I3,A,I3,A,G18.10)", "Variance ", i, " in matrix ", V, " set to ",
                  1e-10);
  };
  auto low = [](double v) { return !(v > 1e-10); };
  for (std::int32_t V = 1; V <= mi.NRANDOM; ++V) {
    modelinfo::RmatRecord& r = mi.RMAT(V);
    r.l_var_locked.fill(false);
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      if (!low(r.cov_mat(i, i))) continue;
      r.cov_mat(i, i) = 1e-10;
      r.l_var_locked(i) = true;
      w.L_VAR_LOCKED(w.IPG0(V, IPOS_PACKED(i, i))) = 1;
      line(i, V);
    }
  }
  modelinfo::RmatRecord& res = st.residual();
  const std::int32_t V = mi.NRANDOM + 1;
  res.l_var_locked.fill(false);
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    for (std::int32_t i = 1; i <= res.n_rc; ++i) {
      const std::int32_t p = residual_position(st, g, i, i);
      if (p == 0 || w.L_CV_NOINFO(p) || !low(res.hetgr_cov_mat(g, i, i))) continue;
      res.hetgr_cov_mat(g, i, i) = 1e-10;
      if (g == 1) res.cov_mat(i, i) = res.hetgr_cov_mat(0, i, i) = 1e-10;
      res.l_var_locked(i) = true;
      w.L_VAR_LOCKED(p) = 1;
      line(i, V);
    }
  if (any && st.IPRINT > 0) free_line(" ");
}

}  // namespace

void EM_EXTRAPOLATE(ZavaiState& st, Array1<double>& theta, const Array1<double>& otheta,
                    const Array1<double>& delta, std::int32_t n) {
  double sd = 0.0, so = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    sd += delta(i) * delta(i);
    so += otheta(i) * otheta(i);
  }
  const double r = sd / so;
  const double f = st.r_prev > 0.0 ? 1.0 / (1.0 - std::sqrt(r / st.r_prev)) : 1.0;
  double l;
  if (std::fabs((f - st.f_prev) / f) <= static_cast<double>(0.2f) && f > 1.0)
    l = std::min(f, 60.0);
  else
    l = f > 60.0 && st.f_prev > 60.0 ? 60.0 : 1.25;
  st.r_prev = r;
  st.f_prev = f;
  for (std::int32_t i = 1; i <= n; ++i) theta(i) = otheta(i) - l * delta(i);
}

void EMPUPD1(ZavaiState& st, std::int32_t round, std::int32_t& steps, std::int32_t first_trial) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  if (w.FDEV1.size() != ncv) checked_alloc(st.run, "EMPUPD1", "FDEV1", w.FDEV1, ncv);
  if (w.AII.size() != w.ACT_INFO.size())
    checked_alloc(st.run, "EMPUPD1", "AII", w.AII, w.ACT_INFO.size());
  for (std::int32_t k = 1; k <= ncv; ++k) w.FDEV1(k) = w.L_CV_RESTRICT(k) ? 0.0 : w.FDEV(k);
  w.OTHETA = w.THETA;
  const std::int32_t m_free = ncv - st.restricted_count();
  std::int32_t deficiency = 0;
  st.update_stalled = false;

  bool ok = false;
  std::string why;
  std::int32_t divisor = 0;
  st.update_trial = 0;
  if (variant == 1) {
    steps = 0;
    const std::int32_t s = std::max(st.set.EM_STEP_SIZE, 1);
    const double m = std::min(1.0 / s, std::sqrt(st.fnormai / st.fnormem));
    Array1<double> M(w.AI.size());
    // A first trial past 0 (a step from a round whose own step failed)
    // goes on past the pure EM step with that step halved.
    const std::int32_t last = first_trial > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                                    std::int64_t{s} + kMaxHalvings, kMaxTrial))
                                              : s;
    for (std::int32_t i = std::max(first_trial, 0); i <= last; ++i) {
      const double wgt = i == 0   ? 0.0
                         : i >= s ? 1.0
                                  : std::pow(m, 1.0 - static_cast<double>(i) / s);
      for (std::int32_t p = 1; p <= M.size(); ++p) M(p) = w.AI(p) + wgt * (w.EMI(p) - w.AI(p));
      prepare_and_invert(st, M, deficiency);
      if (i > s) {
        const double f = std::ldexp(1.0, -(i - s));
        for (std::int32_t k = 1; k <= ncv; ++k) w.DELTA(k) *= f;
      }
      for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k);
      store(st);
      st.update_trial = i;
      if (i == s && (st.smallest_eigenvalue < 0.0 || st.rank < m_free)) {
        free_line(" ");
        free_line("    AI or combined AI/EM information matrix is not positive definite");
        free_line("    Smallest eigenvalue:                      ", st.smallest_eigenvalue);
        free_line("    Rank:                                     ", st.rank);
        free_line("    No of co-variance components to estimate: ", m_free);
        free_line(" ");
        free_line("    This could be due to a variance component close to 0.0 or ");
        free_line("    that there is not enough information in the data for the model");
        free_line(" ");
      } else if (st.IPRINT > 0 && st.smallest_eigenvalue < 1e-18) {
        free_line(" ");
        free_line("    AI or combined AI/EM information matrix is (near) singular");
        free_line("    smallest eigenvalue: ", st.smallest_eigenvalue);
        free_line(" ");
      }
      if (acceptable(st)) {
        ok = true;
        break;
      }
      steps = i + 1;
    }
    why = "Neither the AI update nor the EM update gives acceptable (co)variance matrices;";
  } else if (variant == 2 || variant == 3) {
    prepare_and_invert(st, w.EMI, deficiency);
    if (variant == 2) {
      for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k);
    } else {
      for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.DELTA(k);
      for (std::int32_t k = 1; k <= ncv; ++k) w.DELTA(k) = w.OTHETA(k) - w.THETA(k);
      if (round >= 2) EM_EXTRAPOLATE(st, w.THETA, w.OTHETA, w.DELTA, ncv);
      keep_restricted(st);
    }
    store(st);
    ok = acceptable(st);
    if (!ok) steps += 1;
    if (!ok && variant == 3 && round >= 2) {
      // The extrapolation left the parameter space: the EM estimates
      // themselves.
      for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k);
      store(st);
      ok = acceptable(st);
    }
    why = "The EM update gives no acceptable (co)variance matrices;";
  } else if (variant == 4) {
    prepare_and_invert(st, w.AI, deficiency);
    const std::int32_t W0 = std::max(first_trial, 1);
    for (std::int32_t W = W0; W - W0 < kMaxStepDivisor && !ok; ++W) {
      for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k) / W;
      store(st);
      ok = acceptable(st);
      st.update_trial = W;
    }
    why = "No step of the AI update gives acceptable (co)variance matrices;";
    divisor = W0 - 1 + kMaxStepDivisor;
  } else {
    return;
  }

  // The restrictions can move an accepted matrix out of the parameter
  // space; the lock only raises variances.
  const bool restricted = st.restricted_count() > 0;
  if (ok && restricted) {
    restrictions(st);
    ok = modelinfo::ZAVGRI_TEST(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT) == 0;
    if (!ok) why = "The restricted update gives no acceptable (co)variance matrices;";
  }
  if (!ok) {
    keep_previous(st, why, divisor);
    if (restricted) restrictions(st);
  }
  lock_variances(st);

  for (std::int32_t p = 1; p <= w.ACT_INFO.size(); ++p) w.AII(p) = w.ACT_INFO(p);
  for (std::int32_t k = 1; k <= ncv; ++k) w.ASD(k) = std::sqrt(w.AII(k * (k + 1) / 2));
  for (std::int32_t k = 1; k <= ncv; ++k) {
    w.FDEV1(k) = w.L_CV_RESTRICT(k) ? 0.0 : w.FDEV(k);
    if (w.L_CV_RESTRICT(k)) w.ASD(k) = 1.0;
  }
  for (std::int32_t l = 1; l <= st.mi.NRANDOM; ++l) w.GDET(l) = st.mi.RMAT(l).gdet;
  double sd = 0.0, sg = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k) {
    sd += w.DELTA(k) * w.DELTA(k);
    const double g = variant == 1 || variant == 4 ? w.FDEV1(k) * w.ASD(k) : w.FDEV1(k);
    sg += g * g;
  }
  st.delta_norm = rms_over_free(sd, m_free);
  st.gradient_norm = rms_over_free(sg, m_free);
  double convh = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k)
    for (std::int32_t l = 1; l <= ncv; ++l) {
      w.AIF_I(k, l) = w.AII(IPOS_PACKED(k, l));
      convh += w.FDEV1(k) * w.AIF_I(k, l) * w.FDEV1(l);
    }
  st.CONVH = convh;
  for (std::int32_t p = 1; p <= w.AII.size(); ++p) w.AI_I(p) = w.AII(p);
}

}  // namespace zav::reml
