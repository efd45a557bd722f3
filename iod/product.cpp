#include "iod/product.h"

#include <algorithm>
#include <vector>

#include "common/checked_alloc.h"
#include "iod/listing.h"
#include "iod/slices.h"

namespace zav::iod {

namespace {

// X_r' R_r^-1 X_r p of records lo..hi-1 of the batch into the slice's
// column: fixed equation e at voo[fix + e - 1], any other at voo[win + e - 1].
void record_block_product(const Zav5State& st, const Batch& batch, Slice sl, const double* p,
                          double* voo, std::int64_t fix, std::int64_t win) {
  const std::int32_t F = st.n.NFIX_EQ;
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
    // Each entry b gathers its sum over the entries a first and is added
    // once: one store per entry, not per pair.
    const std::int32_t n = e.n;
    for (std::int32_t b = 0; b < n; ++b) {
      const double* Rb = R.data() + (e.trait[b] - 1);  // row t_b, columns at stride NT
      const double xb = e.coef[b];
      double acc = 0.0;
      for (std::int32_t a = 0; a < n; ++a)
        acc += xb * p[e.eq[a] - 1] * e.coef[a] * Rb[(e.trait[a] - 1) * NT];
      const std::int32_t eb = e.eq[b];
      voo[(eb <= F ? fix : win) + eb - 1] += acc;
    }
  }
}

}  // namespace

void plan_product(Zav5State& st, std::string_view routine) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int32_t F = st.n.NFIX_EQ;
  const DesignPlan& dp = st.plan;
  st.win_lo.assign(static_cast<std::size_t>(T), st.n.neq);
  st.win_hi.assign(static_cast<std::size_t>(T), 0);
  for_each_batch(st.rec, [&](const Batch& batch) {
    for_slices(T, batch.count, [&](std::int32_t t, Slice sl) {
      Entries e;
      e.reserve(dp.maxent);
      std::int64_t lo = st.win_lo[static_cast<std::size_t>(t)],
                   hi = st.win_hi[static_cast<std::size_t>(t)];
      for (std::int64_t r = sl.lo; r < sl.hi; ++r) {
        build_entries(dp, batch.I + r * dp.NI, batch.R + r * dp.NR, e);
        for (std::int32_t a = 0; a < e.n; ++a)
          if (e.eq[a] > F) {
            lo = std::min<std::int64_t>(lo, e.eq[a] - 1);
            hi = std::max<std::int64_t>(hi, e.eq[a]);
          }
      }
      st.win_lo[static_cast<std::size_t>(t)] = lo;
      st.win_hi[static_cast<std::size_t>(t)] = hi;
    });
  });
  st.voo_at.assign(static_cast<std::size_t>(T) + 1, 0);
  for (std::int32_t t = 0; t < T; ++t) {
    auto& lo = st.win_lo[static_cast<std::size_t>(t)];
    auto& hi = st.win_hi[static_cast<std::size_t>(t)];
    if (hi <= lo) lo = hi = F;
    st.voo_at[static_cast<std::size_t>(t) + 1] =
        st.voo_at[static_cast<std::size_t>(t)] + F + (hi - lo);
  }
  const std::int64_t n = st.voo_at.back();
  checked_alloc_with(st.run, std::string(routine), "voo", n,
                     [&] { st.voo.assign(static_cast<std::size_t>(n), 0.0); });
}

void MME_TIMES_VEC(Zav5State& st, std::int32_t iteration, const double* p, double* q) {
  (void)iteration;  // names the round in the diagnostic listing, which is not built
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  const std::int64_t F = st.n.NFIX_EQ;
  double* voo = st.voo.data();
  const std::int64_t* at = st.voo_at.data();
  const std::int64_t* lo = st.win_lo.data();
  const std::int64_t* hi = st.win_hi.data();
  // Column t: fixed equations at voo + at[t], equation e > F at
  // voo + at[t] + F + (e - 1 - lo[t]).
  auto fix_of = [&](std::int32_t t) { return at[t]; };
  auto win_of = [&](std::int32_t t) { return at[t] + F - lo[t]; };
  for_slices(T, T, [&](std::int32_t, Slice sl) {
    for (std::int64_t t = sl.lo; t < sl.hi; ++t) std::fill(voo + at[t], voo + at[t + 1], 0.0);
  });
  for_each_batch(st.rec, [&](const Batch& batch) {
    for_slices(T, batch.count, [&](std::int32_t t, Slice sl) {
      record_block_product(st, batch, sl, p, voo, fix_of(t), win_of(t));
    });
  });
  // q = the sum of the columns in the order 0..T-1, by slices of rows: a
  // row outside a column's window gets nothing from that column.
  for_slices(T, neq, [&](std::int32_t, Slice rows) {
    const std::int64_t f_hi = std::min(rows.hi, F);
    for (std::int64_t i = rows.lo; i < f_hi; ++i) {
      double s = 0.0;
      for (std::int32_t t = 0; t < T; ++t) s += voo[fix_of(t) + i];
      q[i] = s;
    }
    const std::int64_t r_lo = std::max(rows.lo, F);
    std::fill(q + r_lo, q + std::max(r_lo, rows.hi), 0.0);
    for (std::int32_t t = 0; t < T; ++t) {
      const std::int64_t a = std::max(r_lo, lo[t]), b = std::min(rows.hi, hi[t]);
      const double* c = voo + at[t] + F;  // equation lo[t] first
      for (std::int64_t i = a; i < b; ++i) q[i] += c[i - lo[t]];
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

  // Related structures, by rows of levels: each slice of levels writes
  // only its own equations.
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const InvVarStr& s = st.INV_VARSTR[static_cast<std::size_t>(k)];
    if (s.start.empty()) continue;
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t b = r.n_rc;
    const std::int64_t base = st.mi.NBEGRA(k);
    const std::int64_t L = static_cast<std::int64_t>(s.start.size()) - 1;
    if (b == 1) {
      const double g = r.gif(1, 1);
      for_slices(T, L, [&](std::int32_t, Slice sl) {
        for (std::int64_t l = sl.lo; l < sl.hi; ++l) {
          double acc = 0.0;
          for (std::int64_t e = s.start[static_cast<std::size_t>(l)];
               e < s.start[static_cast<std::size_t>(l) + 1]; ++e)
            acc +=
                s.val[static_cast<std::size_t>(e)] * p[base + s.level[static_cast<std::size_t>(e)]];
          q[base + l] += g * acc;
        }
      });
      continue;
    }
    for_slices(T, L, [&](std::int32_t, Slice sl) {
      std::vector<double> acc(static_cast<std::size_t>(b));
      for (std::int64_t l = sl.lo; l < sl.hi; ++l) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (std::int64_t e = s.start[static_cast<std::size_t>(l)];
             e < s.start[static_cast<std::size_t>(l) + 1]; ++e) {
          const double v = s.val[static_cast<std::size_t>(e)];
          const std::int64_t c =
              base + static_cast<std::int64_t>(s.level[static_cast<std::size_t>(e)]) * b;
          for (std::int32_t y = 0; y < b; ++y) acc[static_cast<std::size_t>(y)] += v * p[c + y];
        }
        const std::int64_t v0 = base + l * b;
        for (std::int32_t x = 1; x <= b; ++x) {
          double sum = 0.0;
          for (std::int32_t y = 1; y <= b; ++y)
            sum += r.gif(x, y) * acc[static_cast<std::size_t>(y - 1)];
          q[v0 + x - 1] += sum;
        }
      }
    });
  }
}

}  // namespace zav::iod
