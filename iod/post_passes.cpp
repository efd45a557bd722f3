/*
 * Uses the solutions in st.SOL to check the equations, write residuals and derive trait
 * deviations. Record passes go through each_record, load a record into a RecordView and combine
 * its coefficients with the solutions. ZAV5SOLCHECK rebuilds b and Ax without forming A and leaves
 * the last residual inverse in st.riif, which ZAV5_RESIDUAL shows in its test listing. ZAV5_TD_PTD
 * fills its subjects in a fixed order: clear, sum residuals, average, pass on to parents, finish.
 * Equations, traits, levels and record columns count from 1, so array accesses subtract 1.
 */
#include "iod/post_passes.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/scaled_norm.h"
#include "common/process/stop.h"
#include "iod/inv_varstr.h"
#include "iod/listing.h"
#include "iod/setup.h"

namespace zav::iod {

namespace {

// Per record: entries, residual inverse R and weight roots s.
struct RecordView {
  Entries e;
  std::vector<double> R, s;
  explicit RecordView(const DesignPlan& dp)
      : R(static_cast<std::size_t>(dp.NT) * dp.NT), s(static_cast<std::size_t>(dp.NT)) {
    e.reserve(dp.maxent);
  }
  // One view serves a whole pass: each load rebuilds the entries and passes R and s to be
  // refilled, so changes made to the coefficients must be repeated after every load.
  void load(const DesignPlan& dp, const std::int32_t* I, const float* V) {
    build_entries(dp, I, V, e);
    residual_inverse(dp, I, V, R.data(), s.data());
  }
};

// The coefficients of the residual and trait-deviation passes: a regression
// nested in a class effect takes its covariable times that effect's
// coefficient (a 4-byte product) and, with `classes`, a fixed class effect
// its own coefficient, where the passes forming and checking the equations
// take the covariable and 1.
void output_coefficients(const DesignPlan& dp, Entries& e, bool classes) {
  // Entries stand in the order regressions, fixed class effects, random effects; nreg and nfix are
  // end positions in that order. The factor is multiplied in place, so a second call on the same
  // entries would apply it twice.
  for (std::int32_t k = 0; k < e.nreg; ++k) {
    const DesignPlan::Reg& r = dp.regs[static_cast<std::size_t>(e.slot[k])];
    if (r.type == 1) e.coef[k] = static_cast<double>(static_cast<float>(e.coef[k]) * r.ef_coeff);
  }
  if (!classes) return;
  // Slots number the regressions first and the fixed effects after them: with 3 regressions, slot
  // 4 is fixes[1].
  for (std::int32_t k = e.nreg; k < e.nfix; ++k)
    e.coef[k] =
        static_cast<double>(dp.fixes[static_cast<std::size_t>(e.slot[k]) - dp.regs.size()].coeff);
}

// The test listing of a record of the trait-deviation pass: the record,
// its entries (number, equation, trait, the random factor of a random
// entry, coefficient, solution), and per observed trait the prediction,
// the residual and the observation.
void td_record_listing(const Zav5State& st, std::int64_t r, const std::int32_t* I, const float* V,
                       const RecordView& rv, const std::vector<double>& ey,
                       const std::vector<double>& ev, const double* x) {
  const DesignPlan& dp = st.plan;
  record_heading(r, dp, I, V, rv.R);
  const Entries& e = rv.e;
  // Entries whose factor number exceeds NRAND are not random and show 0.
  for (std::int32_t q = 0; q < e.n; ++q)
    fmt_line("(2X,3I9,I10,2G19.8)", q + 1, e.eq[q], e.trait[q],
             e.factor[q] <= dp.NRAND ? e.factor[q] : 0, e.coef[q], x[e.eq[q] - 1]);
  // The pattern of observed traits is third from the end of the integer columns; the record number
  // is the last.
  const std::int32_t pat = I[dp.NI - 3];
  for (std::int32_t t = 1; t <= dp.NT; ++t) {
    if (!observed(pat, t, dp.NT)) continue;
    const auto u = static_cast<std::size_t>(t - 1);
    free_line();
    free_line("in1: ", r);
    free_line("i,ey(i),ev(i),rcd_r(model(i)%trait_rci,in1): ", t, ey[u], ev[u],
              V[dp.trait_rci[u] - 1]);
  }
  free_line();
  free_line("i,ev: ", dp.NT + 1, ev);
}

// f(I, V, r) for every record, r its position (0-based) in its batch.
template <class F>
void each_record(Zav5State& st, F&& f) {
  // dp.NI and dp.NR are the integer and real columns per record, unlike st.NR(), the number of
  // random factors. Since r restarts in every batch, a test such as r < 10 selects the first ten
  // records of each batch, not of the run.
  const DesignPlan& dp = st.plan;
  for_each_batch(st.rec, [&](const Batch& b) {
    for (std::int64_t r = 0; r < b.count; ++r) f(b.I + r * dp.NI, b.R + r * dp.NR, r);
  });
}

// A60 aligns to the right, so the text is first filled to 45 characters to make all lines start in
// the same column. The min keeps the unsigned difference from wrapping for a longer text, which is
// then written without filling.
void text_line(std::string_view text) {
  fmt_line("(1X,A60)",
           std::string(text) + std::string(45 - std::min<std::size_t>(45, text.size()), ' '));
}
void value_line(std::string_view text, double v) {
  fmt_line("(1X,A60,G13.6)",
           std::string(text) + std::string(45 - std::min<std::size_t>(45, text.size()), ' '), v);
}

// The listing's description of the file RESIDUAL.
void describe_residual_file(Zav5State& st, bool text) {
  const std::int32_t NT = st.plan.NT;
  // The 2 NT + 11 lines tested here are the ones counted at the end, so the two must change
  // together. With NT = 2 a new page is asked for once 64 lines are on the current one.
  st.out.page_if(st.out.lines() + 2 * NT + 11 >= 79);
  free_line();
  free_line();
  free_line("Residuals has been computed and stored in the file: RESIDUAL");
  free_line(std::string(60, '-'));
  free_line();
  free_line(text ? "File format: ASCII" : "File format: BIANRY (unformatted)");
  free_line();
  free_line("Description of variables");
  free_line();
  if (NT == 1) {
    free_line(" no.  Type     Content");
    const char* c[5] = {" Integer*4  Record number (position) in the input file",
                        " Real*4     Observation for trait 1",
                        " Real*8     Predicted value for trait 1",
                        " Real*8     Residual for trait 1",
                        " Real*8     Observed value corrected for fixed effects for trait 1"};
    for (int i = 0; i < 5; ++i) fmt_line("(1X,I3,A)", i + 1, c[i]);
  } else {
    free_line(" no.      Type     Content");
    fmt_line("(1X,I3,A)", 1, "     Integer*4  Record number (position) in the input file");
    const char* c[4] = {" Real*4     Observation for trait 1 -",
                        " Real*8     Predicted values for trait 1 -",
                        " Real*8     Residuals for trait 1 -",
                        " Real*8     Observed value corrected for fixed effects for trait 1 -"};
    // Variable 1 is the record number, and each group then takes NT positions: for NT = 3 the
    // ranges are 2-4, 5-7, 8-10 and 11-13. The groups follow the order in which ZAV5_RESIDUAL
    // writes y, P, E and C.
    for (int g = 0; g < 4; ++g)
      fmt_line("(1X,I3,A,I3,A,I3)", g * NT + 2, "-", (g + 1) * NT + 1, c[g], NT);
    free_line();
    free_line("Values <= ", st.mi.MISSING_VALUE, " are missing values");
  }
  st.out.count(2 * NT + 11);
}

// One line of RESIDUAL: per trait the observation y, the prediction P, its
// fixed part F, the residual E and the observation corrected for the fixed
// effects C.
struct ResidualRow {
  // F only serves to form C and is not written to the file.
  std::vector<float> y;
  std::vector<double> P, F, E, C;
  explicit ResidualRow(std::int32_t NT)
      : y(static_cast<std::size_t>(NT)),
        P(static_cast<std::size_t>(NT)),
        F(static_cast<std::size_t>(NT)),
        E(static_cast<std::size_t>(NT)),
        C(static_cast<std::size_t>(NT)) {}
};

// The row of the record of rv: a missing trait carries its value through;
// with scaling the values are on the scale of the data, with weights they
// are multiplied by the weight roots.
void residual_row(const Zav5State& st, const RecordView& rv, const std::int32_t* I, const float* V,
                  ResidualRow& row) {
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT;
  const bool scaling = st.mi.ISCALE == 1;
  const double* x = st.SOL.data();
  const Entries& e = rv.e;
  const std::int32_t pat = I[dp.NI - 3];
  std::vector<float>& y = row.y;
  std::vector<double>& P = row.P;
  std::vector<double>& F = row.F;
  std::vector<double>& E = row.E;
  std::vector<double>& C = row.C;
  // The row is reused from record to record. P and F are summed into and need clearing, while y, E
  // and C are set anew for every trait.
  std::fill(P.begin(), P.end(), 0.0);
  std::fill(F.begin(), F.end(), 0.0);
  for (std::int32_t k = 0; k < e.n; ++k) {
    const double v = x[e.eq[k] - 1] * e.coef[k];
    P[static_cast<std::size_t>(e.trait[k] - 1)] += v;
    // Entries below nfix are regressions and fixed effects; the random ones after them enter P
    // alone.
    if (k < e.nfix) F[static_cast<std::size_t>(e.trait[k] - 1)] += v;
  }
  for (std::int32_t t = 0; t < NT; ++t) {
    const auto u = static_cast<std::size_t>(t);
    y[u] = V[dp.trait_rci[u] - 1];
    double yy = y[u];
    if (observed(pat, t + 1, NT)) {
      // The residual is taken on the scale of the solutions and rescaled once with the rest. With
      // y = 2, P = 1.5, F = 1 and SPRE = 10 the row becomes y = 20, P = 15, F = 10, E = 5 and,
      // without weights, C = 10.
      E[u] = yy - P[u];
      if (scaling) {
        const double sc = st.mi.SPRE(t + 1);
        yy *= sc;
        y[u] = static_cast<float>(yy);
        P[u] *= sc;
        F[u] *= sc;
        E[u] *= sc;
      }
    } else {
      P[u] = F[u] = E[u] = yy;
    }
    if (dp.weighted) {
      P[u] *= rv.s[u];
      F[u] *= rv.s[u];
      E[u] *= rv.s[u];
    }
    C[u] = static_cast<double>(y[u]) - F[u];
  }
}

// The solutions of the trait-deviation effect k: level `level`, trait t
// (0 where the effect has no position for the trait).
struct EffectSolutions {
  // Points into st.SOL, which must not be reallocated while the object is in use.
  const double* x;
  std::int64_t begin;
  std::int32_t nrc;
  std::vector<std::int32_t> pos;
  EffectSolutions(const Zav5State& st, const modelinfo::RmatRecord& rk, std::int32_t k)
      : x(st.SOL.data()),
        begin(st.mi.NBEGRA(k)),
        nrc(rk.n_rc),
        pos(static_cast<std::size_t>(st.plan.NT) + 1, 0) {
    for (std::int32_t t = 1; t <= st.plan.NT; ++t)
      pos[static_cast<std::size_t>(t)] = mme::td_trait_position(rk, t);
  }
  double operator()(std::int32_t level, std::int32_t t) const {
    // `begin` is the number of equations before the effect. With begin = 100, nrc = 2, level 3 and
    // position 2 the index is 100 + 4 + 1 = 105, that is equation 106.
    const std::int32_t p = pos[static_cast<std::size_t>(t)];
    return p == 0 ? 0.0 : x[begin + static_cast<std::int64_t>(level - 1) * nrc + p - 1];
  }
};

// The L subjects with zero sums; the progeny parts only for `ptd`.
void clear_td_subjects(mme::TdPtd& td, std::int32_t L, std::int32_t NT, bool ptd) {
  // Starts every subject afresh. Without `ptd` the members PTD, N_PTD and W_PTD stay unallocated,
  // so only code that runs under the same flag may index them.
  td.SUBJ.assign(L, {});
  for (std::int32_t l = 1; l <= L; ++l) {
    mme::TdSubject& u = td.SUBJ(l);
    u.N_TD.assign(NT, 0);
    u.TD.assign(NT, 0.0);
    u.W.assign(NT, NT, 0.0);
    u.PC.assign(NT, 0.0);
    u.alfa_prog.assign(NT, 0.0);
    if (ptd) {
      u.PTD.assign(NT, 0.0);
      u.N_PTD.assign(NT, 0);
      u.W_PTD.assign(NT, NT, 0.0);
    }
  }
}

// The record pass: per level of effect k (the record's identifier in
// column idcol) the count and sum of the residuals of each observed trait
// and the sum of the records' Z'R^-1 Z.
void add_record_deviations(Zav5State& st, mme::TdPtd& td, std::int32_t k, std::int32_t L,
                           std::int32_t idcol) {
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT;
  const double* x = st.SOL.data();
  std::vector<double> ey(static_cast<std::size_t>(NT)), ev(static_cast<std::size_t>(NT)),
      cnt(static_cast<std::size_t>(NT));
  RecordView rv(dp);
  std::vector<double> zprinvz(static_cast<std::size_t>(NT) * NT);
  std::int64_t recno = 0;
  each_record(st, [&](const std::int32_t* I, const float* V, std::int64_t r) {
    ++recno;
    const std::int32_t j = I[idcol - 1];
    const bool listing = st.mi.IPRINT >= 2 && r < 10;
    // A record with no level of the effect is processed further only when it is to be listed.
    if (j < 1 && !listing) return;
    // Tested before td.SUBJ(j) is reached, since the level comes straight from the data.
    if (j > L) {
      free_line("ERROR - trait deviations: level ", j, " of record ", recno, " outside 1 .. ", L);
      stop_run(16);
    }
    rv.load(dp, I, V);
    output_coefficients(dp, rv.e, false);
    const Entries& e = rv.e;
    const std::int32_t pat = I[dp.NI - 3];
    std::fill(ey.begin(), ey.end(), 0.0);
    std::fill(cnt.begin(), cnt.end(), 0.0);
    // ey sums all entries, the effect k itself included, so ev is the full residual;
    // own_deviations adds the solution of k back afterwards.
    for (std::int32_t q = 0; q < e.n; ++q) {
      ey[static_cast<std::size_t>(e.trait[q] - 1)] += x[e.eq[q] - 1] * e.coef[q];
      if (e.factor[q] == k) cnt[static_cast<std::size_t>(e.trait[q] - 1)] += 1.0;
    }
    for (std::int32_t t = 1; t <= NT; ++t) {
      const auto w = static_cast<std::size_t>(t - 1);
      ev[w] = 0.0;
      if (!observed(pat, t, NT)) continue;
      ev[w] = static_cast<double>(V[dp.trait_rci[w] - 1]) - ey[w];
      if (dp.weighted) ev[w] *= rv.s[w];
    }
    // cnt holds the number of entries of effect k in each trait and stands in for Z: with two
    // traits and counts 1 and 0, only R(1,1) remains in the product.
    for (std::int32_t b = 1; b <= NT; ++b)
      for (std::int32_t a = 1; a <= NT; ++a)
        zprinvz[static_cast<std::size_t>((b - 1) * NT + (a - 1))] =
            cnt[static_cast<std::size_t>(a - 1)] * rv.R[(b - 1) * NT + (a - 1)] *
            cnt[static_cast<std::size_t>(b - 1)];
    if (listing) td_record_listing(st, r + 1, I, V, rv, ey, ev, x);
    // A record without a level came this far for the listing alone and adds to no subject.
    if (j < 1) return;
    mme::TdSubject& u = td.SUBJ(j);
    for (std::int32_t t = 1; t <= NT; ++t) {
      if (!observed(pat, t, NT)) continue;
      u.N_TD(t) += 1;
      u.TD(t) += ev[static_cast<std::size_t>(t - 1)];
    }
    for (std::int32_t b = 1; b <= NT; ++b)
      for (std::int32_t a = 1; a <= NT; ++a)
        u.W(a, b) += zprinvz[static_cast<std::size_t>((b - 1) * NT + (a - 1))];
    if (listing) {
      free_line();
      free_line("i2: ", j);
      free_line("zprinvz: ", zprinvz);
      free_line("td_ptd%subj(i2)%w: ", u.W);
    }
  });
}

// Each level's trait deviation: its mean residual plus its solution; W
// becomes W^-1 W.
void own_deviations(mme::TdPtd& td, std::int32_t L, std::int32_t NT, const EffectSolutions& sol) {
  for (std::int32_t m = 1; m <= L; ++m) {
    mme::TdSubject& u = td.SUBJ(m);
    // Residuals 1, 2 and 3 with a solution of 0.5 give 6 / 3 + 0.5 = 2.5. A trait without records
    // is left at 0, which also avoids a division by zero. N_TD must be complete, so this runs
    // after the whole record pass.
    for (std::int32_t t = 1; t <= NT; ++t)
      if (u.N_TD(t) > 0)
        u.TD(t) = u.TD(t) / static_cast<double>(static_cast<float>(u.N_TD(t))) + sol(m, t);
    // W^-1 W: the identity on the traits the level has records in, 0 on the
    // others (a level missing some trait has a singular W).
    for (std::int32_t b = 1; b <= NT; ++b)
      for (std::int32_t a = 1; a <= NT; ++a) u.W(a, b) = a == b && u.N_TD(a) > 0 ? 1.0 : 0.0;
  }
}

// Decides whether a level passes anything to its parents; a level without records can still
// receive from its own progeny.
bool has_records(const mme::TdSubject& u, std::int32_t NT) {
  bool any = false;
  for (std::int32_t t = 1; t <= NT; ++t) any = any || u.N_TD(t) > 0;
  return any;
}

// The progeny sums of the parents (pedigree of effect k) of every level
// with records: progeny counts, the weighted deviations 2 TD - mate, their
// weights and the parent contributions.
void progeny_deviations(Zav5State& st, mme::TdPtd& td, std::int32_t k, std::int32_t L,
                        const EffectSolutions& sol) {
  // Needs the finished means of own_deviations, because each progeny's TD enters its parents'
  // sums. Pedigree codes may be negative here: such a code is a parent group, stored under the
  // level of its magnitude.
  const std::int32_t NT = st.plan.NT;
  const std::vector<std::int32_t> ped = read_pedigree(st, k, true);
  auto parent = [&](std::int32_t level, int which) {
    return ped[2 * static_cast<std::size_t>(level - 1) + which];
  };
  for (std::int32_t p = 1; p <= L; ++p) {
    const mme::TdSubject& u = td.SUBJ(p);
    if (!has_records(u, NT)) continue;
    for (int w = 0; w < 2; ++w) {
      const std::int32_t par = parent(p, w);
      // Progeny are counted for known parents only; missing parents and parent groups get no
      // count.
      if (par <= 0) continue;
      for (std::int32_t t = 1; t <= NT; ++t)
        if (u.N_TD(t) >= 1) td.SUBJ(par).N_PTD(t) += 1;
    }
  }
  // Two thirds rounded to 4-byte precision before it is widened, so it differs from 2.0 / 3.0
  // beyond about the seventh digit.
  const double two_thirds = static_cast<double>(2.0f / 3.0f);
  std::vector<double> d(static_cast<std::size_t>(NT));
  for (std::int32_t p = 1; p <= L; ++p) {
    const mme::TdSubject& u = td.SUBJ(p);
    if (!has_records(u, NT)) continue;
    const std::int32_t F1 = parent(p, 0), F2 = parent(p, 1);
    // Full weight for a progeny with two known parents, two thirds when one is missing or a group.
    const double q = F1 > 0 && F2 >= 1 ? 1.0 : two_thirds;
    // Adds progeny p to the parent at level a, with b the signed code of the mate. For TD = 3 and
    // a mate solution of 1 the deviation is 5. `d` is scratch shared by all calls and refilled on
    // each.
    auto contribute = [&](std::int32_t a, std::int32_t b) {
      mme::TdSubject& pa = td.SUBJ(a);
      for (std::int32_t t = 1; t <= NT; ++t)
        d[static_cast<std::size_t>(t - 1)] = 2.0 * u.TD(t) - (b != 0 ? sol(std::abs(b), t) : 0.0);
      // W is by now a diagonal of ones and zeros, so a trait in which the progeny has no records
      // adds neither a sum nor a weight.
      for (std::int32_t i = 1; i <= NT; ++i) {
        double s = 0.0;
        for (std::int32_t l = 1; l <= NT; ++l) s += u.W(i, l) * d[static_cast<std::size_t>(l - 1)];
        pa.PTD(i) += q * s;
        for (std::int32_t l = 1; l <= NT; ++l) pa.W_PTD(i, l) += q * u.W(i, l);
      }
      // Here the weight depends on the mate alone and not on q: with a known mate, half its
      // solution is removed at weight 1, otherwise the progeny's solution counts two thirds. The
      // traits are taken whether or not the progeny has records in them.
      for (std::int32_t t = 1; t <= NT; ++t) {
        if (b >= 1) {
          pa.PC(t) += sol(p, t) - 0.5 * sol(b, t);
          pa.alfa_prog(t) += 1.0;
        } else {
          pa.PC(t) += two_thirds * sol(p, t);
          pa.alfa_prog(t) += two_thirds;
        }
      }
    };
    // A parent group receives a contribution only if the mate is a known parent. The pair (12, -7)
    // serves both levels 12 and 7, (12, 0) serves 12 alone, and (-3, -7) serves neither.
    if (F1 > 0 || (F1 < 0 && F2 >= 1)) contribute(std::abs(F1), F2);
    if (F2 >= 1 || (F2 < 0 && F1 > 0)) contribute(std::abs(F2), F1);
  }
}

// The parent contributions as means and, with `ptd`, each progeny sum
// divided by its weight: the diagonal of W_PTD inverted, its
// off-diagonal kept.
void finish_subjects(const Zav5State& st, mme::TdPtd& td, std::int32_t L, bool ptd) {
  const std::int32_t NT = st.plan.NT;
  for (std::int32_t i = 1; i <= L; ++i) {
    mme::TdSubject& u = td.SUBJ(i);
    if (st.mi.IPRINT >= 2) {
      free_line();
      free_line("i: ", i);
      free_line("td_ptd%subj(i)%n_ptd: ", u.N_PTD);
      free_line("td_ptd%subj(i)%w: ", u.W);
      free_line("td_ptd%subj(i)%w_ptd: ", u.W_PTD);
      free_line("td_ptd%subj(i)%pc: ", u.PC);
      free_line("td_ptd%subj(i)%alfa_prog: ", u.alfa_prog);
    }
    // Solutions 0.8 with a known mate at 0.4 and 0.9 with none give (0.6 + 0.6) / (1 + 2/3) =
    // 0.72. alfa_prog stays 0 for a level that received no progeny, and its PC then remains 0.
    for (std::int32_t t = 1; t <= NT; ++t)
      if (u.alfa_prog(t) > 0.0) u.PC(t) = u.PC(t) / u.alfa_prog(t);
    if (st.mi.IPRINT >= 2) free_line("td_ptd%subj(i)%pc: ", u.PC);
    if (!ptd) continue;
    bool any = false;
    for (std::int32_t t = 1; t <= NT; ++t) any = any || u.N_PTD(t) > 0;
    if (!any) continue;
    Array2<double> D = u.W_PTD;
    // A counted progeny has added at least two thirds to this diagonal, so the division is
    // defined. Deviations 5 at weight 1 and 4.8 at weight 2/3 give 8.2 / (5/3) = 4.92.
    for (std::int32_t t = 1; t <= NT; ++t) D(t, t) = u.N_PTD(t) > 0 ? 1.0 / u.W_PTD(t, t) : 0.0;
    // Collected apart because every row reads the whole of PTD, which must not change before the
    // last row is done.
    std::vector<double> out(static_cast<std::size_t>(NT), 0.0);
    for (std::int32_t a = 1; a <= NT; ++a)
      for (std::int32_t b = 1; b <= NT; ++b)
        out[static_cast<std::size_t>(a - 1)] += D(a, b) * u.PTD(b);
    for (std::int32_t a = 1; a <= NT; ++a) u.PTD(a) = out[static_cast<std::size_t>(a - 1)];
  }
}

// The record pass of the check: b = X'R^-1 y, the record part of Ax and
// of the diagonal of A; the residual inverse of the last record is kept.
void add_record_products(Zav5State& st, const double* x, double* ax, double* b,
                         std::vector<double>& diag) {
  // Expects ax, b and diag to be zeroed by the caller, as it only adds. Each record contributes
  // the products of its own entries, so A is applied without being stored.
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT;
  RecordView rv(dp);
  bool any = false;
  each_record(st, [&](const std::int32_t* I, const float* V, std::int64_t) {
    rv.load(dp, I, V);
    any = true;
    const Entries& e = rv.e;
    const double* R = rv.R.data();
    for (std::int32_t k = 0; k < e.n; ++k) {
      const std::int32_t sk = e.trait[k] - 1;
      double sum = 0.0;
      // All NT traits are read, missing ones included, so their values stay out of b only through
      // zeros in R.
      for (std::int32_t l = 0; l < NT; ++l)
        sum += static_cast<double>(V[dp.trait_rci[static_cast<std::size_t>(l)] - 1]) *
               (R[sk * NT + l] * e.coef[k]);
      b[e.eq[k] - 1] += sum;
    }
    // Each pair of entries is visited once and applied in both directions, relying on the symmetry
    // of R.
    for (std::int32_t k = 0; k < e.n; ++k)
      for (std::int32_t m = k + 1; m < e.n; ++m) {
        const double c = e.coef[k] * R[(e.trait[m] - 1) * NT + (e.trait[k] - 1)] * e.coef[m];
        const std::int32_t ek = e.eq[k] - 1, em = e.eq[m] - 1;
        if (ek != em) {
          ax[em] += c * x[ek];
          ax[ek] += c * x[em];
        } else {
          // Two entries of a record can share an equation, and both halves of the symmetric pair
          // then fall on the diagonal. With coefficients 1 and 1 and R = 0.5, this adds 2 * 0.5 to
          // the 0.5 + 0.5 of the loop below, giving 2 = 0.5 * (1 + 1) squared.
          ax[ek] += 2 * c * x[ek];
          diag[static_cast<std::size_t>(ek)] += 2 * c;
        }
      }
    for (std::int32_t m = 0; m < e.n; ++m) {
      const std::int32_t sm = e.trait[m] - 1;
      const double c = e.coef[m] * (R[sm * NT + sm] * e.coef[m]);
      ax[e.eq[m] - 1] += c * x[e.eq[m] - 1];
      diag[static_cast<std::size_t>(e.eq[m] - 1)] += c;
    }
  });
  // Without records st.riif keeps what it held before.
  if (any) st.riif = rv.R;
}

// The inverse (co)variance part of Ax and of the diagonal of A.
void add_random_products(const Zav5State& st, const double* x, double* ax,
                         std::vector<double>& diag) {
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t nrc = r.n_rc;
    // Levels are independent for these types, so the nrc x nrc block gif is applied to each level
    // by itself.
    if (r.type == "I" || r.type == "SNP") {
      for (std::int64_t l = 1; l <= st.mi.NRALEV(k); ++l) {
        const std::int64_t v = st.mi.NBEGRA(k) + (l - 1) * nrc;
        for (std::int32_t m = 1; m <= nrc; ++m) {
          double s = 0.0;
          for (std::int32_t e = 1; e <= nrc; ++e) s += r.gif(m, e) * x[v + e - 1];
          ax[v + m - 1] += s;
          diag[static_cast<std::size_t>(v + m - 1)] += r.gif(m, m);
        }
      }
    } else {
      // For the other types the matrix is the structure times gif: each stored element a of row l
      // and column c contributes the block a * gif. st.INV_VARSTR must therefore already be filled
      // for NR factors.
      const InvVarStr& s = st.INV_VARSTR[static_cast<std::size_t>(k)];
      if (s.start.empty()) continue;
      const std::int64_t base = st.mi.NBEGRA(k);
      for (std::int64_t l = 0; l + 1 < static_cast<std::int64_t>(s.start.size()); ++l) {
        const std::int64_t rb = base + l * nrc;
        // The rows hold both halves of the symmetric structure, so only the row's own equations
        // are updated; mirroring as in the record pass would count the off-diagonal elements
        // twice.
        for (std::int64_t q = s.start[static_cast<std::size_t>(l)];
             q < s.start[static_cast<std::size_t>(l) + 1]; ++q) {
          const std::int64_t cb =
              base + static_cast<std::int64_t>(s.column(static_cast<std::size_t>(q))) * nrc;
          const double a = s.value(static_cast<std::size_t>(q));
          for (std::int32_t m = 1; m <= nrc; ++m) {
            double sc = 0.0;
            for (std::int32_t e = 1; e <= nrc; ++e) sc += r.gif(m, e) * x[cb + e - 1];
            ax[rb + m - 1] += a * sc;
            if (cb == rb) diag[static_cast<std::size_t>(rb + m - 1)] += a * r.gif(m, m);
          }
        }
      }
    }
  }
}

void solution_check_listing(double d, double relative) {
  free_line();
  text_line("Checking solutions (Ax = b)");
  text_line("where A is the MME coefficient matrix,");
  text_line("x is the solution vector and");
  text_line("b is the original right hand side");
  value_line("Mean absolute difference between Ax and b ..", d);
  value_line("Relative residual (unit diagonal) ..........", relative);
  free_line();
  // Written as a negation so that a relative residual that is not a number also gets the warning.
  if (!(relative <= kBadConvergence)) {
    free_line();
    value_line("Relative residual larger than ..............", kBadConvergence);
    text_line("Indicates bad convergency");
    free_line();
    text_line("If stop is on max. no. of iteration");
    text_line("increase number of iterations");
    text_line("otherwise check model and data carefully");
    free_line();
  }
}

}  // namespace

// Replaces st.RHS by a freshly formed b and leaves Ax in the caller's array, which grows when it
// is shorter than the number of equations. The return value is the relative residual, which the
// caller can compare for itself; the check does not change status for a poor one.
double ZAV5SOLCHECK(Zav5State& st, Array1<double>& Ax, std::int32_t& status) {
  status = 0;
  const std::int64_t neq = st.n.neq;
  if (Ax.size() < neq) Ax.assign(neq, 0.0);
  Ax.fill(0.0);
  st.RHS.fill(0.0);
  const double* x = st.SOL.data();
  double* ax = Ax.data();
  double* b = st.RHS.data();
  // The diagonal of A, which scales the residual.
  std::vector<double> diag(static_cast<std::size_t>(neq), 0.0);
  // Both parts must be added before the diagonal is used for scaling, since random equations take
  // part of theirs from the inverse variances.
  add_record_products(st, x, ax, b, diag);
  add_random_products(st, x, ax, diag);
  double d = 0.0;
  std::vector<double> r(static_cast<std::size_t>(neq));
  for (std::int64_t i = 0; i < neq; ++i) {
    r[static_cast<std::size_t>(i)] = b[i] - ax[i];
    d += std::fabs(b[i] - ax[i]);
  }
  d /= static_cast<double>(static_cast<float>(neq));
  // On the unit-diagonal scale, D^-1/2 (b - Ax) against D^-1/2 b, every
  // equation counts alike whatever the units of its trait. The diagonal
  // then holds D^-1/2 b.
  for (std::int64_t i = 0; i < neq; ++i) {
    // The residual has to be scaled before s is overwritten with the scaled right-hand side. A
    // diagonal of 4 with b = 10 and Ax = 9 scales by 0.5 to 0.5 and 5, a ratio of 0.1 if it is the
    // only equation.
    double& s = diag[static_cast<std::size_t>(i)];
    s = unit_diagonal_scale(s);
    r[static_cast<std::size_t>(i)] *= s;
    s *= b[i];
  }
  const double bn = scaled_norm(diag), rn = scaled_norm(r);
  // With b zero throughout there is nothing to relate to, and the scaled residual norm itself is
  // returned.
  const double relative = bn == 0.0 ? rn : rn / bn;
  solution_check_listing(d, relative);
  return relative;
}

// icode 1 writes the file and 2 only prints its description, touching neither records nor file.
// Another code is reported through status 16, whereas file errors stop the run.
void ZAV5_RESIDUAL(Zav5State& st, std::int32_t icode, std::int32_t& status) {
  status = 0;
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT;
  const bool text = st.mi.RESIDUAL_FORMAT == 1;
  if (icode == 2) {
    describe_residual_file(st, text);
    return;
  }
  if (icode != 1) {
    free_line();
    free_line("ZAV5_RESIDUAL called with illegal icode = ", icode);
    free_line();
    free_line("Valid icodes are 1 -> computation of residuals");
    free_line("                 2 -> Print description of the file with residuals");
    free_line();
    free_line("Program terminates");
    status = 16;
    return;
  }
  const int out = text ? unit::kResidualText : unit::kResidualBinary;
  // An existing RESIDUAL is replaced. The text record length grows with NT because every trait
  // puts four values on the record's line: for NT = 2 it is 204.
  fio::IoStatus s = fio::open(out, {.file = unit::file::kResidual,
                                    .status = fio::Status::Replace,
                                    .form = text ? fio::Form::Formatted : fio::Form::Unformatted,
                                    .action = fio::Action::Write,
                                    .recl = text ? 96LL * NT + 12 : 0});
  if (!s.ok()) {
    free_line("ERROR - cannot open RESIDUAL: " + s.message);
    stop_run(16);
  }
  ResidualRow row(NT);
  RecordView rv(dp);
  Entries shown;
  shown.reserve(dp.maxent);
  // The listing needs an NT x NT matrix even if no earlier pass left one, so zeros stand in.
  if (st.riif.empty()) st.riif.assign(static_cast<std::size_t>(NT) * NT, 0.0);
  each_record(st, [&](const std::int32_t* I, const float* V, std::int64_t r) {
    rv.load(dp, I, V);
    output_coefficients(dp, rv.e, true);
    if (st.mi.IPRINT >= 2 && r < 10) {
      // The entries of every trait, the residual inverse left by the pass before.
      record_heading(r + 1, dp, I, V, st.riif);
      // A separate Entries object takes the listing's entries, so that rv.e stays as residual_row
      // needs it.
      build_entries(dp, I, V, shown, true);
      output_coefficients(dp, shown, true);
      for (std::int32_t k = 0; k < shown.n; ++k)
        fmt_line("(2X,3I9,G19.8)", k + 1, shown.eq[k], shown.trait[k], shown.coef[k]);
    }
    residual_row(st, rv, I, V, row);
    const std::int32_t recno = I[dp.NI - 1];
    const fio::IoStatus w = text ? fio::write_list(out, recno, row.y, row.P, row.E, row.C)
                                 : fio::write_record(out, recno, row.y, row.P, row.E, row.C);
    if (!w.ok()) {
      free_line("ERROR - writing RESIDUAL: " + w.message);
      stop_run(16);
    }
  });
  // Buffered output may fail only when the file is closed, so this result is tested like that of
  // each write.
  s = fio::close(out);
  if (!s.ok()) {
    free_line("ERROR - writing RESIDUAL: " + s.message);
    stop_run(16);
  }
}

void ZAV5_TD_PTD(Zav5State& st, mme::TdPtd& td, std::int32_t& status) {
  status = 0;
  const DesignPlan& dp = st.plan;
  const std::int32_t k = st.mi.TD_PTD_EFFECT;
  // The effect number and, below, the identifier column come from the model and are checked here
  // because they index RMAT, NRALEV and the integer columns of each record.
  if (k < 1 || k > st.NR()) {
    free_line("ERROR - trait deviations: random effect ", k, " outside 1 .. ", st.NR());
    stop_run(16);
  }
  const modelinfo::RmatRecord& rk = st.mi.RMAT(k);
  const std::int32_t L = st.mi.NRALEV(k);
  const bool ptd = st.mi.L_TD_PTD_PED;
  // A factor without an identifier column yields 0, which the next test rejects.
  const std::int32_t idcol = rk.t_r_id_rci.size() >= 1 ? rk.t_r_id_rci(1) : 0;
  if (idcol < 1 || idcol > dp.NI) {
    free_line("ERROR - trait deviations: identifier column ", idcol, " of random effect ", k,
              " outside the record");
    stop_run(16);
  }
  clear_td_subjects(td, L, dp.NT, ptd);
  const EffectSolutions sol(st, rk, k);
  add_record_deviations(st, td, k, L, idcol);
  own_deviations(td, L, dp.NT, sol);
  // Must follow own_deviations, which turns TD into means and W into ones and zeros, and precede
  // finish_subjects, which divides the parents' sums by their weights.
  if (ptd) progeny_deviations(st, td, k, L, sol);
  finish_subjects(st, td, L, ptd);
}

}  // namespace zav::iod
