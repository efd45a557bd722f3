/*
 * Drives the SPFAC package through its numbered options, keeping workspace, rank and flags in
 * SpfacFrontEndState from one call to the next. SPFAC_S with code 0 must come first: it orders,
 * analyses, factorises and solves, and the later codes and spfac_inverse_element build on the
 * ordering it stored. Call wraps the options, enlarges the workspace when a phase asks for it and
 * repeats the phases whose results were lost. The flags factor_held and subsets_ready tell later
 * calls which of those results can still be used.
 */
#include "solve/spfac_front_end.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "mme/pev_sign.h"
#include "solve/finite_checks.h"
#include "solve/listing.h"
#include "solve/sparse_solution_print.h"
#include "sparse/spfac/spfac_files.h"

namespace zav::solve {

namespace {

// The largest 32-bit integer: lengths are computed in 64 bits and compared with it before they are
// narrowed into navail or needed.
constexpr std::int64_t kMaxWords = 2147483647;

// Holds only references, so its const methods still change the workspace, rank and flags of the
// state behind them.
struct Call {
  RunContext& run;
  SparseSystem& eq;
  SpfacFrontEndState& s;

  // Build the arguments anew after each workspace change, because the iwksp span points into the
  // vector that workspace() replaces. JA and A go in at their full array size, not nze, so the
  // room added by inverse_on_pattern is visible to the package.
  spfac::SpfacArgs args(std::int32_t option) const {
    spfac::SpfacArgs a;
    a.option = option;
    a.n = eq.n;
    a.ia = std::span<std::int32_t>(eq.ia->data(), static_cast<std::size_t>(eq.n) + 1);
    a.ja = std::span<std::int32_t>(eq.ja->data(), static_cast<std::size_t>(eq.ja->size()));
    a.a = std::span<double>(eq.a->data(), static_cast<std::size_t>(eq.a->size()));
    a.iout = unit::kSpfacMessages;
    a.ioor = spfac::kZav4OrderingUnit;
    a.navail = s.navail;
    a.iwksp = std::span<std::int32_t>(s.iwksp);
    a.rank = s.rank;
    a.pivot_scale = s.pivot_scale;
    return a;
  }

  // One call; the needed length and the rank are kept, the flag returned.
  std::int32_t run_args(spfac::SpfacArgs& a) const {
    spfac::SPFAC(s.package, a);
    s.needed = a.needed;
    s.rank = a.rank;
    return a.flag;
  }

  std::int32_t option(std::int32_t opt, std::span<double> sol = {}) const {
    spfac::SpfacArgs a = args(opt);
    a.sol = sol;
    return run_args(a);
  }

  // The call must succeed: anything else is reported and ends the run.
  void must(std::int32_t opt, std::int32_t flag) const {
    if (flag != 0) spfac::SPFAC_ERROR(run, flag, opt, s.navail, s.needed);
  }

  // SPFAC_S_WORKSPACE: mode 0 a new workspace of `length` words; any other
  // mode one of NEEDED words with the ordering read back into it.
  void workspace(std::int32_t mode, std::int64_t length) const {
    // run_args overwrites needed at each call, so growth must directly follow the call that asked
    // for it, or a needed set by hand as in symbolic.
    if (mode != 0) length = s.needed;
    if (length > kMaxWords || length < 0) report_alloc_failure(run, "SPFAC_S", "iwksp", length);
    // The old block is given up before the new one is allocated, to avoid holding both. Its
    // contents are lost, hence the cleared flags and the ordering read back below.
    s.iwksp.clear();
    s.iwksp.shrink_to_fit();
    checked_alloc(run, "SPFAC_S", "iwksp", s.iwksp, length, 0);
    s.navail = static_cast<std::int32_t>(length);
    s.factor_held = false;
    s.subsets_ready = false;
    if (mode != 0) must(70, option(70));
  }

  // The symbolic phase, redone in a larger workspace until it and the
  // phases after it fit.
  void symbolic(std::int32_t method, std::int64_t nze) const {
    for (;;) {
      const std::int32_t flag = option(20);
      if (flag == 2001) {
        workspace(1, 0);
        continue;
      }
      must(20, flag);
      // The factor's non-zero count is obtained by sending the option 80 report to a scratch unit
      // and reading it back from there. This call also overwrites needed, which is set again
      // below.
      spfac::SpfacArgs report = args(80);
      report.iout = spfac::kZav4ReportScratchUnit;
      must(80, run_args(report));
      std::int32_t nzf = 0, st = 0;
      spfac::spfac_nzu(run, spfac::kZav4ReportScratchUnit, nzf, st);
      const std::int64_t need = spfac_length_after_symbolic(method, eq.n, nze, nzf);
      if (need > kMaxWords) report_alloc_failure(run, "SPFAC_S", "iwksp", need);
      s.needed = static_cast<std::int32_t>(need);
      if (s.navail >= need) return;
      // Growing discards the symbolic result, so the loop runs option 20 again before it can
      // return.
      workspace(1, 0);
    }
  }

  // The numeric phase; short of workspace, the workspace grows and the
  // symbolic phase is redone before it.
  void numeric() const {
    for (;;) {
      const std::int32_t flag = option(40);
      if (flag != 4001) {
        must(40, flag);
        s.factor_held = true;
        s.subsets_ready = false;
        return;
      }
      // The new workspace holds the ordering alone, so the symbolic phase has to precede the next
      // attempt at option 40.
      workspace(1, 0);
      must(20, option(20));
    }
  }

  void solve() const {
    // Option 50 gets the right-hand side in sol and leaves the solution there, so rhs itself stays
    // intact for the later checks.
    for (std::int32_t i = 1; i <= eq.n; ++i) (*eq.sol)(i) = (*eq.rhs)(i);
    must(50, option(50, std::span<double>(eq.sol->data(), static_cast<std::size_t>(eq.n))));
  }

  // The factor again from the stored ordering (after a workspace growth or
  // a sparse inverse in place of the factor).
  void refactorise() const {
    // Works in the workspace at its present length and reads the coefficients from A, which must
    // not hold an inverse by then.
    must(70, option(70));
    must(20, option(20));
    must(40, option(40));
    s.factor_held = true;
    s.subsets_ready = false;
  }

  // The subset solves may ask for more workspace than the sizing after the
  // symbolic phase gave: the workspace grows and the factor is formed again
  // in it, then the option is repeated.
  void grow_and_refactorise() const {
    // Option 70 is not repeated here because workspace() has already read the ordering back. It
    // has also cleared subsets_ready, so option 51 must run again before any subset solve.
    workspace(1, 0);
    must(20, option(20));
    must(40, option(40));
    s.factor_held = true;
  }

  void prepare_subsets() const {
    // Once both flags are set, further calls return without entering the package; refactorise
    // clears subsets_ready, so a new factor is prepared again.
    if (!s.factor_held) refactorise();
    while (!s.subsets_ready) {
      const std::int32_t flag = option(51, std::span<double>(eq.sol->data(), 1));
      if (flag == 5101) {
        grow_and_refactorise();
        continue;
      }
      must(51, flag);
      s.subsets_ready = true;
    }
  }

  double subset(std::int32_t r, std::int32_t c) const {
    // Element (r, c) is solution r for a right-hand side that is 1 in equation c and 0 elsewhere:
    // for (3, 7) the 1 goes to equation 7 and solution 3 is read. On the diagonal one list serves
    // both sides, so n_sol is 0.
    std::int32_t lr[1] = {c}, ls[1] = {r};
    double one[1] = {1.0}, out[2] = {0.0, 0.0};
    spfac::SpfacArgs a = args(52);
    a.list_rhs = lr;
    a.list_sol = ls;
    a.n_rhs = 1;
    a.n_sol = r == c ? 0 : 1;
    a.same_list = r == c ? 1 : 0;
    a.v_rhs = one;
    a.sol = out;
    const std::int32_t flag = run_args(a);
    if (flag == 5201) {
      grow_and_refactorise();
      prepare_subsets();
      return subset(r, c);
    }
    must(52, flag);
    return out[0];
  }
};

// The dependency rule's scales of the values in A.
void set_pivot_scales(const SparseSystem& eq, const SpfacSettings& settings,
                      SpfacFrontEndState& s) {
  // Must run before the numeric phase, which gets the scales through args, and while A still holds
  // the coefficients. With no rule or no equations the scales stay empty.
  s.pivot_scale.clear();
  if (!settings.pivot_scales || eq.n < 1) return;
  s.pivot_scale = settings.pivot_scales(sparse_diagonal(eq));
}

// After a solve that zeroed equations: their rows must hold.
void check_zeroed_rows(RunContext& run, const SparseSystem& eq, const SpfacSettings& settings,
                       SpfacFrontEndState& s) {
  if (s.rank >= eq.n) return;
  // Negative pivots stop the run first, with their own message.
  check_factorisation(run, "SPFAC", s.package);
  const std::vector<std::int32_t> zeroed = spfac::spfac_zeroed_equations(s.package, eq.n, s.iwksp);
  check_dependent_rows(run, eq, zeroed, "SPFAC (method " + std::to_string(settings.method) + ")",
                       settings.equation_name);
}

void rank_report(RunContext& run, std::int32_t n, std::int32_t rank, std::int32_t n_restricted) {
  rank_lines(n, rank, n_restricted);
  Listing(run).count(2);
}

void logdet_line(RunContext& run, double value) {
  Listing listing(run);
  listing.page_after(73);
  free_line(" ");
  label_g15("log(Determinate of the coefficient matrix) .. ", value);
  listing.count(3);
}

void check_solutions(const Call& c, std::int32_t& status) {
  SparseSystem& eq = c.eq;
  const auto n = static_cast<std::size_t>(eq.n);
  // pev is borrowed as scratch: it enters as a copy of rhs and its first element returns the mean
  // absolute difference. No PEV survives this, so code -1 has to come later.
  for (std::int32_t i = 1; i <= eq.n; ++i) (*eq.pev)(i) = (*eq.rhs)(i);
  spfac::SpfacArgs a = c.args(56);
  a.sol = std::span<double>(eq.sol->data(), n);
  a.v_rhs = std::span<double>(eq.pev->data(), n);
  const std::int32_t flag = c.run_args(a);
  if (flag != 0 && flag != spfac::kFlagInaccurate) c.must(56, flag);
  Listing listing(c.run);
  listing.page_if(listing.lines() >= 69);
  free_line(" ");
  label_line("Checking solutions (Ax = b)                    ");
  label_g15("Mean absolute difference .................... ", (*eq.pev)(1));
  listing.count(3);
  if (flag == spfac::kFlagInaccurate) {
    free_line(" ");
    label_line("Warning Warning Warning Warning Warning        ");
    free_line(" ");
    label_line("Mean absolute difference > 1e-8 of mean |rhs|  ");
    label_line("Indicates an ill conditioned MME system       ");
    label_line("Check model and data carefull                 ");
    free_line(" ");
    listing.count(8);
  }
  status = 0;
}

// Methods 9 and 12 with the inverse wanted on the whole pattern: option 60
// returns it in the full symmetric pattern (2Z - N entries), each row is
// put into ascending column order, and the diagonal goes to pev.
void inverse_on_pattern(const Call& c) {
  SparseSystem& eq = c.eq;
  // Off-diagonals appear twice and diagonals once: 7 stored elements in 4 equations need 2 * 7 - 4
  // = 10 places. It is computed first, because option 60 changes the rows that nze() reads.
  const std::int64_t room = 2 * eq.nze() - eq.n;
  if (eq.ja->size() < room) eq.ja->resize(room, 0);
  if (eq.a->size() < room) eq.a->resize(room, 0.0);
  c.must(60, c.option(60));
  std::vector<std::pair<std::int32_t, double>> row;
  for (std::int32_t i = 1; i <= eq.n; ++i) {
    const std::int32_t k0 = (*eq.ia)(i), k1 = (*eq.ia)(i + 1);
    row.clear();
    for (std::int32_t k = k0; k < k1; ++k) row.emplace_back((*eq.ja)(k), (*eq.a)(k));
    std::sort(row.begin(), row.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::int32_t k = k0; k < k1; ++k) {
      (*eq.ja)(k) = row[static_cast<std::size_t>(k - k0)].first;
      (*eq.a)(k) = row[static_cast<std::size_t>(k - k0)].second;
    }
  }
  const std::vector<double>& scale = c.s.pivot_scale;
  for (std::int32_t i = 1; i <= eq.n; ++i) {
    (*eq.pev)(i) = 0.0;
    // Without a scale for the equation 1.0 is used; a diagonal that pev_sign does not find
    // positive leaves pev at 0.
    const double diagonal =
        static_cast<std::size_t>(i) <= scale.size() ? scale[static_cast<std::size_t>(i) - 1] : 1.0;
    for (std::int32_t k = (*eq.ia)(i); k < (*eq.ia)(i + 1); ++k)
      if ((*eq.ja)(k) == i && mme::pev_sign((*eq.a)(k), diagonal) > 0) (*eq.pev)(i) = (*eq.a)(k);
  }
}

// Only the diagonal: the sparse inverse on the diagonal pattern, into pev.
void inverse_diagonal(const Call& c, std::int32_t opt) {
  SparseSystem& eq = c.eq;
  Array1<std::int32_t> ia(eq.n + 1), ja(eq.n + 1);
  // One element per row, on the diagonal: for n = 3, IA is 1, 2, 3, 4 and JA begins 1, 2, 3. The
  // values land directly in pev and A keeps its coefficients.
  for (std::int32_t i = 1; i <= eq.n + 1; ++i) ia(i) = ja(i) = i;
  spfac::SpfacArgs a = c.args(opt);
  a.ia = std::span<std::int32_t>(ia.data(), static_cast<std::size_t>(eq.n) + 1);
  a.ja = std::span<std::int32_t>(ja.data(), static_cast<std::size_t>(eq.n));
  a.a = std::span<double>(eq.pev->data(), static_cast<std::size_t>(eq.n));
  c.must(opt, c.run_args(a));
  // Option 61 puts the inverse where the factor was, so prepare_subsets must form the factor
  // again.
  if (opt == 61) c.s.factor_held = false;
}

}  // namespace

std::int64_t spfac_first_length(std::int32_t method, std::int32_t n, std::int64_t nze) {
  // q guesses the factor's non-zeros before they are known, taking the place nzf has after the
  // symbolic phase. With n = 1000 and nze = 10000 it is 15000, giving 84000 words for method 8,
  // 122000 for 9 and 69000 for 10.
  const auto q = static_cast<std::int64_t>(1.5f * static_cast<float>(nze));
  const std::int64_t N = n;
  if (method == 8 || method == 11) return 9 * N + 3 * (nze + q);
  if (method == 9 || method == 12) return 17 * N + 7 * q;
  return 9 * N + 4 * q;
}

std::int64_t spfac_length_after_symbolic(std::int32_t method, std::int32_t n, std::int64_t nze,
                                         std::int64_t nzf) {
  const std::int64_t N = n;
  std::int64_t need = 9 * N + 3 * (nzf + nze);
  if (method == 9 || method == 12) need = std::max(need, 17 * N + 7 * nzf);
  // This exceeds the common length only when nzf > 3 * nze: with n = 1000, nze = 10000 and nzf =
  // 20000 it is 89000 against 99000, so 99000 stands.
  if (method == 10 || method == 13) need = std::max(need, 9 * N + 4 * nzf);
  return need;
}

void SPFAC_S(RunContext& run, SparseSystem& eq, const SpfacSettings& settings,
             SpfacFrontEndState& s, std::int32_t code, double& logdet, std::int32_t& status) {
  // logdet is set only by code 0 in a linear model, and a code below -1 changes nothing, status
  // included.
  const Call c{run, eq, s};
  const std::int32_t method = settings.method;
  const std::int64_t nze = eq.nze();
  if (code == 0) {
    s.rank = 0;
    const std::int32_t ordering = method <= 10 ? 10 : 11;
    c.workspace(0, spfac_first_length(method, eq.n, nze));
    for (;;) {
      const std::int32_t flag = c.option(ordering);
      if (flag != 1001) {
        c.must(ordering, flag);
        break;
      }
      // Mode 0 again, since no ordering exists yet that could be read back.
      c.workspace(0, s.needed);
    }
    c.symbolic(method, nze);
    set_pivot_scales(eq, settings, s);
    c.numeric();
    if (settings.linear_model) rank_report(run, eq.n, s.rank, settings.n_restricted);
    c.solve();
    check_zeroed_rows(run, eq, settings, s);
    if (settings.print_level > 1) print_first_last_solutions(run, eq, true);
    if (settings.linear_model) {
      double value[1] = {0.0};
      c.must(55, c.option(55, value));
      logdet_line(run, value[0]);
      logdet = value[0];
      check_solutions(c, status);
    }
    status = 0;
    return;
  }
  if (code == -1) {
    if (method == 8 || method == 11) {
      c.prepare_subsets();
      for (std::int32_t i = 1; i <= eq.n; ++i) (*eq.pev)(i) = c.subset(i, i);
    } else if ((method == 9 || method == 12) && (settings.residuals || settings.sol_pev)) {
      inverse_on_pattern(c);
    } else {
      inverse_diagonal(c, method == 9 || method == 12 ? 60 : 61);
    }
    status = 0;
    return;
  }
  if (code > 0) {
    // The scales follow the diagonal, so new values in A need new ones before the factorisation.
    set_pivot_scales(eq, settings, s);
    c.refactorise();
    c.solve();
    check_zeroed_rows(run, eq, settings, s);
    if (settings.print_level > 1) print_first_last_solutions(run, eq, true);
    status = 0;
  }
}

double spfac_inverse_element(RunContext& run, SparseSystem& eq, SpfacFrontEndState& s,
                             std::int32_t r, std::int32_t c) {
  const Call call{run, eq, s};
  // Cheap when repeated for many elements, as the preparation is done only once per factor.
  call.prepare_subsets();
  return call.subset(r, c);
}

void spfac_statistics(RunContext& run, SparseSystem& eq, SpfacFrontEndState& s) {
  const Call c{run, eq, s};
  spfac::SpfacArgs a = c.args(80);
  a.iout = fio::kStdout;
  c.must(80, c.run_args(a));
}

}  // namespace zav::solve
