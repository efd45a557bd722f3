#include "gibbs/gibbs_round.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/normal_dist.h"
#include "common/numeric/sweep_packed.h"
#include "common/random/ranmar_deviates.h"
#include "common/run/run_services.h"
#include "gibbs/bordered_sweep.h"
#include "gibbs/chain_output.h"
#include "gibbs/class_covariates.h"
#include "gibbs/covariance_sampling.h"
#include "gibbs/liabilities.h"
#include "gibbs/mixture.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/record_print.h"
#include "gibbs/residual_inverse.h"
#include "gibbs/round_output.h"
#include "gibbs/round_start.h"
#include "gibbs/thresholds.h"

namespace zav::gibbs {

namespace {

// The residual inverse of record v into st.riff.
void set_riff(QornState& st, std::int32_t v, std::int32_t type, std::int32_t round, bool wgt) {
  const std::int32_t NT = st.NT, g = st.rec.IRESG_M(v);
  if (type == 0 || round == 0) {
    const auto& riif = st.residual().hetgr_riif;
    const std::int32_t p = st.rec.C_ISIT_M(v);
    for (std::int32_t j = 1; j <= NT; ++j)
      for (std::int32_t i = 1; i <= NT; ++i) st.riff(i, j) = riif(g, p, i, j);
  } else {
    riff_from(st, st.RCOVI[static_cast<std::size_t>(g - 1)]);
  }
  if (wgt) weight_riff(st, v);
}

// Record v's design entries where they are held (its columns of XD_M and
// ZD_M, entries counted from 0) and the residual inverse its equations use.
struct RecordRow {
  std::int32_t m = 0, NT = 0;
  const std::int32_t *eq = nullptr, *trait = nullptr, *grp = nullptr, *lev = nullptr,
                     *pos = nullptr;
  const double* zd = nullptr;
  const double* R = nullptr;  // NT x NT, column-major

  double r(std::int32_t i, std::int32_t j) const {
    return R[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(NT) +
             static_cast<std::size_t>(i - 1)];
  }
  // Element (u, w) of the record's contribution matrix: ZD(hi)*R(t_hi, t_lo)
  // times ZD(lo), hi and lo the later and the earlier of the two entries.
  double z(std::int32_t u, std::int32_t w) const {
    const std::int32_t hi = u > w ? u : w, lo = u > w ? w : u;
    return (zd[hi] * r(trait[hi], trait[lo])) * zd[lo];
  }
};

// The rows of one record pass. Column v of XD_M and ZD_M starts `stride`
// elements after column v - 1; records take the inverse residual matrix of
// their group as it is, or through st.riff when the pass needs the set-up
// matrices (analysis type 0, round 0) or weights.
class RecordRows {
 public:
  RecordRows(QornState& st, std::int32_t type, std::int32_t round)
      : st_(st),
        type_(type),
        round_(round),
        wgt_(st.weighted()),
        direct_(!wgt_ && type != 0 && round != 0),
        stride_(static_cast<std::size_t>(st.rec.ZD_M.rows())) {
    const RecordBuffersGibbs& b = st.rec;
    for (int f = 0; f < 5; ++f) xd_[f] = b.XD_M[static_cast<std::size_t>(f)].data();
    zd_ = b.ZD_M.data();
  }

  RecordRow operator()(std::int32_t v) {
    const RecordBuffersGibbs& b = st_.rec;
    RecordRow row;
    row.NT = st_.NT;
    row.m = b.M_M(v);
    if (direct_) {
      row.R = st_.RCOVI[static_cast<std::size_t>(b.IRESG_M(v) - 1)].data();
    } else {
      set_riff(st_, v, type_, round_, wgt_);
      row.R = st_.riff.data();
    }
    const std::size_t at = static_cast<std::size_t>(v - 1) * stride_;
    row.eq = xd_[0] + at;
    row.trait = xd_[1] + at;
    row.grp = xd_[2] + at;
    row.lev = xd_[3] + at;
    row.pos = xd_[4] + at;
    row.zd = zd_ + at;
    return row;
  }

  // Field 3 (the equation group) of record v's entries.
  const std::int32_t* groups(std::int32_t v) const {
    return xd_[2] + static_cast<std::size_t>(v - 1) * stride_;
  }

 private:
  QornState& st_;
  std::int32_t type_, round_;
  bool wgt_, direct_;
  std::size_t stride_;
  const std::int32_t* xd_[5] = {};
  const double* zd_ = nullptr;
};

// Lower Cholesky factor of the b x b matrix c in place; 0 or the failing order.
std::int32_t cholesky(Array2<double>& c, std::int32_t b) {
  for (std::int32_t j = 1; j <= b; ++j) {
    double d = c(j, j);
    for (std::int32_t k = 1; k < j; ++k) d -= c(j, k) * c(j, k);
    if (!(d > 0.0)) return j;
    d = std::sqrt(d);
    c(j, j) = d;
    for (std::int32_t i = j + 1; i <= b; ++i) {
      double s = c(i, j);
      for (std::int32_t k = 1; k < j; ++k) s -= c(i, k) * c(j, k);
      c(i, j) = s / d;
    }
  }
  return 0;
}

// A block of the equations that cannot be factorised ends the run with
// exit 27, keeping the rounds completed before (round_stop). Its cause is
// named when it is a mixture component without records.
[[noreturn]] void block_failure(QornState& st, std::int32_t round, std::int32_t g,
                                std::string_view what, std::int32_t info) {
  free_line("Group: ", g, std::string(" 1 ") + std::string(what) + " info= ", info);
  if (st.mixture)
    for (std::int32_t k = 1; k <= st.NT; ++k)
      if (st.mi.MODEL(k).l_mixture && component_records(st, k) == 0)
        free_line("Mixture component 1 of trait " + std::to_string(k) +
                  " has no records after round " + std::to_string(round - 1) +
                  ": the effects of the component have no data");
  qorn_stop(27);
}

// The test print of record v's contributions (first round, first records):
// its entries, ZDRII (entry by trait, entries varying fastest) and the rows
// of its contribution matrix as the blocks receive them.
void print_contributions(const QornState& st, const RecordRow& row, std::int32_t v) {
  const RecordBuffersGibbs& b = st.rec;
  free_line("Matrix of contributions - Round: ", 1);
  for (std::int32_t u = 1; u <= row.m; ++u)
    formatted_line("(8I7,F10.4)", u, b.XD_M[0](u, v), b.XD_M[1](u, v), b.XD_M[2](u, v),
                   b.XD_M[3](u, v), b.XD_M[4](u, v), b.XD_M[5](u, v), b.XD_M[6](u, v),
                   b.ZD_M(u, v));
  std::vector<double> zdrii;
  for (std::int32_t t = 1; t <= row.NT; ++t)
    for (std::int32_t u = 0; u < row.m; ++u) zdrii.push_back(row.zd[u] * row.r(row.trait[u], t));
  free_line("zdrii: ", zdrii);
  free_line(" ");
  for (std::int32_t u = 0; u < row.m; ++u) {
    std::vector<double> lower;
    for (std::int32_t w = 0; w <= u; ++w) {
      double z = row.z(u, w);
      if (w != u && row.eq[w] == row.eq[u]) z *= 2.0;
      lower.push_back(z);
    }
    free_line(lower);
  }
  free_line("Contributions to rhs");
}

// The test print of the round's equations before the groups are visited.
void print_round_equations(const QornState& st, std::int32_t round) {
  if (round == 1) {
    free_line("First diagonal block in each group");
    for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
      free_line("Group", g);
      const Array2<double>& ag = st.DI[static_cast<std::size_t>(g - 1)];
      for (std::int32_t i = 1; i <= st.GRP(g, 2); ++i)
        for (std::int32_t j = 1; j <= i; ++j) free_line(i, j, ag(IPOS_PACKED(i, j), 1));
    }
  }
  free_line("Current rhs and sol (max. 50), round=", round);
  for (std::int32_t i = 1; i <= std::min<std::int32_t>(st.NEQ, 50); ++i)
    free_line(i, st.RHS(i), st.sol(i));
  free_line("Current diagonal blocks");
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    const Array2<double>& ag = st.DI[static_cast<std::size_t>(g - 1)];
    const std::int32_t k = g - (st.NGROUPS - st.NRAMAT);
    const std::int32_t n = k >= 1 ? st.mi.RMAT(k).n_rc : st.GRP(g, 2);
    for (std::int32_t l = 1; l <= std::min<std::int32_t>(st.GRP(g, 1), 50); ++l) {
      std::vector<double> block;
      for (std::int32_t p = 1; p <= n * (n + 1) / 2; ++p) block.push_back(ag(p, l));
      free_line(g, l, block);
    }
  }
}

}  // namespace

void VELKO_RHS(QornState& st, std::int32_t round, std::int32_t type,
               const Array1<std::int32_t>& mv) {
  RecordBuffersGibbs& b = st.rec;
  const std::int32_t NT = st.NT;
  st.RHS.fill(0.0);
  for (auto& ag : st.DI) ag.fill(0.0);
  RecordRows rows(st, type, round);
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    const RecordRow row = rows(v);
    const std::int32_t m = row.m;
    if (st.IPRINT > 1 && round == 1 && v == 1) {
      free_line("RIIF= ", std::vector<double>(row.R, row.R + static_cast<std::size_t>(NT) * NT));
      free_line("M,NT: ", m, NT);
    }
    if (m == 0) continue;
    const float* y = &b.Y_M(1, v);
    for (std::int32_t u = 0; u < m; ++u) {
      const double zu = row.zd[u];
      const std::int32_t tu = row.trait[u];
      double s = 0.0;
      for (std::int32_t t = 1; t <= NT; ++t) s += (zu * row.r(tu, t)) * y[t - 1];
      st.RHS(row.eq[u]) += s;
    }
    if (st.IPRINT > 2 && round == 1 && v <= 10) print_contributions(st, row, v);
    for (std::int32_t u = 0; u < m; ++u) {
      const std::int32_t gu = row.grp[u], lu = row.lev[u];
      Array2<double>& ag = st.DI[static_cast<std::size_t>(gu - 1)];
      for (std::int32_t w = 0; w <= u; ++w) {
        if (row.grp[w] != gu || row.lev[w] != lu) continue;
        double z = row.z(u, w);
        if (w != u && row.eq[w] == row.eq[u]) z *= 2.0;
        ag(IPOS_PACKED(row.pos[u], row.pos[w]), lu) += z;
      }
    }
  }
  if (round == 0)
    for (std::size_t g = 0; g < st.DI.size(); ++g) st.CDI[g] = st.DI[g];
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const std::int32_t mk = mv(k);
    if (mk <= 0) continue;
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    Array2<double>& ag = st.DI[static_cast<std::size_t>(st.NGROUPS - st.NRAMAT + k - 1)];
    const Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
    const bool ident = r.type == "I";
    const std::vector<AiLevel>& lists = st.CV_STR[static_cast<std::size_t>(k - 1)];
    for (std::int32_t i = 1; i <= st.mi.NRALEV(k); ++i) {
      const double a = ident ? 1.0 : lists[static_cast<std::size_t>(i - 1)].diag;
      for (std::int32_t s = 1; s <= mk; ++s)
        for (std::int32_t t = 1; t <= s; ++t) ag(IPOS_PACKED(s, t), i) += gif(s, t) * a;
    }
  }
}

void VELKO_GS(QornState& st, std::int32_t round, std::int32_t g, std::int32_t type) {
  RecordBuffersGibbs& b = st.rec;
  RecordRows rows(st, type, round);
  const bool print = type == 0 && st.IPRINT > 1 && round < 6;
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    if (print && v <= 10) VELKO_XD_PRINT(st, "VELKO_GS", v, 3);
    const std::int32_t m = b.M_M(v);
    const std::int32_t* grp = rows.groups(v);
    bool any = false;
    for (std::int32_t u = 0; u < m && !any; ++u) any = grp[u] == g;
    if (!any) continue;
    const RecordRow row = rows(v);
    for (std::int32_t u = 0; u < m; ++u) {
      if (row.grp[u] != g) continue;
      const std::int32_t lu = row.lev[u];
      double& rhs = st.RHS(row.eq[u]);
      for (std::int32_t w = 0; w < m; ++w) {
        if (row.eq[w] <= 0 || (row.grp[w] == g && row.lev[w] == lu)) continue;
        rhs -= st.sol(row.eq[w]) * row.z(u, w);
      }
    }
  }
}

namespace {

// Work arrays of MISSIMPUTE, kept over the records of a pass.
struct MissWork {
  std::vector<std::int32_t> miss, obs;
  Array1<double> P;
  Array1<std::uint8_t> swept;
  explicit MissWork(std::int32_t n)
      : P(static_cast<std::int64_t>(n + 1) * (n + 2) / 2, 0.0), swept(n + 1, 0) {
    miss.reserve(static_cast<std::size_t>(n));
    obs.reserve(static_cast<std::size_t>(n));
  }
};

void missimpute(QornState& st, MissWork& wk, Array1<double>& e, std::int32_t isit,
                const Array2<double>& R, double& lpy) {
  const std::int32_t n = st.NT;
  std::vector<std::int32_t>& miss = wk.miss;
  std::vector<std::int32_t>& obs = wk.obs;
  miss.clear();
  obs.clear();
  for (std::int32_t t = 1; t <= n; ++t) {
    if (((static_cast<std::uint32_t>(isit) >> (n - t)) & 1u) == 0) {
      miss.push_back(t);
      e(t) = 0.0;
    } else {
      obs.push_back(t);
    }
  }
  const std::int32_t n1 = n + 1;
  Array1<double>& P = wk.P;
  Array1<std::uint8_t>& swept = wk.swept;
  for (std::int32_t i = 1; i <= n1; ++i) swept(i) = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) P(IPOS_PACKED(i, j)) = R(i, j);
  for (std::int32_t j = 1; j <= n; ++j) P(IPOS_PACKED(n1, j)) = e(j);
  P(IPOS_PACKED(n1, n1)) = 0.0;
  const bool complete = miss.empty();
  for (const std::int32_t o : obs) {
    const double z = P(IPOS_PACKED(n1, o)) / std::sqrt(P(IPOS_PACKED(o, o)));
    double p = 0, q = 0, pdf = 0;
    NORMAL_CDF_PDF(z, p, q, pdf);
    lpy += -std::log(pdf);
    // The sweep after the last observed trait serves only the missing ones.
    if (complete && o == obs.back()) break;
    double pivot = 0;
    std::int32_t ier = 0;
    SWEEP_PACKED(o, P, n1, sweep_tolerance(R(o, o)), swept, pivot, ier);
  }
  const auto m = static_cast<std::int32_t>(miss.size());
  if (m == 0) return;
  Array1<double> mean(m, 0.0), x(m, 0.0), work(m, 0.0),
      parm(static_cast<std::int64_t>(m) * (m + 3) / 2 + 1, 0.0);
  Array2<double> cov(m, m, 0.0);
  for (std::int32_t i = 1; i <= m; ++i) {
    mean(i) = P(IPOS_PACKED(n1, miss[i - 1]));
    for (std::int32_t j = 1; j <= m; ++j) cov(i, j) = P(IPOS_PACKED(miss[i - 1], miss[j - 1]));
  }
  random::SETGMN(mean, cov, m, parm);
  random::GENMVN(st.rng.ranmar, parm, x, work);
  for (std::int32_t i = 1; i <= m; ++i) e(miss[i - 1]) = -x(i);
}

}  // namespace

void MISSIMPUTE(QornState& st, Array1<double>& e, std::int32_t isit, const Array2<double>& R,
                double& lpy) {
  MissWork wk(st.NT);
  missimpute(st, wk, e, isit, R, lpy);
}

void Velko_sscp(QornState& st, std::int32_t round, std::int32_t type, double& lpy) {
  RecordBuffersGibbs& b = st.rec;
  const std::int32_t NT = st.NT;
  lpy = 0.0;
  st.dic.rrsum.fill(0.0);
  const bool wgt = st.weighted();
  const bool stored = st.stored_round(round);
  Array1<double> yhat(NT, 0.0), e(NT, 0.0);
  MissWork wk(NT);
  // The residual groups' sums in a local copy, added in record order.
  const std::int64_t PP = st.sscp.rows();
  Array2<double> res_sscp(PP, st.G, 0.0);
  for (std::int32_t g = 1; g <= st.G; ++g)
    for (std::int64_t p = 1; p <= PP; ++p) res_sscp(p, g) = st.sscp(p, st.NRAMAT + g);
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    for (std::int32_t t = 1; t <= NT; ++t) yhat(t) = 0.0;
    for (std::int32_t u = 1; u <= b.M_M(v); ++u)
      yhat(b.XD_M[1](u, v)) += st.sol(b.XD_M[0](u, v)) * b.ZD_M(u, v);
    for (std::int32_t t = 1; t <= NT; ++t) {
      e(t) = b.Y_M(t, v) - yhat(t);
      if (wgt) e(t) *= b.WV_SQRT_M(t, v);
    }
    const std::int32_t g = b.IRESG_M(v);
    // The missing residuals are drawn first, given this round's location
    // effects and the residual matrix in force, and the sums of squares take
    // the new draw: the residual matrix drawn next is then conditioned on the
    // current missing residuals, so the round is a scan of the joint
    // posterior. A record without missing traits draws nothing here.
    missimpute(st, wk, e, b.ISIT_M(v), st.RCOV[static_cast<std::size_t>(g - 1)], lpy);
    for (std::int32_t t = 1; t <= NT; ++t)
      if (!st.observed(v, t)) b.Y_M(t, v) = static_cast<float>(e(t));
    if (type > 1)
      for (std::int32_t t = 1; t <= NT; ++t)
        for (std::int32_t t2 = 1; t2 <= t; ++t2) {
          const std::int32_t p = IPOS_PACKED(t, t2);
          if (!st.LNCOV(p)) res_sscp(p, g) += e(t) * e(t2);
        }
    if (stored) {
      for (std::int32_t t = 1; t <= NT; ++t) {
        st.dic.ressum(t, v) += e(t);
        st.dic.rrsum(t, g) += e(t) * e(t);
      }
      if (b.QORN_RES.size() > 0)
        for (std::int32_t t = 1; t <= NT; ++t) b.QORN_RES(t, v) = e(t);
    }
  }
  for (std::int32_t g = 1; g <= st.G; ++g)
    for (std::int64_t p = 1; p <= PP; ++p) st.sscp(p, st.NRAMAT + g) = res_sscp(p, g);
}

bool round_sums_and_covariances(QornState& st, std::int32_t round, std::int32_t type,
                                const Array1<std::int32_t>& mv, double& fit) {
  st.sscp.fill(0.0);
  const bool stored = st.stored_round(round);
  if (type > 0) {
    Velko_sscp(st, round, type, fit);
  }
  if (type >= 3) {
    COVSSCP(st, mv);
    SAMPCOV(st, round, mv);
  }
  st.rng.ranmar.RANMAR_SAVE();
  return stored;
}

namespace {

// The work arrays of one level's block of at most a equations.
struct BlockWork {
  explicit BlockWork(std::int32_t a)
      : cmat(a, a, 0.0),
        parm(static_cast<std::int64_t>(a + 1) * (a + 2) / 2, 0.0),
        mean(a, 0.0),
        work(a, 0.0),
        w(a, 0.0),
        x(a, 0.0),
        logi(a + 1, 0) {}
  Array2<double> cmat;
  Array1<double> parm, mean, work, w, x;
  Array1<std::uint8_t> logi;
};

// The right-hand sides of level l of random effect k (its first b
// equations) less the terms of the level's structure nodes, in node order.
void subtract_structure_terms(QornState& st, std::int32_t k, std::int32_t l, std::int32_t b) {
  const modelinfo::RmatRecord* r = &st.mi.RMAT(k);
  const AiLevel& h = st.CV_STR[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(l - 1)];
  const Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
  const std::int32_t n = r->n_rc;
  const std::int64_t base = st.mi.NBEGRA(k);
  // Each right-hand side takes the nodes' terms in node order.
  for (std::int32_t t = 1; t <= b; ++t) {
    double& rhs = st.RHS(base + static_cast<std::int64_t>(l - 1) * n + t);
    double acc = rhs;
    for (const AiNode& nd : h.nodes) {
      double s = 0.0;
      for (std::int32_t q = 1; q <= b; ++q) s += gif(t, q) * st.sol(base + (nd.index - 1) * n + q);
      acc -= nd.value * s;
    }
    rhs = acc;
  }
}

// Analysis types 0 and 1: the block of level l of group g solved by
// sweeping, dependencies listed; the new solutions over-relaxed by f, their
// change summed into dsum and the old ones' squares into xsum.
void sweep_block(QornState& st, std::int32_t round, std::int32_t g, std::int32_t l, std::int32_t b,
                 std::int64_t offset, double f, BlockWork& bw, double& dsum, double& xsum,
                 std::int32_t& status) {
  const Array2<double>& ag = st.DI[static_cast<std::size_t>(g - 1)];
  const std::int32_t bb = b * (b + 1) / 2;
  Array1<double>& parm = bw.parm;
  const std::int32_t deps =
      sweep_bordered_block(st, "GIBSCAN", round, g, l, b, offset, parm, bw.logi);
  if (deps > 0) {
    list_dependent_block(st, g, l, b, ag, parm, "More then 1000 lines printed");
    status = deps;
  }
  for (std::int32_t j = 1; j <= b; ++j) {
    const double xn = parm(bb + j), xo = st.sol(offset + j);
    dsum += (xo - xn) * (xo - xn);
    xsum += xo * xo;
    st.sol(offset + j) = xn + f * (xn - xo);
  }
}

// Analysis types 2 and above: the block of level l of group g drawn from its
// full conditional normal distribution (a label-switching rejection of the
// mixture distances drawn again, the round counted once in `switched`).
void draw_block(QornState& st, std::int32_t round, std::int32_t g, std::int32_t l, std::int32_t b,
                std::int64_t offset, BlockWork& bw, bool& switched) {
  const Array2<double>& ag = st.DI[static_cast<std::size_t>(g - 1)];
  Array2<double>& cmat = bw.cmat;
  Array1<double>&mean = bw.mean, &work = bw.work, &w = bw.w, &x = bw.x;
  for (std::int32_t i = 1; i <= b; ++i) {
    for (std::int32_t j = 1; j <= i; ++j) cmat(i, j) = cmat(j, i) = ag(IPOS_PACKED(i, j), l);
    mean(i) = st.RHS(offset + i);
  }
  if (const std::int32_t info = cholesky(cmat, b); info != 0)
    block_failure(st, round, g, "potrf", info);
  for (std::int32_t i = 1; i <= b; ++i) {
    double s = mean(i);
    for (std::int32_t q = 1; q < i; ++q) s -= cmat(i, q) * mean(q);
    mean(i) = s / cmat(i, i);
  }
  for (std::int32_t i = b; i >= 1; --i) {
    double s = mean(i);
    for (std::int32_t q = i + 1; q <= b; ++q) s -= cmat(q, i) * mean(q);
    mean(i) = s / cmat(i, i);
  }
  // x = mean + w, w a draw from N(0, C^-1) by back substitution with L'.
  auto draw = [&] {
    for (std::int32_t i = 1; i <= b; ++i) work(i) = random::NORDEV(st.rng.ranmar);
    w(b) = work(b) / cmat(b, b);
    for (std::int32_t i = b - 1; i >= 1; --i) {
      double dot = 0.0;
      for (std::int32_t q = i + 1; q <= b; ++q) dot += cmat(q, i) * w(q);
      w(i) = (work(i) - dot) / cmat(i, i);
    }
    for (std::int32_t i = 1; i <= b; ++i) x(i) = mean(i) + w(i);
  };
  draw();
  // Label switching: a mixture distance at or below 0 is drawn again,
  // and the round is counted once.
  if (g == 1 && st.mixture && mixture_distance_rejected(st, x, b)) {
    if (!switched) ++st.label_switch_count;
    switched = true;
    redraw_mixture_distances(
        round, [&] { return mixture_distance_rejected(st, x, b); }, draw);
  }
  for (std::int32_t i = 1; i <= b; ++i) st.sol(offset + i) = x(i);
}

}  // namespace

void GIBSCAN(QornState& st, std::int32_t round, std::int32_t type, const Array1<std::int32_t>& mv,
             double& nsamp, double& fit, std::int32_t& status) {
  std::int32_t a = 1;
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) a = std::max(a, st.GRP(g, 2));
  BlockWork bw(a);
  bool switched = false;  // a label-switching rejection this round

  write_status_file(st, round, mv);
  status = 0;
  const bool own_round = keep_round_start(st, round);
  VELKO_RHS(st, round, type, mv);
  const double f = round >= 101 ? static_cast<double>(0.4f) : 0.0;
  if (st.IPRINT > 2) print_round_equations(st, round);
  double dsum = 0.0, xsum = 0.0;

  std::int64_t offset = 0;
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    check_stop_signal(st.run);
    if (st.IPRINT > 1) free_line("Starting on group", g);
    VELKO_GS(st, round, g, type);
    // The group's levels keep GRP(g, 2) equations each, whatever the model;
    // a random effect's model keeps the first mv(k) of them, and the others
    // stay 0 while the effect is in that model.
    const std::int32_t blk = st.GRP(g, 2);
    const std::int32_t k = g - (st.NGROUPS - st.NRAMAT);  // random effect of the group, when > 0
    const std::int32_t b = k >= 1 ? std::min(mv(k), blk) : blk;
    const modelinfo::RmatRecord* r = k >= 1 ? &st.mi.RMAT(k) : nullptr;
    const bool structured = r != nullptr && !(r->type == "I");
    for (std::int32_t l = 1; l <= st.GRP(g, 1); ++l) {
      if (structured) subtract_structure_terms(st, k, l, b);
      if (st.chain.gropd(g)) {
        if (type <= 1)
          sweep_block(st, round, g, l, b, offset, f, bw, dsum, xsum, status);
        else
          draw_block(st, round, g, l, b, offset, bw, switched);
        for (std::int32_t j = b + 1; j <= blk; ++j) st.sol(offset + j) = 0.0;
      }
      offset += blk;
    }
    for (const std::int32_t e : st.IREST) st.sol(e) = 0.0;
  }

  const bool stored = round_sums_and_covariances(st, round, type, mv, fit);

  // Latent traits, in this order. Categorical liabilities are redrawn also
  // in models without binary traits.
  std::int32_t latent = 0;
  const bool cure = st.has_type(7) || st.has_type(8);
  if ((st.has_type(4) || st.has_type(3)) && !cure) LIABSAMP4(st, latent);
  if (st.has_type(3)) THRSAMP(st, round, type, latent);
  if (cure) LIABSAMP78(st, round, latent);
  if (st.has_type(5)) VELKO_MIX(st, round, latent);
  if (st.has_type(2)) CENSAMP(st, latent);
  mixing_proportions_round(st, round);

  // The py line of a stored round is written once the round is complete,
  // so that a round stopped inside leaves no line.
  if (stored && type > 0) write_py_line(st, round, mv, fit);
  if (stored && type > 0) add_stored_round(st, round, type, mv, nsamp, {});
  if (own_round) end_of_round(st);
  if (type == 0) {
    const double cd = std::sqrt(dsum / xsum);
    free_line("Round=", round, " Cd= ", cd);
    if (cd < static_cast<double>(1.0e-10f)) status = kGsConverged;
  }
}

}  // namespace zav::gibbs
