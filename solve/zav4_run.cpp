/*
 * Drives one in-core solve from opening the work files to deleting the record files, with
 * everything passed between steps through a single Zav4State. Model information sizes the tables
 * and the store, the solve fills the store and the front-end state, and the output steps read
 * solutions and inverse elements from them. The steps depend on their order: each uses what
 * earlier ones left in the state. Failures that end the run stop with status 16, and a registered
 * note then lists the result files finished so far.
 */
#include "solve/zav4_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "common/run/library_threads.h"
#include "common/run/thread_count.h"
#include "mme/equation_groups.h"
#include "mme/equation_names.h"
#include "mme/record_values_check.h"
#include "mme/residuals.h"
#include "mme/setup_records.h"
#include "mme/setup_tables.h"
#include "mme/sol_cov.h"
#include "mme/sol_pev.h"
#include "mme/solution_file.h"
#include "mme/td_ptd.h"
#include "modelinfo/glmm_user_parse.h"
#include "modelinfo/phantom_groups.h"
#include "modelinfo/prior_check.h"
#include "modelinfo/zavgri.h"
#include "modelinfo/zavmrd.h"
#include "solve/abs_qtl.h"
#include "solve/finite_checks.h"
#include "solve/listing.h"
#include "solve/output_inverse.h"
#include "solve/solve_glmm.h"
#include "solve/solve_lmm.h"
#include "solve/specified_solutions.h"
#include "solve/zav4_report.h"

namespace zav::solve {

namespace {

[[noreturn]] void fail(std::string_view line) {
  free_line(line);
  stop_run(16);
}

// The set-up's tables from the model information and the equation counts.
void fill_tables(Zav4State& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  mme::FILL_SETUP_TABLES(mi, st.eq, st.tab);
  mme::FILL_POST_TABLES(mi, st.post);
}

// A failed run says which result files it leaves complete (a result file
// whose writing it cut is removed); in the run log too once the failure
// wrote there.
void failed_run_note(void* context) {
  // The context is the state pointer that ZAV4_RUN registers, so the state must live as long as
  // the registration does.
  Zav4State& st = *static_cast<Zav4State*>(context);
  const std::vector<std::string>& files = st.complete_results;
  std::string text = "No result file is complete";
  if (!files.empty()) {
    text.clear();
    // Commas separate the names and "and" precedes the last: three files give "A, B and C are
    // complete", one gives "A is complete".
    for (std::size_t i = 0; i < files.size(); ++i)
      text += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    text += files.size() > 1 ? " are complete" : " is complete";
  }
  free_line(" ");
  free_line(text);
  if (st.run.log != nullptr) log_line(st.run, " " + text);
}

// A result file the step before has written and closed.
void result_written(Zav4State& st, const std::string& file) {
  // The existence test matters because a step can return without writing its file, as
  // specified_solutions does when nothing can be computed.
  if (fio::file_exists(file)) st.complete_results.push_back(file);
}

void open_work_files(Zav4State& st) {
  ZAV4_OPEN_FILES(st.oldsol_open, st.status);
  if (st.status > 0) fail("Error in opening files");
}

void read_model_information(Zav4State& st) {
  modelinfo::ZAVMRD(st.run, st.mi, st.status);
  if (st.status != 0) stop_run(16);
  const ThreadCount threads = take_thread_count(st.run, st.mi.NTHREADS);
  // The count taken is stored back, so the library threads here and the front-end settings in
  // solve use the same number.
  st.mi.NTHREADS = threads.count;
  set_library_threads(st.run, st.mi.NTHREADS);
  st.run.line_count = -1;
  BANNER(st.run);
  Listing(st.run).line(thread_count_line(threads));
  if (st.mi.ITASK != 11) fail("Illegal task for " + st.run.program_id);
  // The lookup gives null for an unknown number. The test must come before anything else here, as
  // later steps dereference st.method unchecked.
  st.method = find_method(st.mi.IMETHOD);
  if (st.method == nullptr) fail("Illegal method for " + st.run.program_id);
  modelinfo::check_prior_values(st.run, st.mi);
}

void read_capacities_and_print_heading(Zav4State& st) {
  // The model information's values go in before read_zavdim gets the structure; allocate may raise
  // MAXZHZ again afterwards.
  st.dims.MAXZHZ = st.mi.MAXZHZ;
  st.dims.IFSPWSP = st.mi.IFSPWSP;
  mme::read_zavdim(st.dims);
  print_method_heading(st.run, *st.method);
  if (st.method->number == 9) st.post.sparse_inverse_option = 60;
  if (!st.method->available) method_not_available(*st.method);
}

// A weight that is not finite would drop its record (NaN is not above 0)
// or reach the equations as an infinite right-hand side.
void check_weights(Zav4State& st) {
  std::vector<std::int32_t> columns;
  // Traits without a weight column have wgt_rci 0 or less; when no trait has one the check is
  // skipped.
  for (std::int32_t t = 1; t <= st.mi.NTRAIT; ++t)
    if (st.mi.MODEL(t).wgt_rci > 0) columns.push_back(st.mi.MODEL(t).wgt_rci);
  if (!columns.empty()) mme::check_record_values(st.run, st.tab.NR, columns);
}

void allocate(Zav4State& st) {
  // The order matters: the equation counts feed the tables, and the weight check and record
  // buffers use the tables.
  modelinfo::COUNT_EQUATIONS(st.run, st.mi, st.eq, st.status);
  fill_tables(st);
  check_weights(st);
  mme::alloc_record_buffers(st.run, st.buf, st.tab, mme::setup_maxdes(st.mi.MODEL, st.tab),
                            "ZAV4_ALLOC");
  alloc_abs_qtl(st.run, st.mi.RMAT, st.tab, st.qtl);
  // At least two elements per equation: with 1000 equations a capacity of 1500 becomes 2000, while
  // 5000 stays.
  st.dims.MAXZHZ = std::max(st.dims.MAXZHZ, 2 * st.eq.neq);

  mme::MmeStore& s = st.store;
  s.neq = st.eq.neq;
  s.NFIXEQ = st.eq.neq_fixed;
  s.MAXZHZ = st.dims.MAXZHZ;
  mme::MmeAllocInput in;
  in.ITASK = st.mi.ITASK;
  in.IMETHOD = st.mi.IMETHOD;
  in.NTRAIT = st.mi.NTRAIT;
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    in.random.push_back({std::string(r.type.trimmed()), r.n_rc, r.n_elem(1), st.mi.NRALEV(k)});
  }
  st.status = 0;
  // The storage kind follows the method's form, the same test by which restrict_equations picks
  // the arrays it hands on.
  mme::MME_ALLOC(
      st.run, s, in,
      {st.method->form == MmeForm::dense ? mme::MmeAllocKind::dense : mme::MmeAllocKind::lists},
      st.memory_mb);
  s.rhs.fill(0.0);
  s.sol.fill(0.0);
}

void invert_covariances(Zav4State& st) {
  modelinfo::invert_starting_matrices(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT,
                                      {.print = st.mi.IPRINT != 0});
  // Printed after the inversion because the report includes residual inverses as well as
  // determinants.
  if (st.mi.IPRINT != 0)
    print_initial_determinants(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT);
}

// SET_EQ_RESTRICTIONS on the store's form of the equations.
void restrict_equations(Zav4State& st, std::int32_t code, std::int32_t& status) {
  // Hands over views of the store, not copies, so changes made to the right-hand side or
  // coefficients land in the store itself. A dense method passes the full n by n matrix and one
  // flag byte per equation; the others pass row starts, columns and values.
  mme::MmeStore& s = st.store;
  const auto n = static_cast<std::size_t>(s.neq);
  modelinfo::MmeForRestrictions m;
  m.rhs = std::span<double>(s.rhs.data(), n);
  if (st.method->form == MmeForm::dense) {
    // Reset only when the size differs, so flags set by one call are still there at the next.
    if (s.l_eq_rest.size() != s.neq) s.l_eq_rest.assign(s.neq, 0);
    m.zhz_f = std::span<double>(s.zhz_f.data(), n * n);
    m.l_eq_rest = std::span<std::uint8_t>(s.l_eq_rest.data(), n);
  } else {
    // Row starts count from 1, so the last one less 1 is the number of stored elements: starts 1,
    // 4, 6, 7 for three equations give 6.
    const auto nze = static_cast<std::size_t>(s.neq > 0 ? s.ifirst(s.neq + 1) - 1 : 0);
    m.IA = std::span<const std::int32_t>(s.ifirst.data(), n + 1);
    m.JA = std::span<const std::int32_t>(s.ivcol.data(), nze);
    m.A = std::span<double>(s.zhz.data(), nze);
  }
  modelinfo::SET_EQ_RESTRICTIONS(st.run, st.mi, st.eq, st.rest, code, status, m);
}

// One trait with l_glmm set is enough to send the whole run through the generalised iterations.
bool is_generalised(const modelinfo::ModelInfo& mi) {
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t)
    if (mi.MODEL(t).l_glmm) return true;
  return false;
}

// The GLM and GLMM iterations: the user functions compiled once, the pseudo
// data of every iteration on the record unit of the set-up.
void solve_generalised(Zav4State& st, LmmDriver& driver) {
  const modelinfo::ModelInfo& mi = st.mi;
  // The pseudo data keeps a pointer to this parser, so both must stay in scope until SOLVE_GLMM
  // returns.
  fparse::FunctionParser fp;
  std::int32_t status = 0;
  modelinfo::GLMM_USER_PARSE(fp, mi.MODEL, mi.NTRAIT, status);
  mme::PseudoData pseudo{driver.setup, &fp, mi.GLM_MAXIT, mi.DATA_COUNTS[2]};
  GlmmDriver glmm{driver, pseudo, {mi.GLM_MAXIT, mi.GLM_CRIT, mi.GLMM_MAXIT, mi.GLMM_CRIT}};
  // A random effect in a single trait turns this on for the whole model.
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t)
    glmm.random_effects = glmm.random_effects || mi.MODEL(t).n_random > 0;
  SOLVE_GLMM(glmm, st.status);
}

// The restricted equations of the run (none before the list is built).
std::span<const std::int32_t> restricted_equations(const Zav4State& st) {
  // The clamp keeps the view inside the list: a count of -1 gives an empty span, and 12 with a
  // list of 10 gives 10. The span views the state's list and goes stale if that list is
  // reallocated.
  return {st.rest.I_EQ_REST.data(), static_cast<std::size_t>(std::clamp<std::int64_t>(
                                        st.rest.NREST, 0, st.rest.I_EQ_REST.size()))};
}

void solve(Zav4State& st) {
  // The callbacks below hold references to this context and to other locals, so the settings and
  // driver must not be used after this function returns.
  mme::SetupContext cx = st.setup();
  FrontEndSettings settings;
  settings.print_level = st.mi.IPRINT;
  settings.threads = st.mi.NTHREADS;
  settings.nfix = st.store.NFIXEQ;
  settings.n_specified = std::max(st.mi.NSPEC_SOL, 0);
  settings.linear_model = true;
  settings.residuals = st.mi.L_RESIDUAL;
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k)
    settings.sol_pev = settings.sol_pev || st.mi.RMAT(k).l_sol_pev;
  // Either source turns this on. A list file is read only after the solve, so with a file alone
  // the flag can be true while n_specified is still 0.
  settings.specified_solutions = st.mi.NSPEC_SOL > 0 || !(st.mi.OPTIONAL_INPUT_FILE[0] == "DUMMY");
  settings.equation_name = [&cx](std::int64_t e) { return mme::equation_name(cx, e); };
  // A function instead of a stored span, so each caller sees the restricted list as it stands at
  // that moment.
  const auto restricted = [&st] { return restricted_equations(st); };
  settings.pivot_scales = [&cx, restricted](std::span<const double> diag) {
    return mme::dependency_scales(cx, diag, restricted());
  };
  LmmDriver driver{
      cx,
      *st.method,
      settings,
      st.front,
      [&st](std::int32_t code, std::int32_t& status) { restrict_equations(st, code, status); },
      restricted,
      {},
      {}};
  AbsQtlIteration qtl{cx, *st.method, settings, st.front, st.qtl, restricted};
  // Without absorbed QTL effects neither hook is set here.
  if (st.qtl.NQTL > 0) {
    driver.before_solve = [&qtl] { keep_coefficients(qtl); };
    driver.abs_qtl = [&qtl](std::int32_t& status) { ABS_QTL_ITERATION(qtl, status); };
  }
  if (is_generalised(st.mi))
    solve_generalised(st, driver);
  else
    SOLVE_LMM(driver, st.status);
  if (st.status > 0) stop_run(16);
  // Copied, not viewed, so the output steps have their own list of restricted equations.
  st.post.I_EQ_REST.assign(driver.restricted().begin(), driver.restricted().end());
}

// Where the output steps find the inverse coefficient matrix.
OutputInverseInput inverse_input(Zav4State& st) {
  // Describes what the solve left behind, which depends on the method and the options. The
  // pivot-scale callback refers to the state and builds a new set-up context at each call, since
  // the one in solve is gone by then.
  const std::int32_t m = st.method->number;
  bool sol_pev = false;
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k) sol_pev = sol_pev || st.mi.RMAT(k).l_sol_pev;
  OutputInverseInput in{st.run, *st.method, st.store, st.front};
  in.pivot_scales = [&st](std::span<const double> diag) {
    return mme::dependency_scales(st.setup(), diag, restricted_equations(st));
  };
  // Follows the count in the model information only; a list file by itself does not set it.
  in.dense_inverse_held = m == 30 && st.mi.NSPEC_SOL > 0;
  // True when the inverse has replaced the coefficients in A. Method 9 or 12 does that only for
  // residuals or SOL_PEV; method 9 with neither leaves the coefficients there.
  in.inverse_in_a = st.method->front_end == FrontEnd::snldl ||
                    ((m == 9 || m == 12) && (st.mi.L_RESIDUAL || sol_pev));
  return in;
}

// Residuals need the inverse under any method; a SOL_PEV request counts only under a method that
// writes those files.
bool inverse_pattern_needed(const Zav4State& st) {
  if (st.mi.L_RESIDUAL) return true;
  if (!solution_output(st.method->number).sol_pev_files) return false;
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k)
    if (st.mi.RMAT(k).l_sol_pev) return true;
  return false;
}

// $SOL_PEV under a method that leaves no inverse on the matrix's pattern:
// no SOL_PEVk is written, and the listing and the run log say so and name
// the methods that write it.
void unserved_sol_pev_note(Zav4State& st) {
  // Factors 1 and 3 give "1, 3"; with no request the function returns silently.
  std::string factors;
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k) {
    if (!st.mi.RMAT(k).l_sol_pev) continue;
    factors += (factors.empty() ? "" : ", ") + std::to_string(k);
  }
  if (factors.empty()) return;
  const std::string text = "$SOL_PEV of random factor(s) " + factors + " is not served by method " +
                           std::to_string(st.method->number) + ": no SOL_PEV file is written";
  const std::string who = "SOL_PEV files are written by ZAV4 method 9 and by ZAVAI (task 1)";
  run_log_message(st.run, LogMessage::Warning, text, who);
}

// Uses its own inverse source, since the caller's covers just the matrix pattern and may be null.
// The new context shares the caller's set-up, tables and parser, and points to a source that this
// function owns.
void specified_solutions(Zav4State& st, mme::PostContext& base) {
  const std::unique_ptr<mme::InverseSource> inverse = any_inverse(inverse_input(st));
  if (!specified_solutions_computable(st.run, inverse.get())) return;
  mme::PostContext cx{base.setup, base.post, inverse.get(), base.parser};
  mme::SpecifiedSolutions cv;
  cv.EQ_NO = st.specified;
  const Array1<std::uint8_t>& l_dep = st.front.dense.l_dep;
  // Only the dense LAPACK front end supplies dependency flags; for the others the span keeps its
  // default.
  if (st.method->front_end == FrontEnd::dense_lapack)
    cv.dependent = std::span(l_dep.data(), l_dep.size());
  std::int32_t status = 0;
  mme::SOL_COV(cx, cv, status);
  // A warning, not a stop: SOL is already closed and complete by this point.
  if (status != 0)
    run_log_message(st.run, LogMessage::Warning, "SOL_COV",
                    "Standard errors of specified solutions could not be completed");
}

// The solutions of every absorbed QTL effect, with those of the round
// before, and the note on their standard errors.
void write_qtl_solutions(Zav4State& st, mme::PostContext& cx) {
  // QTL_LIST turns the running index into the random effect's number. The first failed write ends
  // the loop, and post_analysis reports it.
  for (std::int32_t i = 1; i <= st.qtl.NQTL && st.status == 0; ++i) {
    const std::int32_t k = st.qtl.QTL_LIST(i);
    QtlVectors& v = st.qtl.of(k);
    mme::SOLWRITE(cx, 5, st.status, v.QTL_SOL, v.QTL_PSOL, k);
  }
  if (st.status != 0) return;
  free_line();
  for (const char* line :
       {"------------------------------------------------------------------------",
        "SE/SEP is calculated in a models without QTL effects,",
        "but on data precorrected for the QTL effects",
        "------------------------------------------------------------------------"})
    (void)fio::write_formatted(fio::kStdout, "(T10,A)", line);
}

void post_analysis(Zav4State& st) {
  // Declared before the context, which holds only the raw pointer, so the source outlives its
  // users. It stays null when no output needs the pattern.
  const std::unique_ptr<mme::InverseSource> inverse =
      inverse_pattern_needed(st) ? pattern_inverse(inverse_input(st)) : nullptr;
  mme::PostContext cx{st.setup(), st.post, inverse.get(), nullptr};

  if (st.mi.L_RESIDUAL) {
    flush_listing(st.run);
    mme::ZAV_RESIDUAL(cx, 1, st.status);
    if (st.status > 0) stop_run(16);
    result_written(st, unit::file::kResidual);
  }
  const SolutionOutput output = solution_output(st.method->number);
  // False for option 1, which is handed a dummy vector below in place of PEV.
  check_solutions(cx.setup, output.sol_option != 1);
  flush_listing(st.run);
  Array1<double> no_pev(1, 0.0);  // option 1 reads no second vector
  mme::SOLWRITE(cx, output.sol_option, st.status, st.store.sol,
                output.sol_option == 1 ? no_pev : st.store.PEV, 0);
  if (st.status == 0 && st.qtl.NQTL > 0) write_qtl_solutions(st, cx);
  if (st.method->front_end != FrontEnd::pardiso &&
      modelinfo::any_fixed_phantom_groups(st.mi.RMAT, st.mi.NRANDOM))
    print_fixed_phantom_group_warning();
  // Tested after the QTL solutions, so one message covers a failure in either write.
  if (st.status != 0) fail("ERROR IN SOLWRITE");
  // Closed now, not at the end of the run, so that SOL counts as complete before the optional
  // outputs start and a later failure leaves it in place. ZAV4_CLOSE_FILES then finds nothing left
  // to close.
  close_solution_file(st.status);
  // A batch run's log says why it has no SOL, as for a lost listing.
  if (st.status != 0)
    fatal_stop(st.run, "Error writing the solution file \"" + std::string(unit::file::kSol) + "\"",
               "", "");
  result_written(st, unit::file::kSol);
  if (output.sol_pev_files) {
    flush_listing(st.run);
    // This status does not end the run; a SOL_PEV file is listed as complete if it exists
    // afterwards.
    std::int32_t ignored = 0;
    mme::Solpevwrite(cx, ignored);
    for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k)
      if (st.mi.RMAT(k).l_sol_pev) result_written(st, "SOL_PEV" + std::to_string(k));
  } else {
    unserved_sol_pev_note(st);
  }

  if (st.post.td) {
    mme::TdPtd td;
    mme::TD_PTD_COMPUTE(cx, td, st.status);
    flush_listing(st.run);
    mme::TD_PTD_WRITE(cx, td, st.status, 0, 0.0);
    result_written(st, "TD_PTD");
  }

  // A named list file takes precedence over the numbers held in the model information.
  if (!(st.mi.OPTIONAL_INPUT_FILE[0] == "DUMMY")) {
    st.specified =
        READ_SPECIFIED_SOLUTIONS(st.run, st.mi.OPTIONAL_INPUT_FILE[0].str(), st.store.neq);
  } else {
    // A negative count becomes 0, and the empty list then skips the whole standard-error step.
    st.specified.assign(std::max(st.mi.NSPEC_SOL, 0), 0);
    for (std::int32_t i = 1; i <= st.specified.size(); ++i) st.specified(i) = st.mi.SOL_CV_EQ_NO(i);
  }
  if (st.specified.size() > 0) {
    flush_listing(st.run);
    specified_solutions(st, cx);
    result_written(st, unit::file::kSolStd);
  }
  const std::int32_t m = st.method->number;
  // Of the SPFAC methods 8 to 13, the last three end in the front end, so only 8 to 10 can get
  // here.
  if (st.mi.IPRINT > 0 && m >= 8 && m <= 10) {
    SparseSystem eq = front_end_equations(st.store, *st.method).system;
    spfac_statistics(st.run, eq, st.front.spfac);
  }

  // The second residual step comes after the other outputs, while the record files are still
  // there; ZAV4_CLOSE_FILES deletes them later.
  if (st.mi.L_RESIDUAL) {
    mme::ZAV_RESIDUAL(cx, 2, st.status);
    if (st.status > 0) stop_run(16);
  }
}

}  // namespace

void ZAV4_RUN(Zav4State& st) {
  // Set first because the banner and the illegal task and method messages use it.
  st.run.program_id = "ZAV4V6  ";
  st.spfac_workspace_copy = 0;
  open_work_files(st);
  read_model_information(st);
  // Registered only once the model information is read, so an earlier stop prints no note about
  // result files.
  set_failure_note(failed_run_note, &st);
  read_capacities_and_print_heading(st);
  flush_listing(st.run);
  allocate(st);
  invert_covariances(st);
  flush_listing(st.run);
  solve(st);
  flush_listing(st.run);
  post_analysis(st);
  // Reached only when the outputs have succeeded; a run that stops earlier does not get to this
  // deletion of the record files.
  ZAV4_CLOSE_FILES(st.status);
  if (st.status > 0) stop_run(16);
  free_line(" ");
  free_line(" End of ZAV4");
  flush_listing(st.run);
  // The state belongs to the caller, so the pointer must be withdrawn before returning; otherwise
  // a later failing stop could use a state that is gone.
  withdraw_failure_note(&st);
}

}  // namespace zav::solve
