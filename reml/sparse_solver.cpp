/*
 * Solves and inverts the sparse equations of a REML round with one of two packages, SPFAC for
 * IMETHOD up to 4 and SNLDL above that. AISOLV with I_CODE 1 factorises the store's compressed
 * rows and solves them, leaving the solutions, the rank and the criterion terms detcl and dia1 in
 * the state. With I_CODE 2 it puts elements of the inverse in place of the coefficients, so that
 * step must follow the solve and whatever else needs the coefficients. Later solves for inverse
 * columns and for the derivatives reuse the last factor, which SNLDL loads from its state file and
 * SPFAC takes from its workspace, read back from SPFACIW under option 61. Both packages share the
 * dependency rule's pivot scales and the checks of negative and zeroed pivots.
 */
#include "reml/sparse_solver.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <string>

#include "common/dependency/dependency_rule.h"
#include "common/dependency/dependent_rows.h"
#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/heapsort_int.h"
#include "common/process/stop.h"
#include "mme/equation_groups.h"
#include "mme/equation_names.h"
#include "mme/mme_store.h"
#include "mme/pev_sign.h"
#include "reml/semi_definite.h"
#include "reml/startup.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/snldl_phases.h"
#include "sparse/snldl/state/snldl_params.h"

namespace zav::reml {

namespace {

constexpr std::int64_t kBlock = 100000;  // SPFACIW is written and read in pieces of this many words

// A view of the array's own storage, not a copy: a later resize or reallocation of the array
// invalidates it, so Spfac::call builds its spans after it has made room.
template <class T>
std::span<T> whole(Array1<T>& a) {
  return std::span<T>(a.data(), static_cast<std::size_t>(a.size()));
}

// Label lines of the sparse solver: the text in columns 1-70.
void label70(std::string_view text) {
  format_line("(1X,T1,A70)", text);
}
void blank70() {
  label70("");
}

constexpr std::string_view kTooLarge = "No. of elements needed in SPFAC work-vector >= 2**(31)";

// leading_blank is false for the caller that has already printed its own blank lines. The listing
// is flushed before the stop so that these lines are out when the run ends.
[[noreturn]] void too_large(RunContext& run, bool leading_blank, std::string_view last) {
  if (leading_blank) blank70();
  label70("ERROR - " + std::string(kTooLarge));
  label70("        The problem is to large to be handled by ZAVAI        ");
  blank70();
  label70(last);
  flush_listing();
  fatal_stop(run, kTooLarge, "The problem is to large to be handled by ZAVAI", "");
}
constexpr std::string_view kTerminates =
    "ZAVAI terminates                                              ";

// The store's compressed rows as spans.
std::span<const std::int32_t> rows_of(const mme::MmeStore& s) {
  // ifirst holds neq + 1 entries: row i occupies ifirst(i) to ifirst(i + 1) - 1, and the extra
  // entry closes the last row.
  return {s.ifirst.data(), static_cast<std::size_t>(s.neq) + 1};
}
// Positions count from 1, so the closing entry less 1 is the number of elements: rows of 3, 2 and
// 1 elements give ifirst = 1, 4, 6, 7 and 6 stored. Without equations ifirst is not read.
std::int64_t stored(const mme::MmeStore& s) {
  return s.neq > 0 ? std::int64_t{s.ifirst(s.neq + 1)} - 1 : 0;
}

// ---------------------------------------------------------------------------
// SPFAC

struct Spfac {
  ZavaiState& st;
  SparseSolverState& sp;
  mme::MmeStore& s;
  // The unit SPFAC prints on; size_from_statistics points it at the statistics file for a single
  // call.
  int iout;

  // One call with the store's equations; returns the status.
  std::int32_t call(std::int32_t option, std::span<double> sol = {}) {
    // The full-pattern inverse returns both triangles, 2Z - N elements for
    // Z stored: the compressed rows get that room and no more.
    if (option == 60) {
      // Each off-diagonal element appears twice and the diagonal once: 3 equations with a full
      // triangle of 6 need 2 * 6 - 3 = 9. The second term takes over when fewer elements than
      // equations are stored, where the formula falls below what is there already.
      const std::int64_t room = std::max<std::int64_t>(2 * stored(s) - s.neq, stored(s));
      if (s.ivcol.size() < room) s.ivcol.resize(room, 0);
      if (s.zhz.size() < room) s.zhz.resize(room, 0.0);
    }
    spfac::SpfacArgs a;
    a.option = option;
    a.n = s.neq;
    a.ia = whole(s.ifirst);
    a.ja = whole(s.ivcol);
    a.a = whole(s.zhz);
    a.sol = sol;
    a.iout = iout;
    a.ioor = unit::kSpfacwk;
    a.navail = sp.NAVAIL;
    a.needed = sp.NEEDED;
    a.iwksp = whole(sp.IWKSP);
    a.pivot_scale = sp.pivot_scale;
    spfac::SPFAC(sp.spfac, a);
    // Copied back after a failed call too: overflow_stop and grow work from the need that SPFAC
    // reported.
    sp.NEEDED = a.needed;
    // The factorisation is the call that sets the rank; the solves after it compare this value
    // with neq to see whether equations were zeroed.
    if (option == 40) st.mme_rank = a.rank;
    if (option == 10 && a.flag == 0) st.spfacwk_whole = true;
    return a.flag;
  }
  // The overflow stop after a call: a need that no 4-byte length holds.
  void overflow_stop(std::int32_t option, std::int32_t flag) const {
    // Three signs of the same thing: a need of 1 or less, which is no real workspace length,
    // SPFAC's own flag for the option, or a need above max_words. The test also runs after
    // successful calls to options 10 and 20, so NEEDED has to be above 1 there as well.
    if (sp.NEEDED <= 1 || flag == option * 100 + spfac::kWorkspaceBeyondLimit ||
        sp.NEEDED > sp.max_words)
      too_large(st.run, true, kTerminates);
  }
  [[noreturn]] void error(std::int32_t flag, std::int32_t option) const {
    // The ordering (option 10) goes to SPFACWK: its unit error is a failed
    // write of that file (a full disk, a size limit), not a restart.
    if (option == 10 && flag == spfac::kFlagRestartUnit) {
      const std::string what = std::string("Error writing ") + unit::file::kSpfacwk;
      const std::string why = "SPFAC could not write the ordering of the MME (option 10)";
      free_line(" ");
      free_line(what);
      free_line(why);
      fatal_stop(st.run, what, why, "Check the space on the disk and the limit of file sizes");
    }
    spfac::SPFAC_ERROR(st.run, flag, option, sp.NAVAIL, sp.NEEDED);
    stop_run(16);
  }
  // Reallocates the workspace at NEEDED words, which a call or the estimate must have set before.
  // The content is lost: after the ordering step the caller just repeats the call, after later
  // steps it has to go through option 70.
  void grow() {
    std::int32_t status = 0;
    AISOLV_IWKSP(st, status);
  }
};

// Pivots that the dependency rule zeroed although they were negative: the
// MME are not positive semi-definite (an indefinite structure matrix or
// (co)variance matrix), which no round can mend.
void stop_on_negative_pivots(ZavaiState& st, const char* package, std::int32_t count,
                             std::int32_t first) {
  if (count <= 0) return;
  stop_not_semi_definite(st, package, count, first);
}

// The dependency rule's scales of the round's equations.
void set_pivot_scales(ZavaiState& st) {
  const mme::MmeStore& s = st.store;
  const auto z = static_cast<std::size_t>(stored(s));
  // NREST is held between 0 and the size of I_EQ_REST, so that the span cannot reach past the
  // array.
  const std::span<const std::int32_t> restricted(st.rest.I_EQ_REST.data(),
                                                 static_cast<std::size_t>(std::clamp<std::int64_t>(
                                                     st.rest.NREST, 0, st.rest.I_EQ_REST.size())));
  // Must run while zhz still holds the coefficients, before the inverse overwrites them. The
  // diagonal is also kept in pev_scale, against which sparse_pev later judges the diagonal of the
  // inverse.
  st.pev_scale = sparse::csr_diagonal(s.neq, rows_of(s), {s.ivcol.data(), z}, {s.zhz.data(), z});
  st.sparse.pivot_scale = mme::dependency_scales(st.setup(), st.pev_scale, restricted);
}

// After a solve that zeroed equations as dependent: their rows must hold,
// or the run ends with 16 naming them.
void check_zeroed_rows(ZavaiState& st, std::string_view solver,
                       const std::vector<std::int32_t>& zeroed) {
  // The rows are tested with the original coefficients, right-hand sides and solutions, so this
  // has to come before the inverse replaces zhz, and rhs must not have been solved in place.
  if (zeroed.empty()) return;
  const mme::MmeStore& s = st.store;
  const auto n = static_cast<std::size_t>(s.neq);
  const auto z = static_cast<std::size_t>(stored(s));
  const mme::SetupContext cx = st.setup();
  const dense::UnsatisfiedRows failed =
      dense::unsatisfied_rows(s.neq, rows_of(s), {s.ivcol.data(), z}, {s.zhz.data(), z},
                              {s.sol.data(), n}, {s.rhs.data(), n}, zeroed);
  // After a best round the parameters of this one are a step too far: the
  // driver takes the round as a failed step.
  if (!failed.rows.empty() && st.best.round > 0 && !st.glmm) {
    free_line(" ");
    free_line(std::string(solver) + ": " + std::to_string(failed.rows.size()) +
              " equations taken as dependent are not: the round is a failed step");
    // The function returns normally here and the solve step goes on to the criterion terms; this
    // flag is what marks their values as those of a failed step.
    st.solve_unsound = true;
    return;
  }
  dense::stop_on_unsatisfied_rows(
      st.run, solver, failed, [&cx](std::int64_t e) { return mme::equation_name(cx, e); },
      kSolveZeroedRows);
}

// The workspace in 4-byte words before the factor size is known, computed in 64 bits so that it
// can be compared with max_words before it is narrowed. With two words per real, 1000 equations
// and 5000 elements, option 60 gives 17 * 1000 + 7 * 5000 = 52000 and option 61 gives 9 * 1000 + 4
// * 5000 = 29000.
std::int64_t first_estimate(std::int32_t option, std::int64_t neq, std::int64_t nze) {
  const std::int64_t w = spfac::SPFAC_WORDS_PER_REAL();
  return option == 60 ? (4 * w + 9) * neq + (2 * w + 3) * nze : (2 * w + 5) * neq + (w + 2) * nze;
}

// The same estimate once the factor size u is known: u takes the place of nze for option 60 and is
// added to it otherwise. With the numbers above and u = 20000, option 60 needs 17000 + 7 * 20000 =
// 157000 words and option 61 needs 9000 + 4 * 25000 = 109000.
std::int64_t factor_estimate(std::int32_t option, std::int64_t neq, std::int64_t nze,
                             std::int64_t u) {
  const std::int64_t w = spfac::SPFAC_WORDS_PER_REAL();
  return option == 60 ? (4 * w + 9) * neq + (2 * w + 3) * u
                      : (2 * w + 5) * neq + (w + 2) * (nze + u);
}

// Round 1 after the symbolic factorisation: the factor size from SPFAC's
// statistics and the final workspace estimate, with the one fall-back from
// the speed-optimised to the memory-optimised inverse. True when the
// workspace was reallocated (its content is then lost).
bool size_from_statistics(Spfac& f) {
  ZavaiState& st = f.st;
  mme::MmeStore& s = f.s;
  const fio::IoStatus o = fio::open(
      unit::kSpfacStats, {.file = unit::file::kSpfacStats, .status = fio::Status::Replace});
  if (!o.ok())
    RUN_LOG(st.run, "Cannot open the SPFAC statistics file", unit::file::kSpfacStats, o.message,
            16);
  const int iout = f.iout;
  // Option 80 prints its statistics on iout, so the unit is switched for this one call; spfac_nzu
  // then reads the factor size u back from the same file.
  f.iout = unit::kSpfacStats;
  (void)f.call(80);
  f.iout = iout;
  std::int32_t u = 0, status = 0;
  spfac::spfac_nzu(st.run, unit::kSpfacStats, u, status);
  const std::int64_t nze = std::int64_t{s.ifirst(s.neq + 1)} - 1;
  std::int64_t E = factor_estimate(st.set.SPFAC_INV_OPTION, s.neq, nze, u);
  if (E > f.sp.max_words) {
    blank70();
    blank70();
    // The fall-back exists for option 60 alone: with the memory-optimised inverse already chosen
    // there is nothing smaller to turn to.
    if (st.set.SPFAC_INV_OPTION != 60) too_large(st.run, false, kTerminates);
    label70("WARNING - No. of elements needed in SPFAC work-vector >= 2**(31)");
    label70("          This is for the speed optimized SPFAC                 ");
    blank70();
    label70("          ZAVAI shift to memory optimized SPFAC                 ");
    blank70();
    // The choice holds from here on: spfac_path now saves the workspace after each factorisation,
    // and the inverse and later solves take the option from the same setting.
    st.set.SPFAC_INV_OPTION = 61;
    E = factor_estimate(61, s.neq, nze, u);
    if (E > f.sp.max_words) {
      label70("          No. of elements needed in SPFAC work-vector >= 2**(31)");
      label70("          The problem is to large also for memory optimized SPFAC");
      blank70();
      label70(kTerminates);
      flush_listing();
      fatal_stop(st.run, kTooLarge, "The problem is to large also for memory optimized SPFAC", "");
    }
  }
  // The present workspace is large enough, so the ordering and the symbolic factor in it stay
  // valid and the numeric factorisation can follow directly.
  if (E <= f.sp.NAVAIL) return false;
  f.sp.NEEDED = static_cast<std::int32_t>(E);
  f.grow();
  return true;
}

// SPFACIW: NAVAIL, then IWKSP(1..NAVAIL), rewritten from its start.
void write_spfaciw(ZavaiState& st) {
  SparseSolverState& sp = st.sparse;
  // Opened at the first write and then left open; the open flag also tells read_spfaciw that there
  // is something to read.
  if (!sp.spfaciw_open) {
    const fio::IoStatus o = fio::open(unit::kSpfaciw, {.file = unit::file::kSpfaciw,
                                                       .status = fio::Status::Replace,
                                                       .form = fio::Form::Unformatted,
                                                       .access = fio::Access::Stream});
    if (!o.ok())
      RUN_LOG(st.run, "Cannot open the SPFAC workspace file", unit::file::kSpfaciw, o.message, 16);
    sp.spfaciw_open = true;
  }
  // Back to the first position, so that each factorisation replaces the workspace of the one
  // before. The length goes first, for read_spfaciw to compare.
  fio::IoStatus r = fio::seek_stream(unit::kSpfaciw, 1);
  if (r.ok()) r = fio::write_stream(unit::kSpfaciw, sp.NAVAIL);
  // A workspace of 250000 words goes out in pieces of 100000, 100000 and 50000; the first failed
  // write ends the loop and is reported below.
  for (std::int64_t first = 0; r.ok() && first < sp.NAVAIL; first += kBlock) {
    const std::int64_t n = std::min<std::int64_t>(kBlock, sp.NAVAIL - first);
    r = fio::write_stream(
        unit::kSpfaciw,
        std::span<const std::int32_t>(sp.IWKSP.data() + first, static_cast<std::size_t>(n)));
  }
  if (r.ok()) r = fio::flush(unit::kSpfaciw);
  if (!r.ok())
    RUN_LOG(st.run, "Error writing the SPFAC workspace file", unit::file::kSpfaciw, r.message, 16);
}

// Brings back the workspace as it was right after the last numeric factorisation, which the solves
// of option 50 need once the inverse of option 61 has been through it. IWKSP must already have its
// NAVAIL words, as the data are read into it in place.
void read_spfaciw(ZavaiState& st) {
  SparseSolverState& sp = st.sparse;
  std::int32_t n = 0;
  fio::IoStatus r = sp.spfaciw_open ? fio::seek_stream(unit::kSpfaciw, 1) : fio::IoStatus{};
  if (!sp.spfaciw_open) {
    RUN_LOG(st.run, "The SPFAC workspace file was not written", unit::file::kSpfaciw, "", 16);
  }
  if (r.ok()) r = fio::read_stream(unit::kSpfaciw, n);
  // A different length means that the workspace was reallocated after the file was written, so the
  // content would not belong to it.
  if (r.ok() && n != sp.NAVAIL) {
    RUN_LOG(st.run, "The SPFAC workspace file does not match the workspace", unit::file::kSpfaciw,
            "length " + std::to_string(n) + ", workspace " + std::to_string(sp.NAVAIL), 16);
  }
  for (std::int64_t first = 0; r.ok() && first < n; first += kBlock) {
    const std::int64_t m = std::min<std::int64_t>(kBlock, n - first);
    r = fio::read_stream(unit::kSpfaciw, std::span<std::int32_t>(sp.IWKSP.data() + first,
                                                                 static_cast<std::size_t>(m)));
  }
  if (!r.ok())
    RUN_LOG(st.run, "Error reading the SPFAC workspace file", unit::file::kSpfaciw, r.message, 16);
}

// ---------------------------------------------------------------------------
// Test prints

void solution_prints(ZavaiState& st, std::int32_t round, const char* file) {
  const mme::MmeStore& s = st.store;
  free_line("first max. 10 solutions");
  for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i) free_line("I,sol(i): ", i, s.sol(i));
  // Between 11 and 19 equations the two lists overlap: with 12, the first shows 1 to 10 and the
  // second 3 to 12.
  if (s.neq > 10) {
    free_line("last max. 10 solutions");
    for (std::int32_t i = s.neq - 9; i <= s.neq; ++i) free_line("I,sol(i): ", i, s.sol(i));
  }
  // The full list of solutions and right-hand sides goes to the file in round 1 alone, although
  // the listing is also printed in round 2.
  if (round == 1) {
    fio::IoStatus r = fio::open(unit::kSolTest, {.file = file, .status = fio::Status::Replace});
    for (std::int32_t i = 1; r.ok() && i <= s.neq; ++i)
      r = fio::write_list(unit::kSolTest, i, s.sol(i), s.rhs(i));
    const fio::IoStatus c = fio::close(unit::kSolTest);
    if (!r.ok() || !c.ok())
      RUN_LOG(st.run, "Error writing the test print of the solutions", file, "", -9);
  }
  double r2 = 0.0, s2 = 0.0;
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    r2 += s.rhs(i) * s.rhs(i);
    s2 += s.sol(i) * s.sol(i);
  }
  free_line("Original MME: rhs**2, sol**2 :", r2, s2);
}

// The diagonal element of row i, or 0 when the row stores none. The row is scanned from its start,
// so the diagonal need not be its first element.
double diagonal(const mme::MmeStore& s, std::int32_t i) {
  const std::int64_t k = sparse_position(s, i, i, s.ifirst(i));
  return k > 0 ? s.zhz(k) : 0.0;
}

// Expects the inverse in zhz, so it is called after the inverse step; the element list is limited
// to rounds 1 and 2 and to the first 100 stored.
void inverse_prints(ZavaiState& st, std::int32_t round) {
  const mme::MmeStore& s = st.store;
  free_line(" ");
  free_line("First max. 10 solutions and diagonal element in inverse");
  for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i) free_line(i, s.sol(i), diagonal(s, i));
  if (s.neq > 10) {
    free_line(" ");
    free_line("Last max. 10 solutions");
    for (std::int32_t i = s.neq - 9; i <= s.neq; ++i) free_line(i, s.sol(i), diagonal(s, i));
  }
  if (round > 2) return;
  free_line("First 100 elements in sparse inverse");
  const std::int64_t stored = s.neq > 0 ? std::int64_t{s.ifirst(s.neq + 1)} - 1 : 0;
  for (std::int64_t i = 1; i <= std::min<std::int64_t>(100, stored); ++i)
    free_line("i,zhz(i): ", i, s.zhz(i));
}

// After SPFAC's inverse: every row's columns ascending again, values along.
void sort_rows(ZavaiState& st) {
  // IW10, IW20 and A are scratch and must hold the longest row, which after option 60 can be
  // longer than the row was in the triangle.
  mme::MmeStore& s = st.store;
  WorkArrays& w = st.w;
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    const std::int32_t k0 = s.ifirst(i), k = s.ifirst(i + 1) - k0;
    if (k <= 0) continue;
    for (std::int32_t j = 1; j <= k; ++j) {
      w.IW10(j) = s.ivcol(k0 + j - 1);
      // IW20 carries the original place of each column through the sort. Columns 5, 2, 9 become 2,
      // 5, 9 with IW20 = 2, 1, 3, so the values are written back as A(2), A(1), A(3).
      w.IW20(j) = j;
      w.A(j) = s.zhz(k0 + j - 1);
    }
    HEAPSORT_INT(k, w.IW10, w.IW20);
    for (std::int32_t j = 1; j <= k; ++j) {
      s.ivcol(k0 + j - 1) = w.IW10(j);
      s.zhz(k0 + j - 1) = w.A(w.IW20(j));
    }
  }
}

// Before the first factorisation: room for the speed-optimised inverse's
// whole symmetric rows and SPFAC's first workspace.
void first_round_storage(ZavaiState& st) {
  SparseSolverState& sp = st.sparse;
  mme::MmeStore& s = st.store;
  const std::int64_t nze = s.neq > 0 ? std::int64_t{s.ifirst(s.neq + 1)} - 1 : 0;
  if (st.set.SPFAC_INV_OPTION == 60) {
    const std::int64_t m = 2 * nze - s.neq;
    if (m > s.MAXZHZ)
      mme::MME_ALLOC(st.run, s, mme_alloc_input(st), {mme::MmeAllocKind::grow_to, m}, st.memory_mb);
  }
  // The workspace is created once with the first estimate; after that it is replaced only through
  // AISOLV_IWKSP when a step needs more.
  if (!sp.iwksp_allocated) {
    const std::int64_t E = first_estimate(st.set.SPFAC_INV_OPTION, s.neq, nze);
    if (E > sp.max_words)
      too_large(st.run, true, "The program terminates                                        ");
    sp.NAVAIL = sp.NEEDED = static_cast<std::int32_t>(E);
    checked_alloc(st.run, "ZAVAI_ALLOC", "IWKSP", sp.IWKSP, E);
    sp.iwksp_allocated = true;
  }
}

// SPFAC's solution of the factored equations, with the check of the
// equations it zeroed.
void spfac_solve(ZavaiState& st, Spfac& f, std::int32_t round) {
  SparseSolverState& sp = st.sparse;
  mme::MmeStore& s = st.store;
  // Option 50 overwrites the vector it is given, so it gets a copy: rhs has to survive for the
  // check of the zeroed rows and for dia1.
  for (std::int32_t i = 1; i <= s.neq; ++i) s.sol(i) = s.rhs(i);
  const std::int32_t flag =
      f.call(50, std::span<double>(s.sol.data(), static_cast<std::size_t>(s.neq)));
  if (flag != 0) f.error(flag, 50);
  // A rank below neq means that the factorisation zeroed equations as dependent; at full rank
  // there are no rows to check.
  if (st.mme_rank < s.neq)
    check_zeroed_rows(st, "SPFAC", spfac::spfac_zeroed_equations(sp.spfac, s.neq, whole(sp.IWKSP)));
  if (st.IPRINT >= 2 && round <= 2) solution_prints(st, round, unit::file::kSolSpfac);
}

// The factor's log determinant and -rhs'sol, into the round's criterion.
void spfac_criterion_terms(ZavaiState& st, Spfac& f) {
  mme::MmeStore& s = st.store;
  double det[1] = {0.0};
  const std::int32_t flag = f.call(55, std::span<double>(det, 1));
  // A flag of 55 or one not above 0 is accepted, and the determinant is then used as returned;
  // other positive flags end the run.
  if (flag > 0 && flag != 55) f.error(flag, 55);
  st.crit.detcl = det[0];
  // Needs the solutions of this round with rhs unchanged, so it follows the solve. For sol = (2,
  // 1) and rhs = (3, 4) it is -(6 + 4) = -10.
  double dia1 = 0.0;
  for (std::int32_t i = 1; i <= s.neq; ++i) dia1 -= s.sol(i) * s.rhs(i);
  st.crit.dia1 = dia1;
}

// A loop over states named by SPFAC's option numbers. Round 1 runs 10, 20, 40, 50, 55 and later
// rounds start at 20, reusing the ordering of round 1, so the pattern of the equations must stay
// the same. A short workspace in 20 or 40 leads through grow to 70 and back to 20. With I_CODE 2
// the inverse option is the single state.
void spfac_path(ZavaiState& st, std::int32_t round, std::int32_t I_CODE) {
  SparseSolverState& sp = st.sparse;
  mme::MmeStore& s = st.store;
  Spfac f{st, sp, s, round == 1 && st.IPRINT > 0 ? fio::kStdout : unit::kZavaiScratch};
  if (round == 1 && I_CODE == 1) first_round_storage(st);
  if (I_CODE == 1) set_pivot_scales(st);
  std::int32_t state = I_CODE == 2 ? st.set.SPFAC_INV_OPTION : round == 1 ? 10 : 20;
  for (;;) {
    switch (state) {
      case 10: {
        const std::int32_t flag = f.call(10);
        f.overflow_stop(10, flag);
        if (flag == 0) {
          state = 20;
        } else if (flag == 10 * 100 + spfac::kShortWorkspace) {
          // The state stays at 10: nothing has been computed yet that would have to be restored,
          // so the ordering is simply tried again.
          f.grow();
        } else {
          f.error(flag, 10);
        }
        break;
      }
      case 20: {
        const std::int32_t flag = f.call(20);
        f.overflow_stop(20, flag);
        if (flag == 20 * 100 + spfac::kShortWorkspace) {
          f.grow();
          state = 70;
        } else if (flag != 0) {
          // In round 1 the size estimate runs after each successful symbolic factorisation. If it
          // enlarges the workspace, the path is 70, then 20 again; the second estimate then equals
          // NAVAIL and the loop moves on to 40.
          f.error(flag, 20);
        } else if (round == 1 && size_from_statistics(f)) {
          state = 70;
        } else {
          state = 40;
        }
        break;
      }
      case 70: {
        // Restores the ordering in the new workspace. The symbolic factor is not restored but
        // computed again, which is why the next state is 20 and not 40.
        const std::int32_t flag = f.call(70);
        if (flag != 0) f.error(flag, 70);
        state = 20;
        break;
      }
      case 40: {
        const std::int32_t flag = f.call(40);
        if (flag == 0) {
          // Before the workspace is saved and the solve begins, so that neither uses a factor of
          // an indefinite matrix.
          stop_on_negative_pivots(st, "SPFAC", sp.spfac.negative_pivots,
                                  sp.spfac.first_negative_equation);
          // Saved while the workspace holds the fresh factor; sparse_inverse_columns and
          // sparse_parameter_solves read it back.
          if (st.set.SPFAC_INV_OPTION == 61) write_spfaciw(st);
          state = 50;
          break;
        }
        f.overflow_stop(40, flag);
        // Only a short workspace is retried; the reallocation loses the
        // ordering and the symbolic factor, so both are restored first.
        if (flag != 40 * 100 + spfac::kShortWorkspace) f.error(flag, 40);
        f.grow();
        state = 70;
        break;
      }
      case 50:
        spfac_solve(st, f, round);
        state = 55;
        break;
      case 55:
        spfac_criterion_terms(st, f);
        return;
      default: {  // 60 or 61
        const std::int32_t flag = f.call(state);
        if (flag != 0) f.error(flag, state);
        sort_rows(st);
        if (st.IPRINT >= 2) inverse_prints(st, round);
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// SNLDL

std::int32_t verbosity(const ZavaiState& st) {
  // IPRINT 1 gives 1, and 2 or more gives 3. sparse_parameter_solves relies on this: level 3
  // stands for the runs with test prints.
  return st.IPRINT <= 0 ? 0 : st.IPRINT == 1 ? 1 : 3;
}

[[noreturn]] void snldl_failure(ZavaiState& st, std::string_view what, std::int32_t status) {
  const std::string text(snldl::snldl_errmsg(status));
  free_line(" ");
  free_line("ERROR in SNLDL (" + std::string(what) + "), status = ", status);
  free_line(text);
  // The message is stored without its trailing blanks; for an entirely blank text find_last_not_of
  // returns npos, npos + 1 wraps to 0 and the text is empty.
  RUN_LOG(st.run, "Error in the sparse solver SNLDL: " + std::string(what),
          "status " + std::to_string(status) + ": " +
              std::string(text.substr(0, text.find_last_not_of(' ') + 1)),
          "", 16);
  stop_run(16);
}

struct Snldl {
  ZavaiState& st;
  snldl::PackageState& ps;
  std::int32_t verb;

  // Points the package at the store's own arrays, so a task that returns a matrix, such as the
  // inverse, writes it into zhz.
  snldl::DuvererArgs matrix(std::int32_t* status) {
    mme::MmeStore& s = st.store;
    snldl::DuvererArgs a;
    a.n = s.neq;
    a.ia = &s.ifirst;
    a.ja = &s.ivcol;
    a.a = &s.zhz;
    a.verb = verb;
    a.status = status;
    return a;
  }
  // Takes the arguments by value and sets its own status and verbosity in them, so the status
  // pointer a caller passed to matrix is not the one written. A status other than 0 ends the run,
  // and callers can go on without a test.
  void task(std::int32_t code, snldl::DuvererArgs a, std::string_view what) {
    std::int32_t status = 0;
    a.status = &status;
    a.verb = verb;
    snldl::DUVERER(ps, code, a);
    if (status != 0) snldl_failure(st, what, status);
  }
};

// I_CODE 1 runs the ordering, both factorisations, the solve and the log-determinant in this
// order, each on the state left by the one before; the ordering is repeated in later rounds,
// unlike in spfac_path. I_CODE 2 saves that state and then inverts.
void snldl_path(ZavaiState& st, std::int32_t round, std::int32_t I_CODE) {
  mme::MmeStore& s = st.store;
  Snldl d{st, st.sparse.snldl, verbosity(st)};
  if (I_CODE == 1) {
    // Round 1 clears the stored factor. Ordering a matrix when the package
    // has gone past its ordering re-initialises it as a new matrix, which
    // would drop the ordering method and pivot factor set below from the
    // second factorisation on; the package is initialised first then, so
    // the settings hold for every factorisation of the run.
    snldl::DuvererArgs a;
    a.verb = d.verb;
    if (round == 1) snldl::DUVERER(d.ps, snldl::task::kClear, a);
    if (d.ps.phase() > snldl::kInitialised) snldl::DUVERER(d.ps, snldl::task::kInit, a);
  }
  {
    const std::int32_t imet = st.mi.IMETHOD;
    std::int32_t status = 0;
    if (imet >= 21 && imet <= 24) {
      std::int32_t method = 0;
      snldl::DuvererArgs a;
      a.pno = snldl::ip::kMethod;
      a.ival = &method;
      a.verb = d.verb;
      a.status = &status;
      snldl::DUVERER(d.ps, snldl::task::kSetPar, a);
    }
    // The relative level of the dependency rule that SPFAC and the dense
    // path share, so that the rank and the criterion of a round do not
    // depend on the solver: with 1e-6 the pivots of a positive definite but
    // ill-conditioned MME (a genetic correlation near 1) were taken as
    // dependent.
    double pivot = sparse::kDependentPivot;
    snldl::DuvererArgs a;
    a.pno = snldl::rp::kRelPivot;
    a.rval = &pivot;
    a.verb = d.verb;
    snldl::DUVERER(d.ps, snldl::task::kSetPar, a);
  }
  std::int32_t status = 0;
  if (I_CODE == 1) {
    d.task(snldl::task::kOrder, d.matrix(&status), "ordering");
    d.task(snldl::task::kSymfac, d.matrix(&status), "symbolic factorisation");
    std::int32_t rank = 0;
    snldl::DuvererArgs a = d.matrix(&status);
    a.rank = &rank;
    // Taken from the coefficients just before the numeric factorisation uses them; the package
    // gets a pointer, so the scales must stay in the state meanwhile.
    set_pivot_scales(st);
    a.pivot_scale = &st.sparse.pivot_scale;
    d.task(snldl::task::kNumfac, a, "numeric factorisation");
    st.mme_rank = rank;
    stop_on_negative_pivots(st, "SNLDL", d.ps.negative_pivots, d.ps.first_negative_equation);
    s.sol.fill(0.0);
    snldl::DuvererArgs b;
    b.rhs = &s.rhs;
    b.sol = &s.sol;
    d.task(snldl::task::kSolve, b, "solve");
    if (rank < s.neq) check_zeroed_rows(st, "SNLDL", snldl::snldl_zeroed_equations(d.ps));
    if (st.IPRINT >= 2 && round <= 2) solution_prints(st, round, unit::file::kSolSnldl);
    double dia1 = 0.0;
    for (std::int32_t i = 1; i <= s.neq; ++i) dia1 -= s.sol(i) * s.rhs(i);
    st.crit.dia1 = dia1;
    double det = 0.0;
    snldl::DuvererArgs c = d.matrix(&status);
    c.det = &det;
    d.task(snldl::task::kLogdet, c, "log-determinant");
    st.crit.detcl = det;
    return;
  }
  // Saved before the inverse, so that the file holds the factor of the last numeric factorisation,
  // from which snldl_solves and sparse_parameter_solves start.
  snldl::SNLDL_SAVEF(d.ps, unit::kSnldlState, status);
  if (status != 0) snldl_failure(st, "saving the SNLDL state", status);
  st.sparse.snldl_state_bytes = fio::file_size(unit::kSnldlState);
  d.task(snldl::task::kSpinv, d.matrix(&status), "selected inverse");
  if (st.IPRINT >= 2) inverse_prints(st, round);
}

}  // namespace

// Replaces the SPFAC workspace by one of NEEDED words, which becomes the new NAVAIL. Nothing is
// copied over, so the ordering and the factor in the old one are gone.
void AISOLV_IWKSP(ZavaiState& st, std::int32_t& status) {
  SparseSolverState& sp = st.sparse;
  // The old array is released first, so that the two need not fit in memory together.
  sp.IWKSP = Array1<std::int32_t>();
  sp.NAVAIL = sp.NEEDED;
  checked_alloc(st.run, "AISOLV", "IWKSP", sp.IWKSP, std::max<std::int64_t>(sp.NAVAIL, 0));
  sp.iwksp_allocated = true;
  status = 0;
}

// I_CODE 1 must come before I_CODE 2 in a round, since the inverse is built from the factor that
// the first call leaves. An illegal code stops the run with 16 before the equations are looked at.
void AISOLV(ZavaiState& st, std::int32_t round, std::int32_t I_CODE) {
  if (I_CODE != 1 && I_CODE != 2) {
    format_line("(1X,T1,A70,I11)", "AISOLV called with illegal argument, I_CODE = ", I_CODE);
    free_line(" ");
    label70("COMPUTATIONS ABORTED");
    flush_listing();
    stop_run(16);
  }
  // Nothing to invert without equations (the driver calls the inverse step
  // also then).
  if (st.store.neq <= 0) return;
  if (st.mi.IMETHOD <= 4)
    spfac_path(st, round, I_CODE);
  else
    snldl_path(st, round, I_CODE);
}

namespace {

// C^-1 rhs(j) into sol(j) with the SNLDL state saved after the last
// numeric factorisation, all in one pass over the factor.
void snldl_solves(ZavaiState& st, Snldl& d, std::span<const Array1<double>* const> rhs,
                  std::span<Array1<double>* const> sol) {
  // The load puts the factor back in the package, whatever task ran last. sol[j] belongs to
  // rhs[j], so both lists must have the same length and order.
  std::int32_t loaded = 0;
  snldl::SNLDL_LOADF(d.ps, unit::kSnldlState, loaded);
  if (loaded != 0) snldl_failure(st, "loading the SNLDL state", loaded);
  std::int32_t status = 0;
  snldl::snldl_solve_many(d.ps, rhs, sol, status);
  if (status != 0) {
    snldl::snldl_solve_report(status, d.verb);
    snldl_failure(st, "solve", status);
  }
}

}  // namespace

// Solves C x = e for the unit vector of each requested equation, which gives that column of the
// inverse in full, also where the sparse inverse stores no element. Equation numbers count from 1
// and must lie within neq; cols follows the order of eqs, so eqs = (7, 3) gives column 7 in
// cols[0] and column 3 in cols[1].
void sparse_inverse_columns(ZavaiState& st, std::span<const std::int32_t> eqs,
                            std::vector<Array1<double>>& cols) {
  mme::MmeStore& s = st.store;
  std::vector<Array1<double>> units(eqs.size(), Array1<double>(s.neq, 0.0));
  cols.assign(eqs.size(), Array1<double>(s.neq, 0.0));
  for (std::size_t j = 0; j < eqs.size(); ++j) units[j](eqs[j]) = 1.0;
  if (st.mi.IMETHOD <= 4) {
    // SPFAC solves in place in the right-hand side of the store: kept.
    const Array1<double> rhs = s.rhs;
    Spfac f{st, st.sparse, s, unit::kZavaiScratch};
    // Under option 61 the factor has to be read back once before the first solve; otherwise the
    // workspace is used as it stands.
    if (st.set.SPFAC_INV_OPTION == 61) read_spfaciw(st);
    for (std::size_t j = 0; j < eqs.size(); ++j) {
      s.rhs = units[j];
      const std::int32_t flag =
          f.call(50, std::span<double>(s.rhs.data(), static_cast<std::size_t>(s.neq)));
      if (flag != 0) f.error(flag, 50);
      cols[j] = s.rhs;
    }
    s.rhs = rhs;
    return;
  }
  Snldl d{st, st.sparse.snldl, verbosity(st)};
  std::vector<const Array1<double>*> rhs;
  std::vector<Array1<double>*> sol;
  for (std::size_t j = 0; j < eqs.size(); ++j) {
    rhs.push_back(&units[j]);
    sol.push_back(&cols[j]);
  }
  // Without requested columns the state file is not loaded at all.
  if (!rhs.empty()) snldl_solves(st, d, rhs, sol);
}

// Solves the equations for the right-hand side FRHS(p) of each unrestricted parameter into
// FSOL(p). For restricted parameters FSOL(p) is left as it was, so callers have to skip them too.
void sparse_parameter_solves(ZavaiState& st, std::int32_t iround) {
  WorkArrays& w = st.w;
  mme::MmeStore& s = st.store;
  const bool print = st.IPRINT >= 2 && iround < 3;
  auto sums = [&](std::int32_t p) {
    double r2 = 0.0, s2 = 0.0;
    for (std::int32_t i = 1; i <= s.neq; ++i) {
      r2 += w.FRHS(p)(i) * w.FRHS(p)(i);
      s2 += w.FSOL(p)(i) * w.FSOL(p)(i);
    }
    free_line("Parm nr., RHS**2, sol**2: ", p, r2, s2);
  };
  auto first_ten = [&](std::int32_t p) {
    std::vector<double> v;
    for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i) v.push_back(w.FSOL(p)(i));
    free_line(v);
  };
  if (st.mi.IMETHOD <= 4) {
    SparseSolverState& sp = st.sparse;
    Spfac f{st, sp, s, iround == 1 && st.IPRINT >= 2 ? fio::kStdout : unit::kZavaiScratch};
    if (st.set.SPFAC_INV_OPTION == 61) read_spfaciw(st);
    for (std::int32_t p = 1; p <= st.ncv_parm; ++p) {
      if (w.L_CV_RESTRICT(p)) continue;
      // The store's rhs serves as the in-place vector and is not put back, unlike in
      // sparse_inverse_columns: on the SPFAC path it holds the last parameter's solution
      // afterwards. The SNLDL path leaves it alone.
      for (std::int32_t i = 1; i <= s.neq; ++i) s.rhs(i) = w.FRHS(p)(i);
      const std::int32_t flag =
          f.call(50, std::span<double>(s.rhs.data(), static_cast<std::size_t>(s.neq)));
      if (flag != 0) {
        free_line("SPFAC error in 50", flag);
        flush_listing();
        fatal_stop(st.run, "SPFAC error in option 50, code " + std::to_string(flag),
                   "the solve of the derivatives' equations failed", "");
      }
      for (std::int32_t i = 1; i <= s.neq; ++i) w.FSOL(p)(i) = s.rhs(i);
      if (!print) continue;
      free_line(" ");
      sums(p);
      free_line(" ");
      free_line(" ");
      free_line("First 10 solutions for each unrestricted cv-component");
      free_line(" ");
      free_line("CV-component nr: ", p);
      first_ten(p);
      if (s.neq > 10) {
        free_line(" ");
        free_line("Last 10 solutions for each unrestricted cv-component");
        free_line(" ");
        free_line("CV-component nr: ", p);
        std::vector<double> v;
        for (std::int32_t i = s.neq - 9; i <= s.neq; ++i) v.push_back(w.FSOL(p)(i));
        free_line(v);
      }
    }
    return;
  }
  Snldl d{st, st.sparse.snldl, verbosity(st)};
  std::vector<const Array1<double>*> rhs;
  std::vector<Array1<double>*> sol;
  for (std::int32_t p = 1; p <= st.ncv_parm; ++p)
    if (!w.L_CV_RESTRICT(p)) {
      rhs.push_back(&w.FRHS(p));
      sol.push_back(&w.FSOL(p));
    }
  if (rhs.empty()) return;
  // Below level 3 IPRINT is at most 1, so print is false and the joint pass leaves out no test
  // print.
  if (d.verb < 3) {
    // All parameters in one pass over the factor (the package reports no
    // step at this verbosity): the same solutions as one solve each.
    snldl_solves(st, d, rhs, sol);
    return;
  }
  // One load serves the whole loop: the solves read the factor and each has its own right-hand
  // side and solution.
  std::int32_t loaded = 0;
  snldl::SNLDL_LOADF(d.ps, unit::kSnldlState, loaded);
  if (loaded != 0) snldl_failure(st, "loading the SNLDL state", loaded);
  for (std::int32_t p = 1; p <= st.ncv_parm; ++p) {
    if (w.L_CV_RESTRICT(p)) continue;
    snldl::DuvererArgs a;
    a.rhs = &w.FRHS(p);
    a.sol = &w.FSOL(p);
    d.task(snldl::task::kSolve, a, "solve");
    if (!print) continue;
    free_line(" ");
    free_line("CV-component nr: ", p);
    first_ten(p);
    free_line(" ");
    sums(p);
    free_line(" ");
  }
}

// The position of an element counted from 1, or 0 when the row is out of range or has no such
// column. The scan begins at from, raised to the start of the row, so a caller that goes through
// ascending columns can continue from its last hit. With columns 2, 5, 9 at positions 4 to 6,
// column 9 from 0 gives 6, but column 5 from 6 gives 0.
std::int64_t sparse_position(const mme::MmeStore& s, std::int32_t row, std::int32_t col,
                             std::int64_t from) {
  if (row < 1 || row > s.neq) return 0;
  for (std::int64_t k = std::max<std::int64_t>(from, s.ifirst(row)); k < s.ifirst(row + 1); ++k)
    if (s.ivcol(k) == col) return k;
  return 0;
}

// Returns the columns kept in the state if there are any, and otherwise builds them in own. The
// reference then points into own, which must live as long as it is used.
const InverseColumns& inverse_columns(const ZavaiState& st, std::optional<InverseColumns>& own) {
  if (st.sparse.columns) return *st.sparse.columns;
  return own.emplace(st.store);
}

// The original diagonal of equation i, counted from 1; 1.0 for an equation without a stored scale,
// so that the sign test becomes an absolute one.
double pev_scale(const ZavaiState& st, std::int32_t i) {
  const auto k = static_cast<std::size_t>(i);
  return i >= 1 && k <= st.pev_scale.size() ? st.pev_scale[k - 1] : 1.0;
}

// Takes the diagonal of the inverse from zhz into PEV, so it must run after the inverse step and
// before the store is filled again.
void sparse_pev(ZavaiState& st) {
  mme::MmeStore& s = st.store;
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    const std::int32_t k0 = s.ifirst(i), k1 = s.ifirst(i + 1) - 1;
    for (std::int32_t k = k0; k <= k1; ++k) {
      if (s.ivcol(k) != i) continue;
      const double d = s.zhz(k);
      // The sign is judged relative to the equation's diagonal in the coefficient matrix, not by d
      // alone. A sign of 0 leaves PEV(i) as it was, without a message.
      const int sign = mme::pev_sign(d, pev_scale(st, i));
      if (sign > 0) {
        s.PEV(i) = d;
      } else if (sign < 0) {
        // A negative diagonal is reported with its whole row of the inverse, and PEV(i) is not
        // set; the loop goes on with the other equations.
        std::vector<std::int32_t> cols;
        std::vector<double> vals;
        double sum = 0.0;
        for (std::int32_t j = k0; j <= k1; ++j) {
          cols.push_back(s.ivcol(j));
          vals.push_back(s.zhz(j));
          sum += s.zhz(j);
        }
        free_line("EQ. no. ", i, " Negative diagonal element in inverse coefficient matrix ", d);
        free_line("IVCOL : ", cols);
        free_line("ZHZ : ", vals);
        free_line("SUM(ZHZ) : ", sum);
        free_line(k0, k1);
      }
    }
  }
}

}  // namespace zav::reml
