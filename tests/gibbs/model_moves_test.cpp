// The chain of model moves of an I effect whose levels carry no records.
// Its target is then the prior alone: the model uniform over the orders
// 1..n_rc, the effect's matrix of order m under the round's prior
// IW_m((nu - m - 1) G0_m, nu), and every level N(0, G_m). Each model's
// density integrates to one, so the chain must visit every model equally
// often. The rounds between the moves are drawn here as the round draws
// them without records (levels with the precision in GIF, then the matrix
// given the levels), and the effect's variance keeps its prior mean in
// every model; the moves are the program's own (RJMOVE: the
// partitioned covariance proposal, the conversion of the solutions, the
// weight and the decision).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/dense/matrix_ref.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "common/random/mv_normal.h"
#include "common/random/wishart.h"
#include "gibbs/log_densities.h"
#include "gibbs/model_selection.h"

namespace {

using zav::Array1;
using zav::Array2;
namespace gibbs = zav::gibbs;
namespace dense = zav::dense;

struct Case {
  const char* name;
  std::int32_t nrc, levels, nu, P1;
  double P2, P3;
};

struct Chain {
  gibbs::QornState st;
  std::int32_t nrc, q;
  Array2<double> G0;

  explicit Chain(const Case& c) : nrc(c.nrc), q(c.levels), G0(c.nrc, c.nrc, 0.0) {
    for (std::int32_t i = 1; i <= nrc; ++i)
      for (std::int32_t j = 1; j <= nrc; ++j) G0(i, j) = i == j ? 1.0 + 0.5 * (i - 1) : 0.3;
    st.NRAMAT = 1;
    st.NGROUPS = 1;
    st.NT = 1;
    st.NOBS = 0;
    st.mi.MODEL.assign(1, zav::modelinfo::ModelRecord{});
    st.mi.RMAT.assign(2, zav::modelinfo::RmatRecord{});
    st.mi.RMAT(1).type = "I";
    st.mi.RMAT(1).n_rc = nrc;
    st.mi.RMAT(1).cov_mat = G0;
    st.mi.RMAT(2).n_rc = 1;
    st.mi.NRALEV.assign(1, q);
    st.mi.NBEGRA.assign(2, 0);
    st.sol.assign(static_cast<std::int64_t>(nrc) * q, 0.0);
    st.CDI.assign(1, Array2<double>(nrc * (nrc + 1) / 2, q, 0.0));  // no records
    st.sscp.assign(nrc * (nrc + 1) / 2, 2, 0.0);
    st.GIF.assign(1, Array2<double>(nrc, nrc, 0.0));
    st.PDF.assign(2, 0);
    st.PDF(1) = c.nu;
    st.opt.proposal_df = c.P1;
    st.opt.proposal_var = c.P2;
    st.opt.conversion_coeff = c.P3;
    for (auto& mv : st.chain.mv) mv.assign(5, 0);
    st.chain.mv[0](1) = 1;
    st.chain.mv[0](2) = 1;
    st.chain.SOLU.assign(static_cast<std::int64_t>(nrc) * q, 0.0);
    st.chain.deviates.assign(q, 0.0);
    st.rng.ranmar.RMARIN(1802, 9373);
    st.sscp(1, 1) = G0(1, 1);
    st.GIF[0](1, 1) = 1.0 / G0(1, 1);
  }

  // One round without records in model m: every level from N(0, GIF_m^-1),
  // then G_m from its inverse-Wishart given the levels.
  void round() {
    const std::int32_t m = st.chain.mv[0](1);
    Array2<double> P(m, m, 0.0), C(m, m, 0.0), E(m, m, 0.0), Ei(m, m, 0.0), G(m, m, 0.0);
    for (std::int32_t i = 1; i <= m; ++i)
      for (std::int32_t j = 1; j <= m; ++j) P(i, j) = st.GIF[0](i, j);
    double ld = 0;
    std::int32_t info = 0;
    gibbs::SPDINV_LDET(P, C, m, ld, info);
    ASSERT_EQ(info, 0);
    const Array1<double> zero(m, 0.0);
    for (std::int32_t l = 1; l <= q; ++l) {
      const Array1<double> a =
          zav::random::GEN_MV_NORMAL(st.rng.combined, dense::VecRef<const double>(zero.data(), m),
                                     dense::MatRef<const double>(C.data(), m, m));
      for (std::int32_t j = 1; j <= nrc; ++j) st.sol((l - 1) * nrc + j) = j <= m ? a(j) : 0.0;
    }
    for (std::int32_t i = 1; i <= m; ++i)
      for (std::int32_t j = 1; j <= m; ++j) {
        double s = (st.PDF(1) - m - 1) * G0(i, j);
        for (std::int32_t l = 1; l <= q; ++l)
          s += st.sol((l - 1) * nrc + i) * st.sol((l - 1) * nrc + j);
        E(i, j) = s;
      }
    gibbs::SPDINV_LDET(E, Ei, m, ld, info);
    zav::random::GEN_INV_WISHART(st.rng.combined, G, dense::MatRef<const double>(Ei.data(), m, m),
                                 st.PDF(1) + q);
    gibbs::SPDINV_LDET(G, P, m, ld, info);
    ASSERT_EQ(info, 0);
    st.sscp.fill(0.0);
    for (std::int32_t i = 1; i <= m; ++i)
      for (std::int32_t j = 1; j <= m; ++j) {
        if (j <= i) st.sscp(zav::IPOS_PACKED(i, j), 1) = G(i, j);
        st.GIF[0](i, j) = P(i, j);
      }
  }

  // The share of the rounds in each model (entries 1..nrc) and the mean of
  // the effect's variance G11 (entry 0), with their standard errors by the
  // means of 40 batches.
  void run(std::int32_t rounds, std::vector<double>& share, std::vector<double>& se) {
    const std::int32_t batches = 40, per = rounds / batches;
    std::vector<std::vector<double>> bm(static_cast<std::size_t>(nrc + 1));
    std::vector<double> in(static_cast<std::size_t>(nrc + 1), 0.0);
    std::int32_t status = 0;
    for (std::int32_t r = 1; r <= per * batches; ++r) {
      const std::int32_t m = st.chain.mv[0](1);
      const double pu = gibbs::rplus(m, 1, nrc), pd = gibbs::rminus(m, 1, nrc);
      const bool down = pd >= st.rng.ranmar.RANMAR1();
      gibbs::propose_model(st, 1, down);
      round();
      gibbs::RJMOVE(st, r, 1, down, pu, pd, status);
      in[static_cast<std::size_t>(st.chain.mv[0](1))] += 1.0;
      in[0] += st.sscp(1, 1);
      if (r % per == 0)
        for (std::int32_t k = 0; k <= nrc; ++k) {
          bm[static_cast<std::size_t>(k)].push_back(in[static_cast<std::size_t>(k)] / per);
          in[static_cast<std::size_t>(k)] = 0.0;
        }
    }
    share.assign(static_cast<std::size_t>(nrc + 1), 0.0);
    se.assign(static_cast<std::size_t>(nrc + 1), 0.0);
    for (std::int32_t k = 0; k <= nrc; ++k) {
      const std::vector<double>& b = bm[static_cast<std::size_t>(k)];
      double s = 0, ss = 0;
      for (const double x : b) s += x;
      const double mean = s / batches;
      for (const double x : b) ss += (x - mean) * (x - mean);
      share[static_cast<std::size_t>(k)] = mean;
      se[static_cast<std::size_t>(k)] = std::sqrt(ss / (batches - 1) / batches);
    }
  }
};

TEST(ModelMoves, WithoutRecordsTheChainVisitsEveryModelWithItsPriorProbability) {
  const Case cases[] = {
      // Three models: the probabilities of proposing the moves differ.
      {"order 3", 3, 4, 8, 8, 1.0, 1.0},
      // A deviate variance and a conversion coefficient other than 1.
      {"order 2, P2 2.5, P3 1.5", 2, 4, 6, 5, 2.5, 1.5},
  };
  // The listing and rjinfo lines of the moves go to scratch files.
  ASSERT_TRUE(zav::fio::open_scratch(zav::fio::kStdout).ok());
  ASSERT_TRUE(zav::fio::open_scratch(zav::unit::kRjinfo).ok());
  std::vector<std::vector<double>> shares, ses;
  for (const Case& c : cases) {
    Chain chain(c);
    std::vector<double> share, se;
    chain.run(60000, share, se);
    shares.push_back(share);
    ses.push_back(se);
  }
  (void)zav::fio::close(zav::unit::kRjinfo);
  (void)zav::fio::close(zav::fio::kStdout);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::int32_t n = cases[i].nrc;
    for (std::int32_t k = 1; k <= n; ++k) {
      const double share = shares[i][static_cast<std::size_t>(k)];
      const double se = ses[i][static_cast<std::size_t>(k)];
      EXPECT_NEAR(share, 1.0 / n, 4.0 * se + 0.002) << "model " << k << " se " << se;
      EXPECT_LT(se, 0.02) << "model " << k;
    }
    // In every model G11 has the prior mean G0(1, 1) = 1.
    EXPECT_NEAR(shares[i][0], 1.0, 4.0 * ses[i][0]) << "se " << ses[i][0];
  }
}

}  // namespace
