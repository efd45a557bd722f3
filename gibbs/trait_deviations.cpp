/*
 * Computes, for one sampling round, how far each level of one random effect deviates in each
 * trait, and optionally passes those deviations on to the level's parents. TD_ALLOC must first
 * size the subject store in st.td. PTD then runs the steps in a fixed order over that store:
 * record residuals, subject means, contributions to parents, running sums, and an occasional file.
 * TD, W, PTD and W_PTD last one round, while the S_ and SS_ sums carry on from round to round and
 * the N_ counts are only read here once allocated.
 */
#include "gibbs/trait_deviations.h"

#include <string>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

// Divided in single precision and then widened, so the factor is about 0.66666669 and not the
// double nearest to 2/3; a plain double division would change the sums in about the eighth digit.
constexpr double kOneParent = static_cast<double>(2.0f / 3.0f);

}  // namespace

void TD_ALLOC(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  if (!mi.L_TD_PTD) return;
  const std::int32_t NT = st.NT, k = mi.TD_PTD_EFFECT;
  if (k < 1 || k > st.NRAMAT) {
    free_line("ERROR - the random effect for trait deviations, ", k, ", is not one of 1 ..",
              st.NRAMAT);
    qorn_terminates();
  }
  // One subject is kept per level of the effect, so a level number is also the index into SUBJ.
  const std::int32_t levels = mi.NRALEV(k);
  const std::int64_t n = levels;
  constexpr std::string_view q = "QORN";
  // Filled with 0, which add_records takes as "no subject": such a record is skipped.
  checked_alloc(st.run, q, "QORN_TD%REC_ID", st.TD_REC_ID, st.NOBS, 0);
  checked_alloc_with(st.run, q, "TD_PTD%SUBJ", n,
                     [&] { st.td.SUBJ.assign(levels, mme::TdSubject{}); });
  // Each subject holds one NT x NT matrix and four vectors of NT, hence NT * (NT + 4) elements: 12
  // for two traits. n is 64-bit so that the product is formed in 64 bits.
  checked_alloc_with(st.run, q, "TD_PTD%SUBJ%TD", n * NT * (NT + 4), [&] {
    for (mme::TdSubject& u : st.td.SUBJ.vec()) {
      u.N_TD.assign(NT, 0);
      u.W.assign(NT, NT, 0.0);
      u.TD.assign(NT, 0.0);
      u.S_TD.assign(NT, 0.0);
      u.SS_TD.assign(NT, 0.0);
    }
  });
  if (!mi.L_TD_PTD_PED) return;
  checked_alloc_with(st.run, q, "TD_PTD%SUBJ%PTD", n * NT * (NT + 4), [&] {
    for (mme::TdSubject& u : st.td.SUBJ.vec()) {
      u.N_PTD.assign(NT, 0);
      u.W_PTD.assign(NT, NT, 0.0);
      u.PTD.assign(NT, 0.0);
      u.S_PTD.assign(NT, 0.0);
      u.SS_PTD.assign(NT, 0.0);
    }
  });
}

namespace {

// What the steps of one round share.
struct TdRound {
  QornState& st;
  std::int32_t NT, k, levels, nrc;
  std::int64_t base;
  bool ptd;
  // The subject's own solution of trait t; 0 for a trait the effect lacks.
  double own(std::int32_t level, std::int32_t t) const {
    // Solutions are stored level by level with nrc values each: with nrc = 2, trait 1 of level 3
    // is at base + 5.
    return t <= nrc ? st.sol(base + static_cast<std::int64_t>(level - 1) * nrc + t) : 0.0;
  }
};

bool has_records(const mme::TdSubject& u, std::int32_t NT) {
  for (std::int32_t t = 1; t <= NT; ++t)
    if (u.N_TD(t) > 0) return true;
  return false;
}

// Adds each record's residual to its subject's deviation and its weight,
// the inverse residual covariance of its observed traits, to W.
void add_records(const TdRound& r, std::int32_t type, std::int32_t& status) {
  // The fitted value includes the subject's own solution, so the residuals summed here exclude it;
  // trait_deviations adds it back once, after averaging.
  QornState& st = r.st;
  const std::int32_t NT = r.NT, k = r.k;
  const bool wgt = st.weighted();
  const RecordBuffersGibbs& b = st.rec;
  Array1<mme::TdSubject>& S = st.td.SUBJ;
  Array1<double> yhat(NT, 0.0), e(NT, 0.0), nk(NT, 0.0);
  Array2<double> Rinv(NT, NT, 0.0);
  const std::int32_t n1 = NT;
  Array1<double> packed(static_cast<std::int64_t>(n1) * (n1 + 1) / 2, 0.0);
  Array1<std::uint8_t> logi(n1, 0);
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    const std::int32_t s = st.TD_REC_ID(v);
    if (s < 1) continue;
    yhat.fill(0.0);
    nk.fill(0.0);
    for (std::int32_t u = 1; u <= b.M_M(v); ++u) {
      const std::int32_t t = b.XD_M[1](u, v);
      yhat(t) += st.sol(b.XD_M[0](u, v)) * b.ZD_M(u, v);
      // Counts how often effect k enters trait t of this record. A trait that the effect does not
      // enter keeps 0, which blanks its row and column in the contribution to W.
      if (b.XD_M[6](u, v) == k) nk(t) += 1.0;
    }
    for (std::int32_t t = 1; t <= NT; ++t) {
      // A missing trait holds its imputed residual, which is no deviation
      // of the subject's own records.
      e(t) = st.observed(v, t) ? b.Y_M(t, v) - yhat(t) : 0.0;
      if (wgt) e(t) *= b.WV_SQRT_M(t, v);
    }
    const std::int32_t g = b.IRESG_M(v);
    // For types below 1 the inverse is built per record, sweeping only the observed traits of R;
    // the other types take the stored inverse of the residual group whole.
    if (type < 1) {
      const Array2<double>& R = st.RCOV[static_cast<std::size_t>(g - 1)];
      // The sweeps overwrite the packed triangle, so it is refilled from R for every record.
      for (std::int32_t i = 1; i <= NT; ++i)
        for (std::int32_t j = 1; j <= i; ++j) packed(IPOS_PACKED(i, j)) = R(i, j);
      logi.fill(0);
      for (std::int32_t t = 1; t <= NT; ++t) {
        if (!st.observed(v, t)) continue;
        double pivot = 0.0;
        std::int32_t ier = 0;
        SWEEP_PACKED(t, packed, NT, sweep_tolerance(R(t, t)), logi, pivot, ier);
        // Only the first sweep error is kept; the loop goes on and the caller sees the code after
        // the round.
        if (ier != 0 && status == 0) status = ier;
      }
      for (std::int32_t i = 1; i <= NT; ++i)
        for (std::int32_t j = 1; j <= NT; ++j)
          Rinv(i, j) = st.observed(v, i) && st.observed(v, j) ? packed(IPOS_PACKED(i, j)) : 0.0;
    } else {
      Rinv = st.RCOVI[static_cast<std::size_t>(g - 1)];
    }
    // Scales the inverse to match the weighting of the residuals: the diagonal takes the weight
    // itself, an off-diagonal element the product of the two traits' WV_SQRT_M values.
    if (wgt)
      for (std::int32_t i = 1; i <= NT; ++i)
        for (std::int32_t j = 1; j <= NT; ++j)
          Rinv(i, j) *= i == j ? static_cast<double>(b.WV_M(i, v))
                               : static_cast<double>(b.WV_SQRT_M(i, v)) * b.WV_SQRT_M(j, v);
    mme::TdSubject& u = S(s);
    for (std::int32_t i = 1; i <= NT; ++i) {
      u.TD(i) += e(i);
      for (std::int32_t j = 1; j <= NT; ++j) u.W(i, j) += nk(i) * Rinv(i, j) * nk(j);
    }
  }
}

// The mean deviation of each subject with records plus its own solution,
// added to the sums.
void trait_deviations(const TdRound& r) {
  const std::int32_t NT = r.NT, levels = r.levels;
  Array1<mme::TdSubject>& S = r.st.td.SUBJ;
  for (std::int32_t s = 1; s <= levels; ++s) {
    mme::TdSubject& u = S(s);
    if (!has_records(u, NT)) continue;
    for (std::int32_t t = 1; t <= NT; ++t) {
      // Residuals summing to 6 over 3 records with an own solution of 1.5 give 2 + 1.5 = 3.5. A
      // trait without records is neither divided nor given the solution, which avoids a division
      // by zero.
      if (u.N_TD(t) > 0)
        u.TD(t) = u.TD(t) / static_cast<double>(static_cast<float>(u.N_TD(t))) + r.own(s, t);
      u.S_TD(t) += u.TD(t);
      u.SS_TD(t) += u.TD(t) * u.TD(t);
    }
  }
}

// Each subject's deviation, weighted by W, given to its parents.
void contributions_to_parents(const TdRound& r) {
  // Needs the finished means in TD, so it must run after trait_deviations and before
  // progeny_deviations clears TD and W.
  const std::int32_t NT = r.NT, levels = r.levels;
  QornState& st = r.st;
  Array1<mme::TdSubject>& S = st.td.SUBJ;
  Array1<double> d(NT, 0.0);
  for (std::int32_t o = 1; o <= levels; ++o) {
    const mme::TdSubject& u = S(o);
    if (!has_records(u, NT)) continue;
    const std::int32_t p1 = st.td.PEDMAT(1, o), p2 = st.td.PEDMAT(2, o);
    if (p1 <= 0 && p2 <= 0) continue;
    // A parent number of 0 or below counts as unknown for this factor, yet a negative one still
    // receives a contribution below, through its absolute value.
    const double c = p1 > 0 && p2 > 0 ? 1.0 : kOneParent;
    auto give = [&](std::int32_t P, std::int32_t Q) {
      // With a TD of 3.5 and a solution of 1 for the other parent, d is 2 * 3.5 - 1 = 6.
      for (std::int32_t t = 1; t <= NT; ++t)
        d(t) = 2.0 * u.TD(t) - (Q != 0 ? r.own(std::abs(Q), t) : 0.0);
      mme::TdSubject& p = S(std::abs(P));
      for (std::int32_t i = 1; i <= NT; ++i) {
        double v = 0.0;
        for (std::int32_t j = 1; j <= NT; ++j) v += u.W(i, j) * d(j);
        p.PTD(i) += c * v;
        // The same factor c goes into the weighted deviations and into the weights, so that both
        // accumulate on one scale.
        for (std::int32_t j = 1; j <= NT; ++j) p.W_PTD(i, j) += c * u.W(i, j);
      }
    };
    if (p1 != 0) give(p1, p2);
    if (p2 != 0) give(p2, p1);
  }
}

// The progeny trait deviations added to their sums; the round's
// accumulators cleared.
void progeny_deviations(const TdRound& r) {
  const std::int32_t NT = r.NT, levels = r.levels, nrc = r.nrc;
  const bool ptd = r.ptd;
  Array1<mme::TdSubject>& S = r.st.td.SUBJ;
  Array1<double> x(NT, 0.0);
  for (std::int32_t s = 1; s <= levels; ++s) {
    mme::TdSubject& u = S(s);
    if (ptd) {
      bool any = false;
      for (std::int32_t t = 1; t <= NT; ++t) any = any || u.N_PTD(t) > 0;
      if (any) {
        for (std::int32_t t = 1; t <= std::min(nrc, NT); ++t)
          u.W_PTD(t, t) = u.N_PTD(t) > 0 ? 1.0 / u.W_PTD(t, t) : 0.0;
        for (std::int32_t i = 1; i <= NT; ++i) {
          x(i) = 0.0;
          for (std::int32_t j = 1; j <= NT; ++j) x(i) += u.W_PTD(i, j) * u.PTD(j);
        }
        for (std::int32_t t = 1; t <= NT; ++t) {
          u.S_PTD(t) += x(t);
          u.SS_PTD(t) += x(t) * x(t);
        }
      }
      u.PTD.fill(0.0);
      u.W_PTD.fill(0.0);
    }
    // Cleared for every subject, with or without a pedigree, because add_records only adds;
    // anything left over would leak into the next round.
    u.TD.fill(0.0);
    u.W.fill(0.0);
  }
}

// Every TD_PTD_PAR1 rounds, the sums of the subjects with more than
// TD_PTD_PAR2 progeny records in a file of the round's own.
void write_ptd_file(const TdRound& r, std::int32_t round) {
  const modelinfo::ModelInfo& mi = r.st.mi;
  const std::int32_t NT = r.NT, levels = r.levels;
  const bool ptd = r.ptd;
  const Array1<mme::TdSubject>& S = r.st.td.SUBJ;
  const std::int32_t every = mi.TD_PTD_PAR1, least = mi.TD_PTD_PAR2;
  // The test for every <= 0 comes before the remainder, which would otherwise divide by zero. With
  // every = 100, files appear at rounds 100, 200 and so on.
  if (!ptd || every <= 0 || round % every != 0) return;
  const std::string name = unit::file::kPtdStem + std::to_string(round);
  (void)fio::close(unit::kPtd);
  if (!fio::open(unit::kPtd, {.file = name, .status = fio::Status::Replace}).ok()) {
    free_line("ERROR - cannot open file " + name);
    qorn_terminates();
  }
  for (std::int32_t s = 1; s <= levels; ++s) {
    const mme::TdSubject& u = S(s);
    bool any = false;
    // One trait above the minimum is enough: with least = 5, counts of 3 and 6 put the subject in
    // the file with all its traits.
    for (std::int32_t t = 1; t <= NT; ++t) any = any || u.N_PTD(t) > least;
    if (any) (void)fio::write_list(unit::kPtd, s, u.N_PTD.vec(), u.S_PTD.vec(), u.SS_PTD.vec());
  }
  (void)fio::flush(unit::kPtd);
}

}  // namespace

void PTD(QornState& st, std::int32_t round, std::int32_t type, std::int32_t& status) {
  status = 0;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t k = mi.TD_PTD_EFFECT;
  // Members are given in declaration order. The pedigree steps need both the option, under which
  // TD_ALLOC sizes the PTD arrays, and a loaded PEDMAT; without either, only TD is summed.
  const TdRound r{st,
                  st.NT,
                  k,
                  mi.NRALEV(k),
                  mi.RMAT(k).n_rc,
                  mi.NBEGRA(k),
                  mi.L_TD_PTD_PED && st.td.PEDMAT.size() > 0};
  // A nonzero status does not stop the later steps, so the running sums have already taken in this
  // round when the caller sees it.
  add_records(r, type, status);
  trait_deviations(r);
  if (r.ptd) contributions_to_parents(r);
  progeny_deviations(r);
  // Comes last so that the file includes the current round; it holds undivided sums, not means.
  write_ptd_file(r, round);
}

}  // namespace zav::gibbs
