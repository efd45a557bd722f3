/*
 * Carries ordered categories as normal liabilities cut by thresholds. CATSET must come first and
 * only once: it turns the codes in Y_M into catobs, derives starting thresholds and replaces each
 * code by a drawn liability. THRSAMP then redraws the inner thresholds from the liabilities Y_M
 * holds at the time, and threshold_summary turns its sums into means and deviations. Both steps
 * fix the scale by the same points 0 and 1, so a change to one must be matched in the other.
 */
#include "gibbs/thresholds.h"

#include <algorithm>
#include <cmath>

#include "common/fio/list_output.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/random/entry_points.h"
#include "common/random/truncated_normal.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/round_output.h"

namespace zav::gibbs {

namespace {

[[noreturn]] void category_failure(std::int32_t trait) {
  free_line("Fail in category code for trait", trait);
  free_line("Categories should be coded as 1, 2, ..., n");
  free_line("Each category should have at least one record");
  qorn_terminates();
}

}  // namespace

void CATSET(QornState& st) {
  const std::int32_t NT = st.NT, R = st.NOBS;
  std::int32_t C = 0;
  for (std::int32_t t = 1; t <= NT; ++t) C += st.type_of(t) == 3 ? 1 : 0;
  free_line("       Number of Category traits =", C);
  checked_alloc_with(st.run, "CATSET", "catstr", C,
                     [&] { st.catstr.assign(static_cast<std::size_t>(C), {}); });
  // -1 marks a record without a category for this trait; the later loops pass over whatever is not
  // above 0.
  checked_alloc_with(st.run, "CATSET", "catobs", static_cast<std::int64_t>(C) * R,
                     [&] { st.catobs.assign(C, R, -1); });
  std::int32_t i = 0;
  for (std::int32_t t = 1; t <= NT; ++t)
    if (st.type_of(t) == 3) st.catstr[static_cast<std::size_t>(i++)].trait = t;

  std::vector<double> scale(static_cast<std::size_t>(C), 1.0);
  for (std::int32_t c = 1; c <= C; ++c) {
    CatTrait& ct = st.catstr[static_cast<std::size_t>(c - 1)];
    ct.ncat = -1;
    for (std::int32_t r = 1; r <= R; ++r) {
      if (!st.observed(r, ct.trait)) continue;
      st.catobs(c, r) = static_cast<std::int32_t>(st.rec.Y_M(ct.trait, r) + 0.5f);
      ct.ncat = std::max(ct.ncat, st.catobs(c, r));
    }
    const std::int32_t n = ct.ncat;
    free_line("       Trait             ", ct.trait);
    free_line("       Number of category", n);
    free_line("       Catagory   Freq");
    if (n < 1) category_failure(ct.trait);
    // Every category 1..n needs a record: a code above the number of coded
    // records leaves one empty, found before anything is sized by the code.
    std::int64_t coded = 0;
    for (std::int32_t r = 1; r <= R; ++r) coded += st.catobs(c, r) > 0 ? 1 : 0;
    if (n > coded) category_failure(ct.trait);
    // Slots 0 and n hold the outer bounds, so that category k lies between thr[k - 1] and thr[k]
    // without special cases at the ends.
    const auto size = static_cast<std::size_t>(n) + 1;
    checked_alloc_with(st.run, "SETCAT", "catstr(i)%thr", n - 1, [&] {
      ct.thr.assign(size, 0.0);
      ct.thrpostm.assign(size, 0.0);
      ct.thrpostsd.assign(size, 0.0);
    });
    checked_alloc_with(st.run, "SETCAT", "catstr(i)%minu", n, [&] {
      ct.minu.assign(size, 0.0);
      ct.maxu.assign(size, 0.0);
    });
    std::vector<std::int32_t> a(size, 0);
    std::int32_t K = 0;
    for (std::int32_t r = 1; r <= R; ++r) {
      const std::int32_t k = st.catobs(c, r);
      if (k > 0) {
        ++K;
        ++a[static_cast<std::size_t>(k)];
      }
    }
    bool failed = false;
    std::int32_t cum = 0;
    for (std::int32_t k = 1; k <= n - 1; ++k) {
      // An empty category is only noted here, so that the frequency table is listed in full before
      // the stop.
      failed = failed || a[static_cast<std::size_t>(k)] == 0;
      free_line(k, a[static_cast<std::size_t>(k)]);
      cum += a[static_cast<std::size_t>(k)];
      // Counts 2, 3 and 5 give cumulative shares 0.2 and 0.5 and so starting thresholds of about
      // -0.84 and 0. The share is formed in single precision before it is widened.
      double p = static_cast<double>(static_cast<float>(cum) * (1.0f / static_cast<float>(K)));
      ct.thr[static_cast<std::size_t>(k)] = random::NORMAL_INVCDF(st.rng.normal, p, 0.0, 1.0);
    }
    free_line(n, a[static_cast<std::size_t>(n)]);
    if (a[static_cast<std::size_t>(n)] != K - cum || a[static_cast<std::size_t>(n)] == 0 || failed)
      category_failure(ct.trait);
    // With two categories, thresholds 1 and n - 1 are the same one, and the rescaling below would
    // divide by zero.
    if (n < 3) {
      free_line("Categorical trait", ct.trait, "has", n, "categories");
      free_line(
          "A categorical trait needs at least three categories; code a trait with two as binary");
      qorn_terminates();
    }
    ct.thr[0] = -999999.0;
    ct.thr[static_cast<std::size_t>(n)] = 999999.0;
  }
  for (std::int32_t c = 1; c <= C; ++c) {
    CatTrait& ct = st.catstr[static_cast<std::size_t>(c - 1)];
    const std::int32_t n = ct.ncat;
    const double t1 = ct.thr[1], s = 1.0 / (ct.thr[static_cast<std::size_t>(n - 1)] - t1);
    // Shift and stretch: -0.84 and 0 become 0 and 1 with s of about 1.19. The outer bounds move
    // along, and the two fixed thresholds are then set again to be free of rounding.
    for (double& x : ct.thr) x = (x - t1) * s;
    scale[static_cast<std::size_t>(c - 1)] = s;
    ct.thr[1] = 0.0;
    ct.thr[static_cast<std::size_t>(n - 1)] = 1.0;
  }
  for (std::int32_t c = 1; c <= C; ++c) {
    const CatTrait& ct = st.catstr[static_cast<std::size_t>(c - 1)];
    const double s = scale[static_cast<std::size_t>(c - 1)];
    for (std::int32_t r = 1; r <= R; ++r) {
      const std::int32_t k = st.catobs(c, r);
      if (k <= 0) continue;
      // The liability overwrites the code, so from here on catobs alone holds the category. s * s
      // is the variance a unit normal has after the stretch.
      st.rec.Y_M(ct.trait, r) = static_cast<float>(random::GEN_TRUNC_NORMAL(
          st.rng.combined, st.rng.normal, ct.thr[static_cast<std::size_t>(k - 1)],
          ct.thr[static_cast<std::size_t>(k)], 0.5, s * s));
    }
  }
  for (CatTrait& ct : st.catstr) {
    std::fill(ct.thrpostm.begin(), ct.thrpostm.end(), 0.0);
    std::fill(ct.thrpostsd.begin(), ct.thrpostsd.end(), 0.0);
  }
}

void THRSAMP(QornState& st, std::int32_t round, std::int32_t type, std::int32_t& status) {
  status = 0;
  for (CatTrait& ct : st.catstr) {
    for (std::int32_t c = 1; c <= ct.ncat; ++c) {
      // The extremes start reversed, so the first liability of a category replaces both.
      ct.minu[static_cast<std::size_t>(c)] = 999999.0;
      ct.maxu[static_cast<std::size_t>(c)] = -999999.0;
    }
  }
  for (std::size_t i = 0; i < st.catstr.size(); ++i) {
    CatTrait& ct = st.catstr[i];
    for (std::int32_t r = 1; r <= st.NOBS; ++r) {
      const std::int32_t c = st.catobs(static_cast<std::int64_t>(i) + 1, r);
      if (c <= 0) continue;
      const double h = st.rec.Y_M(ct.trait, r);
      ct.minu[static_cast<std::size_t>(c)] = std::min(ct.minu[static_cast<std::size_t>(c)], h);
      ct.maxu[static_cast<std::size_t>(c)] = std::max(ct.maxu[static_cast<std::size_t>(c)], h);
    }
  }
  for (CatTrait& ct : st.catstr) {
    // A value between the two extremes keeps each liability inside its category: with maxu[2] =
    // 0.31 and minu[3] = 0.47, threshold 2 falls between them. With three categories the loop is
    // empty, as both thresholds are fixed.
    for (std::int32_t k = 2; k <= ct.ncat - 2; ++k)
      ct.thr[static_cast<std::size_t>(k)] =
          random::UNIFORM_AB(st.rng.combined, ct.maxu[static_cast<std::size_t>(k)],
                             ct.minu[static_cast<std::size_t>(k + 1)]);
    ct.thr[1] = 0.0;
    ct.thr[static_cast<std::size_t>(ct.ncat - 1)] = 1.0;
  }
  if (type < 2 || type > 4 || !st.stored_round(round)) return;
  fio::IoStatus w;
  for (CatTrait& ct : st.catstr) {
    if (ct.ncat < 2) continue;
    for (std::int32_t j = 1; j <= ct.ncat - 1; ++j) {
      const double x = ct.thr[static_cast<std::size_t>(j)];
      ct.thrpostm[static_cast<std::size_t>(j)] += x;
      ct.thrpostsd[static_cast<std::size_t>(j)] += x * x;
      fio::IoStatus s = fio::write_list(unit::kThreshold, round, ct.trait, j, x);
      // Only the first failure is kept; the loop goes on, so the sums are complete whatever the
      // file does, and round_written is told once.
      if (w.ok() && !s.ok()) w = std::move(s);
    }
  }
  round_written(st, unit::kThreshold, unit::file::kThreshold, std::move(w));
}

void threshold_summary(QornState& st, double N) {
  if (st.catstr.empty()) return;
  free_line("       Posterior mean and Std of thresholds");
  for (CatTrait& ct : st.catstr) {
    free_line("       Trait", ct.trait);
    for (std::int32_t j = 1; j <= ct.ncat - 1; ++j) {
      // m and sd refer to the running sums and are overwritten by the results, so a second call
      // would take means for sums; N must be above 0. Draws 0.4 and 0.6 have sums 1.0 and 0.52, so
      // x is 0.02, sd 0.1 and m 0.5. The mean is formed last because x needs the sum.
      double& m = ct.thrpostm[static_cast<std::size_t>(j)];
      double& sd = ct.thrpostsd[static_cast<std::size_t>(j)];
      const double x = sd - m * m / N;
      // Rounding can push x slightly below 0 when the draws hardly differ, hence the cut at 0
      // before the root.
      sd = x < 0.0 ? 0.0 : std::sqrt(x / N);
      m = m / N;
      free_line(j, m, sd);
    }
  }
}

}  // namespace zav::gibbs
