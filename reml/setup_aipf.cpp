/*
 * Makes one pass over the data records and accumulates what an update of the (co)variance
 * parameters needs: the right-hand sides FRHS of the working variables, the record part of AI, and
 * the residual terms RTR1, RTR2, RTR3 and RYPY. The solutions in st.store and the elements of the
 * inverse must be ready before the call. Each record becomes a table of Entry items, from which
 * follow its residuals, its working variables in FPAR and their products with the residual
 * inverse. Parameters are numbered through the triangles of the random effects first, then through
 * the residual groups.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/numeric/heapsort_int.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"
#include "mme/setup_records.h"
#include "modelinfo/covariable_units.h"
#include "reml/derivatives.h"
#include "reml/sparse_solver.h"

namespace zav::reml {

namespace {

void check_level(ZavaiState& st, std::int32_t level, std::int32_t levels, std::int32_t column) {
  // Level 0 is accepted: it stands for no effect, and the callers make no entry for it.
  if (level >= 0 && level <= levels) return;
  mme::work_file_error(
      "ERROR - level " + std::to_string(level) + " out of range in RCDATA_I, record " +
          std::to_string(st.counters.NREC_READ),
      "        integer item " + std::to_string(column) + ", levels 0 .. " + std::to_string(levels));
}

// One element of the design row of a record. For a random effect, block is the offset before its
// equations, so eq = block + cv_row; fixed effects and regressions carry effect 0, and the
// random-effect loop passes them over. Setting eq to 0 takes an entry out without moving the
// others.
struct Entry {
  std::int32_t eq, trait, block, effect, cv_row;
  double z;
};

// The test prints of the pass.
constexpr const char* kContributions = "  Contributions to MME for first 10 observations";
constexpr const char* kEntryHeader =
    "        No     Equation    Trait     Block     R_Effect CV_row   Contribution ";

void weight_lines(const WorkArrays& w) {
  free_line("weight_vec      : ", w.weight_vec);
  free_line("weight_vec_sqrt : ", w.weight_vec_sqrt);
  free_line("inv_w_vec       : ", w.INV_W_VEC);
  free_line("inv_w_vec_sqrt  : ", w.INV_W_VEC_SQRT);
}

// Entry `no` of the table (1-based).
void entry_line(const std::vector<Entry>& e, std::int32_t no) {
  const Entry& x = e[static_cast<std::size_t>(no) - 1];
  format_line("(2X,I9,I9,I10,I10,I10,I10,G19.8)", no, x.eq, x.trait, x.block, x.effect, x.cv_row,
              x.z);
}

// The entries in ascending equation order (iw2: their sorted positions).
void sorted_entries(const std::vector<Entry>& e, const Array1<std::int32_t>& iw2) {
  for (std::size_t i = 1; i <= e.size(); ++i) entry_line(e, iw2(static_cast<std::int64_t>(i)));
}

// The components of every variance-structure record that the pass reads.
void structure_print(const modelinfo::ModelInfo& mi) {
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    free_line("k : ", k);
    free_line("n_traits,m_n_rr,n_rc : ", r.n_traits, r.m_n_rr, r.n_rc);
    free_line("n_random_id          : ", r.n_random_id);
    free_line("trait_no(:)          : ", r.trait_no);
    free_line("trait_inp(:)         : ", r.trait_inp);
    free_line("r_eff(:)             : ", r.r_eff);
    free_line("t_r_id_rci(:)        : ", r.t_r_id_rci);
    free_line("n_rr(:)              : ", r.n_rr);
    free_line("t_no(:)              : ", r.t_no);
    free_line("cov_mat(:,:)         : ", r.cov_mat);
  }
}

// The covariable sums of every random-regression row, gathered on the
// first pass over the data only (st.row_units empty), then kept in
// st.row_units for the rest of the run.
class RowUnitSums {
 public:
  explicit RowUnitSums(const ZavaiState& st) {
    // An object made on a later pass stays empty, which is what add and finish test before they do
    // anything.
    if (!st.row_units.empty()) return;
    const std::int32_t NR = st.mi.NRANDOM_NOABS;
    row_of_.assign(static_cast<std::size_t>(NR) + 1, {});
    sums_.assign(static_cast<std::size_t>(NR) + 1, {});
    for (std::int32_t k = 1; k <= NR; ++k) {
      const modelinfo::RmatRecord& r = st.mi.RMAT(k);
      auto& rows = row_of_[static_cast<std::size_t>(k)];
      rows.assign(static_cast<std::size_t>(std::max(r.n_cont, 0)) + 1, 0);
      sums_[static_cast<std::size_t>(k)].resize(static_cast<std::size_t>(std::max(r.n_rc, 0)) + 1);
      for (std::int32_t i = 1; i <= r.n_rc; ++i) {
        const std::int32_t h = modelinfo::regression_contribution(r, i);
        // A 0 left in rows marks a contribution that belongs to no regression row, and add ignores
        // it.
        if (h > 0) rows[static_cast<std::size_t>(h)] = i;
      }
    }
  }
  // Value x of contribution c of random factor k in a record of its trait.
  void add(std::int32_t k, std::int32_t c, double x) {
    if (row_of_.empty()) return;
    const std::int32_t i = row_of_[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
    if (i > 0) sums_[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)].add(x);
  }
  void finish(ZavaiState& st) const {
    if (row_of_.empty()) return;
    // This holds at least one element even without random effects, so row_units is no longer empty
    // and the sums are not gathered again.
    st.row_units.assign(sums_.size(), {});
    for (std::size_t k = 1; k < sums_.size(); ++k) {
      // Rows without a covariable, or without a value in the data, keep the unit 1.0.
      st.row_units[k].assign(sums_[k].size(), 1.0);
      for (std::size_t i = 1; i < sums_[k].size(); ++i)
        if (sums_[k][i].n > 0.0) st.row_units[k][i] = sums_[k][i].units();
    }
  }

 private:
  std::vector<std::vector<std::int32_t>> row_of_;  // (k, contribution): its regression row
  std::vector<std::vector<modelinfo::CovariableSums>> sums_;
};

}  // namespace

void SETUP_AIPF(ZavaiState& st, std::int32_t iround) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  mme::MmeStore& s = st.store;
  const bool dense = st.dense();
  const std::int32_t NT = mi.NTRAIT, NR = mi.NRANDOM, ncv = st.ncv_parm;
  const modelinfo::RmatRecord& res = st.residual();
  const mme::SetupTables& tab = st.tab;

  // 1. Inverse-weighted random-effect solutions.
  for (std::int32_t k = 1; k <= NR; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = r.n_rc;
    for (std::int32_t l = 1; l <= tab.NRALEV(k); ++l) {
      // The offset before the first equation of level l: NBEGRA = 100, n = 2 and l = 3 give b =
      // 104, so equations 105 and 106.
      const std::int32_t b = tab.NBEGRA(k) + (l - 1) * n;
      for (std::int32_t i = 1; i <= n; ++i) {
        double v = 0.0;
        for (std::int32_t j = 1; j <= n; ++j) v += r.gif(i, j) * s.sol(b + j);
        // Stored in rhs, not in sol: the sums for the other rows of the block still read sol, and
        // so do the residuals of each record. The former contents of rhs in these equations are
        // lost.
        s.rhs(b + i) = v;
      }
    }
  }

  // 2. Start of the pass.
  w.AI.fill(0.0);
  for (std::int32_t p = 1; p <= ncv; ++p)
    if (!w.L_CV_RESTRICT(p)) w.FRHS(p).fill(0.0);
  w.RTR1.fill(0.0);
  w.RTR2.fill(0.0);
  w.RYPY.fill(0.0);
  w.RTR3.fill(0.0);
  const std::int32_t nres = st.nres();
  const std::int32_t NTP = NT * (NT + 1) / 2;
  bool weighted = false;
  for (std::int32_t t = 1; t <= NT; ++t) weighted = weighted || mi.MODEL(t).wgt_rci != 0;
  if (weighted) {
    // Traits without a weight column keep these ones, as the record loop sets only the others.
    w.weight_vec.fill(1.0);
    w.weight_vec_sqrt.fill(1.0);
    w.INV_W_VEC.fill(1.0);
    w.INV_W_VEC_SQRT.fill(1.0);
  }
  if (st.IPRINT > 1 && iround < 3) structure_print(mi);

  mme::SetupContext cx = st.setup();
  mme::RecordPass pass(cx);
  std::vector<Entry> e;
  e.reserve(static_cast<std::size_t>(std::max<std::int64_t>(w.ZD.size(), 1)));
  std::vector<std::int32_t> order;
  LongInverseRows long_rows;
  // Declared outside the block that fills it, so that it lives through the whole pass in case the
  // reference taken below points into it.
  std::optional<InverseColumns> own_columns;
  const InverseColumns* columns = nullptr;
  if (!dense) {
    long_rows = LongInverseRows(s);
    columns = &inverse_columns(st, own_columns);
  }
  const std::int32_t NI = tab.NI;
  RowUnitSums row_sums(st);
  std::int64_t nrec = 0;
  while (pass.next()) {
    // Counted before the test of P, so a record with no trait present still adds to st.records.
    ++nrec;
    const mme::RecordBuffers& b = st.buf;
    const std::int32_t P = b.iinp(NI - 2), pattern = b.iinp(NI - 1);
    if (P == 0) continue;
    auto present = [&](std::int32_t t) {
      // Trait 1 is the highest of the NT bits: with NT = 3 and P = 5 (binary 101), traits 1 and 3
      // are present and trait 2 is not.
      return ((static_cast<std::uint32_t>(P) >> (NT - t)) & 1u) != 0;
    };
    std::int32_t g = 1;
    if (res.type == "GROUP") g = b.iinp(res.grp_rci);
    // Both numbers index hetgr_riif further down, so they are tested before that use; pattern 0 is
    // accepted.
    if (g < 1 || g > res.grp_nlev || pattern < 0 || pattern > res.n_isit)
      mme::work_file_error(
          "ERROR - residual group or pattern out of range in RCDATA_I, record " +
              std::to_string(cx.out.NREC_READ),
          "        group " + std::to_string(g) + ", pattern " + std::to_string(pattern));

    // Entry table: regressions, fixed class effects, random effects.
    e.clear();
    for (std::int32_t t = 1; t <= NT; ++t) {
      if (!present(t)) continue;
      const modelinfo::ModelRecord& m = mi.MODEL(t);
      for (std::int32_t r = 1; r <= m.n_reg; ++r) {
        const double v = b.rinp(m.reg_rci(r));
        if (v == 0.0) continue;
        std::int32_t level;
        // Type 0 has a single coefficient, type 1 one for each level of a class read from the
        // record, where level 0 gives no entry.
        if (m.reg_type(r) == 0) {
          level = 1;
        } else if (m.reg_type(r) == 1) {
          level = b.iinp(m.reg_n_rci(r));
          if (level == 0) continue;
        } else {
          continue;
        }
        e.push_back({tab.NBEGREG(t, r) + level, t, 0, 0, 0, v});
      }
    }
    for (std::int32_t t = 1; t <= NT; ++t) {
      const modelinfo::ModelRecord& m = mi.MODEL(t);
      if (!present(t)) continue;
      for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
        if (!m.intercept(j)) continue;
        const std::int32_t level = b.iinp(m.f_ef_rci(j));
        check_level(st, level, tab.NLEV(t, j), m.f_ef_rci(j));
        if (level > 0) e.push_back({tab.NBEGF(t, j) + level, t, 0, 0, 0, 1.0});
      }
    }
    for (std::int32_t k = 1; k <= mi.NRANDOM_NOABS; ++k) {
      const modelinfo::RmatRecord& r = mi.RMAT(k);
      for (std::int32_t c = 1; c <= r.n_cont; ++c) {
        const std::int32_t t = r.cont_t_no(c);
        if (!present(t)) continue;
        std::int32_t block;
        if (r.type == "SNP") {
          // For this type the block follows from the contribution itself, not from a level in the
          // record.
          block = tab.NBEGRA(k) + (r.cont_rc1(c) - 1) * r.n_rc;
        } else {
          const std::int32_t level = b.iinp(r.cont_eff_rci(c));
          check_level(st, level, tab.NRALEV(k), r.cont_eff_rci(c));
          if (level == 0) continue;
          // With NBEGRA = 50, n_rc = 3, level 4 and cont_rc1 = 1 the block is 59, and cont_rc = 2
          // then gives equation 61.
          block = tab.NBEGRA(k) + (level - 1) * r.n_rc + r.cont_rc1(c) - 1;
        }
        double z = r.cont_coeff(c);
        if (r.cont_rr_eff(c)) {
          const double x = b.rinp(r.cont_rr_rci(c));
          // Comes before the zero test, so that a covariable of 0 counts in the sums although it
          // makes no entry.
          row_sums.add(k, c, x);
          if (x == 0.0) continue;
          z = x * r.cont_coeff(c);
        }
        e.push_back({block + r.cont_rc(c), t, block, k, r.cont_rc(c), z});
      }
    }
    const std::int32_t n = static_cast<std::int32_t>(e.size());
    for (const Entry& x : e)
      if (x.eq < 1 || x.eq > s.neq)
        mme::work_file_error("ERROR - record " + std::to_string(cx.out.NREC_READ) +
                                 " gives equation " + std::to_string(x.eq),
                             "        neq= " + std::to_string(s.neq));
    // Ascending equation order (the table keeps its own order).
    for (std::int32_t i = 1; i <= n; ++i) {
      // Equations 30, 5 and 12 sort to IW1 = 5, 12, 30 and IW2 = 2, 3, 1; IW2 holds 1-based
      // positions in e, hence the - 1 where it is used.
      w.IW1(i) = e[i - 1].eq;
      w.IW2(i) = i;
    }
    HEAPSORT_INT(n, w.IW1, w.IW2);
    // The first ten records are listed in the first two evaluations.
    const bool listed = nrec <= 10 && iround < 3;
    if (listed && st.IPRINT >= 1) {
      if (nrec == 1) {
        free_line(" ");
        free_line(" ");
        weight_lines(w);
        free_line(" ");
        free_line(" ");
        free_line("iinp: ", b.iinp);
        free_line("rinp: ", b.rinp);
        free_line(kContributions);
        free_line(" ");
        free_line(kEntryHeader);
      }
      free_line(" ");
      free_line("OBS= ", nrec);
      sorted_entries(e, w.IW2);
    }

    // Residual inverse of the record.
    if (weighted) {
      for (std::int32_t t = 1; t <= NT; ++t) {
        const std::int32_t col = mi.MODEL(t).wgt_rci;
        if (col == 0) continue;
        const float wt = b.rinp(col);
        if (wt > 0.0f) {
          w.weight_vec(t) = wt;
          // This root is taken in float and then widened, while the inverse root is computed in
          // double, so their product need not be exactly 1.
          w.weight_vec_sqrt(t) = static_cast<double>(std::sqrt(wt));
          w.INV_W_VEC(t) = 1.0 / static_cast<double>(wt);
          w.INV_W_VEC_SQRT(t) = std::sqrt(1.0 / static_cast<double>(wt));
        } else {
          // With all four factors at 0, the row and column of the trait in riif vanish, and its
          // products with them.
          w.weight_vec(t) = w.weight_vec_sqrt(t) = w.INV_W_VEC(t) = w.INV_W_VEC_SQRT(t) = 0.0;
        }
      }
    }
    for (std::int32_t a = 1; a <= NT; ++a)
      for (std::int32_t c = 1; c <= NT; ++c) {
        // Weights 4 and 9 turn an element of 0.5 into 0.5 x 2 x 3 = 3. Many sums below run over
        // all traits without a test of presence, so the elements of absent traits must be 0 here.
        double v = res.hetgr_riif(g, pattern, a, c);
        if (weighted) v *= w.weight_vec_sqrt(a) * w.weight_vec_sqrt(c);
        w.riif(a, c) = v;
      }
    // Cleared for each record, since only the parameters of its own random effects and residual
    // group are set below.
    w.FPAR.fill(0.0);
    if (listed && st.IPRINT >= 1) {
      free_line("  Condensed contributions to MME for first 10 observations");
      free_line(" ");
      free_line(kEntryHeader);
      free_line(" ");
      free_line("OBS= ", nrec);
      free_line("iinp: ", b.iinp);
      free_line("rinp: ", b.rinp);
      free_line("i_resgrp: ", g);
      sorted_entries(e, w.IW2);
    }

    // Restricted equations take no further part.
    for (Entry& x : e)
      for (std::int32_t q = 1; q <= st.rest.NREST; ++q)
        if (st.rest.I_EQ_REST(q) == x.eq) {
          // The entry is marked and not erased, because IW2 holds positions in e; the loops below
          // skip it by testing eq.
          x.eq = 0;
          x.z = 0.0;
          break;
        }
    // Dependency-restricted fixed equations of the dense solver likewise.
    for (Entry& x : e)
      if (x.eq > 0 && x.eq <= st.l_ldep.size() && st.l_ldep(x.eq)) {
        x.eq = 0;
        x.z = 0.0;
      }

    // Random-effect working variables.
    std::int32_t F = 0;
    for (std::int32_t k = 1; k <= NR; ++k) {
      const std::int32_t nk = mi.RMAT(k).n_rc;
      for (const Entry& x : e) {
        // An entry in row i adds its z times element j of the weighted solution to parameter (i,
        // j). An off-diagonal parameter thus collects one term from row i and one from row j, as
        // the derivative of a symmetric matrix asks. With cv_row 2 and nk 3, the parameters are F
        // + 2, F + 3 and F + 5.
        if (x.effect != k || x.eq <= 0) continue;
        for (std::int32_t j = 1; j <= nk; ++j)
          w.FPAR(F + IPOS_PACKED(x.cv_row, j), x.trait) += x.z * s.rhs(x.block + j);
      }
      // The whole triangle is counted, restricted elements included: effects of order 2 and 3 put
      // the first residual parameter at 10.
      F += nk * (nk + 1) / 2;
    }

    // Residuals.
    for (std::int32_t t = 1; t <= NT; ++t)
      w.EHAT(t) = static_cast<double>(b.rinp(mi.MODEL(t).trait_rci));
    for (const Entry& x : e)
      if (x.eq > 0) w.EHAT(x.trait) -= x.z * s.sol(x.eq);
    for (std::int32_t a = 1; a <= NT; ++a) {
      double v = 0.0;
      for (std::int32_t c = 1; c <= NT; ++c) v += w.riif(a, c) * w.EHAT(c);
      w.WE(a) = v;
    }

    // Residual working variables.
    const std::int32_t i0 = (g - 1) * nres;
    // Moves on to the parameters of the record's own group: with nres = 3, those of group 2 start
    // 3 further on. The other groups stay 0 in FPAR.
    F += i0;
    for (std::int32_t a = 1; a <= NT; ++a) {
      for (std::int32_t c = 1; c < a; ++c) {
        if (w.LNCOV(IPOS_PACKED(a, c))) continue;
        // Advances even when a trait is missing, so the numbering does not depend on the record;
        // only elements marked in LNCOV have no number.
        ++F;
        if (present(a) && present(c)) {
          const double m = weighted ? std::min(w.INV_W_VEC(a), w.INV_W_VEC(c)) : 1.0;
          // The derivative of R by covariance (a, c) has two elements, which swap a and c of R^-1
          // e; with weights, the smaller of the two inverse weights scales both.
          w.FPAR(F, a) = m * w.WE(c);
          w.FPAR(F, c) = m * w.WE(a);
        }
      }
      ++F;
      if (present(a)) w.FPAR(F, a) = (weighted ? w.INV_W_VEC(a) : 1.0) * w.WE(a);
    }
    if (listed && st.IPRINT >= 2) {
      if (nrec == 1) {
        free_line(" ");
        if (weighted) {
          weight_lines(w);
          free_line(" ");
        }
        free_line("iinp: ", b.iinp);
        free_line("rinp: ", b.rinp);
        free_line("i_resgrp: ", g);
        free_line(kContributions);
        free_line(" ");
        free_line(kEntryHeader);
      }
      free_line(" ");
      free_line("OBS= ", nrec);
      for (std::int32_t i = 1; i <= n; ++i) entry_line(e, i);
      free_line(" ");
      free_line("Dependent variables to setup second derivatives");
      free_line("i_resgrp: ", g);
      std::vector<double> row(static_cast<std::size_t>(NT));
      for (std::int32_t p = 1; p <= ncv; ++p) {
        for (std::int32_t t = 1; t <= NT; ++t) row[static_cast<std::size_t>(t) - 1] = w.FPAR(p, t);
        format_line("(2X,A9,I9,T22,4G24.15:/(T22,4G24.15))", "parm. nr.", p, row);
      }
      free_line(" ");
    }

    // Right-hand sides of the working variables.
    if (n > 0)
      for (std::int32_t L = 1; L <= ncv; ++L) {
        if (w.L_CV_RESTRICT(L)) continue;
        Array1<double>& frhs = w.FRHS(L);
        for (const Entry& x : e) {
          if (x.eq <= 0) continue;
          double v = 0.0;
          // With z on the next line this adds Z' R^-1 f, where f is the working variable of
          // parameter L over the traits.
          for (std::int32_t t = 1; t <= NT; ++t) v += w.riif(t, x.trait) * w.FPAR(L, t);
          frhs(x.eq) += x.z * v;
        }
      }

    // Record part of the AI matrix.
    for (std::int32_t p = 1; p <= ncv; ++p)
      for (std::int32_t c = 1; c <= NT; ++c) {
        double rp = 0.0;
        for (std::int32_t d = 1; d <= NT; ++d) rp += w.riif(d, c) * w.FPAR(p, d);
        if (rp == 0.0) continue;
        const std::int32_t base = p * (p - 1) / 2;
        // Adds f_p' R^-1 f_q to the lower triangle packed by rows: p = 3 has base 3 and fills
        // positions 4 to 6. Restricted parameters are not skipped here.
        for (std::int32_t q = 1; q <= p; ++q) w.AI(base + q) += rp * w.FPAR(q, c);
      }

    // Residual matrices, traces, RTR3, the quadratic form.
    std::int32_t L = 0;
    for (std::int32_t a = 1; a <= NT; ++a) {
      for (std::int32_t c = 1; c <= a; ++c) {
        if (c < a && w.LNCOV(IPOS_PACKED(a, c))) continue;
        // Must number the elements as the FPAR loop above does, with the same LNCOV test, so that
        // both mean the same parameter by the same number.
        ++L;
        const bool var = c == a;
        double f = 1.0;
        if (weighted) f = var ? w.INV_W_VEC(a) : std::min(w.INV_W_VEC(a), w.INV_W_VEC(c));
        std::int32_t pe = 0;
        for (std::int32_t x = 1; x <= NT; ++x)
          for (std::int32_t y = 1; y <= NT; ++y)
            w.RIIF1(x, y, L) =
                var ? f * w.riif(x, a) * w.riif(a, y)
                    : f * (w.riif(x, a) * w.riif(c, y) + w.riif(x, c) * w.riif(a, y));
        // RTR3(L, e) is the coefficient of parameter e in the EM equation
        // tr(R^-1 dR/dL R^-1 R) = RTR1(L): the trace of RIIF1 with the
        // derivative of the record's R by element e. With weights the
        // record's R is the inverse of riif, R(x,y) / (sqrt(w_x) sqrt(w_y)),
        // so element e = (x,y) carries that factor; without it the EM
        // residual (co)variances of weighted records come out wrong.
        for (std::int32_t x = 1; x <= NT; ++x)
          for (std::int32_t y = 1; y <= x; ++y) {
            ++pe;
            const double sw = w.weight_vec_sqrt(x) * w.weight_vec_sqrt(y);
            const double fe = !weighted ? 1.0 : sw > 0.0 ? 1.0 / sw : 0.0;
            w.RTR3(i0 + L, i0 + pe) +=
                fe * (y == x ? w.RIIF1(x, x, L) : w.RIIF1(x, y, L) + w.RIIF1(y, x, L));
          }
        // The trace of R^-1 dR/dL, where a covariance counts twice by symmetry. For one unweighted
        // trait with riif = 0.5, RTR1 grows by 0.5 and RIIF1 is 0.25, so a residual of 3 adds 2.25
        // to RYPY.
        w.RTR1(i0 + L) += var ? f * w.riif(a, a) : f * 2.0 * w.riif(c, a);
      }
    }
    (void)NTP;
    if (NT > 0)
      for (std::int32_t ia = 1; ia <= n; ++ia) {
        // Taking the entries through IW2 makes x.eq <= y.eq for the pairs below, so y gives the
        // column of the larger equation.
        const Entry& x = e[w.IW2(ia) - 1];
        if (x.eq <= 0) continue;
        // Sparse: a row spread over a dense vector is read directly (rows
        // of the mean and of large fixed effects hold most equations);
        // otherwise the element is found in the column of the larger
        // equation, the record's own levels mostly, whose columns hold few
        // elements and lie near those of the records before; an element the
        // pattern does not hold is 0.
        const double* full = dense ? nullptr : long_rows.row(x.eq);
        for (std::int32_t ib = ia; ib <= n; ++ib) {
          const Entry& y = e[w.IW2(ib) - 1];
          if (y.eq <= 0) continue;
          double C = 0.0;
          if (dense)
            C = inverse_element(st, x.eq, y.eq);
          else if (full != nullptr)
            C = full[y.eq - 1];
          else
            C = columns->element(x.eq, y.eq);
          // Each pair is visited once, so two different entries count double, which holds because
          // C and RIIF1 are symmetric: z values 1 and 2 with C = 0.3 give 1.2.
          const double sc = (ia == ib ? 1.0 : 2.0) * x.z * y.z * C;
          for (std::int32_t l = 1; l <= nres; ++l)
            w.RTR2(i0 + l) += sc * w.RIIF1(x.trait, y.trait, l);
        }
      }
    for (std::int32_t l = 1; l <= nres; ++l) {
      double q = 0.0;
      for (std::int32_t x = 1; x <= NT; ++x)
        for (std::int32_t y = 1; y <= NT; ++y) q += w.EHAT(x) * w.RIIF1(x, y, l) * w.EHAT(y);
      w.RYPY(i0 + l) += q;
    }
  }
  st.records = nrec;
  row_sums.finish(st);
  if (nrec == 0) {
    free_line("NO INPUT DATA FOUND");
    fatal_stop(st.run, "NO INPUT DATA FOUND", "", "");
  }

  if (st.IPRINT >= 2 && iround <= 20) {
    free_line(" ");
    free_line("rtr1  : ", w.RTR1);
    free_line(" ");
    free_line("rtr2  : ", w.RTR2);
    free_line(" ");
    free_line("rypy  : ", w.RYPY);
    free_line(" ");
    Array1<double> fdevr(w.RTR1.size());
    // The trace less the two data terms, which is 0 where the REML likelihood is stationary in
    // that residual parameter.
    for (std::int32_t i = 1; i <= fdevr.size(); ++i) fdevr(i) = w.RTR1(i) - (w.RTR2(i) + w.RYPY(i));
    free_line("fdevr : ", fdevr);
    free_line(" ");
    free_line("rtr3  : ", w.RTR3);
    free_line("AIPF - first 10 RHS for each parm");
    free_line(" ");
    for (std::int32_t p = 1; p <= ncv; ++p) {
      if (w.L_CV_RESTRICT(p)) continue;
      free_line("(co)-variance component no. ", p);
      for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i)
        free_line("i,frhs(j)%frhs: ", i, w.FRHS(p)(i));
    }
    free_line(" ");
  }
}

}  // namespace zav::reml
