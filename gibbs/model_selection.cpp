#include "gibbs/model_selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "gibbs/covariance_proposals.h"
#include "gibbs/covariance_sampling.h"
#include "gibbs/dic_sums.h"
#include "gibbs/gibbs_round.h"
#include "gibbs/log_densities.h"
#include "gibbs/pedigree_proposals.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/round_output.h"
#include "gibbs/round_start.h"
#include "gibbs/solution_output.h"

namespace zav::gibbs {

namespace {

template <class... T>
void rjinfo_line(QornState& st, const T&... items) {
  rjinfo_begin_records(st);
  (void)fio::write_list(unit::kRjinfo, items...);
}

// Effect k's solutions of components 1..m of every level exchanged with the
// conversion vector (laid out like the solutions, n_rc values per level).
void exchange(QornState& st, std::int32_t k, std::int32_t m, Array1<double>& conv) {
  const std::int32_t nrc = st.mi.RMAT(k).n_rc;
  for (std::int32_t i = 1; i <= st.mi.NRALEV(k); ++i)
    for (std::int32_t j = 1; j <= m; ++j) {
      const std::int64_t c = static_cast<std::int64_t>(i - 1) * nrc + j;
      std::swap(st.sol(st.mi.NBEGRA(k) + c), conv(c));
    }
}

// Sum of ln pivot of the first `pivots` sweeps of the packed W (order D) and
// the trace of the swept block with effect k's SSCP in sscp.
void solution_terms(QornState& st, const Array2<double>& W, std::int32_t D, std::int32_t pivots,
                    std::int32_t k, double& lnw, double& tr) {
  Array1<double> P = pack_lower(W, D);
  Array1<std::uint8_t> flags(D, 0);
  lnw = 0.0;
  for (std::int32_t p = 1; p <= pivots; ++p) {
    double pivot = 0;
    std::int32_t ier = 0;
    SWEEP_PACKED(p, P, D, sweep_tolerance(W(p, p)), flags, pivot, ier);
    lnw += std::log(pivot);
  }
  tr = 0.0;
  for (std::int32_t i = 1; i <= pivots; ++i)
    for (std::int32_t j = 1; j <= pivots; ++j)
      tr += st.sscp(IPOS_PACKED(i, j), k) * P(IPOS_PACKED(i, j));
}

// ln |A| and tr(B A^-1) of the leading n x n blocks of A and B.
void ldet_trace(const Array2<double>& A, const Array2<double>& B, std::int32_t n, double& ld,
                double& tr) {
  Array2<double> a(n, n, 0.0), ai(n, n, 0.0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) a(i, j) = A(i, j);
  std::int32_t info = 0;
  SPDINV_LDET(a, ai, n, ld, info);
  tr = 0.0;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) tr += B(i, j) * ai(j, i);
}

// The log density of the added row and column of W (order D) given its
// leading block, as SAMPCOVPART draws them: W ~ IW_D(S, nu) (a Wishart
// precision with scale S^-1 and nu degrees of freedom) given W11, whose
// marginal is IW_{D-1}(S11, nu - 1). The quotient of the two densities,
// with the gamma functions of the two multivariate gammas cancelled down
// to Gamma(nu / 2):
//   (nu/2) ln|S| - ((nu-1)/2) ln|S11| - ((nu+D-1)/2) ln 2 - ((D-1)/2) ln pi
//   - ln Gamma(nu/2) - ((nu+D+1)/2) ln|W| + ((nu+D-1)/2) ln|W11|
//   - tr(S W^-1)/2 + tr(S11 W11^-1)/2.
double proposal_ldens(std::int32_t D, std::int32_t nu, const Array2<double>& W,
                      const Array2<double>& S) {
  double lw = 0, tw = 0, lw1 = 0, tw1 = 0, ls = 0, ts = 0, ls1 = 0, ts1 = 0;
  ldet_trace(W, S, D, lw, tw);
  ldet_trace(W, S, D - 1, lw1, tw1);
  ldet_trace(S, S, D, ls, ts);
  ldet_trace(S, S, D - 1, ls1, ts1);
  const double n = nu;
  return 0.5 * n * ls - 0.5 * (n - 1) * ls1 - 0.5 * (n + D - 1) * std::log(2.0) -
         0.5 * (D - 1) * 1.1447298858494002 - GAMMLN(0.5 * n) - 0.5 * (n + D + 1) * lw +
         0.5 * (n + D - 1) * lw1 - 0.5 * tw + 0.5 * tw1;
}

// ln p(W | larger) - ln p(W11 | smaller): the priors under which the round
// draws the effect's matrix in each model, IW_p((nu - p - 1) G0_p, nu) of
// order p (G0 the matrix of the model information, nu the prior degrees
// of freedom). A flat prior in either model has no density; the ratio is
// then CWisdens with the proposal scale, as before.
double prior_ratio(QornState& st, std::int32_t k, std::int32_t D, const Array2<double>& W,
                   const Array2<double>& S, std::int32_t& status) {
  const std::int32_t nu = st.PDF(k);
  if (nu <= D + 1) return CWisdens(D, nu, W, S, status);
  const Array2<double>& g0 = st.mi.RMAT(k).cov_mat;
  Array2<double> PL(D, D, 0.0), PS(D - 1, D - 1, 0.0), W11(D - 1, D - 1, 0.0);
  for (std::int32_t i = 1; i <= D; ++i)
    for (std::int32_t j = 1; j <= D; ++j) {
      PL(i, j) = (nu - D - 1) * g0(i, j);
      if (i < D && j < D) {
        PS(i, j) = (nu - D) * g0(i, j);
        W11(i, j) = W(i, j);
      }
    }
  return IWISLDENS(D, nu, W, PL, status) - IWISLDENS(D - 1, nu, W11, PS, status);
}

}  // namespace

void rjinfo_begin_records(QornState& st) {
  if (!st.chain.rjinfo_started) return;
  st.chain.rjinfo_started = false;
  (void)fio::close(unit::kRjinfo);
  (void)fio::open(unit::kRjinfo, {.file = unit::file::kRjinfo, .status = fio::Status::Replace});
}

double rplus(std::int32_t m, std::int32_t m_min, std::int32_t m_max) {
  if (m == m_max) return 0.0;
  if (m > m_min && m < m_max) return 0.5;
  if (m == m_min) return 1.0;
  free_line("Illegal model move suggested in rplus");
  return 0.0;
}

double rminus(std::int32_t m, std::int32_t m_min, std::int32_t m_max) {
  if (m == m_min) return 0.0;
  if (m > m_min && m < m_max) return 0.5;
  if (m == m_max) return 1.0;
  free_line("Illegal model move suggested in rminus");
  return 0.0;
}

void RJINFO_SETUP(QornState& st, std::int32_t type, std::int32_t& status) {
  status = 0;
  ChainState& c = st.chain;
  std::int32_t levels = 0, width = 0;
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    levels = std::max(levels, st.mi.NRALEV(k));
    width = std::max(width, st.mi.NRALEV(k) * st.mi.RMAT(k).n_rc);
  }
  c.deviates.assign(std::max(1, levels), 0.0);
  c.SOLU.assign(std::max(1, width), 0.0);
  st.SRCOV = st.RCOV;
  st.SRCOVI = st.RCOVI;
  // The pedigree of a PED effect that a move can change, for its
  // proposals, unless the main program has read it already for the
  // progeny trait deviations.
  bool movable_pedigree = false;
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k)
    movable_pedigree |= st.mi.RMAT(k).type == "PED" && st.mi.RMAT(k).n_rc >= 2;
  if (movable_pedigree && st.td.PEDMAT.size() == 0) read_pedigree(st);
  // A restart goes on from the model of the restart files (read_restart_records).
  if (type > 5 && !c.restart) {
    Array1<std::int32_t>& mv = c.mv[0];
    for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) {
      mv(k) = k <= st.NRAMAT ? 1 : st.residual().n_rc;
      if (k <= st.NRAMAT) SETMODEL(st, mv, k);
    }
    for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
      Array2<double> a(1, 1, st.mi.RMAT(k).cov_mat(1, 1)), ai(1, 1, 0.0);
      double ld = 0;
      SPDINV_LDET(a, ai, 1, ld, status);
      st.GIF[static_cast<std::size_t>(k - 1)](1, 1) = ai(1, 1);
    }
  }
  std::int32_t eligible = 0;
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k)
    if (st.mi.RMAT(k).n_rc >= 2) ++eligible;
  if (eligible == 0) {
    free_line("All random effects have covariance matrix of dimension one");
    qorn_terminates();
  }
  (void)fio::open(unit::kRjinfo, {.file = unit::file::kRjinfo, .status = fio::Status::Replace});
  (void)fio::write_list(unit::kRjinfo, "starting");
  (void)fio::flush(unit::kRjinfo);
  c.rjinfo_started = true;
}

void SWAPBLOCK(QornState& st, std::int32_t k, const Array1<std::int32_t>& mv, Array1<double>& conv,
               std::int32_t& status) {
  status = 0;
  if (st.mi.NRALEV(k) <= 0) return;
  exchange(st, k, mv(k), conv);
}

void SSQRA_WORK(QornState& st, double& Dm, double& Qm, std::int32_t& status) {
  status = 0;
  Dm = 0.0;
  const RecordBuffersGibbs& b = st.rec;
  const bool wgt = st.weighted();
  Array1<double> e(st.NT, 0.0);
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    const std::int32_t g = b.IRESG_M(v);
    e.fill(0.0);
    for (std::int32_t u = 1; u <= b.M_M(v); ++u)
      e(b.XD_M[1](u, v)) += st.sol(b.XD_M[0](u, v)) * b.ZD_M(u, v);
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      e(t) = b.Y_M(t, v) - e(t);
      if (wgt) e(t) *= b.WV_SQRT_M(t, v);
    }
    const Array2<double>& ri = st.RCOVI[static_cast<std::size_t>(g - 1)];
    for (std::int32_t i = 1; i <= st.NT; ++i)
      for (std::int32_t j = 1; j <= st.NT; ++j) Qm += ri(i, j) * e(i) * e(j);
    Dm += st.LVDET(st.NRAMAT + g);
  }
}

double G0KAINV(std::int32_t mL, std::int32_t mS, const Array2<double>& W, std::int32_t df,
               const Array2<double>& S) {
  const std::int32_t g = mL - mS;
  auto idx = [&](std::int32_t j) { return j <= g ? mS + j : j - g; };
  Array2<double> Wr(mL, mL, 0.0), Sr(mL, mL, 0.0), Si(mL, mL, 0.0);
  for (std::int32_t i = 1; i <= mL; ++i)
    for (std::int32_t j = 1; j <= mL; ++j) {
      Wr(i, j) = W(idx(i), idx(j));
      Sr(i, j) = S(idx(i), idx(j));
    }
  double ld = 0;
  std::int32_t info = 0;
  SPDINV_LDET(Sr, Si, mL, ld, info);
  Array2<double> Wo(mS, mS, 0.0), Woi(mS, mS, 0.0), So(mS, mS, 0.0), Soi(mS, mS, 0.0);
  for (std::int32_t i = 1; i <= mS; ++i)
    for (std::int32_t j = 1; j <= mS; ++j) {
      Wo(i, j) = Wr(g + i, g + j);
      So(i, j) = Sr(g + i, g + j);
    }
  SPDINV_LDET(Wo, Woi, mS, ld, info);
  if (info != 0) {
    std::vector<double> a, b;
    for (std::int32_t j = 1; j <= mS; ++j)
      for (std::int32_t i = 1; i <= mS; ++i) {
        a.push_back(Wo(i, j));
        b.push_back(Woi(i, j));
      }
    free_line("g0kainv not p.d.");
    free_line("Matrix was", a);
    free_line("Inverse is", b);
    qorn_stop(16);
  }
  SPDINV_LDET(So, Soi, mS, ld, info);
  // Regressions of the added components on the old ones (x from W, mu
  // from S) and the conditional matrices A (of W) and B (of S), g x g.
  Array2<double> A(g, g, 0.0), B(g, g, 0.0), Ai(g, g, 0.0), Bi(g, g, 0.0);
  Array1<double> x(g * mS, 0.0), mu(g * mS, 0.0);
  for (std::int32_t r = 1; r <= g; ++r)
    for (std::int32_t j = 1; j <= mS; ++j) {
      double sx = 0, sm = 0;
      for (std::int32_t q = 1; q <= mS; ++q) {
        sx += Wr(r, g + q) * Woi(q, j);
        sm += Sr(r, g + q) * Soi(q, j);
      }
      x((r - 1) * mS + j) = sx;
      mu((r - 1) * mS + j) = sm;
    }
  for (std::int32_t r = 1; r <= g; ++r)
    for (std::int32_t s = 1; s <= g; ++s) {
      double a = Wr(r, s), b = Sr(r, s);
      for (std::int32_t j = 1; j <= mS; ++j) {
        a -= x((r - 1) * mS + j) * Wr(g + j, s);
        b -= mu((r - 1) * mS + j) * Sr(g + j, s);
      }
      A(r, s) = a;
      B(r, s) = b;
    }
  SPDINV_LDET(A, Ai, g, ld, info);
  SPDINV_LDET(B, Bi, g, ld, info);
  Array2<double> sigma(g * mS, g * mS, 0.0);
  for (std::int32_t r = 1; r <= g; ++r)
    for (std::int32_t s = 1; s <= g; ++s)
      for (std::int32_t i = 1; i <= mS; ++i)
        for (std::int32_t j = 1; j <= mS; ++j)
          sigma((r - 1) * mS + i, (s - 1) * mS + j) = A(r, s) * Soi(i, j);
  return MVNLDENS(x, g * mS, mu, sigma) + IWISLDENS(g, df, A, B, info);
}

double RJACCEPT(QornState& st, std::int32_t round, const Array1<std::int32_t>& proposed,
                const Array1<std::int32_t>& current, std::int32_t k, bool down,
                const Array2<double>& W, const Array2<double>& S, std::int32_t df_q, std::int32_t D,
                std::int32_t& status) {
  ChainState& c = st.chain;
  const Array1<std::int32_t>& larger = down ? current : proposed;
  const Array1<std::int32_t>& smaller = down ? proposed : current;
  double& QL = c.QL;
  double& QS = c.QS;
  QL = QS = 0.0;
  double DL = 0.0, DS = 0.0;
  const Array2<double> saved = st.sscp;

  SETMODEL(st, larger, k);
  SSQRA_WORK(st, DL, QL, status);
  free_line("model", model_items(st, current), " down ", down);
  free_line("Residual ssq for largest model without swap", QL);
  QL = 0.0;
  if (!down) exchange(st, k, D, c.SOLU);
  SSQRA_WORK(st, DL, QL, status);
  free_line("Residual ssq for large model ..............", QL);
  st.sscp.fill(0.0);
  COVSSCP(st, larger);
  double lnW = 0, trL = 0;
  solution_terms(st, W, D, D, k, lnW, trL);

  SETMODEL(st, smaller, k);
  if (!down) exchange(st, k, D, c.SOLU);
  SSQRA_WORK(st, DS, QS, status);
  free_line("Residual ssq for small model without swap  ", QS);
  QS = 0.0;
  if (down) exchange(st, k, D, c.SOLU);
  SSQRA_WORK(st, DS, QS, status);
  free_line("Residual ssq for small model ..............", QS);
  st.sscp.fill(0.0);
  COVSSCP(st, smaller);
  double lnW11 = 0, trS = 0;
  if (D >= 2) solution_terms(st, W, D, D - 1, k, lnW11, trS);
  if (down) exchange(st, k, D, c.SOLU);
  SETMODEL(st, current, k);
  st.sscp = saved;

  const double CP = prior_ratio(st, k, D, W, S, status);
  const double G0 = G0KAINV(D, D - 1, W, df_q, S);
  const double CQ = proposal_ldens(D, df_q - D, W, S);
  const std::int32_t q = st.mi.NRALEV(k);
  const double r0 = st.mi.RMAT(k).ldet;
  const double h = q / 2.0;
  const double hD = static_cast<double>(static_cast<float>(h) * static_cast<float>(D));
  const double hD1 = static_cast<double>(static_cast<float>(h) * static_cast<float>(D - 1));
  const double AL = -0.5 * (D * r0 + trL) - h * lnW - hD * kLn2Pi;
  const double AS = -0.5 * ((D - 1) * r0 + trS) - h * lnW11 - hD1 * kLn2Pi;
  double U = 0.0;
  for (std::int32_t i = 1; i <= q; ++i) U += NORMLDENS(c.deviates(i), st.opt.proposal_var, 0.0);
  const double R = 0.5 * ((QS + DS) - (QL + DL));
  const std::int32_t nrc = st.mi.RMAT(k).n_rc;
  const double Lp = std::log(rplus(smaller(k), 1, nrc));
  const double Lm = std::log(rminus(larger(k), 1, nrc));
  const double J = c.log_jacobian;
  // The reverse move over the move: ln P(down | larger) - ln P(up | smaller).
  const double rho = (Lm - Lp + J) + (((AL + CP) + (G0 - CQ)) - ((G0 + AS) + U) + R);
  rjinfo_line(st, " ");
  rjinfo_line(st, round, QL, QS, DL, DS, R);
  rjinfo_line(st, round, AL, AS, U, J, AL - (AS + U) + J);
  rjinfo_line(st, round, CP, G0, G0 - CQ, CP - CQ);
  rjinfo_line(st, round, Lp, Lm, rho);
  return rho;
}

void propose_model(QornState& st, std::int32_t k, bool down) {
  std::array<Array1<std::int32_t>, 4>& mv = st.chain.mv;
  mv[1] = mv[0];
  mv[1](k) = mv[0](k) + (down ? -1 : 1);
  mv[2] = down ? mv[0] : mv[1];
  mv[3] = down ? mv[1] : mv[0];
}

bool RJMOVE(QornState& st, std::int32_t r, std::int32_t k, bool down, double pu, double pd,
            std::int32_t& status) {
  ChainState& c = st.chain;
  const Options& o = st.opt;
  Array1<std::int32_t>& cur = c.mv[0];
  const Array1<std::int32_t>& prop = c.mv[1];
  const Array1<std::int32_t>& larger = c.mv[2];
  const std::int32_t D = std::max(cur(k), prop(k));
  Array2<double> W(D, D, 0.0), S(D, D, 0.0);
  Array1<double> v(D, 1.0);
  for (std::int32_t i = 1; i <= D; ++i)
    for (std::int32_t j = 1; j <= i; ++j) W(i, j) = W(j, i) = st.sscp(IPOS_PACKED(i, j), k);
  v(D) = o.conversion_coeff;
  const modelinfo::RmatRecord& rm = st.mi.RMAT(k);
  for (std::int32_t i = 1; i <= D; ++i)
    for (std::int32_t j = 1; j <= D; ++j) S(i, j) = o.proposal_df * rm.cov_mat(i, j) * v(i) * v(j);
  if (!down) SAMPCOVPART(st, prop(k), cur(k), W, o.proposal_df, S);
  c.log_jacobian = 0.0;
  if (rm.type == "I") {
    samppe(st, larger, k, down, c.SOLU, c.deviates, W, c.log_jacobian, status);
  } else if (rm.type == "PED") {
    sampanim(st, larger, k, down, c.SOLU, c.deviates, W, c.log_jacobian, status);
  } else {
    free_line("Unknown co-variance structure " + rm.type.str());
    free_line(" ");
    free_line("QORN terminates.");
    qorn_stop(16);
  }
  double rho = RJACCEPT(st, r, prop, cur, k, down, W, S, D + o.proposal_df, D, status);
  if (down) rho = -rho;
  const double lnu = std::log(st.rng.ranmar.RANMAR1());
  const double lna = std::min(rho, 0.0);
  const bool accepted = lna > lnu;
  rjinfo_line(st, r, model_items(st, cur), model_items(st, prop), pu, pd, down, rho, lnu, accepted);
  (void)fio::flush(fio::kStdout);
  round_written(st, unit::kRjinfo, unit::file::kRjinfo);
  if (!accepted) return false;
  // The next round draws the location effects with the inverse of the
  // accepted model's matrix: W after a move up, the leading block of W
  // (not that of W's inverse) after a move down.
  const std::int32_t m = prop(k);
  if (!down)
    for (std::int32_t i = 1; i <= D; ++i)
      for (std::int32_t j = 1; j <= i; ++j) st.sscp(IPOS_PACKED(i, j), k) = W(i, j);
  Array2<double> Wm(m, m, 0.0), Wi(m, m, 0.0);
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t j = 1; j <= m; ++j) Wm(i, j) = W(i, j);
  double ld = 0;
  SPDINV_LDET(Wm, Wi, m, ld, status);
  Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t j = 1; j <= m; ++j) gif(i, j) = Wi(i, j);
  SETMODEL(st, prop, k);
  cur = prop;
  SWAPBLOCK(st, k, larger, c.SOLU, status);
  return true;
}

void RJCHAIN(QornState& st, std::int32_t& status) {
  ChainState& c = st.chain;
  const Options& o = st.opt;
  status = 0;
  const std::int32_t B = o.burnin, N = o.rounds, I = std::max(o.interval, 1);
  // A restart numbers the rounds on from the last round of the earlier chain.
  const std::int32_t first = B + (c.restart ? c.P_ROUND : 0) + 1;
  c.round = first;
  if (N < 1) return;
  Array1<std::int32_t>& cur = c.mv[0];
  const Array1<std::int32_t>& larger = c.mv[2];
  for (std::int32_t r = first; r < first + N; ++r) {
    c.round = r;
    // The round is kept from here: its model move, drawn below, belongs to
    // it, and a stop in the move takes the chain back to this point.
    const bool own_round = keep_round_start(st, r);
    if (st.IPRINT >= 0) {
      free_line(" ");
      free_line("Starting round ", r);
    }
    std::int32_t k = 0;
    do {
      const double u = st.rng.ranmar.RANMAR1();
      k = static_cast<std::int32_t>(std::ceil(u * st.NRAMAT));
    } while (k < 1 || k > st.NRAMAT || st.mi.RMAT(k).n_rc == 1);
    const std::int32_t nrc = st.mi.RMAT(k).n_rc;
    const double pu = rplus(cur(k), 1, nrc), pd = rminus(cur(k), 1, nrc);
    const bool down = pd >= st.rng.ranmar.RANMAR1();
    propose_model(st, k, down);
    if (!down) {
      free_line("diagonals recomputed");
      SETMODEL(st, larger, k);
      VELKO_RHS(st, 0, 0, larger);
      SETMODEL(st, cur, k);
    }
    (void)fio::flush(fio::kStdout);
    c.soldens.fill(0.0);
    GIBSCAN(st, r, o.type, cur, c.nsamp, c.fit, c.status);
    accumulate_dic(st, r);

    (void)RJMOVE(st, r, k, down, pu, pd, status);
    // The generator's state at the end of the round with its move, which
    // the restart files keep.
    st.rng.ranmar.RANMAR_SAVE();
    if (own_round) end_of_round(st);
    if (fio::file_exists(unit::file::kStop) && (r - B) % I == 0) {
      for (int i = 0; i < 3; ++i) free_line("Stop signal received. Processing ends graceously");
      return;
    }
  }
  c.round = first + N;
}

}  // namespace zav::gibbs
