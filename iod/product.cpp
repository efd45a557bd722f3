#include "iod/product.h"

#include <algorithm>
#include <vector>

#include "common/memory/checked_alloc.h"
#include "iod/listing.h"
#include "iod/packed_records.h"
#include "iod/slices.h"
#include "iod/vec_ops.h"

namespace zav::iod {

namespace {

// Elements ahead of the one in hand whose solution value is fetched early:
// the columns of a structure jump through the vector.
constexpr std::int64_t kAhead = 64;

// Slice t's column of voo: fixed equation e at voo[fix + e - 1], any other
// at voo[win + e - 1].
struct Column {
  double* voo;
  std::int64_t fix, win;
  std::int32_t F;
  double& operator[](std::int32_t e) const { return voo[(e <= F ? fix : win) + e - 1]; }
};

// X_r' R_r^-1 X_r p of one record's n entries (equation, 0-based trait,
// coefficient) into the column, as R (X_r p): w(t) sums the entries of
// trait t, y = R w, and entry b gets c_b y(t_b).
inline void add_record(std::int32_t n, const std::int32_t* eq, const std::int32_t* tr,
                       const double* c, const double* R, std::int32_t NT, const double* p,
                       double* w, double* y, const Column& col) {
  std::fill(w, w + NT, 0.0);
  for (std::int32_t a = 0; a < n; ++a) w[tr[a]] += c[a] * p[eq[a] - 1];
  for (std::int32_t i = 0; i < NT; ++i) {
    double s = 0.0;
    for (std::int32_t j = 0; j < NT; ++j) s += R[j * NT + i] * w[j];
    y[i] = s;
  }
  for (std::int32_t b = 0; b < n; ++b) col[eq[b]] += c[b] * y[tr[b]];
}

// Per-slice work arrays of the record passes.
struct RecordWork {
  std::vector<double> R, s, w, y, c;
  std::vector<std::int32_t> eq, tr;
  RecordWork(std::int32_t NT, std::int32_t m)
      : R(static_cast<std::size_t>(NT) * NT),
        s(static_cast<std::size_t>(NT)),
        w(static_cast<std::size_t>(NT)),
        y(static_cast<std::size_t>(NT)),
        c(static_cast<std::size_t>(m)),
        eq(static_cast<std::size_t>(m)),
        tr(static_cast<std::size_t>(m)) {}
};

// The packed records lo..hi-1 of a single-trait model into the column:
// R (X_r p) is one product. The forms of the terms' coefficients are
// copied out first, and each entry keeps where its product goes.
void one_trait_product(const DesignPlan& dp, const PackedRecords& pk, Slice sl, const double* p,
                       const Column& col) {
  using Coef = PackedRecords::Coef;
  const auto nt = static_cast<std::int32_t>(pk.terms.size());
  const auto m = static_cast<std::size_t>(nt);
  std::vector<Coef> kind(m);
  std::vector<std::int32_t> value(m);
  std::vector<double> coeff(m), c(m);
  std::vector<double*> at(m);
  for (std::size_t k = 0; k < m; ++k) {
    kind[k] = pk.terms[k].kind;
    value[k] = pk.terms[k].value;
    coeff[k] = pk.terms[k].coeff;
  }
  RecordWork wk(1, nt);
  const std::int32_t F = col.F;
  double* const fix = col.voo + col.fix - 1;  // equation e at fix[e]
  double* const win = col.voo + col.win - 1;
  const std::int32_t* eq = pk.eq.data();
  const float* val = pk.val.data();
  std::int64_t prev = -1;
  double R = 0.0;
  for (std::int64_t r = sl.lo; r < sl.hi; ++r) {
    const std::int32_t* E = eq + r * nt;
    const float* X = val + r * pk.n_val;
    const std::int64_t rn = pk.riif_no[static_cast<std::size_t>(r)];
    if (dp.weighted || rn != prev) {
      residual_inverse_of(dp, rn, pk.wgt.data() + r * pk.n_wgt, wk.R.data(), wk.s.data());
      prev = rn;
      R = wk.R[0];
    }
    double w = 0.0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const std::int32_t e = E[k];
      if (e == 0) continue;
      double ck = coeff[k];
      if (kind[k] != Coef::kConst) {
        ck = static_cast<double>(X[value[k]]);
        if (kind[k] == Coef::kValueCoeff) ck *= coeff[k];
      }
      w += ck * p[e - 1];
      at[n] = (e <= F ? fix : win) + e;
      c[n] = ck;
      ++n;
    }
    const double y = R * w;
    for (std::size_t b = 0; b < n; ++b) *at[b] += c[b] * y;
  }
}

// The packed records lo..hi-1 of a model of several traits into the column.
void packed_product(const DesignPlan& dp, const PackedRecords& pk, Slice sl, const double* p,
                    const Column& col) {
  const std::int32_t NT = dp.NT;
  const auto nt = static_cast<std::int32_t>(pk.terms.size());
  RecordWork wk(NT, nt);
  std::int64_t prev = -1;
  for (std::int64_t r = sl.lo; r < sl.hi; ++r) {
    const std::int32_t* E = pk.eq.data() + r * nt;
    const float* X = pk.val.data() + r * pk.n_val;
    const std::int64_t rn = pk.riif_no[static_cast<std::size_t>(r)];
    if (dp.weighted || rn != prev) {
      residual_inverse_of(dp, rn, pk.wgt.data() + r * pk.n_wgt, wk.R.data(), wk.s.data());
      prev = rn;
    }
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < nt; ++k) {
      const std::int32_t e = E[k];
      if (e == 0) continue;
      wk.eq[static_cast<std::size_t>(n)] = e;
      wk.tr[static_cast<std::size_t>(n)] = pk.terms[static_cast<std::size_t>(k)].trait;
      wk.c[static_cast<std::size_t>(n)] = pk.coefficient(k, X);
      ++n;
    }
    add_record(n, wk.eq.data(), wk.tr.data(), wk.c.data(), wk.R.data(), NT, p, wk.w.data(),
               wk.y.data(), col);
  }
}

// The records of a block read from the scratch units in the order of the
// packed records (by last equation, stored order within one), so that a
// batch gives the same sums whether it is held in memory or read.
std::vector<std::int64_t> block_order(const DesignPlan& dp, const Batch& batch) {
  std::vector<std::pair<std::int32_t, std::int64_t>> key(static_cast<std::size_t>(batch.count));
  Entries e;
  e.reserve(dp.maxent);
  for (std::int64_t r = 0; r < batch.count; ++r) {
    build_entries(dp, batch.I + r * dp.NI, batch.R + r * dp.NR, e);
    key[static_cast<std::size_t>(r)] = {last_equation(e.n, e.eq.data()), r};
  }
  std::sort(key.begin(), key.end());
  std::vector<std::int64_t> order(key.size());
  for (std::size_t k = 0; k < key.size(); ++k) order[k] = key[k].second;
  return order;
}

// Records order[lo..hi-1] of a block into the column.
void block_product(const DesignPlan& dp, const Batch& batch, const std::int64_t* order, Slice sl,
                   const double* p, const Column& col) {
  const std::int32_t NT = dp.NT, NI = dp.NI, NR = dp.NR;
  Entries e;
  e.reserve(dp.maxent);
  RecordWork wk(NT, dp.maxent);
  std::int32_t prev_p = -1, prev_g = -1;
  for (std::int64_t k = sl.lo; k < sl.hi; ++k) {
    const std::int64_t r = order[k];
    const std::int32_t* I = batch.I + r * NI;
    const float* V = batch.R + r * NR;
    build_entries(dp, I, V, e);
    const std::int32_t pat = I[NI - 2];
    const std::int32_t g = dp.groups ? I[dp.grp_rci - 1] : 1;
    if (dp.weighted || pat != prev_p || g != prev_g) {
      residual_inverse(dp, I, V, wk.R.data(), wk.s.data());
      prev_p = pat;
      prev_g = g;
    }
    for (std::int32_t a = 0; a < e.n; ++a) wk.tr[static_cast<std::size_t>(a)] = e.trait[a] - 1;
    add_record(e.n, e.eq.data(), wk.tr.data(), e.coef.data(), wk.R.data(), NT, p, wk.w.data(),
               wk.y.data(), col);
  }
}

// The window [lo, hi) of the equations after the fixed ones that n entries touch.
void widen(std::int32_t n, const std::int32_t* eq, std::int32_t F, std::int64_t& lo,
           std::int64_t& hi) {
  for (std::int32_t a = 0; a < n; ++a)
    if (eq[a] > F) {
      lo = std::min<std::int64_t>(lo, eq[a] - 1);
      hi = std::max<std::int64_t>(hi, eq[a]);
    }
}

}  // namespace

void plan_product(Zav5State& st, std::string_view routine) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int32_t F = st.n.NFIX_EQ;
  const DesignPlan& dp = st.plan;
  const RecordStore& rs = st.rec;
  st.packed = pack_records(st.run, routine, dp,
                           Batch{0, rs.mem_i.data(), rs.mem_r.data(), rs.in_memory()}, st.n.neq, T);
  const PackedRecords& pk = st.packed;
  st.win_lo.assign(static_cast<std::size_t>(T), st.n.neq);
  st.win_hi.assign(static_cast<std::size_t>(T), 0);
  const auto nt = static_cast<std::int32_t>(pk.terms.size());
  for_slices(T, pk.count, [&](std::int32_t t, Slice sl) {
    auto& lo = st.win_lo[static_cast<std::size_t>(t)];
    auto& hi = st.win_hi[static_cast<std::size_t>(t)];
    for (std::int64_t r = sl.lo; r < sl.hi; ++r) widen(nt, pk.eq.data() + r * nt, F, lo, hi);
  });
  for_each_batch(st.rec, [&](const Batch& batch) {
    if (batch.number == 0) return;  // the records in memory: packed above
    const std::vector<std::int64_t> order = block_order(dp, batch);
    for_slices(T, batch.count, [&](std::int32_t t, Slice sl) {
      Entries e;
      e.reserve(dp.maxent);
      for (std::int64_t k = sl.lo; k < sl.hi; ++k) {
        const std::int64_t r = order[static_cast<std::size_t>(k)];
        build_entries(dp, batch.I + r * dp.NI, batch.R + r * dp.NR, e);
        widen(e.n, e.eq.data(), F, st.win_lo[static_cast<std::size_t>(t)],
              st.win_hi[static_cast<std::size_t>(t)]);
      }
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

  // The cuts of the row slices: those of slice_of, each moved back to the
  // first equation of the level it would split (levels of more than one
  // equation: random factors and the Gauss-Seidel effect).
  st.level_spans.clear();
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const std::int32_t b = st.mi.RMAT(k).n_rc;
    st.level_spans.push_back(
        {st.mi.NBEGRA(k), st.mi.NBEGRA(k) + static_cast<std::int64_t>(b) * st.mi.NRALEV(k), b});
  }
  if (dp.NA > 0 && st.n.NGS_EQ > 0)
    st.level_spans.push_back(
        {dp.gs_base, dp.gs_base + static_cast<std::int64_t>(dp.NA) * dp.gs_levels, dp.NA});
  const std::int64_t neq = st.n.neq;
  st.row_cut.assign(static_cast<std::size_t>(T) + 1, neq);
  st.rows_canonical = true;
  for (std::int32_t t = 0; t < T; ++t) {
    std::int64_t c = slice_of(t, T, neq).lo;
    for (const LevelSpan& sp : st.level_spans)
      if (c > sp.first && c < sp.end) c -= (c - sp.first) % sp.b;
    st.row_cut[static_cast<std::size_t>(t)] = c;
    st.rows_canonical = st.rows_canonical && c == slice_of(t, T, neq).lo;
  }
}

namespace {

// The records: the packed ones in memory, then each block read from the
// scratch units, every slice into its own column of voo (cleared first).
void record_pass(Zav5State& st, const double* p) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t F = st.n.NFIX_EQ;
  double* voo = st.voo.data();
  const std::int64_t* at = st.voo_at.data();
  const std::int64_t* lo = st.win_lo.data();
  auto col_of = [&](std::int32_t t) {
    return Column{voo, at[t], at[t] + F - lo[t], static_cast<std::int32_t>(F)};
  };
  const DesignPlan& dp = st.plan;
  const PackedRecords& pk = st.packed;
  for_slices(T, pk.count, [&](std::int32_t t, Slice sl) {
    std::fill(voo + at[t], voo + at[t + 1], 0.0);
    if (dp.NT == 1)
      one_trait_product(dp, pk, sl, p, col_of(t));
    else
      packed_product(dp, pk, sl, p, col_of(t));
  });
  for_each_batch(st.rec, [&](const Batch& batch) {
    if (batch.number == 0) return;
    const std::vector<std::int64_t> order = block_order(dp, batch);
    for_slices(T, batch.count, [&](std::int32_t t, Slice sl) {
      block_product(dp, batch, order.data(), sl, p, col_of(t));
    });
  });
}

// Levels [lo, hi) (0-based) of a factor with L levels of b equations from
// `base` whose first equation lies in rows [r_lo, r_hi).
Slice levels_in(std::int64_t r_lo, std::int64_t r_hi, std::int64_t base, std::int32_t b,
                std::int64_t L) {
  auto first_at_or_after = [&](std::int64_t r) {
    return r <= base ? std::int64_t{0} : std::min(L, (r - base + b - 1) / b);
  };
  return {first_at_or_after(r_lo), first_at_or_after(r_hi)};
}

// q(level l) += (G^-1 (x) K^-1) p for the levels of one related factor;
// elem(e, column) gives element e's value and 0-based column level.
template <class Elem>
void related_rows(const InvVarStr& s, const modelinfo::RmatRecord& r, std::int64_t base, Slice lv,
                  const double* p, double* q, Elem elem) {
  if (lv.hi <= lv.lo) return;
  const std::int32_t b = r.n_rc;
  const std::int64_t* start = s.start.data();
  // Elements ahead are fetched across the end of the levels in hand too.
  const std::int64_t e_end = s.start.back() - kAhead;
  if (b == 1) {
    const double g = r.gif(1, 1);
    for (std::int64_t l = lv.lo; l < lv.hi; ++l) {
      double acc = 0.0;
      for (std::int64_t e = start[l]; e < start[l + 1]; ++e) {
        std::int32_t c = 0;
        if (e < e_end) {
          std::int32_t ahead = 0;
          (void)elem(e + kAhead, ahead);
          __builtin_prefetch(p + base + ahead);
        }
        const double v = elem(e, c);
        acc += v * p[base + c];
      }
      q[base + l] += g * acc;
    }
    return;
  }
  std::vector<double> acc(static_cast<std::size_t>(b));
  for (std::int64_t l = lv.lo; l < lv.hi; ++l) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (std::int64_t e = start[l]; e < start[l + 1]; ++e) {
      if (e < e_end) {
        std::int32_t ahead = 0;
        (void)elem(e + kAhead, ahead);
        __builtin_prefetch(p + base + static_cast<std::int64_t>(ahead) * b);
      }
      std::int32_t col = 0;
      const double v = elem(e, col);
      const std::int64_t c = base + static_cast<std::int64_t>(col) * b;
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
}

// Rows [rows.lo, rows.hi) of q: the sum of the columns of voo in the order
// 0..T-1 (a row outside a column's window gets nothing from that column),
// then the structure terms of the levels that start in these rows. The
// cuts of the row slices never split a level, so each level's equations
// are formed by one slice, and each row is formed alike on any cut.
void form_rows(const Zav5State& st, Slice rows, const double* p, double* q) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t F = st.n.NFIX_EQ;
  const double* voo = st.voo.data();
  const std::int64_t* at = st.voo_at.data();
  const std::int64_t* lo = st.win_lo.data();
  const std::int64_t* hi = st.win_hi.data();
  const std::int64_t f_hi = std::min(rows.hi, F);
  for (std::int64_t i = rows.lo; i < f_hi; ++i) {
    double s = 0.0;
    for (std::int32_t t = 0; t < T; ++t) s += voo[at[t] + i];
    q[i] = s;
  }
  const std::int64_t r_lo = std::max(rows.lo, F);
  std::fill(q + r_lo, q + std::max(r_lo, rows.hi), 0.0);
  for (std::int32_t t = 0; t < T; ++t) {
    const std::int64_t a = std::max(r_lo, lo[t]), b = std::min(rows.hi, hi[t]);
    const double* c = voo + at[t] + F;  // equation lo[t] first
    for (std::int64_t i = a; i < b; ++i) q[i] += c[i - lo[t]];
  }

  // Identity structures.
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    if (!(r.type == "I" || r.type == "SNP")) continue;
    const std::int32_t b = r.n_rc;
    const std::int64_t base = st.mi.NBEGRA(k);
    const Slice lv = levels_in(rows.lo, rows.hi, base, b, st.mi.NRALEV(k));
    for (std::int64_t l = lv.lo; l < lv.hi; ++l) {
      const std::int64_t v = base + l * b;  // 0-based start of the level
      for (std::int32_t y = 1; y <= b; ++y) {
        double s = 0.0;
        for (std::int32_t x = 1; x <= b; ++x) s += r.gif(y, x) * p[v + x - 1];
        q[v + y - 1] += s;
      }
    }
  }

  // Related structures, each level's equations from its own row.
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const InvVarStr& s = st.INV_VARSTR[static_cast<std::size_t>(k)];
    if (s.start.empty()) continue;
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int64_t base = st.mi.NBEGRA(k);
    const Slice lv =
        levels_in(rows.lo, rows.hi, base, r.n_rc, static_cast<std::int64_t>(s.start.size()) - 1);
    if (!s.word.empty()) {
      const std::uint32_t* word = s.word.data();
      const double* table = s.table.data();
      const int shift = s.code_shift;
      const std::uint32_t mask = (std::uint32_t{1} << shift) - 1;
      related_rows(s, r, base, lv, p, q, [=](std::int64_t e, std::int32_t& c) {
        const std::uint32_t w = word[e];
        c = static_cast<std::int32_t>(w & mask);
        return table[w >> shift];
      });
    } else if (!s.code.empty()) {
      const std::int32_t* level = s.level.data();
      const std::uint16_t* code = s.code.data();
      const double* table = s.table.data();
      related_rows(s, r, base, lv, p, q, [=](std::int64_t e, std::int32_t& c) {
        c = level[e];
        return table[code[e]];
      });
    } else {
      const std::int32_t* level = s.level.data();
      const double* val = s.val.data();
      related_rows(s, r, base, lv, p, q, [=](std::int64_t e, std::int32_t& c) {
        c = level[e];
        return val[e];
      });
    }
  }
}

// Rows per chunk of the rows pass: the chunk's part of q and p stays in
// the cache from its forming to the product p'q.
constexpr std::int64_t kRowChunk = 2048;

// The rows of q by the slices of row_cut, each slice by chunks that keep
// levels whole; with `restricted`, the restricted equations of q are set
// to 0 and p'q is returned, summed as dot() sums it (within each slice in
// row order, by the slices of the same cuts when those are dot's own).
double rows_pass(Zav5State& st, const double* p, double* q, bool restricted) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  const bool fused = restricted && st.rows_canonical;
  std::vector<double> part(static_cast<std::size_t>(T), 0.0);
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < T; ++t) {
    const Slice rows{st.row_cut[static_cast<std::size_t>(t)],
                     st.row_cut[static_cast<std::size_t>(t) + 1]};
    double s = 0.0;
    for_chunks(st.level_spans, rows, kRowChunk, [&](Slice c) {
      form_rows(st, c, p, q);
      if (!restricted) return;
      if (st.par.L_REST)
        for (std::int32_t i = 1; i <= st.rest.NREST; ++i) {
          const std::int64_t e = st.rest.I_EQ_REST(i) - 1;
          if (e >= c.lo && e < c.hi) q[e] = 0.0;
        }
      if (fused)
        for (std::int64_t i = c.lo; i < c.hi; ++i) s += p[i] * q[i];
    });
    part[static_cast<std::size_t>(t)] = s;
  }
  if (!restricted) return 0.0;
  if (!fused) return dot(T, neq, p, q);
  double total = 0.0;
  for (const double v : part) total += v;
  return total;
}

// The diagnostic listing of the first round's product (print level 2):
// the first 10 records of each batch in the slice of thread 0 (all of a
// batch on one thread, with a Gauss-Seidel effect), each with its position,
// the counts of its entries after the regressions, the class effects, the
// random effects and in all, and its entries.
void first_round_listing(Zav5State& st, std::int32_t iteration) {
  if (iteration != 1 || st.mi.IPRINT < 2) return;
  const DesignPlan& dp = st.plan;
  const std::int32_t T = st.par.NTHREADS;
  Entries e;
  e.reserve(dp.maxent);
  for_each_batch(st.rec, [&](const Batch& b) {
    const std::int64_t first_slice = dp.NA > 0 || T == 1 ? b.count : b.count / T;
    for (std::int64_t r = 0; r < std::min<std::int64_t>(10, first_slice); ++r) {
      const std::int32_t* I = b.I + r * dp.NI;
      const float* V = b.R + r * dp.NR;
      build_entries(dp, I, V, e);
      std::int32_t mr = e.n;
      for (std::int32_t k = 0; k < e.n; ++k) mr -= e.factor[k] == dp.NRAND + 1;
      free_line();
      free_line("IN1,MC,MF,MR,MT,IINP ", r + 1, e.nreg, e.nfix, mr, e.n,
                std::vector<std::int32_t>(I, I + dp.NI));
      free_line("RINP ", std::vector<float>(V, V + dp.NR));
      for (std::int32_t k = 0; k < e.n; ++k)
        free_line("K,XD1(k),XD2(K),ZD1(K) ", k + 1, e.eq[k], e.trait[k], e.coef[k]);
    }
  });
}

}  // namespace

void MME_TIMES_VEC(Zav5State& st, std::int32_t iteration, const double* p, double* q) {
  first_round_listing(st, iteration);
  record_pass(st, p);
  (void)rows_pass(st, p, q, false);
}

double product_dot(Zav5State& st, std::int32_t iteration, const double* p, double* q) {
  first_round_listing(st, iteration);
  record_pass(st, p);
  return rows_pass(st, p, q, true);
}

}  // namespace zav::iod
