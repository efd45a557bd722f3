/*
 * Computes trait deviations and progeny trait deviations in one pass over the data records,
 * followed by steps over the levels. During the pass a design row is extended by random-effect
 * entries and turned into fitted values, and the deviations, counts and weight matrices are summed
 * in the TdSubject of the record's level. After the pass the sums become means plus the level's
 * own solution, and these finished values go from progeny to parents and are normalised there. The
 * steps share the record buffers and solutions through SetupContext and depend on the order fixed
 * in run().
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/checked_alloc.h"
#include "mme/post_records.h"
#include "mme/td_ptd.h"

namespace zav::mme {

std::int32_t td_trait_position(const modelinfo::RmatRecord& r, std::int32_t t) {
  const std::int64_t n =
      std::min<std::int64_t>(r.n_traits, std::min(r.trait_no.size(), r.trait_blk_start.size()));
  for (std::int64_t j = 1; j <= n; ++j)
    if (r.trait_no(j) == t) {
      // The first position with trait t decides. A block start outside 1..n_rc counts as not
      // covered, so level_solution adds 0 instead of reading another level's equation.
      const std::int32_t pos = r.trait_blk_start(j);
      return pos >= 1 && pos <= r.n_rc ? pos : 0;
    }
  return 0;
}

std::int32_t td_trait_effect(const modelinfo::ModelRecord& m, const modelinfo::RmatRecord& r,
                             std::int32_t a, std::int32_t j) {
  const std::int32_t t = r.trait_no(j), inp = r.r_eff_inp(j);
  // Earlier positions of the same trait and input count as earlier effects.
  std::int32_t before = 0;
  for (std::int32_t q = 1; q < j; ++q)
    if (r.trait_no(q) == t && r.r_eff_inp(q) == inp) ++before;
  const std::int64_t n = std::min<std::int64_t>(
      {m.n_random, m.r_ef_matno.size(), m.r_ef_inp.size(), m.r_ef_coeff.size()});
  // The counter drops only on effects that match both matrix and input, because && stops at the
  // first failed test. If position 3 repeats the trait and input of position 1, before is 1: the
  // first matching effect lowers it to 0 and the second is returned.
  for (std::int64_t g = 1; g <= n; ++g)
    if (m.r_ef_matno(g) == a && m.r_ef_inp(g) == inp && before-- == 0)
      return static_cast<std::int32_t>(g);
  return 0;
}

namespace {

[[noreturn]] void model_error(const std::string& text) {
  work_file_error("ERROR - trait deviations: " + text, "");
}

class TdPass {
 public:
  TdPass(PostContext& cx, TdPtd& td) : cx_(cx), s_(cx.setup), td_(td), NT_(s_.tab.NTRAIT) {}
  void run(std::int32_t& status);

 private:
  void allocate(std::int32_t& status);
  void check_model();
  void append(DesignRow& row, std::int32_t eq, std::int32_t trait, double z, std::int32_t effect);
  void further_entries(DesignRow& row);
  void trace(const DesignRow& row) const;
  void one_record(const DesignRow& row);
  void finish_td();
  void sum_ptd();
  void finish_ptd();
  double level_solution(std::int32_t level, std::int32_t t) const;
  std::int32_t level_value(std::int32_t column, std::int32_t levels) const;

  PostContext& cx_;
  SetupContext& s_;
  TdPtd& td_;
  // Initialised from s_, so it has to stay declared after it.
  const std::int32_t NT_;
  std::int32_t e_ = 0;  // the TD effect
  bool weighted_ = false;
  bool ptd_ = false;
  Array1<std::int32_t> XD3;  // random effect of every design entry, 0 for the others
  // Work vectors of the current record, one element per trait; one_record overwrites them each
  // time.
  Array1<double> yhat_, dev_;
  Array1<double> z_;  // diagonal of Z
  Array2<double> R_;
  // [a][j]: coefficient of position j of random effect a (td_trait_effect)
  std::vector<std::vector<float>> coeff_;
};

// Runs before allocate, which already indexes NRALEV with e_. It also fills coeff_, so that the
// record pass looks coefficients up instead of searching the model for each record. Index 0 of
// both dimensions stays unused to keep the numbering from 1.
void TdPass::check_model() {
  const std::int32_t NRANDOM = s_.tab.NRANDOM;
  coeff_.assign(static_cast<std::size_t>(std::max(s_.tab.NRAND_EQ, 0)) + 1, {});
  if (e_ < 1 || e_ > NRANDOM)
    model_error("effect " + std::to_string(e_) + " outside 1 .. " + std::to_string(NRANDOM));
  const modelinfo::RmatRecord& r = s_.RMAT(e_);
  if (r.r_id_rci.size() < 1 || r.r_id_rci(1) < 1 || r.r_id_rci(1) > s_.tab.NI)
    model_error("identification column of effect " + std::to_string(e_) +
                " outside the integer record");
  for (std::int32_t a = 1; a <= s_.tab.NRAND_EQ; ++a) {
    const modelinfo::RmatRecord& q = s_.RMAT(a);
    if (q.intercept.size() < q.n_traits || q.t_r_id_rci.size() < q.n_traits ||
        q.trait_no.size() < q.n_traits || q.trait_blk_start.size() < q.n_traits ||
        q.r_eff_inp.size() < q.n_traits)
      model_error("trait lists of random effect " + std::to_string(a) + " are incomplete");
    coeff_[static_cast<std::size_t>(a)].assign(static_cast<std::size_t>(q.n_traits) + 1, 0.0f);
    for (std::int32_t j = 1; j <= q.n_traits; ++j) {
      const std::int32_t t = q.trait_no(j);
      const std::int32_t g = t >= 1 && t <= NT_ ? td_trait_effect(s_.MODEL(t), q, a, j) : 0;
      // The column is tested only for positions with an intercept, since further_entries skips the
      // others; the matching effect is required for every position.
      if (g == 0 || (q.intercept(j) && (q.t_r_id_rci(j) < 1 || q.t_r_id_rci(j) > s_.tab.NI)))
        model_error("trait " + std::to_string(j) + " of random effect " + std::to_string(a) +
                    " names a column or effect outside its range");
      coeff_[static_cast<std::size_t>(a)][static_cast<std::size_t>(j)] = s_.MODEL(t).r_ef_coeff(g);
    }
  }
}

void TdPass::allocate(std::int32_t& status) {
  RunContext& run = s_.run;
  const std::int32_t levels = s_.tab.NRALEV(e_);
  // The element counts are formed in 64 bits: 2000000 levels with 40 traits give 3.2e9 elements
  // for W, beyond a 32-bit integer.
  const std::int64_t n = levels, nt = NT_;
  // As long as the design buffers, because entry r of XD3 describes entry r of XD and ZD.
  checked_alloc(run, "ZAV4", "XD3", XD3, s_.buf.MAXDES, 0);
  status = 0;
  checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ", n, [&] { td_.SUBJ.assign(levels, TdSubject{}); });
  checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ%TD", n * nt, [&] {
    for (TdSubject& u : td_.SUBJ) u.TD.assign(NT_, 0.0);
  });
  checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ%N_TD", n * nt, [&] {
    for (TdSubject& u : td_.SUBJ) u.N_TD.assign(NT_, 0);
  });
  checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ%W", n * nt * nt, [&] {
    for (TdSubject& u : td_.SUBJ) u.W.assign(NT_, NT_, 0.0);
  });
  // Without PTD these arrays stay empty, so code that reads them has to test for PTD first.
  if (ptd_) {
    checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ%PTD", n * nt, [&] {
      for (TdSubject& u : td_.SUBJ) u.PTD.assign(NT_, 0.0);
    });
    checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ%N_PTD", n * nt, [&] {
      for (TdSubject& u : td_.SUBJ) u.N_PTD.assign(NT_, 0);
    });
    checked_alloc_with(run, "ZAV4", "TD_PTD%SUBJ%W_PTD", n * nt * nt, [&] {
      for (TdSubject& u : td_.SUBJ) u.W_PTD.assign(NT_, NT_, 0.0);
    });
  }
  yhat_.assign(NT_, 0.0);
  dev_.assign(NT_, 0.0);
  z_.assign(NT_, 0.0);
  R_.assign(NT_, NT_, 0.0);
}

// Returns the level held in an integer column of the current record. 0 is accepted and means no
// level, which callers skip; a negative or too large level stops the run before it can be used as
// an index.
std::int32_t TdPass::level_value(std::int32_t column, std::int32_t levels) const {
  const std::int32_t l = s_.buf.iinp(column);
  if (l < 0 || l > levels)
    work_file_error(
        "ERROR - level number out of range in RCDATA_I, record " + std::to_string(s_.out.NREC_READ),
        "        column " + std::to_string(column) + ": level " + std::to_string(l) +
            ", levels 1 .. " + std::to_string(levels));
  return l;
}

// Adds one entry behind those already in the row. The limit is tested before row.m grows, so a
// full buffer is never overrun, and the equation, trait, coefficient and effect number always land
// at the same index.
void TdPass::append(DesignRow& row, std::int32_t eq, std::int32_t trait, double z,
                    std::int32_t effect) {
  if (row.m >= s_.buf.MAXDES)
    work_file_error("ERROR - record " + std::to_string(s_.out.NREC_READ) +
                        " gives more design entries than the model allows (" +
                        std::to_string(s_.buf.MAXDES) + ")",
                    "");
  row.m += 1;
  s_.buf.XD(row.m, 1) = eq;
  s_.buf.XD(row.m, 2) = trait;
  s_.buf.ZD(row.m) = z;
  XD3(row.m) = effect;
}

// The entries that the trait deviations add to the set-up's fixed part:
// regressions on the levels of a random effect and the random effects,
// taken per trait of the effect.
void TdPass::further_entries(DesignRow& row) {
  const SetupTables& tab = s_.tab;
  const RecordBuffers& b = s_.buf;
  for (std::int32_t t = 1; t <= NT_; ++t) {
    if (!row.present(t, NT_)) continue;
    const modelinfo::ModelRecord& m = s_.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      if (m.reg_type(l) != 2) continue;
      const std::int32_t k = m.reg_r_matno(l);
      if (k < 1 || k > tab.NRANDOM)
        model_error("regression " + std::to_string(l) + " of trait " + std::to_string(t) +
                    " names no random effect");
      if (s_.RMAT(k).type == "ABS_QTL") continue;
      const float x = b.rinp(m.reg_rci(l));
      const std::int32_t L = level_value(m.reg_n_rci(l), tab.NRALEV(k));
      if (L == 0) continue;
      const std::int32_t c = m.reg_n_ef_no(l);
      if (c < 1 || c > m.ef_coeff.hi())
        model_error("regression " + std::to_string(l) + " of trait " + std::to_string(t) +
                    " names no class effect");
      // Levels are laid out in blocks of n_rc equations and NBEGREG is the offset before the first
      // one: with n_rc 2, NBEGREG 100 and L 3 the equation is 4 + 100 + 1 = 105.
      append(row, (L - 1) * s_.RMAT(k).n_rc + tab.NBEGREG(t, l) + 1, t,
             static_cast<double>(m.ef_coeff(c) * x), k);
    }
  }
  for (std::int32_t a = 1; a <= tab.NRAND_EQ; ++a) {
    const modelinfo::RmatRecord& r = s_.RMAT(a);
    for (std::int32_t j = 1; j <= r.n_traits; ++j) {
      if (!r.intercept(j)) continue;
      const std::int32_t t = r.trait_no(j);
      // The level is checked before the presence of the trait, so a level out of range stops the
      // run even when the record lacks that trait.
      const std::int32_t L = level_value(r.t_r_id_rci(j), tab.NRALEV(a));
      if (L == 0 || !row.present(t, NT_)) continue;
      // trait_blk_start counts from 1, so no further 1 is added here: start 2, NBEGRA 500, L 3 and
      // n_rc 2 give equation 506.
      append(row, r.trait_blk_start(j) + tab.NBEGRA(a) + (L - 1) * r.n_rc, t,
             static_cast<double>(coeff_[static_cast<std::size_t>(a)][static_cast<std::size_t>(j)]),
             a);
    }
  }
}

void TdPass::trace(const DesignRow& row) const {
  const std::int64_t n = s_.out.NREC_READ;
  if (s_.tab.IPRINT <= 0 || n > 10) return;
  const int out = fio::kStdout;
  const RecordBuffers& b = s_.buf;
  if (n == 1) {
    fio::write_list(out, " ");
    fio::write_list(out, " ");
    fio::write_list(out, "  Contributions to MME for first 10 observations");
    fio::write_list(out, " ");
    fio::write_list(out, "        No     Equation    Trait  Td_Ptd eff  Contribution");
  }
  write_record_trace(n, b, R_);
  for (std::int32_t r = 1; r <= row.m; ++r)
    fio::write_formatted(out, "(2X,2I9,2I10,G19.8)", r, b.XD(r, 1), b.XD(r, 2), XD3(r), b.ZD(r));
}

// Forms the fitted values from the design row, then the deviations and the record's weight matrix,
// and adds them to the level of the TD effect. It relies on the row being complete, with XD3
// filled, and on both weight vectors holding 1 when no weights are used.
void TdPass::one_record(const DesignRow& row) {
  const RecordBuffers& b = s_.buf;
  const Array1<double>& sol = s_.store.sol;
  const std::int32_t neq = s_.store.neq;
  yhat_.fill(0.0);
  z_.fill(0.0);
  for (std::int32_t r = 1; r <= row.m; ++r) {
    const std::int32_t eq = b.XD(r, 1), t = b.XD(r, 2);
    // Absorbed effects have no solution in the system.
    if (eq >= 1 && eq <= neq) yhat_(t) += sol(eq) * b.ZD(r);
    // Counts the entries of the TD effect and leaves the coefficient out, so a trait without such
    // an entry has z 0 and adds nothing to W.
    if (XD3(r) == e_) z_(t) += 1.0;
  }
  const std::int32_t first = s_.MODEL(1).trait_rci;
  for (std::int32_t t = 1; t <= NT_; ++t) {
    // The observations of the traits stand in consecutive real columns, starting at the column of
    // trait 1.
    dev_(t) = static_cast<double>(b.rinp(first + t - 1)) - yhat_(t);
    // A weighted record's deviation of trait t is scaled by the root of
    // that trait's weight.
    if (weighted_) dev_(t) *= b.weight_vec_sqrt(t);
  }
  const modelinfo::RmatRecord& rm = s_.RMAT(e_);
  const std::int32_t s = level_value(rm.r_id_rci(1), s_.tab.NRALEV(e_));
  const auto& riif = s_.RMAT(s_.tab.NRANDOM + 1).hetgr_riif;
  for (std::int32_t j = 1; j <= NT_; ++j)
    for (std::int32_t i = 1; i <= NT_; ++i)
      R_(i, j) = i == j ? riif(row.g, row.p, i, i) * b.weight_vec(i)
                        : riif(row.g, row.p, i, j) * b.weight_vec_sqrt(i) * b.weight_vec_sqrt(j);
  if (s <= 0) return;
  TdSubject& u = td_.SUBJ(s);
  // dev_ was formed for all traits, but only observed ones may enter the sum and the count, or the
  // later mean would include missing values.
  for (std::int32_t t = 1; t <= NT_; ++t)
    if (row.present(t, NT_)) {
      u.N_TD(t) += 1;
      u.TD(t) += dev_(t);
    }
  for (std::int32_t j = 1; j <= NT_; ++j)
    for (std::int32_t i = 1; i <= NT_; ++i) u.W(i, j) += z_(i) * R_(i, j) * z_(j);
}

// Looks up the level's own solution for trait t, with the equation number formed in 64 bits. A
// trait outside the effect's block yields 0; an equation beyond the solution vector stops the run.
double TdPass::level_solution(std::int32_t level, std::int32_t t) const {
  const modelinfo::RmatRecord& r = s_.RMAT(e_);
  const std::int32_t pos = td_trait_position(r, t);
  if (pos == 0) return 0.0;
  const std::int64_t eq = s_.tab.NBEGRA(e_) + static_cast<std::int64_t>(level - 1) * r.n_rc + pos;
  if (eq < 1 || eq > s_.store.sol.hi())
    model_error("equation " + std::to_string(eq) + " of level " + std::to_string(level) +
                " beyond the solutions");
  return s_.store.sol(eq);
}

// Turns sums into means: deviations summing to 6 over 3 records with a solution of 1.5 give 3.5.
// Traits without records keep TD at 0. The count passes through single precision, which is exact
// up to 16777216.
void TdPass::finish_td() {
  for (std::int32_t s = 1; s <= td_.SUBJ.hi(); ++s) {
    TdSubject& u = td_.SUBJ(s);
    for (std::int32_t t = 1; t <= NT_; ++t)
      if (u.N_TD(t) > 0)
        u.TD(t) =
            u.TD(t) / static_cast<double>(static_cast<float>(u.N_TD(t))) + level_solution(s, t);
  }
}

// Each level with own records adds 2*TD minus the solution of its other
// parent to its parents' sums, weighted by its W and by f (1 with both
// parents known, 2/3 otherwise). A parent with a negative code (a phantom
// parent group) receives its share when the other parent is known; the
// pedigree reader counts it among that level's progeny, so that its sum is
// normalised like every other.
void TdPass::sum_ptd() {
  const std::int32_t n = td_.SUBJ.hi();
  std::vector<double> d(static_cast<std::size_t>(NT_)), p(d.size());
  // s is the progeny, P the parent that receives the share and M the other parent, 0 if unknown.
  // With TD 3 and a solution of 1 for M, d is 2*3 - 1 = 5. The whole matrix W is applied to d, so
  // correlated traits contribute to each other's sums.
  const auto add = [&](std::int32_t s, std::int32_t P, std::int32_t M, double f) {
    TdSubject& u = td_.SUBJ(s);
    for (std::int32_t t = 1; t <= NT_; ++t)
      d[t - 1] = 2.0 * u.TD(t) - (M > 0 ? level_solution(M, t) : 0.0);
    TdSubject& parent = td_.SUBJ(P);
    for (std::int32_t i = 1; i <= NT_; ++i) {
      double v = 0.0;
      for (std::int32_t j = 1; j <= NT_; ++j) v += u.W(i, j) * d[j - 1];
      parent.PTD(i) += f * v;
    }
    for (std::int32_t j = 1; j <= NT_; ++j)
      for (std::int32_t i = 1; i <= NT_; ++i) parent.W_PTD(i, j) += f * u.W(i, j);
  };
  for (std::int32_t s = 1; s <= n; ++s) {
    const TdSubject& u = td_.SUBJ(s);
    bool own = false;
    for (std::int32_t t = 1; t <= NT_; ++t) own = own || u.N_TD(t) > 0;
    if (!own) continue;
    const std::int32_t a = td_.PEDMAT(1, s), b = td_.PEDMAT(2, s);
    const double f = a > 0 && b > 0 ? 1.0 : static_cast<double>(2.0f / 3.0f);
    // The sign only selects the case; the level is the absolute value. Sire 5 and dam 0 give one
    // share, to 5, with f 2/3. Sire -7 and dam 4 give shares to both, again with 2/3. Two negative
    // codes, or one with an unknown mate, give none.
    if (a > 0 || (a < 0 && b > 0)) add(s, std::abs(a), std::abs(b), f);
    if (b > 0 || (b < 0 && a > 0)) add(s, std::abs(b), std::abs(a), f);
  }
}

// The weighted mean of the progeny contributions: PTD = W_PTD^-1 * PTD over
// the traits with progeny records (for one trait the sum divided by the sum
// of weights); W_PTD keeps that inverse, 0 in the rows and columns of
// traits without progeny records. Where the weights of those traits do not
// form a positive definite matrix the traits are divided one by one.
void TdPass::finish_ptd() {
  std::vector<std::int32_t> idx;
  for (std::int32_t s = 1; s <= td_.SUBJ.hi(); ++s) {
    TdSubject& u = td_.SUBJ(s);
    idx.clear();
    for (std::int32_t t = 1; t <= NT_; ++t)
      if (u.N_PTD(t) > 0) idx.push_back(t);
    if (idx.empty()) continue;
    const std::size_t n = idx.size();
    // Inverse of the weights of the traits in idx by Gauss-Jordan elimination
    // on the symmetric positive definite block.
    std::vector<double> a(n * n), inv(n * n, 0.0);
    for (std::size_t c = 0; c < n; ++c) {
      inv[c * n + c] = 1.0;
      // The small matrices are stored by columns: row r, column c is at c * n + r.
      for (std::size_t r = 0; r < n; ++r) a[c * n + r] = u.W_PTD(idx[r], idx[c]);
    }
    bool definite = true;
    for (std::size_t k = 0; k < n && definite; ++k) {
      const double piv = a[k * n + k];
      // Written as a negated test so that a NaN pivot is rejected too. No rows are exchanged,
      // since a positive definite block has positive pivots in any order.
      if (!(piv > 0.0)) {
        definite = false;
        break;
      }
      for (std::size_t c = 0; c < n; ++c) {
        a[c * n + k] /= piv;
        inv[c * n + k] /= piv;
      }
      for (std::size_t r = 0; r < n; ++r) {
        if (r == k) continue;
        // Has to be copied first, because the loop below clears this very element when c reaches
        // k.
        const double f = a[k * n + r];
        if (f == 0.0) continue;
        for (std::size_t c = 0; c < n; ++c) {
          a[c * n + r] -= f * a[c * n + k];
          inv[c * n + r] -= f * inv[c * n + k];
        }
      }
    }
    if (!definite) {
      // The half-finished elimination is discarded; W_PTD itself is still unchanged and supplies
      // the diagonal. A weight of 0 gives an inverse of 0 and so a PTD of 0 instead of a division
      // by zero.
      inv.assign(n * n, 0.0);
      for (std::size_t k = 0; k < n; ++k) {
        const double w = u.W_PTD(idx[k], idx[k]);
        inv[k * n + k] = w != 0.0 ? 1.0 / w : 0.0;
      }
    }
    std::vector<double> sums(n);
    // The sums are saved before PTD is cleared, as it receives the result. For one trait with
    // weight 2 and sum 9 the inverse is 0.5 and PTD becomes 4.5.
    for (std::size_t r = 0; r < n; ++r) sums[r] = u.PTD(idx[r]);
    u.PTD.fill(0.0);
    u.W_PTD.fill(0.0);
    for (std::size_t r = 0; r < n; ++r) {
      double v = 0.0;
      for (std::size_t c = 0; c < n; ++c) {
        v += inv[c * n + r] * sums[c];
        u.W_PTD(idx[r], idx[c]) = inv[c * n + r];
      }
      u.PTD(idx[r]) = v;
    }
  }
}

void TdPass::run(std::int32_t& status) {
  e_ = cx_.post.td_effect;
  ptd_ = cx_.post.ptd;
  check_model();
  check_model_columns(s_);
  allocate(status);
  weighted_ = any_weight_column(s_);
  // Neutral weights, because one_record multiplies by them even when the model has no weight
  // column.
  s_.buf.weight_vec.fill(1.0);
  s_.buf.weight_vec_sqrt.fill(1.0);
  RecordPass pass(s_);
  DesignRow row;
  while (next_observed_record(s_, pass, row)) {
    s_.out.NREC_USED += 1;
    // The entries of the fixed part thus carry effect 0; further_entries then labels its own.
    XD3.fill(0);
    form_design_row(s_, row, false);
    further_entries(row);
    check_residual_indices(s_, row);
    if (weighted_) record_weights(s_, true);
    trace(row);
    one_record(row);
  }
  require_records(s_);
  READ_PEDFILE(cx_, td_, status);
  // Has to precede sum_ptd, which reads TD as a finished mean including the level's solution.
  finish_td();
  // Progeny shares need parents that are levels of the same effect, so they are formed only when
  // the pedigree belongs to the TD effect.
  if (ptd_ && td_.ped_effect == e_) {
    sum_ptd();
    finish_ptd();
  }
}

}  // namespace

void TD_PTD_COMPUTE(PostContext& cx, TdPtd& td, std::int32_t& status) {
  TdPass(cx, td).run(status);
}

}  // namespace zav::mme
