/*
 * Iterates the solutions of random effects of type ABS_QTL, which have no equations of their own
 * in the mixed model equations. ABS_QTL_ITERATION derives each such effect's solutions from those
 * of its associated effect (SOLV_ABSQTR), rebuilds the right-hand side from records with the QTL
 * contributions subtracted (QTL_A_RH), and solves again (resolve), until the relative changes
 * settle. AbsQtlState carries the vectors, the criteria and the kept coefficients between these
 * steps. alloc_abs_qtl must come first, and keep_coefficients must run while the store still holds
 * the coefficient matrix as set up.
 */
#include "solve/abs_qtl.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/dense/general_solve.h"
#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "mme/post_records.h"
#include "mme/structure_file.h"
#include "solve/listing.h"
#include "solve/solve_lmm.h"

namespace zav::solve {

namespace {

constexpr double kHuge = std::numeric_limits<double>::max();
constexpr std::int32_t kEffectsPerLine = 10;

bool is_qtl(const modelinfo::RmatRecord& r) {
  return r.type == "ABS_QTL";
}

[[noreturn]] void model_error(RunContext& run, const std::string& line) {
  fatal_stop(run, "ERROR - absorbed QTL effect: " + line, "", "");
}

// The method's later steps replace the coefficient matrix in the store:
// the dense factor or inverse, the SNLDL selected inverse, the SPFAC
// inverse on the whole pattern (methods 9 and 12 with residuals or SOL_PEVk).
bool store_matrix_replaced(const SolutionMethod& m, const FrontEndSettings& s) {
  if (m.form == MmeForm::dense) return true;
  if (m.front_end == FrontEnd::snldl) return true;
  return m.front_end == FrontEnd::spfac && (m.number == 9 || m.number == 12) &&
         (s.residuals || s.sol_pev);
}

// Tells whether the front end solves the equations in a QTL round. For coef_export the answer is
// no: resolve then returns at once and the solutions in the store stay as they were.
bool resolves(const SolutionMethod& m) {
  switch (m.front_end) {
    case FrontEnd::itsolv:
    case FrontEnd::spfac:
    case FrontEnd::snldl:
    case FrontEnd::pardiso:
    case FrontEnd::dense_lapack:
      return true;
    case FrontEnd::coef_export:
      return false;
  }
  return false;
}

// One line of the criterion table: (14X,A5,2X,10(A..,2X)) or
// (14X,I4,2X,10(G16.6,2X)); more than ten cells continue on new lines
// without the leading columns.
void table_line(const std::string& first, const std::vector<std::string>& cells) {
  std::string line = std::string(14, ' ') + first + "  ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The line breaks before cells 11, 21 and so on: with 12 effects the first line takes ten
    // cells and the second takes two. The test on i > 0 keeps the first cell on the line with the
    // leading column.
    if (i > 0 && i % kEffectsPerLine == 0) {
      line.erase(line.find_last_not_of(' ') + 1);
      (void)fio::write_line(fio::kStdout, line);
      line.clear();
    }
    line += cells[i] + "  ";
  }
  line.erase(line.find_last_not_of(' ') + 1);
  (void)fio::write_line(fio::kStdout, line);
}

void dashes_line(const AbsQtlState& st) {
  table_line("-----",
             std::vector<std::string>(static_cast<std::size_t>(st.NQTL), std::string(16, '-')));
}

void table_heading(RunContext& run, const AbsQtlState& st) {
  if (run.line_count >= 63) BANNER(run);
  free_line();
  free_line();
  (void)fio::write_formatted(fio::kStdout, "(14X,A)",
                             "Convergence Criterion for solutions to QTL effect(s)");
  (void)fio::write_formatted(fio::kStdout, "(14X,A)", std::string(52, '-'));
  free_line();
  std::vector<std::string> heads, effects;
  for (std::int32_t i = 1; i <= st.NQTL; ++i) {
    // The 13-character label and the 3-digit number make 16 characters, the width of the criterion
    // cells beneath them. The first heading numbers the QTL effects from 1, the second gives their
    // numbers among the random effects.
    heads.push_back(a_field("    QTL eff. ", 13) + i_field(i, 3));
    effects.push_back(a_field("(Random eff.)", 13) + i_field(st.QTL_LIST(i), 3));
  }
  table_line("     ", heads);
  table_line("Round", effects);
  dashes_line(st);
  // Eight lines for up to ten effects: two blank, the title, its underline, one blank, the two
  // headings and the dashes. The page-break tests depend on this count.
  Listing(run).count(8);
}

void table_row(RunContext& run, const AbsQtlState& st, std::int32_t round) {
  // A full page ends the table with its dashes and repeats the heading on the next page, so that
  // the rows stay under their columns.
  if (run.line_count >= 77) {
    dashes_line(st);
    BANNER(run);
    table_heading(run, st);
  }
  std::vector<std::string> cells;
  for (std::int32_t i = 1; i <= st.NQTL; ++i)
    cells.push_back(g_field(st.QTL_CD(st.QTL_LIST(i)), 16, 6));
  table_line(i_field(round, 4), cells);
  Listing(run).count(1);
}

// The largest criterion, passing over NaN.
double largest_criterion(const AbsQtlState& st) {
  double m = -std::numeric_limits<double>::infinity();
  // Entries of random effects that are not QTL stay 0, so they never hold back convergence. An
  // infinite criterion does win here, whereas NaN, an effect with all solutions 0, counts as
  // settled.
  for (std::int32_t k = 1; k <= st.QTL_CD.size(); ++k)
    if (!std::isnan(st.QTL_CD(k)) && st.QTL_CD(k) > m) m = st.QTL_CD(k);
  return m;
}

// The relative change of an effect's solutions: NaN when they are all 0,
// +Infinity when the sums overflow (solutions near 1e154 square beyond the
// largest real, and inf/inf would be a NaN that passes as settled).
double criterion(const QtlVectors& v) {
  double num = 0.0, den = 0.0;
  for (std::int32_t i = 1; i <= v.QTL_SOL.size(); ++i) {
    const double d = v.QTL_SOL(i) - v.QTL_PSOL(i);
    // Squared change over squared solutions, so no root is taken: a solution going from 1.9 to 2
    // gives 0.01 / 4 = 0.0025. In the first round the previous solutions are 0, which makes the
    // criterion exactly 1 for nonzero solutions whose squares stay finite.
    num += d * d;
    den += v.QTL_SOL(i) * v.QTL_SOL(i);
  }
  if (!std::isfinite(num) || !std::isfinite(den)) return std::numeric_limits<double>::infinity();
  if (den == 0.0) return std::numeric_limits<double>::quiet_NaN();
  return num / den;
}

// The end of the criterion table before the run stops or goes on.
void close_table(RunContext& run, const AbsQtlState& st) {
  dashes_line(st);
  free_line();
  free_line();
  Listing(run).count(3);
}

// The equations again with the corrected right-hand side, on the
// coefficient matrix as it was set up; the PEV of the first solve stays.
void resolve(AbsQtlIteration& it, std::int32_t& status) {
  if (!resolves(it.method)) return;
  mme::MmeStore& s = it.setup.store;
  AbsQtlState& st = it.st;
  FrontEndEquations eq = front_end_equations(s, it.method);
  // A PEV array for this call alone receives what the solve writes. It and the dense copy below
  // are handed over by address and must live until solve_by_method returns.
  Array1<double> pev(std::max(s.neq, 1), 0.0);
  eq.pev = &pev;
  eq.system.pev = &pev;
  Array2<double> zhz;
  if (it.method.form == MmeForm::dense) {
    // A fresh copy in each round, because the kept matrix has to serve the next round too.
    zhz = st.zhz_f;  // the solve overwrites its matrix
    eq.zhz_f = &zhz;
  } else if (st.kept) {
    const std::int32_t n = st.kept_n;
    // Row starts count from 1, so the last one less 1 is the number of elements: starts 1, 3, 4
    // for two equations give 3. If nothing was kept, the equations go on using the store's own
    // matrix.
    const auto nze = static_cast<std::size_t>(n > 0 ? st.ia(n + 1) - 1 : 0);
    eq.system.n = n;
    eq.system.ia = &st.ia;
    eq.system.ja = &st.ja;
    eq.system.a = &st.a;
    eq.matrix = {n, std::span<const std::int32_t>(st.ia.data(), static_cast<std::size_t>(n) + 1),
                 std::span<const std::int32_t>(st.ja.data(), nze),
                 std::span<const double>(st.a.data(), nze)};
  }
  FrontEndSettings settings = it.settings;
  settings.restricted = it.restricted();
  settings.qtl_round = true;
  solve_by_method(it.setup.run, it.method, eq, settings, it.front, 2, status);
}

}  // namespace

std::string ibd_product_file_name(std::int32_t k) {
  return "IBDAM1_" + INT_TO_TEXT(k);
}

// Resets the state, lists the QTL effects and gives each one its current and previous solutions.
// Without a QTL effect it leaves an empty state. The checks establish what the later steps index
// by without testing again.
void alloc_abs_qtl(RunContext& run, const modelinfo::RmatArray& RMAT, const mme::SetupTables& tab,
                   AbsQtlState& st) {
  st = AbsQtlState{};
  for (std::int32_t k = 1; k <= tab.NRANDOM; ++k)
    if (is_qtl(RMAT(k))) ++st.NQTL;
  if (st.NQTL == 0) return;
  checked_alloc(run, "ZAV4_ALLOC", "QTL_LIST", st.QTL_LIST, st.NQTL);
  checked_alloc(run, "ZAV4_ALLOC", "QTL_CD", st.QTL_CD, tab.NRANDOM, 0.0);
  st.vectors.resize(static_cast<std::size_t>(tab.NRANDOM));
  std::int32_t i = 0;
  for (std::int32_t k = 1; k <= tab.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = RMAT(k);
    if (!is_qtl(r)) continue;
    st.QTL_LIST(++i) = k;
    const std::int32_t a = r.ass_rf;
    const std::string eff = "random effect " + std::to_string(k);
    // QTL_A_RH looks for QTL effects only past NRAND_EQ, so one among the effects with equations
    // would never be subtracted from the observations.
    if (k <= tab.NRAND_EQ) model_error(run, eff + " lies among the effects with equations");
    // The range of a is tested first, since RMAT(a) and NRALEV(a) are read with it. The associated
    // effect must have equations because its solutions are the source of the QTL solutions.
    if (a < 1 || a > tab.NRAND_EQ || is_qtl(RMAT(a)))
      model_error(
          run, eff + " is tied to random effect " + std::to_string(a) + ", which has no equations");
    // Equal component counts let SOLV_ABSQTR multiply the two covariance matrices. QTL_A_RH reads
    // the associated effect's level columns with the QTL effect's own contribution number, which
    // therefore must not exceed that effect's count.
    if (RMAT(a).n_rc != r.n_rc || r.n_cont > RMAT(a).n_cont)
      model_error(run, eff + " has " + std::to_string(r.n_rc) +
                           " components, its associated effect " + std::to_string(a) + " " +
                           std::to_string(RMAT(a).n_rc));
    // One solution per component and level of the associated effect, the components of a level
    // side by side: 2 components and 500 levels take 1000 elements.
    const std::int64_t n = static_cast<std::int64_t>(r.n_rc) * tab.NRALEV(a);
    QtlVectors& v = st.of(k);
    checked_alloc(run, "ZAV4", "QTL_SOL", v.QTL_SOL, n, 0.0);
    checked_alloc(run, "ZAV4", "QTL_PSOL", v.QTL_PSOL, n, 0.0);
  }
}

// Copies the coefficient matrix when the chosen method will replace it in the store, and otherwise
// keeps nothing, which saves the memory. Calling it after the first solve would copy a factor or
// an inverse in place of the coefficients.
void keep_coefficients(AbsQtlIteration& it) {
  mme::MmeStore& s = it.setup.store;
  AbsQtlState& st = it.st;
  st.kept = false;
  if (!store_matrix_replaced(it.method, it.settings)) return;
  RunContext& run = it.setup.run;
  if (it.method.form == MmeForm::dense) {
    checked_alloc_with(run, "ABS_QTL_ITERATION", "ZHZ_F", s.zhz_f.rows() * s.zhz_f.cols(),
                       [&] { st.zhz_f = s.zhz_f; });
    st.kept = true;
    return;
  }
  const std::int32_t n = s.neq;
  const std::int64_t nze = n > 0 ? s.ifirst(n + 1) - 1 : 0;
  checked_alloc(run, "ABS_QTL_ITERATION", "IA", st.ia, static_cast<std::int64_t>(n) + 1);
  // At least one element is allocated, so a system without coefficients still gets valid arrays.
  checked_alloc(run, "ABS_QTL_ITERATION", "JA", st.ja, std::max<std::int64_t>(nze, 1));
  checked_alloc(run, "ABS_QTL_ITERATION", "A", st.a, std::max<std::int64_t>(nze, 1));
  for (std::int32_t i = 1; i <= n + 1; ++i) st.ia(i) = s.ifirst(i);
  for (std::int64_t e = 1; e <= nze; ++e) {
    st.ja(e) = s.ivcol(e);
    st.a(e) = s.zhz(e);
  }
  st.kept_n = n;
  st.kept = true;
}

// Computes the solutions of QTL effect k as the stored product matrix times the associated
// effect's solutions, with the components transformed by the QTL covariance matrix times the
// inverse of the associated one. The product is read from its file element by element and is not
// held in memory.
void SOLV_ABSQTR(AbsQtlIteration& it, std::int32_t k) {
  mme::SetupContext& cx = it.setup;
  const modelinfo::RmatRecord& r = cx.RMAT(k);
  const std::int32_t a = r.ass_rf, t = r.n_rc;
  const modelinfo::RmatRecord& ra = cx.RMAT(a);
  QtlVectors& v = it.st.of(k);
  const std::string name = ibd_product_file_name(k);
  if (!fio::file_exists(name))
    fatal_stop(cx.run, "ERROR reading the internal file contaning",
               "the matrix product IDB*A**(-1)", " " + name + " not found");
  mme::StructureFile f(cx, k, name, cx.tab.NRALEV(a), v.product_elements);
  // A file without elements stops the run only when the product was counted as having some; a
  // missing file has already stopped it above.
  if (!f.found() && v.product_elements > 0)
    fatal_stop(cx.run, "ERROR reading the internal file contaning",
               "the matrix product IDB*A**(-1)", " " + name + " holds no element");

  // The old solutions move to QTL_PSOL for the criterion, and the sums below need to start from 0.
  for (std::int32_t i = 1; i <= v.QTL_SOL.size(); ++i) {
    v.QTL_PSOL(i) = v.QTL_SOL(i);
    v.QTL_SOL(i) = 0.0;
  }
  Array2<double> vprod(t, t, 0.0);
  checked_alloc_with(cx.run, "SOLV_ABSQTR", "V_PROD", static_cast<std::int64_t>(t) * t, [&] {
    const Array2<double> inv = dense::MAT_INV_DF(ra.cov_mat);
    for (std::int32_t c = 1; c <= t; ++c)
      for (std::int32_t d = 1; d <= t; ++d) {
        double x = 0.0;
        for (std::int32_t e = 1; e <= t; ++e) x += r.cov_mat(c, e) * inv(e, d);
        vprod(c, d) = x;
      }
  });
  std::vector<double> x(static_cast<std::size_t>(t));
  std::int32_t m = 0, j = 0;
  double w = 0.0;
  while (f.next(m, j, w)) {
    // NBEGRA(a) is the number of equations before the associated effect's first. With NBEGRA 10,
    // two components and m = 3, s is 14 and the solutions are taken from equations 15 and 16.
    // Likewise j = 3 adds to elements 5 and 6 of QTL_SOL.
    const std::int64_t s = cx.tab.NBEGRA(a) + static_cast<std::int64_t>(m - 1) * ra.n_rc;
    for (std::int32_t c = 1; c <= t; ++c) {
      double y = 0.0;
      for (std::int32_t d = 1; d <= t; ++d) y += vprod(c, d) * cx.store.sol(s + d);
      x[static_cast<std::size_t>(c - 1)] = y;
    }
    const std::int64_t q = static_cast<std::int64_t>(j - 1) * t;
    for (std::int32_t c = 1; c <= t; ++c)
      v.QTL_SOL(q + c) += w * x[static_cast<std::size_t>(c - 1)];
  }
}

// Rebuilds the whole right-hand side in one pass over the records, from observations less the
// current QTL solutions. It starts from the raw observations each time, so corrections of earlier
// rounds do not pile up.
void QTL_A_RH(AbsQtlIteration& it, std::int32_t flag) {
  mme::SetupContext& cx = it.setup;
  const mme::SetupTables& t = cx.tab;
  mme::RecordBuffers& b = cx.buf;
  const std::int32_t NT = t.NTRAIT;
  Array1<double> y;
  checked_alloc(cx.run, "QTL_A_RH", "Y_CORR", y, NT, 0.0);
  const bool listed = flag == 1 && t.IPRINT >= 1;
  // The pass weighs the records as the set-up did; its determinant sum is
  // the set-up's and stays as it was.
  const double logdet = cx.out.LOGDET_R;
  const bool weighted = mme::start_weights(cx);
  b.weight_vec.fill(1.0);
  b.weight_vec_sqrt.fill(1.0);
  cx.store.rhs.fill(0.0);
  mme::for_each_record(cx, weighted, [&](const mme::DesignRow& row) {
    for (std::int32_t j = 1; j <= NT; ++j) y(j) = mme::observation(cx, j);
    for (std::int32_t k = t.NRAND_EQ + 1; k <= t.NRANDOM; ++k) {
      const modelinfo::RmatRecord& r = cx.RMAT(k);
      if (!is_qtl(r)) continue;
      const modelinfo::RmatRecord& ra = cx.RMAT(r.ass_rf);
      const QtlVectors& v = it.st.of(k);
      for (std::int32_t c = 1; c <= r.n_cont; ++c) {
        const std::int32_t tr = r.cont_t_no(c);
        const std::int32_t l = b.iinp(ra.cont_eff_rci(c));
        // Level 0 means that the record has no level of the associated effect, so nothing is
        // subtracted; a trait absent from the record is passed over as well.
        if (l == 0 || !row.present(tr, NT)) continue;
        if (l < 0 || l > t.NRALEV(r.ass_rf))
          mme::work_file_error("ERROR - level number out of range in RCDATA_I, record " +
                                   std::to_string(cx.out.NREC_READ),
                               "        level " + std::to_string(l) + " of absorbed QTL effect " +
                                   std::to_string(k));
        // Level 4 with two components and component 1 gives element 3 * 2 + 1 = 7. For a random
        // regression the solution is a slope and is multiplied by the record's covariable.
        double q = v.QTL_SOL(static_cast<std::int64_t>(l - 1) * r.n_rc + r.cont_rc(c));
        if (r.cont_rr_eff(c)) q *= static_cast<double>(b.rinp(r.cont_rr_rci(c)));
        y(tr) -= q;
      }
    }
    for (std::int32_t e = 1; e <= row.m; ++e) {
      const std::int32_t eq = b.XD(e, 1), tr = b.XD(e, 2);
      if (eq <= 0 || eq > cx.store.neq) continue;
      // The sum runs over all traits because riff couples them: a correction to trait 1 also
      // changes the right-hand side of trait 2's equations when riff(1, 2) is not 0.
      for (std::int32_t j = 1; j <= NT; ++j) cx.store.rhs(eq) += y(j) * (b.riff(j, tr) * b.ZD(e));
    }
    if (listed && cx.out.NREC_READ <= 10) {
      // The heading comes with the first record used, which need not be the first one read.
      if (cx.out.NREC_USED == 1) {
        free_line();
        free_line();
        (void)fio::write_line(fio::kStdout, "  Contributions to MME for first 10 observations");
        free_line();
        (void)fio::write_line(fio::kStdout, "        No     Equation    Trait    Contribution");
      }
      mme::write_record_trace(cx.out.NREC_READ, b, b.riff);
      for (std::int32_t e = 1; e <= row.m; ++e)
        (void)fio::write_formatted(fio::kStdout, "(2X,2I9,I10,G19.8)", e, b.XD(e, 1), b.XD(e, 2),
                                   b.ZD(e));
      free_line("y_corr: ", y);
    }
  });
  cx.out.LOGDET_R = logdet;
  // Restricted equations get a right-hand side of 0 again, since the pass has added the records'
  // contributions to them too.
  for (const std::int32_t e : it.restricted())
    if (e >= 1 && e <= cx.store.neq) cx.store.rhs(e) = 0.0;
}

// Runs the rounds until the largest criterion is no longer above kQtlCriterion. A diverged
// iteration or one that reaches the round limit stops the run, so a return with status 0 after the
// table means settled QTL solutions.
void ABS_QTL_ITERATION(AbsQtlIteration& it, std::int32_t& status) {
  AbsQtlState& st = it.st;
  RunContext& run = it.setup.run;
  st.QTL_CD.fill(0.0);
  st.rounds = 0;
  for (std::int32_t i = 1; i <= st.NQTL; ++i) {
    const std::int32_t k = st.QTL_LIST(i);
    READ_RELATIONSHIP_LISTS(it, k, status);
    if (status != 0) return;
    st.of(k).QTL_SOL.fill(0.0);
    st.of(k).QTL_PSOL.fill(0.0);
    // A starting value above the limit forces the first round.
    st.QTL_CD(k) = kHuge;
  }
  table_heading(run, st);
  std::int32_t round = 0;
  bool converged = true;
  for (;;) {
    // Convergence is tested before the round limit, so an iteration that settles in the last
    // permitted round still counts as converged.
    if (!(largest_criterion(st) > kQtlCriterion)) break;
    if (round >= kQtlRoundLimit) {
      converged = false;
      break;
    }
    std::int32_t diverged = 0;
    for (std::int32_t i = 1; i <= st.NQTL; ++i) {
      const std::int32_t k = st.QTL_LIST(i);
      // The QTL effects of a round all use the same solutions from the store, which change only in
      // resolve; their order therefore does not matter.
      SOLV_ABSQTR(it, k);
      st.QTL_CD(k) = criterion(st.of(k));
      if (diverged == 0 && !std::isnan(st.QTL_CD(k)) && !std::isfinite(st.QTL_CD(k))) diverged = k;
    }
    ++round;
    // The row is printed before the divergence stop, so the listing shows the criterion that
    // caused it.
    table_row(run, st, round);
    // Solutions that grew beyond what their criterion can measure are no
    // result either.
    if (diverged > 0) {
      close_table(run, st);
      fatal_stop(run, "ERROR - the QTL iteration diverged in round " + std::to_string(round),
                 "        the criterion of random effect " + std::to_string(diverged) +
                     " is not finite (its QTL solutions overflow)",
                 "        the solutions are not written");
    }
    // The right-hand side must be corrected before the solve. Both steps also follow the round
    // that meets the criterion, so the equations are solved with the final QTL solutions.
    QTL_A_RH(it, status);
    resolve(it, status);
  }
  st.rounds = round;
  close_table(run, st);
  // Solutions of an iteration that did not settle are no result.
  if (!converged) {
    std::string crit = g_field(largest_criterion(st), 16, 6);
    crit.erase(0, crit.find_first_not_of(' '));
    fatal_stop(run,
               "ERROR - the QTL iteration did not converge in " + std::to_string(kQtlRoundLimit) +
                   " rounds",
               "        largest criterion " + crit + " (converged: at most 1e-08)",
               "        the solutions are not written");
  }
}

}  // namespace zav::solve
