/*
 * Turns component g of an effect's levels into independent normal deviates, or drawn deviates into
 * components, so that a model move can go either way. The covariance matrix is first swept to get
 * the regression and the conditional sd; repeated passes over the pedigree then handle a level
 * once its parents are done and use their d for its mean. The kept components are read from st.sol
 * in both directions. The caller supplies SOLU and deviates, and a J that is added to, not reset.
 */
#include "gibbs/pedigree_proposals.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/dense/matrix_ref.h"
#include "common/numeric/sweep_packed.h"
#include "common/random/ranmar_deviates.h"
#include "gibbs/log_densities.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

void sampanim(QornState& st, const Array1<std::int32_t>& larger, std::int32_t p, bool down,
              Array1<double>& SOLU, Array1<double>& deviates, const Array2<double>& W, double& J,
              std::int32_t& status) {
  free_line("Start on sampanim");
  status = 0;
  const std::int32_t g = larger(p);
  if (g < 2) {
    free_line("Attempt to increase model to ", g, "for effect ", p);
    qorn_stop(16);
  }
  const std::int32_t n = st.mi.NRALEV(p);
  const Array2<std::int32_t>& ped = st.td.PEDMAT;
  if (ped.size() == 0 || ped.cols() < n) {
    free_line("ERROR - No pedigree of random effect ", p, " for the proposals of a model move");
    qorn_terminates();
  }
  // The regression of component g on the others and its conditional sd.
  Array1<double> P = pack_lower(W, g);
  Array1<std::uint8_t> flags(g, 0);
  // Sweeping components 1 to g-1 leaves the regression coefficients in packed row g and the
  // conditional variance at its end. With g = 3, row 3 is P(4) to P(6): beta is P(4) and P(5), cv
  // is P(6).
  for (std::int32_t k = 1; k <= g - 1; ++k) {
    double pivot = 0;
    SWEEP_PACKED(k, P, g, sweep_tolerance(W(k, k)), flags, pivot, status);
  }
  Array1<double> beta(g - 1, 0.0);
  for (std::int32_t j = 1; j <= g - 1; ++j) beta(j) = P(g * (g - 1) / 2 + j);
  const double cv = P(g * (g + 1) / 2);
  // Written as a negated test so that a NaN is refused as well.
  if (!(cv > 0.0)) {
    free_line("Input covariance matrix n.p.d. in sampanim");
    qorn_stop(16);
  }
  const float w = static_cast<float>(std::sqrt(cv));

  const std::int32_t nrc = st.mi.RMAT(p).n_rc;
  const std::int64_t base0 = st.mi.NBEGRA(p);
  // Level i's values in the larger model: its solutions for a move down,
  // the conversion vector for a move up.
  auto larger_value = [&](std::int32_t i, std::int32_t j) -> double& {
    // Both vectors keep n_rc slots a level even when g is smaller: with n_rc = 3, component 2 of
    // level 2 is slot 5.
    const std::int64_t c = static_cast<std::int64_t>(i - 1) * nrc + j;
    return down ? st.sol(base0 + c) : SOLU(c);
  };
  auto regression = [&](std::int32_t i) {
    double e = 0.0;
    for (std::int32_t j = 1; j <= g - 1; ++j)
      e += beta(j) * st.sol(base0 + static_cast<std::int64_t>(i - 1) * nrc + j);
    return e;
  };
  // In a move down, slot g and the slots above it stay 0.
  SOLU.fill(0.0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= g - 1; ++j) {
      const std::int64_t c = static_cast<std::int64_t>(i - 1) * nrc + j;
      SOLU(c) = st.sol(base0 + c);
    }
  // d_i = component g less its regression on the kept components; the
  // parents of a level are drawn before it, whatever the level order.
  std::vector<double> d(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<std::uint8_t> done(static_cast<std::size_t>(n) + 1, 0);
  // A code counts by its absolute value; 0 or a number beyond n means an unknown parent.
  auto parent = [&](std::int32_t v) { return std::abs(v) <= n ? std::abs(v) : 0; };
  std::int32_t left = n;
  while (left > 0) {
    const std::int32_t before = left;
    for (std::int32_t i = 1; i <= n; ++i) {
      if (done[static_cast<std::size_t>(i)]) continue;
      const std::int32_t s = parent(ped(1, i)), m = parent(ped(2, i));
      if ((s > 0 && !done[static_cast<std::size_t>(s)]) ||
          (m > 0 && !done[static_cast<std::size_t>(m)]))
        continue;
      double mean = 0.0;
      float c = 1.0f;
      if (s > 0 && m > 0) {
        mean = 0.5 * (d[static_cast<std::size_t>(s)] + d[static_cast<std::size_t>(m)]);
        c = 0.70710677f;
      } else if (s > 0 || m > 0) {
        mean = 0.5 * d[static_cast<std::size_t>(s > 0 ? s : m)];
        c = 0.8660254f;
      }
      // With cv = 4, w is 2 and two known parents give sd 1.414. Both directions use this same
      // value, so a move down recovers z on the scale it was drawn on.
      const double sd = static_cast<double>(w * c);
      const double e = regression(i);
      double& x = larger_value(i, g);
      if (down) {
        d[static_cast<std::size_t>(i)] = x - e;
        deviates(i) = (d[static_cast<std::size_t>(i)] - mean) / sd;
      } else {
        Array1<double> z(1, 0.0);
        random::KRNORM(st.rng.ranmar, dense::VecRef<double>(z.data(), 1), 1);
        z(1) *= std::sqrt(st.opt.proposal_var);  // the variance the acceptance weighs it with
        deviates(i) = z(1);
        d[static_cast<std::size_t>(i)] = mean + sd * z(1);
        x = e + d[static_cast<std::size_t>(i)];
      }
      J += std::log(sd);
      done[static_cast<std::size_t>(i)] = 1;
      --left;
    }
    // A pass that finishes no level would repeat without end, so it is taken as proof of a cycle.
    if (left == before) {
      free_line("ERROR - The pedigree of random effect ", p,
                " has levels that are their own ancestors");
      qorn_terminates();
    }
  }
}

}  // namespace zav::gibbs
