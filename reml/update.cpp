#include "reml/update.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "modelinfo/zavgri.h"
#include "reml/boundary.h"
#include "reml/em_info.h"
#include "reml/start_values.h"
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

// A trial of variant 1 whose random-effect matrices were bent into the
// space, with what its inversion left.
struct BentTrial {
  Array1<double> theta, act_info;
  double smallest;
  std::int32_t rank, trial;
};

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
// raised to 1e-12; s_vec = ACT_INFO FDEV1 into DELTA. Element (k, l) of an
// information matrix has the units of 1 / (theta(k) theta(l)): the bound
// 1e-12 holds for it scaled by u(k) u(l), the parameters' scales.
// With `scaled` the inversion itself runs on the scales (the EM matrices,
// whose inverses are far from order 1; the AI path keeps its own numbers).
// With `separate` the first `separate` parameters form a unit matrix that
// couples with nothing (variant 3: the random-effect parameters, whose new
// values are their EM estimates themselves; the residual rows are in units
// of 1 / theta^2): its zeros, within it and beside it, stay zeros, since no
// scale makes a raised one negligible for both parameters it links (it
// would carry an estimate in the units of one trait into another's
// parameters, or a random-effect estimate into the residual ones).
void prepare_and_invert(ZavaiState& st, const Array1<double>& m, const Array1<double>& u,
                        std::int32_t& deficiency, bool scaled = true, std::int32_t separate = 0) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  for (std::int32_t k = 1; k <= ncv; ++k)
    for (std::int32_t l = 1; l <= k; ++l) {
      const std::int32_t p = IPOS_PACKED(k, l);
      if (l <= separate && l < k) {
        w.ACT_INFO(p) = m(p);
        continue;
      }
      const double floor = 1e-12 / (u(k) * u(l));
      w.ACT_INFO(p) = std::fabs(m(p)) <= floor ? floor : m(p);
    }
  // CHECK_INFO_PD
  Array1<double> copy = w.ACT_INFO;
  for (std::int32_t k = 1; k <= ncv; ++k) {
    if (!w.L_CV_RESTRICT(k)) continue;
    for (std::int32_t q = 1; q <= ncv; ++q) copy(IPOS_PACKED(k, q)) = k == q ? 1.0 : 0.0;
  }
  Array1<std::uint8_t> none(ncv, 0);
  Array1<double> eigen;
  Array1<double> inverse_units(ncv, 1.0);
  for (std::int32_t k = 1; k <= ncv; ++k) inverse_units(k) = 1.0 / u(k);
  const Array1<double> before = copy;
  invert_over_free(copy, ncv, none, 1e-12, st.smallest_eigenvalue, st.rank, eigen, false,
                   scaled ? &inverse_units : nullptr);
  // The inverse keeps no element below 1e-15 of the scaled matrix: where
  // the scales lie far from the matrix's own (a variance far below the
  // others of its traits) a whole row was lost. The inverse then in the
  // units of the matrix's diagonal, which leave the same eigenvalues.
  bool lost = false;
  for (std::int32_t k = 1; k <= ncv; ++k) {
    const double d = before(IPOS_PACKED(k, k));
    lost = lost || (copy(IPOS_PACKED(k, k)) == 0.0 && d != 0.0 && std::isfinite(d));
  }
  if (lost) {
    copy = before;
    for (std::int32_t k = 1; k <= ncv; ++k) {
      const double d = std::fabs(before(IPOS_PACKED(k, k)));
      inverse_units(k) = d > 0.0 ? std::sqrt(d) : 1.0;
    }
    invert_over_free(copy, ncv, none, 1e-12, st.smallest_eigenvalue, st.rank, eigen, false,
                     &inverse_units);
  }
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

// The positions of every correlation-restricted covariance and of its two
// variances.
struct CorrelationLink {
  std::int32_t c, a, b;
};

std::vector<CorrelationLink> correlation_links(const ZavaiState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  const WorkArrays& w = st.w;
  std::vector<CorrelationLink> links;
  for (std::int32_t l = 1; l <= mi.NRANDOM; ++l) {
    const modelinfo::RmatRecord& r = mi.RMAT(l);
    for (std::int32_t i = 2; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j < i; ++j)
        if (r.l_cor_rest(i, j))
          links.push_back({w.IPG0(l, IPOS_PACKED(i, j)), w.IPG0(l, IPOS_PACKED(i, i)),
                           w.IPG0(l, IPOS_PACKED(j, j))});
  }
  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    for (std::int32_t i = 2; i <= res.n_rc; ++i)
      for (std::int32_t j = 1; j < i; ++j) {
        if (!res.l_cor_rest(i, j)) continue;
        const std::int32_t c = residual_position(st, g, i, j);
        if (c > 0)
          links.push_back({c, residual_position(st, g, i, i), residual_position(st, g, j, j)});
      }
  return links;
}

// The Jacobian J of theta by itself with every correlation-restricted
// covariance c = rho sqrt(v_a v_b) a function of its variances: the unit
// matrix with J(c, a) = c / (2 v_a) and J(c, b) = c / (2 v_b).
Array2<double> correlation_jacobian(const ZavaiState& st, const std::vector<CorrelationLink>& links,
                                    const Array1<double>& theta) {
  const std::int32_t ncv = st.ncv_parm;
  Array2<double> J(ncv, ncv, 0.0);
  for (std::int32_t k = 1; k <= ncv; ++k) J(k, k) = 1.0;
  for (const CorrelationLink& x : links) {
    if (!st.w.L_CV_RESTRICT(x.a)) J(x.c, x.a) += theta(x.c) / (2.0 * theta(x.a));
    if (!st.w.L_CV_RESTRICT(x.b)) J(x.c, x.b) += theta(x.c) / (2.0 * theta(x.b));
  }
  return J;
}

// g := J' g and the packed matrix m := J' m J.
void chain(const Array2<double>& J, std::int32_t ncv, Array1<double>* g, Array1<double>* m) {
  if (g != nullptr) {
    Array1<double> t(ncv, 0.0);
    for (std::int32_t x = 1; x <= ncv; ++x)
      for (std::int32_t y = 1; y <= ncv; ++y) t(x) += J(y, x) * (*g)(y);
    *g = t;
  }
  if (m == nullptr) return;
  Array2<double> mj(ncv, ncv, 0.0);
  for (std::int32_t x = 1; x <= ncv; ++x)
    for (std::int32_t y = 1; y <= ncv; ++y)
      for (std::int32_t z = 1; z <= ncv; ++z) mj(x, y) += (*m)(IPOS_PACKED(x, z)) * J(z, y);
  for (std::int32_t x = 1; x <= ncv; ++x)
    for (std::int32_t y = 1; y <= x; ++y) {
      double v = 0.0;
      for (std::int32_t z = 1; z <= ncv; ++z) v += J(z, x) * mj(z, y);
      (*m)(IPOS_PACKED(x, y)) = v;
    }
}

// THETA takes the restricted values the matrices hold after the
// restrictions (correlations, variance ratios), so that THETA, PAROUT and
// the inverses of the next round describe the same parameters.
void gather_restricted(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  for (std::int32_t l = 1; l <= mi.NRANDOM; ++l) {
    const modelinfo::RmatRecord& r = mi.RMAT(l);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j)
        if (r.l_cor_rest(i, j) || (r.l_vratio_mat_rest && i == j && r.l_cv_rest(i, i)))
          w.THETA(w.IPG0(l, IPOS_PACKED(i, j))) = r.cov_mat(i, j);
  }
  const modelinfo::RmatRecord& res = st.residual();
  for (std::int32_t i = 1; i <= res.n_rc; ++i)
    for (std::int32_t j = 1; j <= i; ++j) {
      if (!res.l_cor_rest(i, j) && !(res.l_vratio_mat_rest && i == j && res.l_cv_rest(i, i)))
        continue;
      // The restrictions act on the group-1 copy; every group takes the
      // correlation of its own variances.
      for (std::int32_t g = 1; g <= res.grp_nlev; ++g) {
        const std::int32_t p = residual_position(st, g, i, j);
        if (p == 0) continue;
        if (i == j) {
          w.THETA(p) = res.cov_mat(i, i);
        } else {
          const double vi = w.THETA(residual_position(st, g, i, i));
          const double vj = w.THETA(residual_position(st, g, j, j));
          w.THETA(p) = res.p_cov_mat(i, j) * std::sqrt(vi * vj) /
                       std::sqrt(res.p_cov_mat(i, i) * res.p_cov_mat(j, j));
        }
      }
    }
}

bool has_restricted_functions(const ZavaiState& st) {
  for (std::int32_t V = 1; V <= st.mi.NRANDOM + 1; ++V) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(V);
    if (r.l_vratio_mat_rest) return true;
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j)
        if (r.l_cor_rest(i, j)) return true;
  }
  return false;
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

// Variances at or below 1e-10 of their scale (parameter_scales: the sum
// of the trait's variances), or not a number, are set to that value, in the
// matrices and in THETA, and flagged at their own position in THETA; every
// residual group is examined, and its group-1 copies follow.
void lock_variances(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  w.L_VAR_LOCKED.fill(0);
  const Array1<double> scale = parameter_scales(st, w.THETA);
  auto lock = [&](std::int32_t p) { return kLockedFraction * scale(p); };
  bool any = false;
  auto line = [&](std::int32_t i, std::int32_t V, double v) {
    any = true;
    if (st.IPRINT > 0)
      format_line("(1X,4X,A9,I3,A,I3,A,G18.10)", "Variance ", i, " in matrix ", V, " set to ", v);
  };
  auto low = [&](double v, std::int32_t p) { return !(v > lock(p)); };
  for (std::int32_t V = 1; V <= mi.NRANDOM; ++V) {
    modelinfo::RmatRecord& r = mi.RMAT(V);
    r.l_var_locked.fill(false);
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      const std::int32_t p = w.IPG0(V, IPOS_PACKED(i, i));
      if (!low(r.cov_mat(i, i), p)) continue;
      r.cov_mat(i, i) = w.THETA(p) = lock(p);
      r.l_var_locked(i) = true;
      w.L_VAR_LOCKED(p) = 1;
      line(i, V, r.cov_mat(i, i));
    }
  }
  modelinfo::RmatRecord& res = st.residual();
  const std::int32_t V = mi.NRANDOM + 1;
  res.l_var_locked.fill(false);
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    for (std::int32_t i = 1; i <= res.n_rc; ++i) {
      const std::int32_t p = residual_position(st, g, i, i);
      if (p == 0 || w.L_CV_NOINFO(p) || !low(res.hetgr_cov_mat(g, i, i), p)) continue;
      const double v = w.THETA(p) = lock(p);
      res.hetgr_cov_mat(g, i, i) = v;
      if (g == 1) res.cov_mat(i, i) = res.hetgr_cov_mat(0, i, i) = v;
      res.l_var_locked(i) = true;
      w.L_VAR_LOCKED(p) = 1;
      line(i, V, v);
    }
  if (any && st.IPRINT > 0) free_line(" ");
}

// After the lock: the inverses and determinants of the next round are
// those of the locked matrices (ZAVGRI's were of the matrices before it),
// so that the round, LEVAL, Latest_parm and PAROUT give the same
// parameters.
void take_locked_values(ZavaiState& st) {
  for (std::int32_t p = 1; p <= st.ncv_parm; ++p)
    if (st.w.L_VAR_LOCKED(p) != 0) {
      (void)accepted(st);
      return;
    }
}

// What the trials of a round step with: the derivatives and information
// matrices of the free parameters (through the correlation restrictions)
// and the parameters' scales.
struct UpdateInputs {
  Array1<double> gradient;
  std::optional<Array1<double>> ai_chained, emi_chained;
  std::optional<Array2<double>> jacobian;
  Array1<double> scale, u;
  std::int32_t m_free = 0;
  std::int32_t deficiency = 0;
};

// What the trials end with.
struct TrialOutcome {
  bool ok = false;
  std::string why;
  std::int32_t divisor = 0;
};

UpdateInputs update_inputs(ZavaiState& st) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  UpdateInputs in;
  // With correlation restrictions the derivatives and the information
  // matrices are those of the free parameters (the chain rule through the
  // restricted covariances); EM's estimates (variant 3) have none.
  const std::vector<CorrelationLink> links =
      variant == 3 ? std::vector<CorrelationLink>{} : correlation_links(st);
  in.gradient = w.FDEV;
  if (!links.empty()) {
    const Array2<double>& J = in.jacobian.emplace(correlation_jacobian(st, links, w.OTHETA));
    chain(J, ncv, &in.gradient, nullptr);
    if (variant == 1 || variant == 4) chain(J, ncv, nullptr, &in.ai_chained.emplace(w.AI));
    if (variant == 1 || variant == 2) chain(J, ncv, nullptr, &in.emi_chained.emplace(w.EMI));
  }
  for (std::int32_t k = 1; k <= ncv; ++k) w.FDEV1(k) = w.L_CV_RESTRICT(k) ? 0.0 : in.gradient(k);
  in.m_free = ncv - st.restricted_count();
  // The scales of the parameters; variant 3's matrix is the unit matrix
  // (without units) over the random-effect parameters.
  in.scale = parameter_scales(st, w.OTHETA);
  in.u = in.scale;
  if (variant == 3)
    for (std::int32_t k = 1; k <= st.random_parameters(); ++k) in.u(k) = 1.0;
  return in;
}

const Array1<double>& ai_matrix(const ZavaiState& st, const UpdateInputs& in) {
  return in.ai_chained ? *in.ai_chained : st.w.AI;
}

const Array1<double>& emi_matrix(const ZavaiState& st, const UpdateInputs& in) {
  return in.emi_chained ? *in.emi_chained : st.w.EMI;
}

void note_not_positive_definite(const ZavaiState& st, std::int32_t m_free) {
  free_line(" ");
  free_line("    AI or combined AI/EM information matrix is not positive definite");
  free_line("    Smallest eigenvalue:                      ", st.smallest_eigenvalue);
  free_line("    Rank:                                     ", st.rank);
  free_line("    No of co-variance components to estimate: ", m_free);
  free_line(" ");
  free_line("    This could be due to a variance component close to 0.0 or ");
  free_line("    that there is not enough information in the data for the model");
  free_line(" ");
}

// The bent trial taken in place of the trials: its step the one taken.
void take_bent_trial(ZavaiState& st, const BentTrial& bent, std::int32_t& steps, bool& ok) {
  WorkArrays& w = st.w;
  w.THETA = bent.theta;
  for (std::int32_t k = 1; k <= st.ncv_parm; ++k) w.DELTA(k) = w.OTHETA(k) - w.THETA(k);
  w.ACT_INFO = bent.act_info;
  st.smallest_eigenvalue = bent.smallest;
  st.rank = bent.rank;
  st.update_trial = bent.trial;
  steps = bent.trial;
  store(st);
  ok = acceptable(st);
  free_line(" ");
  free_line("    The AI and AI/EM steps leave the parameter space or move little:");
  free_line("    the step", bent.trial, "towards EM is taken, its random-effect matrices bent");
  static_assert(kBendFraction == 1e-1, "the note says a tenth");
  free_line("    into the space (eigenvalues of the correlation form raised to a tenth");
  free_line("    of the largest, the variances kept)");
  free_line(" ");
}

// Variant 1: AI blended toward EMI, trial by trial, until accepted.
TrialOutcome blend_toward_em(ZavaiState& st, UpdateInputs& in, std::int32_t& steps,
                             std::int32_t first_trial) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  const Array1<double>& AI = ai_matrix(st, in);
  const Array1<double>& EMI = emi_matrix(st, in);
  TrialOutcome out;
  steps = 0;
  const std::int32_t s = std::max(st.set.EM_STEP_SIZE, 1);
  const double m = std::min(1.0 / s, std::sqrt(st.fnormai / st.fnormem));
  Array1<double> M(AI.size());
  // A first trial past 0 (a step from a round whose own step failed)
  // goes on past the pure EM step with that step halved.
  const std::int32_t last = first_trial > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                                  std::int64_t{s} + kMaxHalvings, kMaxTrial))
                                            : s;
  std::optional<BentTrial> bent;
  for (std::int32_t i = std::max(first_trial, 0); i <= last; ++i) {
    const double wgt = i == 0 ? 0.0 : i >= s ? 1.0 : std::pow(m, 1.0 - static_cast<double>(i) / s);
    for (std::int32_t p = 1; p <= M.size(); ++p) M(p) = AI(p) + wgt * (EMI(p) - AI(p));
    prepare_and_invert(st, M, in.u, in.deficiency, i > 0);
    if (i > s) {
      const double f = std::ldexp(1.0, -(i - s));
      for (std::int32_t k = 1; k <= ncv; ++k) w.DELTA(k) *= f;
    }
    for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k);
    store(st);
    st.update_trial = i;
    if (i == s && (st.smallest_eigenvalue < 0.0 || st.rank < in.m_free)) {
      note_not_positive_definite(st, in.m_free);
    } else if (st.IPRINT > 0 && st.smallest_eigenvalue < 1e-18) {
      free_line(" ");
      free_line("    AI or combined AI/EM information matrix is (near) singular");
      free_line("    smallest eigenvalue: ", st.smallest_eigenvalue);
      free_line(" ");
    }
    if (acceptable(st)) {
      out.ok = true;
      break;
    }
    // A rejected trial whose random-effect matrices, bent into the
    // space, are accepted: the first such is kept aside.
    if (!bent && bend_trial_matrices(st)) {
      store(st);
      if (acceptable(st))
        bent.emplace(BentTrial{w.THETA, w.ACT_INFO, st.smallest_eigenvalue, st.rank, i});
    }
    steps = i + 1;
  }
  // No trial accepted, or only those near the pure EM step, whose steps
  // from a matrix far inside its variances' scale stay tiny (the others
  // leave the space: the gradient there points out of it): the bent
  // trial, its step the one taken.
  if (bent && (!out.ok || st.update_trial >= s - 1)) take_bent_trial(st, *bent, steps, out.ok);
  out.why = "Neither the AI update nor the EM update gives acceptable (co)variance matrices;";
  return out;
}

// Variants 2 and 3: the step with EMI (Kelden), or the EM estimates,
// extrapolated from round 2 on (Tervik).
TrialOutcome em_step(ZavaiState& st, UpdateInputs& in, std::int32_t round, std::int32_t& steps) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  const Array1<double>& EMI = emi_matrix(st, in);
  TrialOutcome out;
  // Variant 3 solves EMI theta = FDEV: a restricted parameter's term
  // moves to the right-hand side of the free ones (the residual block
  // couples them), so the free estimates are those given the kept value.
  if (variant == 3)
    for (std::int32_t f = 1; f <= ncv; ++f) {
      if (w.L_CV_RESTRICT(f)) continue;
      for (std::int32_t r = 1; r <= ncv; ++r)
        if (w.L_CV_RESTRICT(r)) w.FDEV1(f) -= EMI(IPOS_PACKED(f, r)) * w.OTHETA(r);
    }
  prepare_and_invert(st, EMI, in.u, in.deficiency, true, variant == 3 ? st.random_parameters() : 0);
  if (variant == 2) {
    for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k);
  } else {
    for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.DELTA(k);
    for (std::int32_t k = 1; k <= ncv; ++k) w.DELTA(k) = w.OTHETA(k) - w.THETA(k);
    // A restricted parameter's product is 0, not an estimate: its DELTA
    // would be its kept value, a step that never shrinks, and the
    // extrapolation's ratio of steps would read it.
    keep_restricted(st);
    if (round >= 2) EM_EXTRAPOLATE(st, w.THETA, w.OTHETA, w.DELTA, ncv);
    keep_restricted(st);
  }
  store(st);
  out.ok = acceptable(st);
  if (!out.ok) steps += 1;
  if (!out.ok && variant == 3 && round >= 2) {
    // The extrapolation left the parameter space: the EM estimates
    // themselves.
    for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k);
    store(st);
    out.ok = acceptable(st);
  }
  out.why = variant == 2
                ? "Kelden EM's step leaves the parameter space (methods ending in 3 stay in it);"
                : "The EM update gives no acceptable (co)variance matrices;";
  return out;
}

// Variant 4 near the boundary: there the AI step points out of the space
// (divided until it stays in, it stops next to the boundary, a singular
// matrix no later step leaves), while EM's step stays inside. The trials
// of variant 1 towards EM from `first` on (past the pure EM step, that
// step halved), with EM's information of the round's matrices; none
// accepted, the round's parameters and the AI step stay.
void em_fallback(ZavaiState& st, UpdateInputs& in, TrialOutcome& out, std::int32_t first) {
  WorkArrays& w = st.w;
  w.THETA = w.OTHETA;
  store(st);
  (void)accepted(st);
  EM_INFO_MATRIX(st, st.records);
  if (in.jacobian) chain(*in.jacobian, st.ncv_parm, nullptr, &in.emi_chained.emplace(w.EMI));
  const Array1<double> delta = w.DELTA, act_info = w.ACT_INFO;
  const double smallest = st.smallest_eigenvalue;
  const std::int32_t rank = st.rank, divisor = out.divisor;
  std::int32_t steps = 0;
  TrialOutcome em = blend_toward_em(st, in, steps, first);
  st.update_em_trial = em.ok ? st.update_trial : 0;
  st.update_trial = divisor;
  if (em.ok) {
    out.ok = true;
    free_line(" ");
    free_line("    AI-REML step near the boundary of the parameter space: the step",
              st.update_em_trial, "towards EM is taken");
    free_line(" ");
    return;
  }
  w.THETA = w.OTHETA;
  store(st);
  (void)accepted(st);
  w.DELTA = delta;
  w.ACT_INFO = act_info;
  st.smallest_eigenvalue = smallest;
  st.rank = rank;
}

// Variant 4: the AI step divided until accepted.
TrialOutcome divided_ai_step(ZavaiState& st, UpdateInputs& in, std::int32_t first_trial,
                             std::int32_t em_trial) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  TrialOutcome out;
  prepare_and_invert(st, ai_matrix(st, in), in.u, in.deficiency, false);
  out.why = "No step of the AI update gives acceptable (co)variance matrices;";
  if (em_trial > 0) {
    em_fallback(st, in, out, em_trial);
    if (out.ok || first_trial > kMaxDivisor) return out;
  }
  // The divisors W0, W0 + 1, ... for kMaxStepDivisor trials, then doubled
  // up to kMaxDivisor: from a start far above the optimum (variances 1e6
  // of theirs) the step is 1e12 of the parameters, and near the boundary
  // only a step far below 1/1000 of it stays in the space. Doubled only
  // while the step, relative to the parameters' scales, can still move a
  // variance off its lock (kLockedFraction of its scale).
  double relative = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k)
    relative = std::max(relative, std::fabs(w.DELTA(k)) / in.scale(k));
  const std::int32_t W0 = std::max(first_trial, 1);
  const bool first = first_trial <= 1 && em_trial == 0;
  const bool near = first && random_matrix_near_singular(st);
  auto trial = [&](std::int32_t W) {
    for (std::int32_t k = 1; k <= ncv; ++k) w.THETA(k) = w.OTHETA(k) - w.DELTA(k) / W;
    store(st);
    out.ok = acceptable(st);
    st.update_trial = out.divisor = W;
  };
  trial(W0);
  // The full step refused from a round near the boundary: there the AI
  // step points out of the space.
  if (!out.ok && near) {
    em_fallback(st, in, out, 1);
    if (out.ok) return out;
  }
  for (std::int32_t W = W0 + 1; W - W0 < kMaxStepDivisor && W <= kMaxDivisor && !out.ok; ++W)
    trial(W);
  while (!out.ok && out.divisor > 0 && out.divisor <= kMaxDivisor / 2 &&
         relative / (2.0 * out.divisor) >= kLockedFraction)
    trial(2 * out.divisor);
  if (!out.ok) return out;
  // A divided step that stops next to the boundary (its random-effect
  // matrix near singular, the full step refused): the steps towards EM
  // first, which stay inside.
  if (first && out.divisor > W0 && random_matrix_near_singular(st)) {
    const Array1<double> divided = w.THETA;
    const std::int32_t divisor = out.divisor;
    out.ok = false;
    em_fallback(st, in, out, 1);
    if (!out.ok) {
      w.THETA = divided;
      store(st);
      out.ok = acceptable(st);
      st.update_trial = out.divisor = divisor;
    }
  }
  return out;
}

// The restrictions on the accepted trial (they can move an accepted matrix
// out of the parameter space; the lock only raises variances); without an
// accepted trial the previous parameters; then the lock.
void restrict_or_keep(ZavaiState& st, TrialOutcome& out) {
  const bool restricted = st.restricted_count() > 0;
  if (out.ok && restricted) {
    restrictions(st);
    if (has_restricted_functions(st)) {
      gather_restricted(st);
      store(st);
      out.ok = accepted(st) == 0;
    } else {
      out.ok = modelinfo::ZAVGRI_TEST(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT) == 0;
    }
    if (!out.ok) out.why = "The restricted update gives no acceptable (co)variance matrices;";
  }
  if (!out.ok) {
    keep_previous(st, out.why, out.divisor);
    if (restricted) restrictions(st);
  }
  lock_variances(st);
  take_locked_values(st);
}

// The inverse taken (AII, ASD, AI_I), the norms of the step and the
// gradient, and CONVH.
void round_summaries(ZavaiState& st, const UpdateInputs& in) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  for (std::int32_t p = 1; p <= w.ACT_INFO.size(); ++p) w.AII(p) = w.ACT_INFO(p);
  for (std::int32_t k = 1; k <= ncv; ++k) w.ASD(k) = std::sqrt(w.AII(k * (k + 1) / 2));
  for (std::int32_t k = 1; k <= ncv; ++k) {
    w.FDEV1(k) = w.L_CV_RESTRICT(k) ? 0.0 : in.gradient(k);
    if (w.L_CV_RESTRICT(k)) w.ASD(k) = 1.0;
  }
  for (std::int32_t l = 1; l <= st.mi.NRANDOM; ++l) w.GDET(l) = st.mi.RMAT(l).gdet;
  double sd = 0.0, sg = 0.0, sr = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k) {
    sd += w.DELTA(k) * w.DELTA(k);
    sr += (w.DELTA(k) / in.scale(k)) * (w.DELTA(k) / in.scale(k));
    const double g = variant == 1 || variant == 4 ? w.FDEV1(k) * w.ASD(k) : w.FDEV1(k);
    sg += g * g;
  }
  st.delta_norm = rms_over_free(sd, in.m_free);
  st.relative_step = rms_over_free(sr, in.m_free);
  st.gradient_norm = rms_over_free(sg, in.m_free);
  double convh = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k)
    for (std::int32_t l = 1; l <= ncv; ++l) {
      w.AIF_I(k, l) = w.AII(IPOS_PACKED(k, l));
      convh += w.FDEV1(k) * w.AIF_I(k, l) * w.FDEV1(l);
    }
  st.CONVH = convh;
  for (std::int32_t p = 1; p <= w.AII.size(); ++p) w.AI_I(p) = w.AII(p);
}

}  // namespace

void check_tervik_restrictions(ZavaiState& st) {
  if (st.variant() != 3) return;
  const modelinfo::ModelInfo& mi = st.mi;
  bool refused = has_restricted_functions(st);
  // A random-effect matrix may be held diagonal (every covariance
  // restricted to zero): its EM estimates are then the variances' own.
  for (std::int32_t l = 1; l <= mi.NRANDOM && !refused; ++l) {
    const modelinfo::RmatRecord& r = mi.RMAT(l);
    bool any = false, diagonal = true;
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        const bool kept = st.w.L_CV_USERREST(st.w.IPG0(l, IPOS_PACKED(i, j))) != 0;
        any = any || kept;
        if (i == j ? kept : !kept || r.cov_mat(i, j) != 0.0) diagonal = false;
      }
    refused = any && !diagonal;
  }
  if (refused)
    fatal_stop(st.run, "Tervik EM (methods 3, 13, 23, 33, 43) cannot keep these (co)variances",
               "it keeps residual (co)variances and zero random-effect covariances only",
               "methods ending in 1, 2 or 4 estimate this model");
}

void chain_correlation_restrictions(const ZavaiState& st, Array1<double>& g, Array1<double>& m) {
  const std::vector<CorrelationLink> links = correlation_links(st);
  if (links.empty()) return;
  chain(correlation_jacobian(st, links, st.w.THETA), st.ncv_parm, &g, &m);
}

void EM_EXTRAPOLATE(ZavaiState& st, Array1<double>& theta, const Array1<double>& otheta,
                    const Array1<double>& delta, std::int32_t n) {
  // r compares the step with the parameters, each taken relative to its
  // scale: parameters of traits in other units would otherwise weigh by
  // their units (the largest alone deciding r, and so l and the stopping
  // round). The scales enter relative to the first one's, which the ratio
  // cancels; with every scale the same (one trait) the factors are 1 and r
  // the plain ratio of the sums of squares.
  const Array1<double> scale = parameter_scales(st, otheta);
  double sd = 0.0, so = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double u = scale(i) == scale(1) ? 1.0 : scale(i) / scale(1);
    sd += (delta(i) / u) * (delta(i) / u);
    so += (otheta(i) / u) * (otheta(i) / u);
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

void EMPUPD1(ZavaiState& st, std::int32_t round, std::int32_t& steps, std::int32_t first_trial,
             std::int32_t em_trial) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  if (w.FDEV1.size() != ncv) checked_alloc(st.run, "EMPUPD1", "FDEV1", w.FDEV1, ncv);
  if (w.AII.size() != w.ACT_INFO.size())
    checked_alloc(st.run, "EMPUPD1", "AII", w.AII, w.ACT_INFO.size());
  w.OTHETA = w.THETA;
  UpdateInputs in = update_inputs(st);
  st.update_stalled = false;
  st.update_trial = 0;
  st.update_em_trial = 0;
  TrialOutcome out;
  if (variant == 1)
    out = blend_toward_em(st, in, steps, first_trial);
  else if (variant == 2 || variant == 3)
    out = em_step(st, in, round, steps);
  else if (variant == 4)
    out = divided_ai_step(st, in, first_trial, em_trial);
  else
    return;
  restrict_or_keep(st, out);
  round_summaries(st, in);
}

}  // namespace zav::reml
