/*
 * Takes one run from the work files to the written solutions, with Zav5State carrying the model,
 * counts, parameters and vectors from step to step. ZAV5_RUN fixes the order: model and parameters
 * first, then equation counts and buffer plan, then records, preconditioner and one of the two
 * solvers. The solver's result and the relative residual are judged before any result file is
 * written, so a refused solution leaves no output. After that come the solutions, the optional
 * TD-PTD and the residuals. A failure detected here ends the process and is not handed back to the
 * caller.
 */
#include "iod/zav5_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/fio/list_input.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "common/run/library_threads.h"
#include "common/run/thread_count.h"
#include "iod/inv_varstr.h"
#include "iod/listing.h"
#include "iod/post_passes.h"
#include "iod/record_buffer.h"
#include "iod/setup.h"
#include "iod/solvers.h"
#include "mme/setup_tables.h"
#include "mme/solution_file.h"
#include "mme/td_ptd.h"
#include "mme/zavdim.h"
#include "modelinfo/zavgri.h"
#include "modelinfo/zavmrd.h"

namespace zav::iod {

namespace {

// A failure of the main routine: the routine in progress, the message, exit 16.
[[noreturn]] void failure(Zav5State& st, const std::string& message, std::int32_t code,
                          std::string_view third = "") {
  // A code of 0 is passed on as 1, since callers hand over the offending value itself: an ITASK or
  // IMETHOD of 0 would otherwise be reported as if there were no error.
  fatal_stop(st.run, st.current_routine, message, third, code == 0 ? 1 : code);
}

// Marks the end of a step. The second argument is 1 here, between the opening call with 0 in start
// and the closing call with 2 at the end of ZAV5_RUN.
void timing(Zav5State& st, std::string_view label) {
  STEP_TIMING(st.run, st.timer, 1, 1, label);
}

// Fills with blanks on the right up to w characters. A longer text comes back uncut, so w is a
// minimum and not a limit.
std::string padded(std::string_view s, std::size_t w) {
  std::string r(s);
  if (r.size() < w) r.resize(w, ' ');
  return r;
}

// The tables the shared output routines of mme/ read.
void fill_tables(Zav5State& st) {
  // Runs after checks, whose COUNT_EQUATIONS call is given st.eqc, and after counts_and_plan,
  // which sets st.n. The neq stored here leaves out the Gauss-Seidel equations.
  const modelinfo::ModelInfo& mi = st.mi;
  mme::FILL_SETUP_TABLES(mi, st.eqc, st.tab);
  mme::FILL_POST_TABLES(mi, st.post);
  st.store.neq = st.n.neq;
  st.store.NFIXEQ = st.n.NFIX_EQ;
}

// Must run first: the other steps work on st.mi, which ZAVMRD is called to fill, and on the
// listing and the timer that are opened here.
void start(Zav5State& st) {
  run_log_message(st.run, LogMessage::Starting);
  std::int32_t rcf = 0, status = 0;
  ZAV5_OPEN_FILES(1, rcf, status);
  if (status > 0) failure(st, "Error while opening files", status, " ");
  modelinfo::ZAVMRD(st.run, st.mi, status);
  if (status != 0) failure(st, "Error while reading MODINF", status);
  // The parallel regions cut their work into NTHREADS slices, each processed
  // whatever number of threads the runtime gives.
  const ThreadCount threads = take_thread_count(st.run, st.mi.NTHREADS);
  // The count actually taken replaces the one from MODINF, so that the library threads and, later,
  // parameters use the same number.
  st.mi.NTHREADS = threads.count;
  set_library_threads(st.run, st.mi.NTHREADS);
  STEP_TIMING(st.run, st.timer, 0, 1, "ZAV5");
  st.run.line_count = -1;
  st.out.page();
  st.out.line(thread_count_line(threads));
  fmt_line("(T25,A)", "Module for solving MT-MME by Iteration on Data");
  free_line();
  const std::int32_t m = st.mi.IMETHOD;
  if (m == 1) fmt_line("(T25,A)", "Algorithm: Gauss-Seidel + 2. order Jacobi");
  if (m == 2) fmt_line("(T25,A)", "Algorithm: Preconditioned Conjugate Gradient");
  if (m == 3) fmt_line("(T25,A)", "Algorithm: Minimum Residual (MINRES)");
  free_line();
  free_line();
  // Five lines went out past the page counter: the title, a blank, one algorithm line and two
  // blanks. An IMETHOD outside 1 to 3 prints no algorithm line, but checks ends that run next.
  st.out.count(5);
}

// Refuses a run that cannot be solved before parameters and buffers are set up, and sets IRELMETH
// and the equation counts on the way.
void checks(Zav5State& st) {
  if (st.mi.ITASK != 12) failure(st, "ILLEGAL TASK", st.mi.ITASK);
  // Algorithm 1 is refused only after the set-up; a number that names no
  // algorithm would run no solver and write zeros as the solutions.
  const std::int32_t m = st.mi.IMETHOD;
  if (m < 1 || m > 3) failure(st, "Illegal method for ZAV5", m);
  // The reserved method item of MODINF (record R72), which ZAV1 writes as
  // 0: the inbreeding methods 1, 3 and 5 are refused there too.
  if (const std::int32_t rm = st.mi.IRESERVED2; rm == 1 || rm == 3 || rm == 5)
    failure(st, "ILLEGAL METHOD FOR A**(-1)", rm,
            "model information file MODINF, record R72: method " + std::to_string(rm));
  // No other record of MODINF carries the run's relationship method: it is
  // the method of the first factor structured by PED or PGMIX (0 without
  // one). Every such factor is held to it, since each reads its own
  // pedigree.
  st.n.IRELMETH = 0;
  // A flag is needed because 0 is also a possible method, so IRELMETH being 0 does not tell
  // whether a factor was seen. With a PED factor of method 2 followed by a PGMIX factor of method
  // 4, IRELMETH stays 2 and the 4 is only tested against the refused numbers.
  bool first = true;
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    if (r.type != "PED" && r.type.trimmed().substr(0, 5) != "PGMIX") continue;
    const std::int32_t rm = r.method;
    if (first) st.n.IRELMETH = rm;
    first = false;
    if (rm == 1 || rm == 3 || rm == 5) failure(st, "ILLEGAL METHOD FOR A**(-1)", rm);
  }
  std::int32_t status = 0;
  modelinfo::COUNT_EQUATIONS(st.run, st.mi, st.eqc, status);
}

// Works in three layers: defaults, then the optional input file, then the settings that MINRES
// imposes. A later layer overrides an earlier one, so the order matters.
void parameters(Zav5State& st) {
  RunParameters& p = st.par;
  p.IMETHOD = st.mi.IMETHOD;
  p.MAXROUND = 1000;
  p.CD_CRIT = p.IMETHOD == 2 || p.IMETHOD == 3 ? 1e-8 : 1e-5;
  p.MEM_MB = 2000;
  p.L_REST = false;
  p.IPRECOND = st.mi.IPRECOND;
  // The thread count is at most 4096: set_library_threads at the start
  // refuses more.
  p.NTHREADS = std::max(1, st.mi.NTHREADS);
  // The name DUMMY stands for no optional input, and the defaults above then hold.
  const std::string name(st.mi.OPTIONAL_INPUT_FILE[1].trimmed());
  if (name != "DUMMY") read_optional_input(st, name);

  if (p.IMETHOD == 1) {
    st.out.page_if(st.out.lines() >= 69);
    fmt_line("(T25,A)", "Iteration Parameters");
    fmt_line("(T25,A)", "--------------------");
    fmt_line("(1X,A64,I10)", "Max. no. of iterations ..............................        ",
             p.MAXROUND);
    fmt_line("(1X,A56,G16.8)", "Stopping Criteria (CD<=) ............................", p.CD_CRIT);
    const char* lines[4] = {"Relaxation factor and round to start for fixed EQ ...",
                            "Relaxation factor and round to start for random EQ ..",
                            "Relaxation factor and round to start for animal EQ ..",
                            "Relaxation factor and round to start for G-S EQ ....."};
    for (int i = 0; i < 4; ++i)
      fmt_line("(1X,A56,F16.8,I10)", lines[i], p.RELAX[i], p.RELAX_START[i]);
    fmt_line("(1X,A64,2I10)", "Non-linear adjustment, round to start and interval ..        ",
             p.NL_START, p.NL_INTERVAL);
    // Nine lines: two of heading, the round limit, the criterion, four relaxation lines and the
    // non-linear adjustment.
    st.out.count(9);
  } else {
    st.out.page_after(63);
    fmt_line("(T25,A)", "Iteration Parameters");
    fmt_line("(T25,A)", "--------------------");
    fmt_line("(1X,A64,I10)", "Max. no. of iterations ..............................", p.MAXROUND);
    fmt_line("(1X,A56,G16.8)", "Stopping Criteria (CD<=) ....................", p.CD_CRIT);
    st.out.count(5);
  }
  fmt_line("(1X,A64,I10)", "Amount of physical memory specified/assumed (MB) ....", p.MEM_MB);
  free_line();
  // Stands after the optional input so that neither MODINF's IPRECOND nor a missing restart line
  // can undo it. With IPRECOND 6 structure_listing later prints "Diagonal" for all three kinds of
  // fixed effects.
  if (p.IMETHOD == 3) {
    p.L_REST = true;
    p.IPRECOND = 6;
    free_line("MINRES iteration requiers a PD preconditioner matrix");
    free_line("This is obtained by using a diagonal preconditioner");
    free_line("matrix for fixed effects with restriction");
    free_line();
    st.out.count(4);
  }
  if (p.NTHREADS > 1) {
    fmt_line("(1X,A64,I10)", "Running parallel - number of cores ..................", p.NTHREADS);
    free_line();
    st.out.count(2);
  }
  flush_listing(st.run);
}

void counts_and_plan(Zav5State& st, BufferPlan& plan) {
  mme::Zavdim dims;
  // Filled with the present values first, so an item that read_zavdim leaves untouched goes back
  // into st.mi unchanged.
  dims.MAXZHZ = st.mi.MAXZHZ;
  dims.IFSPWSP = st.mi.IFSPWSP;
  mme::read_zavdim(dims);
  st.mi.MAXZHZ = dims.MAXZHZ;
  st.mi.IFSPWSP = dims.IFSPWSP;
  std::int32_t rcf = 0, status = 0;
  ZAV5_OPEN_FILES(2, rcf, status);
  timing(st, "Initializaion");
  Counts& n = st.n;
  n.NFIX_EQ = st.mi.n_fixed_levels;
  n.NRAND_EQ = st.mi.NEQ_RANDOM;
  // Fixed equations outside Gauss-Seidel plus random equations. The Gauss-Seidel equations are
  // counted apart in NGS_EQ and follow after neq, so a vector over all equations has neq + NGS_EQ
  // elements.
  n.neq = n.NFIX_EQ + n.NRAND_EQ;
  n.NTR_ABS = n.MAX_ABSORB = 0;
  for (std::int32_t t = 1; t <= st.NT(); ++t) {
    const std::int32_t a = st.mi.MODEL(t).n_absorb;
    // The comparison adds 1 for a trait that absorbs an effect and 0 otherwise.
    n.NTR_ABS += a > 0;
    n.MAX_ABSORB = std::max(n.MAX_ABSORB, a);
  }
  // An upper count, which takes the largest number of absorbed levels for each absorbing trait.
  // With n_absorb of 2, 0 and 1 over three traits, NTR_ABS is 2, MAX_ABSORB is 2 and NGS_EQ is 2 *
  // NABGR(2). The test also keeps NABGR from being indexed with 0.
  n.NGS_EQ = n.MAX_ABSORB > 0 ? st.mi.NABGR(n.MAX_ABSORB) * n.NTR_ABS : 0;
  n.NANIM_EQ = 0;
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    // One equation per level and per row of the factor's matrix: n_rc 2 with 1000 levels adds
    // 2000. These equations are part of NRAND_EQ already and are not added to neq again.
    if (r.type == "PED" || r.type == "PGMIX") n.NANIM_EQ += r.n_rc * st.mi.NRALEV(k);
  }
  if (st.mi.IPRINT > 0) {
    st.out.page_after(68);
    free_line();
    free_line("    Structure of the diagonal blocks");
    free_line();
    // NBEG: the fixed block at 0, then each random factor.
    std::vector<std::int32_t> levels, sizes, first;
    if (n.NFIX_EQ > 0) {
      levels.push_back(1);
      sizes.push_back(n.NFIX_EQ);
      first.push_back(1);
    }
    for (std::int32_t k = 1; k <= st.NR(); ++k) {
      levels.push_back(st.mi.NRALEV(k));
      if (n.NFIX_EQ == 0) sizes.push_back(st.mi.RMAT(k).n_rc);
      first.push_back(st.mi.NBEGRA(k) + 1);
    }
    free_line("No of block types .................", static_cast<std::int32_t>(first.size()));
    if (n.NFIX_EQ > 0) free_line("No of blocks within type ..........", levels);
    free_line("Size of blocks within block type ..", sizes);
    free_line("First eq-no within block type .....", first);
    free_line();
    st.out.count(8);
  }
  plan = plan_buffers(st, count_records(st));
  if (st.mi.IPRINT > 0) {
    st.out.page_after(68);
    free_line();
    // The narrowing to 32 bits touches the printed numbers only; the plan keeps its own values for
    // BUFFER_MAN.
    free_line("npt        = ", static_cast<std::int32_t>(plan.NREC));
    free_line("needed     = ", static_cast<std::int32_t>(plan.needed));
    free_line("ava_mem    = ", static_cast<std::int32_t>(plan.ava_mem));
    free_line("ip_buf_mem = ", plan.ip_buf_mem);
    free_line("n_i_mem    = ", static_cast<std::int32_t>(plan.n_i_mem));
    free_line("rc_mem     = ", static_cast<std::int32_t>(plan.rc_mem));
    free_line("n_p_ibuf   = ", static_cast<std::int32_t>(plan.n_p_ibuf));
    free_line("n_ibuf     = ", static_cast<std::int32_t>(plan.n_ibuf));
    st.out.count(10);
    flush_listing(st.run);
  }
}

// Prints the equation numbering: fixed, other random, animal, then Gauss-Seidel. With 10 fixed and
// 500 random equations, 400 of them animal, the random ones start at 11, the animal ones at 10 +
// 500 - 400 + 1 = 111 and the Gauss-Seidel ones at 511. The start of the animal equations holds
// only while their factors come last among the random ones.
void structure_listing(Zav5State& st) {
  const Counts& n = st.n;
  st.out.page_if(st.out.lines() >= 67);
  // Taken after the possible page break and before the heading, so the test further down measures
  // the whole listing from the line where it began.
  const std::int32_t before = st.out.lines();
  free_line();
  fmt_line("(T25,A)", "Structure of MT-MME");
  fmt_line("(T25,A)", "-------------------");
  free_line();
  label_line("No of Fixed Equations not in G-S ....................", n.NFIX_EQ);
  label_line("No of Random Equations ..............................", n.NRAND_EQ - n.NANIM_EQ);
  label_line("No of Animal Equations ..............................", n.NANIM_EQ);
  if (n.NTR_ABS > 0) label_line("Max. no of other Fixed Equations (G-S iterarion) ....", n.NGS_EQ);
  label_line("Max. No of Equations in MT-MME ......................", n.neq + n.NGS_EQ);
  label_line("Start EQ-no for Random Equations ....................", n.NFIX_EQ + 1);
  label_line("Start EQ-no for Animal Equations ....................",
             n.NFIX_EQ + n.NRAND_EQ - n.NANIM_EQ + 1);
  if (n.NTR_ABS > 0)
    label_line("Start EQ-no for Fixed G-S Equations .................", n.NFIX_EQ + n.NRAND_EQ + 1);
  st.out.count(12);
  if (n.NFIX_EQ > 0) {
    st.out.page_if(before > 54);
    free_line();
    free_line();
    // A64 sets a shorter text to the right. Padding to 55 characters gives each line the same 9
    // leading blanks, so texts of different length start in the same column.
    const auto right = [](std::string_view s) { fmt_line("(1X,A64)", padded(s, 55)); };
    right("  Structure of the Preconditioner used on fixed effects");
    right("  -----------------------------------------------------");
    free_line();
    static constexpr const char* kind[3] = {"Full block across traits", "Trait block", "Diagonal"};
    // The row is IPRECOND; the columns are overall regressions, nested regressions and class
    // effects; the entries index kind. IPRECOND 5 reads {1, 2, 2}: trait blocks for overall
    // regressions and diagonal for the other two. Row 0 only keeps the numbering, as 0 is handled
    // by its own branch and -1 must not reach kind.
    static constexpr int use[7][3] = {{-1, -1, -1}, {0, 0, 0}, {0, 1, 1}, {0, 2, 2},
                                      {1, 1, 1},    {1, 2, 2}, {2, 2, 2}};
    const std::int32_t o = st.par.IPRECOND;
    if (o == 0) {
      right("  All fixed effects across all traits as one block");
    } else if (o >= 1 && o <= 6) {
      right("  Fixed overall regressions:  " + padded(kind[use[o][0]], 25));
      right("  Fixed nested regressions:   " + padded(kind[use[o][1]], 25));
      right("  Fixed class effects:        " + padded(kind[use[o][2]], 25));
    }
    st.out.count(8);
  }
}

void allocate_and_read(Zav5State& st, const BufferPlan& plan) {
  std::int32_t m = 0;
  for (std::int32_t k = 1; k <= st.NR(); ++k) m = std::max(m, st.mi.RMAT(k).n_rc);
  // Size of a packed lower triangle for the largest factor, computed in 64 bits. Each factor gets
  // one column of GI: with a largest n_rc of 3 there are 6 rows, and a factor with n_rc 2 fills
  // the first 3 and leaves the rest 0.
  const std::int64_t mm = static_cast<std::int64_t>(m) * (m + 1) / 2;
  checked_alloc_with(st.run, "ZAV5", "GI", mm * st.NR(), [&] { st.GI.assign(mm, st.NR(), 0.0); });
  structure_listing(st);
  timing(st, "Memory allocation");
  std::int32_t status = 0;
  BUFFER_MAN(st, plan, status);
  if (status != 0) failure(st, "ERROR IN BUFFER_MAN", status);
  // Without a record the equations are G^-1 alone and every solution 0.
  if (st.rec.total() == 0) {
    free_line("NO INPUT DATA FOUND");
    failure(st, "NO INPUT DATA FOUND", 1);
  }
  timing(st, "Data buffering");
  AINVDE(st, status);
  if (status != 0) failure(st, "ERROR IN AINVDE", status);
  timing(st, "Setup diag(A**(-1))");
  READ_INV_VARSTR(st);
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    // Packs row by row, with 1-based indices: (1,1) goes to 1, (2,1) to 2, (2,2) to 3 and (3,1) to
    // 4. Code that reads GI must use the same formula.
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) st.GI(i * (i - 1) / 2 + j, k) = r.gif(i, j);
  }
  // For PCG and MINRES the Gauss-Seidel equations are solved along with the others, so SOL, GSOL
  // and RHS get room for them at the end. ZAV5_RUN relies on this when it cuts them out of SOL.
  const bool solving = st.par.IMETHOD == 2 || st.par.IMETHOD == 3;
  const std::int64_t neq = st.n.neq + (solving ? st.n.NGS_EQ : 0);
  checked_alloc(st.run, "ZAV5", "SOL", st.SOL, neq, 0.0);
  checked_alloc(st.run, "ZAV5", "GSOL", st.GSOL, neq, 0.0);
  timing(st, "2nd Memory allocation");
  if (solving) checked_alloc(st.run, "ZAV5", "RHS", st.RHS, st.n.neq + st.n.NGS_EQ, 0.0);
}

void invert_covariances(Zav5State& st) {
  modelinfo::invert_starting_matrices(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT,
                                      {.print = st.mi.IPRINT != 0});
}

}  // namespace

namespace {

// An item of the optional input that cannot be used: the file, the item and
// the reason; exit 16.
[[noreturn]] void bad_option(const std::string& name, const std::string& item,
                             const std::string& why) {
  free_line("ERROR - " + item + " in the optional input file \"" + name + "\": " + why);
  free_line("Program terminates");
  stop_run(16);
}

// Callers test for the end of the file first, because a file that stops early is accepted and only
// a real read error is fatal.
void check_read(const std::string& name, const std::string& item, const fio::IoStatus& s) {
  if (s.error()) bad_option(name, item, s.message);
}

// A NaN criterion would make CD <= CD_CRIT false in every round, and an infinite one would be met
// at once. NaN is tested first in the message, since it also fails v > 0 and would be named
// -Infinity.
void check_finite(const std::string& name, const std::string& item, double v) {
  if (!std::isfinite(v))
    bad_option(name, item,
               std::string("the value ") +
                   (std::isnan(v) ? "NaN"
                    : v > 0       ? "Infinity"
                                  : "-Infinity") +
                   " is not a finite number");
}

}  // namespace

// Reads up to four items in a fixed order, each with its own read. The file may end before any of
// them, and the items not reached keep the defaults set in parameters.
void read_optional_input(Zav5State& st, const std::string& name) {
  RunParameters& p = st.par;
  const fio::IoStatus op =
      fio::open(unit::kOptionalInput, {.file = name, .status = fio::Status::Old});
  if (!op.ok()) {
    free_line("ERROR - the optional input file \"" + name +
              "\" named in MODINF cannot be opened: " + op.message);
    free_line("Program terminates");
    stop_run(16);
  }
  // Read into local variables, so the defaults in p survive when the file is empty, and a value is
  // stored only after its checks.
  std::int32_t maxround = p.MAXROUND;
  double crit = p.CD_CRIT;
  fio::IoStatus s = fio::read_list(unit::kOptionalInput, maxround, crit);
  if (s.end_of_file()) return;
  check_read(name, "the iteration limit and stopping criterion (line 1)", s);
  check_finite(name, "the stopping criterion (line 1)", crit);
  p.MAXROUND = maxround;
  p.CD_CRIT = crit;
  std::int32_t mem = p.MEM_MB;
  s = fio::read_list(unit::kOptionalInput, mem);
  if (s.end_of_file()) return;
  check_read(name, "the amount of memory (line 2)", s);
  p.MEM_MB = mem;
  std::string text;
  s = fio::read_list(unit::kOptionalInput, text);
  if (s.end_of_file()) return;
  check_read(name, "the restart option (line 3)", s);
  // Any text that begins with REST switches the restriction on. Other text leaves L_REST as it
  // was.
  if (text.rfind("REST", 0) == 0) p.L_REST = true;
  if (p.IMETHOD != 1) return;
  s = fio::read_list(unit::kOptionalInput, p.RELAX[0], p.RELAX_START[0], p.RELAX[1],
                     p.RELAX_START[1], p.RELAX[2], p.RELAX_START[2], p.RELAX[3], p.RELAX_START[3],
                     p.NL_START, p.NL_INTERVAL);
  if (s.end_of_file()) return;
  check_read(name, "the relaxation factors (line 4)", s);
  for (const double r : p.RELAX) check_finite(name, "a relaxation factor (line 4)", r);
  const char* what[2] = {"  WARNING: RELAXATION FACTOR FOR RANDOM EQ. LESS",
                         "  WARNING: RELAXATION FACTOR FOR ANIMAL EQ. LESS"};
  // Covers only the random and animal factors, which are raised to 0.2 when below 1e-6, negative
  // values included.
  for (int i = 1; i <= 2; ++i)
    if (p.RELAX[i] < 1e-6) {
      st.out.page_after(73);
      free_line();
      free_line(std::string(what[i - 1]) + " THAN LOWER LIMIT -> SET TO 0.2");
      free_line();
      p.RELAX[i] = 0.2;
      st.out.count(4);
    }
  // Follows the loop above, so a factor just raised to 0.2 keeps its start round. A fixed or
  // Gauss-Seidel factor still below 1e-6 gets a start past the round limit, for example 1001 with
  // MAXROUND 1000.
  for (int i = 0; i < 4; ++i)
    if (p.RELAX[i] < 1e-6) p.RELAX_START[i] = p.MAXROUND + 1;
  if (p.NL_INTERVAL < 1) {
    st.out.page_after(73);
    free_line(" ILLEGAL INTERVAL BETWEEN NON-LINEAR ADJUSTEMENTS");
    p.NL_INTERVAL = p.MAXROUND + 1;
    free_line("RESET TO DEFAULT VALUE = ", p.NL_INTERVAL);
    free_line();
    st.out.count(4);
  }
}

// The condition estimate of the preconditioned equations from the solver's
// Lanczos tridiagonal and the error estimate it gives the relative residual
// (condition times residual: no bound, as the eigenvalues are estimates and
// the residual is that of the unit-diagonal equations, not of the
// preconditioned ones), beside the solution check; an estimate above
// kInaccurate warns in the listing and the run log that the solutions may
// be inaccurate. MINRES, which factorises nothing, writes no solutions it
// cannot show to be accurate: when it stopped on its criterion with such an
// estimate, or because its residual stopped falling, the run ends with exit
// status 16 before anything is written.
void inaccuracy_report(Zav5State& st, const SolverResult& solved, double residual) {
  // Without eigenvalue estimates there is nothing to judge here, and convergence_report goes on
  // with the residual alone.
  if (!solved.spectrum_known) return;
  const double inf = std::numeric_limits<double>::infinity();
  // A lowest eigenvalue of 0 or less gives no usable ratio and counts as an infinite condition.
  const double condition = solved.eig_low > 0.0 ? solved.eig_high / solved.eig_low : inf;
  // The zero case is kept apart because infinity times 0 is NaN. With eigenvalues 1e-4 and 2 the
  // condition is 2e4: a residual of 1e-8 gives 2e-4, which passes, and 1e-7 gives 2e-3, which is
  // above kInaccurate.
  const double bound = residual == 0.0 ? 0.0 : condition * residual;
  fmt_line("(1X,A60,G13.6)", "Condition estimate (Lanczos, M^-1 A) ........", condition);
  fmt_line("(1X,A60,G13.6)", "Error estimate ||x - x*||/||x|| (unit diagonal)", bound);
  free_line();
  st.out.count(3);
  const bool stalled = solved.stop == SolverStop::stagnated;
  // Written as "at most", so a NaN estimate fails the test and is reported. A stalled iteration
  // goes on even with a small estimate.
  if (bound <= kInaccurate && !stalled) return;
  const std::string why = "condition estimate " + value_text(condition, 3) +
                          ", relative residual (unit diagonal) ||b - Ax||/||b|| " +
                          value_text(residual, 6) +
                          "; ZAV4's direct methods solve the equations to rounding";
  // MINRES stopped by the round limit or the STOP file is not ended here. It gets the warning
  // below, and convergence_report adds its own.
  if (st.par.IMETHOD == 3 && (stalled || solved.stop == SolverStop::converged)) {
    const std::string what = "Iteration not converged: error estimate " + value_text(bound, 3) +
                             " of the solutions' norm after round " +
                             std::to_string(solved.iterations) +
                             (stalled ? ", the residual stopped falling" : "");
    free_line("ERROR - " + what);
    free_line("        " + why);
    free_line();
    fatal_stop(st.run, st.current_routine, what, why);
  }
  const std::string what =
      "Solutions may be inaccurate: error estimate " + value_text(bound, 3) + " of their norm";
  free_line("WARNING - " + what);
  free_line("        " + why);
  free_line();
  st.out.count(3);
  run_log_message(st.run, LogMessage::Warning, what, why);
}

// The solutions of an iteration that stopped before its criterion, or that
// do not satisfy the equations, are written (exit 0, as ever), but
// under a warning in the listing and the run log: the round, why it
// stopped and the relative residual.
void convergence_report(Zav5State& st, const SolverResult& solved, double residual) {
  // Comes first because it can end the run, in which case the milder warning below is not printed.
  inaccuracy_report(st, solved, residual);
  const bool early = solved.stop != SolverStop::converged;
  // An early stop warns whatever the residual is. A converged run warns only above
  // kBadConvergence, or when the residual is NaN, which fails the comparison.
  if (!early && residual <= kBadConvergence) return;
  const std::string round = "after round " + std::to_string(solved.iterations);
  const std::string why = solved.stop == SolverStop::stop_file ? ": the STOP file"
                          : early
                              ? ": the maximum number of rounds " + std::to_string(st.par.MAXROUND)
                              : " (CD at most " + value_text(st.par.CD_CRIT, 3) + ")";
  const std::string first =
      early ? "Iteration stopped before convergence" : "Solutions do not satisfy the equations";
  const std::string second = round + why + ", relative residual (unit diagonal) ||b - Ax||/||b|| " +
                             value_text(residual, 6);
  free_line("WARNING - " + first);
  free_line("        " + second);
  free_line();
  st.out.count(3);
  run_log_message(st.run, LogMessage::Warning, first, second);
}

void ZAV5_RUN(Zav5State& st) {
  start(st);
  checks(st);
  parameters(st);
  BufferPlan plan;
  counts_and_plan(st, plan);
  fill_tables(st);
  invert_covariances(st);
  st.plan = make_design_plan(st.mi);
  // Checks the design plan against the full number of equations, Gauss-Seidel included, before
  // records are read and solution vectors allocated.
  check_equation_ranges(st.plan, std::int64_t{st.n.neq} + st.n.NGS_EQ);
  allocate_and_read(st, plan);

  std::int32_t status = 0;
  ZAVBMM5(st, status);
  if (status != 0) failure(st, "ERROR IN ZAVBMM5", status);
  timing(st, "Setup preconditioner matrix");
  const std::int32_t method = st.par.IMETHOD;
  if (method == 1) {
    free_line("Do not work anymore");
    stop_run(16);
  }
  SolverResult solved;
  if (method == 2) solved = ZAVPCG(st);
  if (method == 3) solved = ZAVMINRES(st);
  timing(st, "Solving");
  // ZAV5SOLCHECK works with the vector that the solver left in st.work, so nothing may overwrite
  // it in between. Its residual is computed before the report, which may end the run while no
  // result file exists yet.
  if (method == 2 || method == 3) convergence_report(st, solved, ZAV5SOLCHECK(st, st.work, status));
  timing(st, "Check solutions");
  // Nothing is written after a listing that was lost, and a run that fails
  // after writing its result files leaves none of them behind.
  check_listing(st.run);
  if (st.mi.L_RESIDUAL) {
    // Registered before the file is worked on, so a failure in either residual pass or in a step
    // between them also removes it. Pass 1 runs here, before SOLWRITE; pass 2 follows after
    // TD-PTD.
    fio::remove_if_run_fails(unit::file::kResidual);
    ZAV5_RESIDUAL(st, 1, status);
    if (status > 0) stop_run(16);
    timing(st, "Residuals");
  }

  mme::SetupContext sc = st.setup();
  mme::PostContext cx{sc, st.post, nullptr, nullptr};
  // SOLWRITE takes a second vector beside SOL, and the copy below indexes it up to the last
  // Gauss-Seidel equation. GSOL has the length of SOL and stands in when previous has another
  // size.
  if (st.previous.size() != st.SOL.size()) st.previous = st.GSOL;
  check_listing(st.run);
  fio::remove_if_run_fails(unit::file::kSol);
  mme::SOLWRITE(cx, 12, status, st.SOL, st.previous, 0);
  if (status != 0) failure(st, "ERROR IN SOLWRITE", status);
  if (st.n.MAX_ABSORB > 0) {
    // The Gauss-Seidel equations, appended.
    const std::int64_t g0 = st.n.NFIX_EQ + st.n.NRAND_EQ, n = st.SOL.size() - g0;
    Array1<double> sol(n), prev(n);
    for (std::int64_t i = 1; i <= n; ++i) {
      sol(i) = st.SOL(g0 + i);
      prev(i) = st.previous(g0 + i);
    }
    mme::SOLWRITE(cx, 22, status, sol, prev, static_cast<std::int32_t>(g0));
    if (status != 0) failure(st, "ERROR IN SOLWRITE", status);
    // Copied back so that any change SOLWRITE makes to the copy also reaches the TD-PTD and
    // residual steps, which are given the state.
    for (std::int64_t i = 1; i <= n; ++i) st.SOL(g0 + i) = sol(i);
  }
  timing(st, "Write solutions");

  if (st.mi.L_TD_PTD) {
    mme::TdPtd td;
    ZAV5_TD_PTD(st, td, status);
    timing(st, "Compute TD-PTD");
    check_listing(st.run);
    fio::remove_if_run_fails("TD_PTD");
    mme::TD_PTD_WRITE(cx, td, status, 0, 0.0);
    timing(st, "Write TD-PTD");
  }
  if (st.mi.L_RESIDUAL) {
    ZAV5_RESIDUAL(st, 2, status);
    timing(st, "Write residuals");
    if (status > 0) stop_run(16);
  }
  ZAV5_CLOSE_FILES(status);
  STEP_TIMING(st.run, st.timer, 2, 1, "ZAV5");
  free_line();
  // Tests for the file itself and not for the solver's reason, so the message also appears when
  // STOP was created after the iteration had converged.
  if (fio::file_exists(unit::file::kStop))
    for (int i = 0; i < 3; ++i) free_line("ZAV5 stoped by user");
  free_line();
  free_line();
  free_line("  End of ZAV5");
  // A last check, so that a listing lost while these closing lines were written does not pass as a
  // normal end.
  check_listing(st.run);
}

}  // namespace zav::iod
