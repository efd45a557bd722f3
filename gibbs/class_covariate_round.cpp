// The round with class-effect solutions as covariates: the record pass of
// the class-effect groups (RESCOVPAT) and the two-stage round gibscan2_rn.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "common/random/ranmar_deviates.h"
#include "gibbs/bordered_sweep.h"
#include "gibbs/class_covariates.h"
#include "gibbs/covariance_sampling.h"
#include "gibbs/gibbs_round.h"
#include "gibbs/liabilities.h"
#include "gibbs/mixture.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/residual_inverse.h"
#include "gibbs/round_output.h"
#include "gibbs/round_start.h"

namespace zav::gibbs {

namespace {

// The single-precision value of 1e-20, the floor of a class effect's sd.
constexpr double kSdFloor = 9.999999682655225e-21;

// The record's residual inverse into st.riff: analysis type 0 sweeps the
// observed traits of the residual matrix of its group, the other types take
// the inverse in force (missing traits are imputed there). Then the weights.
// p and logi are work vectors of NT(NT+1)/2 and NT entries.
void record_riff(QornState& st, std::int32_t v, std::int32_t type, bool wgt, Array1<double>& p,
                 Array1<std::uint8_t>& logi, std::int32_t& status) {
  const std::int32_t NT = st.NT, g = st.rec.IRESG_M(v);
  st.riff.fill(0.0);
  if (type < 1) {
    const Array2<double>& rc = st.RCOV[static_cast<std::size_t>(g - 1)];
    logi.fill(0);
    for (std::int32_t i = 1; i <= NT; ++i)
      for (std::int32_t j = 1; j <= i; ++j) p(IPOS_PACKED(i, j)) = rc(i, j);
    for (std::int32_t j = 1; j <= NT; ++j) {
      if (!st.observed(v, j)) continue;
      double pivot = 0;
      SWEEP_PACKED(j, p, NT, sweep_tolerance(rc(j, j)), logi, pivot, status);
    }
    for (std::int32_t i = 1; i <= NT; ++i)
      for (std::int32_t j = 1; j <= NT; ++j)
        if (st.observed(v, i) && st.observed(v, j)) st.riff(i, j) = p(IPOS_PACKED(i, j));
  } else {
    riff_from(st, st.RCOVI[static_cast<std::size_t>(g - 1)]);
  }
  if (wgt) weight_riff(st, v);
}

// ZDRII and the packed entry-by-entry products ZMATLOW of the loaded record.
void record_products(QornState& st, std::int32_t m) {
  const RecordBuffersGibbs& b = st.rec;
  for (std::int32_t l = 1; l <= m; ++l) {
    const std::int32_t tl = b.XDv[1](l);
    if (tl <= 0) continue;
    for (std::int32_t t = 1; t <= st.NT; ++t) st.ZDRII(l, t) = st.riff(tl, t) * b.ZD(l);
    for (std::int32_t q = 1; q <= l; ++q)
      if (b.XDv[1](q) > 0)
        st.ZMATLOW(IPOS_PACKED(l, q)) = b.ZD(q) * st.riff(b.XDv[1](q), tl) * b.ZD(l);
  }
}

// The coefficient of every class effect in the loaded record,
// 1 + sum b a (/sd) over the regressions whose covariable it is, into ZD.
void class_coefficients(QornState& st, std::int32_t m) {
  const ClassCovariates& cc = st.ccov;
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t k = 1; k <= cc.NC(); ++k) {
    double z = 1.0;
    for (std::int32_t l = 1; l <= m; ++l) {
      if (cc.regrn_m(l) != 1 || cc.regrnfeno_m(l) != k) continue;
      const double a = cc.regrnacv_m(l) >= 1 ? b.ZD(cc.regrnacv_m(l)) : 1.0;
      double term = st.sol(b.XDv[0](l)) * a;
      if (cc.standardize == 1) term /= cc.stdef(k);
      z += term;
    }
    b.ZD(cc.FETOCVRC[static_cast<std::size_t>(k - 1)].fe_m) = z;
  }
}

bool is_class_position(const ClassCovariates& cc, std::int32_t l) {
  for (const FetocvrcRecord& r : cc.FETOCVRC)
    if (r.fe_m == l) return true;
  return false;
}

// The solutions of class effect k: every level of its random effect, the
// slots of its trait in force.
template <class F>
void for_class_solutions(QornState& st, const FetocvrcRecord& r, const Array1<std::int32_t>& mv,
                         F&& f) {
  const std::int32_t K = r.K;
  const modelinfo::RmatRecord& rm = st.mi.RMAT(K);
  const std::int32_t n = rm.n_rc;
  const std::int32_t slots = std::min({mv(K), n, rm.n_traits});
  for (std::int32_t l = 1; l <= st.mi.NRALEV(K); ++l)
    for (std::int32_t s = 1; s <= slots; ++s)
      if (rm.t_no(s) == r.trait_no)
        f(st.sol(st.mi.NBEGRA(K) + static_cast<std::int64_t>(l - 1) * n + s));
}

// Work of one round: the bordered block of the largest block a and its
// swept copy; the generator's parameter vector, mean, draw and deviates for
// the block size of the group in hand.
struct LevelWork {
  explicit LevelWork(std::int32_t a)
      : parm(static_cast<std::int64_t>(a + 1) * (a + 2) / 2, 0.0),
        parms(static_cast<std::int64_t>(a) * (a + 1) / 2, 0.0),
        logi(a + 1, 0) {}
  void size_for(std::int32_t b) {
    if (b == n) return;
    n = b;
    mean.assign(b, 0.0);
    x.assign(b, 0.0);
    work.assign(b, 0.0);
    gen.assign(static_cast<std::int64_t>(b) * (b + 3) / 2 + 1, 0.0);
    cov.assign(b, b, 0.0);
  }
  Array1<double> parm, parms;
  Array1<std::uint8_t> logi;
  std::int32_t n = 0;
  Array1<double> mean, x, work, gen;
  Array2<double> cov;
  double dsum = 0.0, xsum = 0.0;
  bool switched = false;  // a label-switching rejection this round
};

// One level of group g: the sweep of its bordered block, then the solution
// (types 0 and 1) or a draw from its full conditional (types 2 and above).
void level(QornState& st, LevelWork& w, std::int32_t round, std::int32_t type, std::int32_t g,
           std::int32_t l, std::int32_t b, std::int64_t offset, bool first_stage, double f,
           std::int32_t& status) {
  const Array2<double>& ag = st.DI[static_cast<std::size_t>(g - 1)];
  const std::int32_t bb = b * (b + 1) / 2;
  const char* routine = first_stage ? "gibscan2_rn" : "gibscan2_rn - 2";
  const std::int32_t deps =
      sweep_bordered_block(st, routine, round, g, l, b, offset, w.parm, w.logi);
  for (std::int32_t p = 1; p <= bb; ++p) w.parms(p) = w.parm(p);
  if (deps > 0) {
    list_dependent_block(st, g, l, b, ag, w.parms, "More than 1000 lines printed");
    status = deps;
  }
  if (type <= 1) {
    for (std::int32_t j = 1; j <= b; ++j) {
      const double xn = w.parm(bb + j), xo = st.sol(offset + j);
      w.dsum += (xo - xn) * (xo - xn);
      w.xsum += xo * xo;
      st.sol(offset + j) = xn + f * (xn - xo);
    }
    return;
  }
  w.size_for(b);
  for (std::int32_t i = 1; i <= b; ++i) {
    w.mean(i) = w.parm(bb + i);
    for (std::int32_t j = 1; j <= b; ++j) w.cov(i, j) = w.parm(IPOS_PACKED(i, j));
  }
  random::SETGMN(w.mean, w.cov, b, w.gen);
  random::GENMVN(st.rng.ranmar, w.gen, w.x, w.work);
  // The label-switching guard (the switch is the mixture flag).
  if (g == 1 && st.mixture && mixture_distance_rejected(st, w.x, b, first_stage)) {
    if (!w.switched) {
      w.switched = true;
      if (first_stage)
        ++st.label_switch_count;
      else
        free_line("Resampling of mixture distances - Round: ", round);
    }
    redraw_mixture_distances(
        round, [&] { return mixture_distance_rejected(st, w.x, b, first_stage); },
        [&] { random::GENMVN(st.rng.ranmar, w.gen, w.x, w.work); });
  }
  for (std::int32_t i = 1; i <= b; ++i) st.sol(offset + i) = w.x(i);
}

// The relationship adjustment of level l of random effect k: the
// contributions of the related levels with the current solutions.
void relationship_adjustment(QornState& st, std::int32_t k, std::int32_t l, std::int32_t b) {
  const modelinfo::RmatRecord& r = st.mi.RMAT(k);
  const AiLevel& h = st.CV_STR[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(l - 1)];
  const Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
  const std::int32_t n = r.n_rc;
  const std::int64_t base = st.mi.NBEGRA(k);
  for (const AiNode& nd : h.nodes)
    for (std::int32_t t = 1; t <= b; ++t) {
      double s = 0.0;
      for (std::int32_t q = 1; q <= b; ++q) s += gif(t, q) * st.sol(base + (nd.index - 1) * n + q);
      st.RHS(base + static_cast<std::int64_t>(l - 1) * n + t) -= nd.value * s;
    }
}

// All levels of group g from offset on.
void group_levels(QornState& st, LevelWork& w, std::int32_t round, std::int32_t type,
                  const Array1<std::int32_t>& mv, std::int32_t g, std::int64_t offset,
                  bool first_stage, double f, std::int32_t& status) {
  const std::int32_t blk = st.GRP(g, 2);
  const std::int32_t k = g - (st.NGROUPS - st.NRAMAT);
  const std::int32_t b = k >= 1 ? std::min(mv(k), blk) : blk;
  // Every structure with related levels is adjusted, in both stages: without
  // it the levels of such an effect would be drawn as if unrelated.
  const bool related = k >= 1 && !(st.mi.RMAT(k).type == "I");
  for (std::int32_t l = 1; l <= st.GRP(g, 1); ++l) {
    if (related) relationship_adjustment(st, k, l, b);
    if (st.chain.gropd(g)) {
      level(st, w, round, type, g, l, b, offset, first_stage, f, status);
      for (std::int32_t j = b + 1; j <= blk; ++j) st.sol(offset + j) = 0.0;
    }
    offset += blk;
  }
}

std::int64_t group_offset(const QornState& st, std::int32_t g) {
  std::int64_t o = 0;
  for (std::int32_t h = 1; h < g; ++h) o += static_cast<std::int64_t>(st.GRP(h, 1)) * st.GRP(h, 2);
  return o;
}

void subtract_mean(Array1<double>& sol, std::int64_t first, std::int64_t count,
                   std::int64_t stride) {
  if (count < 1) return;
  double s = 0.0;
  for (std::int64_t i = 0; i < count; ++i) s += sol(first + i * stride);
  const double m = s / static_cast<double>(count);
  for (std::int64_t i = 0; i < count; ++i) sol(first + i * stride) -= m;
}

// The centrings of the second stage after the levels of group g.
void second_stage_centring(QornState& st, std::int32_t g) {
  const ClassCovariates& cc = st.ccov;
  if (cc.DSTYPE(g, 1) == 1 && cc.DSTYPE(g, 2) == 1)
    for (const RegrmRecord& r : cc.REGRM)
      if (r.reg_type == 1 && r.neq > 0 && r.group_no == g)
        subtract_mean(st.sol, st.mi.NBEGREG(r.trait_no, r.reg_no) + 1, r.neq, 1);
  if (cc.DSTYPE(g, 3) == 1) {
    const std::int32_t L = st.GRP(g, 1), b = st.GRP(g, 2);
    const std::int64_t o = group_offset(st, g);
    for (std::int32_t s = 1; s <= b; ++s) subtract_mean(st.sol, o + s, L, b);
  }
}

// Step 5: the class effects centred, then the covariate values of every
// record from the centred solutions.
void centre_and_update(QornState& st, std::int32_t round, const Array1<std::int32_t>& mv) {
  ClassCovariates& cc = st.ccov;
  for (std::int32_t k = 1; k <= cc.NC(); ++k) {
    const FetocvrcRecord& r = cc.FETOCVRC[static_cast<std::size_t>(k - 1)];
    // Two records of one class effect share its solutions: they are
    // centred once.
    bool first = true;
    for (std::int32_t j = 1; j < k; ++j) {
      const FetocvrcRecord& q = cc.FETOCVRC[static_cast<std::size_t>(j - 1)];
      if (q.K == r.K && q.trait_no == r.trait_no) first = false;
    }
    const double m = first ? cc.mef(k) : 0.0;
    for_class_solutions(st, r, mv, [m](double& v) { v -= m; });
    cc.mef(k) = 0.0;
    if (cc.stdef(k) < kSdFloor) cc.stdef(k) = kSdFloor;
  }
  if (round <= 0 || (cc.standardize != 0 && cc.standardize != 1)) return;
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t v = 1; v <= st.NOBS; ++v)
    for (std::int32_t l = 1; l <= cc.npos; ++l) {
      if (cc.regrn_m(l) != 1) continue;
      const double a = cc.regrnacv_m(l) >= 1 ? b.ZD_M(cc.regrnacv_m(l), v) : 1.0;
      const double h = st.sol(b.XD_M[0](cc.regrnfe_m(l), v));
      b.ZD_M(l, v) = cc.standardize == 1 ? a * h / cc.stdef(cc.regrnfeno_m(l)) : a * h;
    }
}

// Mean and sd of the solutions of every class effect of group g.
void class_statistics(QornState& st, std::int32_t g, const Array1<std::int32_t>& mv) {
  ClassCovariates& cc = st.ccov;
  for (std::int32_t k = 1; k <= cc.NC(); ++k) {
    const FetocvrcRecord& r = cc.FETOCVRC[static_cast<std::size_t>(k - 1)];
    if (r.group != g) continue;
    double s = 0.0, q = 0.0;
    std::int64_t c = 0;
    for_class_solutions(st, r, mv, [&](double& v) {
      s += v;
      q += v * v;
      ++c;
    });
    if (c == 0) continue;
    cc.mef(k) = s / static_cast<double>(c);
    // A class effect of one value has no spread: its sd stays as it was.
    if (c > 1)
      cc.stdef(k) =
          std::sqrt(std::max(q - s * s / static_cast<double>(c), 0.0) / static_cast<double>(c - 1));
  }
}

}  // namespace

bool mixture_distance_rejected(const QornState& st, const Array1<double>& x, std::int32_t b,
                               bool first_stage) {
  std::int32_t c = 0;
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    for (std::int32_t r = 1; r <= m.n_reg; ++r) {
      const bool counted = first_stage ? m.reg_type(r) <= 1 : m.reg_type(r) == 0;
      if (!counted) continue;
      ++c;
      if (c <= b && m.reg_mixture(r) && x(c) < 1e-12) return true;
    }
  }
  return false;
}

std::int32_t redraw_mixture_distances(std::int32_t round, const std::function<bool()>& rejected,
                                      const std::function<void()>& draw) {
  std::int32_t n = 0;
  do {
    // The mixture distances may have no mass above 0 in this block: the
    // redraw stops after its bound instead of running without end.
    if (n == kMaxMixtureRedraws) {
      free_line(" ");
      free_line("ERROR - Resampling of mixture distances - Round: ", round);
      free_line("        no draw with every mixture distance above 0 in ", kMaxMixtureRedraws,
                " draws");
      qorn_terminates();
    }
    draw();
    ++n;
  } while (rejected());
  return n;
}

void RESCOVPAT(QornState& st, std::int32_t round, std::int32_t mode, std::int32_t type,
               const Array1<std::int32_t>& mv, std::int32_t& status) {
  status = 0;
  const ClassCovariates& cc = st.ccov;
  RecordBuffersGibbs& b = st.rec;
  const bool wgt = st.weighted();
  if (mode == 0) {
    st.RHS.fill(0.0);
    for (auto& ag : st.DI) ag.fill(0.0);
  }
  Array1<double> eta(st.NT, 0.0), packed(static_cast<std::int64_t>(st.NT) * (st.NT + 1) / 2, 0.0);
  Array1<std::uint8_t> logi(st.NT, 0);
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    const std::int32_t m = b.M_M(v);
    for (std::int32_t l = 1; l <= m; ++l) {
      for (int fld = 0; fld < 5; ++fld) b.XDv[fld](l) = b.XD_M[fld](l, v);
      b.ZD(l) = b.ZD_M(l, v);
    }
    record_riff(st, v, type, wgt, packed, logi, status);
    class_coefficients(st, m);
    if (mode > 0) {
      // The products of two class effects carry both coefficients, as the
      // right-hand sides and diagonal blocks of mode 0 do.
      record_products(st, m);
      for (const FetocvrcRecord& j : cc.FETOCVRC) {
        if (b.XDv[2](j.fe_m) != mode) continue;
        for (const FetocvrcRecord& k : cc.FETOCVRC) {
          if (b.XDv[2](k.fe_m) == mode || b.XDv[0](k.fe_m) <= 0) continue;
          st.RHS(b.XDv[0](j.fe_m)) -=
              st.sol(b.XDv[0](k.fe_m)) * st.ZMATLOW(IPOS_PACKED(j.fe_m, k.fe_m));
        }
      }
      continue;
    }
    eta.fill(0.0);
    for (std::int32_t l = 1; l <= m; ++l)
      if (cc.regrn_m(l) == 0 && !is_class_position(cc, l))
        eta(b.XDv[1](l)) += st.sol(b.XDv[0](l)) * b.ZD(l);
    record_products(st, m);
    for (std::int32_t l = 1; l <= m; ++l) {
      double s = 0.0;
      for (std::int32_t t = 1; t <= st.NT; ++t) s += st.ZDRII(l, t) * (b.Y_M(t, v) - eta(t));
      st.RHS(b.XDv[0](l)) += s;
    }
    for (std::int32_t l = 1; l <= m; ++l)
      for (std::int32_t q = 1; q <= l; ++q) {
        if (b.XDv[2](q) != b.XDv[2](l) || b.XDv[3](q) != b.XDv[3](l)) continue;
        st.DI[static_cast<std::size_t>(b.XDv[2](l) - 1)](
            IPOS_PACKED(b.XDv[4](l), b.XDv[4](q)), b.XDv[3](l)) += st.ZMATLOW(IPOS_PACKED(l, q));
      }
  }
  if (mode > 0) return;
  if (round == 0)
    for (std::size_t g = 0; g < st.DI.size(); ++g) st.CDI[g] = st.DI[g];
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    Array2<double>& ag = st.DI[static_cast<std::size_t>(st.NGROUPS - st.NRAMAT + k - 1)];
    const Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
    const bool ident = r.type == "I";
    const std::vector<AiLevel>& lists = st.CV_STR[static_cast<std::size_t>(k - 1)];
    const std::int32_t mk = std::min(mv(k), r.n_rc);
    for (std::int32_t i = 1; i <= st.mi.NRALEV(k); ++i) {
      const double a = ident ? 1.0 : lists[static_cast<std::size_t>(i - 1)].diag;
      for (std::int32_t s = 1; s <= mk; ++s)
        for (std::int32_t t = 1; t <= s; ++t) ag(IPOS_PACKED(s, t), i) += gif(s, t) * a;
    }
  }
}

void gibscan2_rn(QornState& st, std::int32_t round, std::int32_t type,
                 const Array1<std::int32_t>& mv, double& nsamp, double& fit, std::int32_t& status) {
  ClassCovariates& cc = st.ccov;
  std::int32_t a = 1;
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) a = std::max(a, st.GRP(g, 2));
  LevelWork w(a);
  write_status_file(st, round, mv);
  status = 0;
  const bool own_round = keep_round_start(st, round);
  std::int32_t pass_status = 0;
  RESCOVPAT(st, round, 0, type, mv, pass_status);
  const double f = round >= 101 ? static_cast<double>(0.4f) : 0.0;

  // First stage: the groups of the class effects.
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    if (cc.gfetocv(g) != 1) continue;
    RESCOVPAT(st, round, g, type, mv, pass_status);
    group_levels(st, w, round, type, mv, g, group_offset(st, g), true, f, status);
    for (const std::int32_t e : st.IREST) st.sol(e) = 0.0;
    if (round > 0) class_statistics(st, g, mv);
  }
  centre_and_update(st, round, mv);
  VELKO_RHS(st, round, type, mv);

  // Second stage: every other group given the new class effects.
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    if (cc.gfetocv(g) == 1) continue;
    VELKO_GS(st, round, g, type);
    group_levels(st, w, round, type, mv, g, group_offset(st, g), false, f, status);
    second_stage_centring(st, g);
    for (const std::int32_t e : st.IREST) st.sol(e) = 0.0;
  }

  const bool stored = round_sums_and_covariances(st, round, type, mv, fit);
  // Thresholds and censored values are not drawn in this round.
  std::int32_t latent = 0;
  const bool cure = st.has_type(7) || st.has_type(8);
  if (st.has_type(4) && !cure) LIABSAMP4(st, latent);
  if (cure) LIABSAMP78(st, round, latent);
  if (st.has_type(5)) VELKO_MIX(st, round, latent);
  mixing_proportions_round(st, round);
  if (stored && type > 0) write_py_line(st, round, mv, fit);
  if (stored && type > 0)
    add_stored_round(st, round, type, mv, nsamp,
                     {.listed_solutions = false, .residual_samples = false});
  if (own_round) end_of_round(st);
  if (type == 0 && round % std::max(st.opt.interval, 1) == 0)
    free_line("Round=", round, " Cd= ", std::sqrt(w.dsum / w.xsum));
}

}  // namespace zav::gibbs
