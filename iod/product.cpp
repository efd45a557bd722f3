#include "iod/product.h"

#include <algorithm>
#include <vector>

#include "iod/listing.h"
#include "iod/slices.h"

namespace zav::iod {

namespace {

// X_r' R_r^-1 X_r p of records lo..hi-1 of the batch into col (0-based
// equations).
void record_block_product(const Zav5State& st, const Batch& batch, Slice sl, const double* p,
                          double* col) {
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT, NI = dp.NI, NR = dp.NR;
  Entries e;
  e.reserve(dp.maxent);
  std::vector<double> R(static_cast<std::size_t>(NT) * NT), s(static_cast<std::size_t>(NT));
  std::int32_t prev_p = -1, prev_g = -1;
  for (std::int64_t r = sl.lo; r < sl.hi; ++r) {
    const std::int32_t* I = batch.I + r * NI;
    const float* V = batch.R + r * NR;
    build_entries(dp, I, V, e);
    const std::int32_t pat = I[NI - 2];
    const std::int32_t g = dp.groups ? I[dp.grp_rci - 1] : 1;
    if (dp.weighted || pat != prev_p || g != prev_g) {
      residual_inverse(dp, I, V, R.data(), s.data());
      prev_p = pat;
      prev_g = g;
    }
    const std::int32_t n = e.n;
    for (std::int32_t a = 0; a < n; ++a) {
      const double pa = p[e.eq[a] - 1];
      const double xa = e.coef[a];
      const double* Ra = R.data() + (e.trait[a] - 1) * NT - 1;  // column t_a
      for (std::int32_t b = 0; b < n; ++b)
        col[e.eq[b] - 1] += e.coef[b] * pa * xa * Ra[e.trait[b]];
    }
  }
}

}  // namespace

void MME_TIMES_VEC(Zav5State& st, std::int32_t iteration, const double* p, double* q) {
  (void)iteration;
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  double* voo = st.voo.data();
  for_slices(T, neq, [&](std::int32_t, Slice rows) {
    for (std::int32_t t = 0; t < T; ++t) std::fill(voo + t * neq + rows.lo, voo + t * neq + rows.hi, 0.0);
  });
  for_each_batch(st.rec, [&](const Batch& batch) {
    for_slices(T, batch.count, [&](std::int32_t t, Slice sl) {
      record_block_product(st, batch, sl, p, voo + t * neq);
    });
  });
  for_slices(T, neq, [&](std::int32_t, Slice rows) {
    for (std::int64_t i = rows.lo; i < rows.hi; ++i) {
      double s = 0.0;
      for (std::int32_t t = 0; t < T; ++t) s += voo[t * neq + i];
      q[i] = s;
    }
  });

  // Identity structures: disjoint levels per slice, written into q directly.
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    if (!(r.type == "I" || r.type == "SNP")) continue;
    const std::int32_t b = r.n_rc;
    const std::int64_t base = st.mi.NBEGRA(k);
    for_slices(T, st.mi.NRALEV(k), [&](std::int32_t, Slice sl) {
      for (std::int64_t l = sl.lo; l < sl.hi; ++l) {
        const std::int64_t v = base + l * b;  // 0-based start of the level
        for (std::int32_t y = 1; y <= b; ++y) {
          double s = 0.0;
          for (std::int32_t x = 1; x <= b; ++x) s += r.gif(y, x) * p[v + x - 1];
          q[v + y - 1] += s;
        }
      }
    });
  }

  // Related structures: elements touch rows of two levels, so each slice
  // adds into its own column, summed serially afterwards.
  bool any = false;
  for (std::int32_t k = 1; k <= st.NR(); ++k) any = any || !st.INV_VARSTR[static_cast<std::size_t>(k)].val.empty();
  if (!any) return;
  for_slices(T, neq, [&](std::int32_t, Slice rows) {
    for (std::int32_t t = 0; t < T; ++t) std::fill(voo + t * neq + rows.lo, voo + t * neq + rows.hi, 0.0);
  });
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const InvVarStr& s = st.INV_VARSTR[static_cast<std::size_t>(k)];
    if (s.val.empty()) continue;
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t b = r.n_rc;
    for_slices(T, static_cast<std::int64_t>(s.val.size()), [&](std::int32_t t, Slice sl) {
      double* c = voo + t * neq;
      for (std::int64_t m = sl.lo; m < sl.hi; ++m) {
        const std::int64_t i = s.col[static_cast<std::size_t>(m)], j = s.row[static_cast<std::size_t>(m)];
        const double v = s.val[static_cast<std::size_t>(m)];
        for (std::int32_t x = 1; x <= b; ++x)
          for (std::int32_t y = 1; y <= b; ++y) {
            const double g = v * r.gif(x, y);
            c[i + x - 1] += g * p[j + y - 1];
            if (i != j) c[j + x - 1] += g * p[i + y - 1];
          }
      }
    });
  }
  // The serial sum of the columns, row by row; rows are independent, so
  // slices of rows give the same sums.
  for_slices(T, neq, [&](std::int32_t, Slice rows) {
    for (std::int64_t i = rows.lo; i < rows.hi; ++i) {
      double s = 0.0;
      for (std::int32_t t = 0; t < T; ++t) s += voo[t * neq + i];
      q[i] += s;
    }
  });
}

}  // namespace zav::iod
