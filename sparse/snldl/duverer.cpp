/*
 * Takes a task code with optional arguments and carries one sparse matrix through ordering,
 * symbolic and numeric factorisation to a solution, determinant, rank or selected inverse. DUVERER
 * initialises a fresh package state, then hands the task to a helper for its group. phase_task
 * holds the main chain: it resets results the task supersedes, checks the arguments against the
 * phase that is left, and runs the phases still lacking. The phase kept in PackageState links
 * separate calls. Outcomes go through snldl_report, which may end the program, so the code after a
 * failed step runs only when verb is not negative.
 */
#include "sparse/snldl/duverer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "sparse/snldl/state/snldl_params.h"
#include "sparse/snldl/symbolic/snldl_ordering.h"
#include "sparse/snldl/symbolic/snldl_symbolic.h"

namespace zav::snldl {

namespace {

inline constexpr std::int32_t kErrorExit = 16;

// Only blanks after the closing bracket are trimmed in a report line, so the padding inside the
// brackets is printed as it stands.
constexpr std::string_view kTagInit = "[init  ]", kTagClear = "[clear ]", kTagSetPar = "[setpar]",
                           kTagSetAll = "[setall]", kTagGetAll = "[getall]", kTagSetC = "[setc  ]",
                           kTagGetC = "[getc  ]", kTagOrder = "[order ]", kTagSymfac = "[symfac]",
                           kTagNumfac = "[numfac]", kTagSolve = "[solve ]", kTagDet = "[det   ]",
                           kTagLogdet = "[logdet]", kTagRank = "[rank  ]", kTagSpinv = "[spinv ]",
                           kTagInitSt = "[initst]", kTagSave = "[save  ]", kTagLoad = "[load ]",
                           kTagSaveF = "[savef ]", kTagLoadF = "[loadf ]", kTagStat = "[stat  ]",
                           kTagChkArg = "[chkarg]";

// Leading blanks stay and an all-blank text gives an empty view. The result points into the
// argument's characters, which must outlive it.
std::string_view trimmed(std::string_view t) {
  const auto e = t.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view{} : t.substr(0, e + 1);
}

void put(std::int32_t* status, std::int32_t v) {
  if (status) *status = v;
}

// The step of a phase task, reported and (where the table says so) written.
struct Call {
  PackageState& s;
  std::int32_t task;
  const DuvererArgs& a;
  std::int32_t verb;

  bool notices() const { return std::abs(verb) >= 2; }
  // Reports without touching the caller's status, for steps whose success the caller is not told
  // of separately. With a negative verb and an error it does not return.
  void step(std::int32_t status, std::string_view tag) const { snldl_report(status, verb, tag); }
  // The report comes first, so under a negative verb a failing step ends the run before its status
  // is stored.
  void written(std::int32_t status, std::string_view tag) const {
    step(status, tag);
    put(a.status, status);
  }
  // The pattern alone, which is what ordering and symbolic factorisation take; tasks that need the
  // values test a.a as well.
  bool matrix_given() const { return a.n && a.ia && a.ja; }
};

// Reached only for the tasks that go past the numeric factorisation, so the default case stands
// for kSpinv.
std::string_view own_tag(std::int32_t task) {
  switch (task) {
    case task::kSolve:
      return kTagSolve;
    case task::kDet:
      return kTagDet;
    case task::kLogdet:
      return kTagLogdet;
    case task::kRank:
      return kTagRank;
    default:
      return kTagSpinv;
  }
}

// The new-matrix step: a phase task that comes after its phase.
void new_matrix_step(const Call& c) {
  const std::int32_t phase = c.s.phase();
  std::string_view notice;
  bool init = false;
  switch (c.task) {
    case task::kOrder:
      // A state that is only ordered is kept, so repeating the task reuses that ordering instead
      // of starting again.
      if (phase <= kOrdered) return;
      notice = "<order>  new matrix: all previous results are deleted (init).";
      init = true;
      break;
    case task::kUserOrder:
      if (phase <= kOrdered) return;
      notice = "<setord>  new matrix: all previous results are deleted (init).";
      init = true;
      break;
    case task::kSymfac:
      if (phase <= kSymbolic) return;
      notice = "<sumfac> new matrix: all previous results are deleted (init).";
      init = true;
      break;
    case task::kNumfac:
      // Strictly below, unlike the other cases: a finished factor is itself superseded by a new
      // numeric factorisation. The solve-type tasks below use <= because they want to work with
      // that factor.
      if (phase < kNumeric) return;
      notice = "<numfac> new matrix: previous factor is cleared (zero-filled).";
      break;
    case task::kSolve:
      if (phase <= kNumeric) return;
      notice = "<solve>  new matrix: previous factor is cleared (zero-filled).";
      break;
    case task::kLogdet:
      if (phase <= kNumeric) return;
      notice = "<logdet> new matrix: previous factor is cleared (zero-filled).";
      break;
    case task::kRank:
      if (phase <= kNumeric) return;
      notice = "<rank>   new matrix: previous factor is cleared (zero-filled).";
      break;
    case task::kSpinv:
      if (phase <= kNumeric) return;
      notice = "<spinv>  new matrix: previous factor is cleared (zero-filled).";
      break;
    default:
      return;
  }
  if (c.notices()) snldl_note(notice);
  // A task that redoes the ordering or the symbolic phase needs a full restart. The others drop
  // only the numeric results, so the analysis of the pattern can serve the new values.
  if (init) {
    snldl_init(c.s);
    c.step(st::kOk, kTagInit);
  } else {
    snldl_clear(c.s);
    c.step(st::kOk, kTagClear);
  }
}

// Reads the phase again, so it must run after new_matrix_step: what is required depends on the
// phases that remain to be run, not on those held when the call began.
bool arguments_present(const Call& c, std::int32_t method_code) {
  const DuvererArgs& a = c.a;
  const std::int32_t phase = c.s.phase();
  // The constraint arrays are passed on together with n, which is dereferenced there without a
  // further test.
  if ((a.cin || a.cout) && !a.n) return false;
  const bool matrix = c.matrix_given();
  // Method 9 needs the caller's permutation whenever the ordering runs.
  if (phase < kOrdered && (c.task == task::kUserOrder || method_code == 9) && !a.perm) return false;
  switch (c.task) {
    case task::kOrder:
    case task::kSymfac:
      return matrix;
    case task::kUserOrder:
      return matrix && a.perm && a.iperm;
    // These two are handed the matrix and its values whatever the phase, so both are required even
    // when a factor is held.
    case task::kNumfac:
    case task::kSpinv:
      return matrix && a.a;
    default:
      break;
  }
  // With a factor in place, a solve, determinant or rank needs no matrix; without one, the same
  // call has to factorise first and needs pattern and values.
  const bool refactor = phase < kNumeric;
  if (refactor && !(matrix && a.a)) return false;
  switch (c.task) {
    case task::kSolve:
      return a.rhs && a.sol;
    case task::kDet:
    case task::kLogdet:
      return a.det != nullptr;
    default:
      return a.rank != nullptr;
  }
}

void phase_task(PackageState& s, std::int32_t task_code, const DuvererArgs& a, std::int32_t verb) {
  const Call c{s, task_code, a, verb};
  // The method asked for, taken before a new-matrix step returns the
  // parameters to their defaults.
  std::int32_t method_code = s.ipar(ip::kMethod);
  // Has to come before the argument check and the phase tests below, since it can lower the phase
  // and so bring earlier steps back into this call.
  new_matrix_step(c);
  if (!arguments_present(c, method_code)) {
    c.written(st::kMissingArgs, kTagChkArg);
    return;
  }
  c.step(st::kOk, kTagChkArg);

  const bool order_task = task_code == task::kOrder || task_code == task::kUserOrder;
  if (s.phase() < kOrdered) {
    if (task_code == task::kUserOrder) {
      method_code = 9;
      // Stored in the state as well as passed on, because a restart just above may have put the
      // parameter back to its default.
      s.ipar(ip::kMethod) = 9;
    }
    std::int32_t status = st::kOk;
    SNLDL_ORDER(s, *a.n, *a.ia, *a.ja, method_code, status, a.perm, a.iperm);
    c.written(status, kTagOrder);
    // Later phases build on this one, so a failure ends the task here with the failing step's
    // status already written.
    if (status != st::kOk) return;
  } else if (order_task) {
    put(a.status, st::kOk);  // already ordered: nothing to do, and that succeeded
  }
  if (order_task) return;

  if (s.phase() < kSymbolic) {
    std::int32_t status = st::kOk;
    SNLDL_SYMFAC(s, *a.n, *a.ia, *a.ja, status);
    c.written(status, kTagSymfac);
    if (status != st::kOk) return;
  }
  if (task_code == task::kSymfac) return;

  // Constraints go in after the symbolic phase and before the numeric one, the factorisation they
  // are meant to affect.
  if (a.cin) {
    std::int32_t status = st::kOk;
    snldl_setc(s, *a.n, *a.cin, status);
    c.step(status, kTagSetC);
    if (c.notices()) {
      snldl_note("Constraints are supplied.");
      snldl_note("Kachman modification will be turned off in the factorization.");
    }
  }
  // Without a new scale the one already in the state is left alone. It must be set before
  // SNLDL_NUMFAC runs.
  if (a.pivot_scale) s.pivot_scale = *a.pivot_scale;
  if (s.phase() < kNumeric) {
    std::int32_t status = st::kOk, rank = 0;
    SNLDL_NUMFAC(s, *a.n, *a.ia, *a.ja, *a.a, rank, status);
    c.step(status, kTagNumfac);
    // The rank is handed out even when the factorisation reports an error, hence before the
    // return.
    if (a.rank) *a.rank = rank;
    put(a.status, status);
    if (status != st::kOk) return;
  }
  if (task_code == task::kNumfac) return;

  if (a.cout) {
    std::int32_t status = st::kOk;
    snldl_getc(s, *a.n, *a.cout, status);
    c.step(status, kTagGetC);
  }
  std::int32_t status = st::kOk;
  switch (task_code) {
    case task::kSolve:
      snldl_solve(s, *a.rhs, *a.sol, status);
      break;
    case task::kDet:
    case task::kLogdet: {
      double v = 0.0;
      snldl_factor_logdet(s, v, status);
      // The determinant is the exponential of its logarithm: 0 gives 1, while 710 is beyond the
      // range of a double and gives infinity where kLogdet still returns 710. On failure the
      // caller's value is left unchanged.
      if (status == st::kOk) *a.det = task_code == task::kDet ? std::exp(v) : v;
      break;
    }
    // Nothing is computed: the rank is a parameter of the state, so the status stays kOk.
    case task::kRank:
      *a.rank = s.ipar(ip::kRank);
      break;
    default:
      snldl_spinv(s, *a.n, *a.ia, *a.ja, *a.a, status);
      break;
  }
  c.written(status, own_tag(task_code));
}

// Tasks kSetPar and kGetPar: one parameter by its number, integer or real.
void parameter_task(PackageState& s, std::int32_t task_code, const DuvererArgs& a,
                    std::int32_t verb) {
  std::int32_t status = st::kOk;
  if (a.pno) {
    if (task_code == task::kSetPar) {
      // When both pointers are given the integer one wins and the real one is ignored. With no
      // number or no value nothing is done and the report is a success.
      if (a.ival) {
        snldl_set_ipar(s, *a.pno, *a.ival, &status);
      } else if (a.rval) {
        snldl_set_rpar(s, *a.pno, *a.rval, &status);
      }
    } else if (a.ival) {
      snldl_get_ipar(s, *a.pno, *a.ival, &status);
    } else if (a.rval) {
      snldl_get_rpar(s, *a.pno, *a.rval, &status);
    }
  }
  snldl_report(status, verb, kTagSetPar);
}

// Tasks kSetC and kGetC: the matrix C in or out.
void c_task(PackageState& s, std::int32_t task_code, const DuvererArgs& a, std::int32_t verb) {
  std::int32_t status = st::kOk;
  const bool set = task_code == task::kSetC;
  // Only the array for the direction asked for is required.
  if (!a.n || (set ? !a.cin : !a.cout)) {
    status = st::kMissingArgs;
  } else if (set) {
    snldl_setc(s, *a.n, *a.cin, status);
  } else {
    snldl_getc(s, *a.n, *a.cout, status);
  }
  snldl_report(status, verb, set ? kTagSetC : kTagGetC);
  put(a.status, status);
}

// Task kGetPerm: the ordering and its inverse, as far as both arrays go.
void copy_ordering(const PackageState& s, const DuvererArgs& a) {
  // Each copy stops at the shortest of the order held, the caller's array and the stored one: with
  // 100 equations and a caller's array of 80, entries 1 to 80 are filled. An ordering not yet made
  // leaves the caller's arrays as they were.
  const std::int64_t held = s.ipar(ip::kN);
  if (a.perm && !s.perm.empty())
    for (std::int64_t k = 1; k <= std::min({held, a.perm->size(), s.perm.size()}); ++k)
      (*a.perm)(k) = s.perm(k);
  if (a.iperm && !s.iperm.empty())
    for (std::int64_t k = 1; k <= std::min({held, a.iperm->size(), s.iperm.size()}); ++k)
      (*a.iperm)(k) = s.iperm(k);
}

// Tasks kInitSt, kSave and kLoad: the package's state in a state record.
void state_task(PackageState& s, std::int32_t task_code, const DuvererArgs& a, std::int32_t verb) {
  std::int32_t status = st::kOk;
  const std::string_view tag = task_code == task::kInitSt ? kTagInitSt
                               : task_code == task::kSave ? kTagSave
                                                          : kTagLoad;
  if (!a.state) {
    status = st::kMissingArgs;
  } else if (task_code == task::kInitSt) {
    // Works on the record alone; the package state s is not involved.
    snldl_initst(*a.state, status);
  } else if (task_code == task::kSave) {
    SNLDL_SAVE(s, *a.state, status);
  } else {
    SNLDL_LOAD(s, *a.state, status);
  }
  snldl_report(status, verb, tag);
  put(a.status, status);
}

// Tasks kSaveF and kLoadF: the factor in a file.
void factor_file_task(PackageState& s, std::int32_t task_code, const DuvererArgs& a,
                      std::int32_t verb) {
  std::int32_t status = st::kOk;
  // Here rank carries the file unit in, so it is required although no rank is returned.
  if (!a.rank) {
    status = st::kMissingArgs;
  } else if (task_code == task::kSaveF) {
    SNLDL_SAVEF(s, *a.rank, status);
  } else {
    SNLDL_LOADF(s, *a.rank, status);
  }
  snldl_report(status, verb, task_code == task::kSaveF ? kTagSaveF : kTagLoadF);
  put(a.status, status);
}

}  // namespace

void snldl_report(std::int32_t status, std::int32_t verb, std::string_view tag) {
  const std::int32_t level = std::abs(verb);
  // An error at verb 0 is silent, at 1 it gives a line; a success needs 3 or -3.
  const bool print = status != st::kOk ? level >= 1 : level >= 3;
  if (print) {
    std::string line = " DUVERER: ";
    if (!tag.empty()) {
      line += trimmed(tag);
      line += ' ';
    }
    line += trimmed(snldl_errmsg(status));
    screen_line(line);
  }
  // After the printing, so that the reason is on the screen before the program ends.
  if (status != st::kOk && verb < 0) stop_run(kErrorExit);
}

void snldl_solve_report(std::int32_t status, std::int32_t verb) {
  snldl_report(status, verb, kTagSolve);
}

void snldl_note(std::string_view text) {
  std::string line = " DUVERER: ";
  line += trimmed(text);
  screen_line(line);
}

void snldl_error_stop(std::string_view message, const std::int32_t* status) {
  screen_line(trimmed(message));
  if (status) {
    std::string line = "ERROR: ";
    line += trimmed(snldl_errmsg(*status));
    screen_line(line);
  }
  stop_run(kErrorExit);
}

void snldl_factor_logdet(PackageState& s, double& value, std::int32_t& status) {
  // The phase must match exactly: a state past the numeric phase is refused just like one before
  // it, and value is not written.
  if (s.phase() != kNumeric) {
    status = st::kInvalidStep;
    return;
  }
  snldl_logdet(s, value, status);
}

void DUVERER(PackageState& s, std::int32_t task_code, const DuvererArgs& a) {
  const std::int32_t verb = a.verb.value_or(0);
  // Lets a caller start with any task. It comes before the switch because the helpers read phase
  // and parameters at once.
  if (s.needs_init) {
    snldl_init(s);
    snldl_report(st::kOk, verb, kTagInit);
  }
  // Setting and fetching constraints in one call is refused for whatever task is named, before any
  // work on it.
  if (a.cin && a.cout) {
    put(a.status, st::kSetcGetc);
    snldl_report(st::kSetcGetc, verb, kTagChkArg);
    return;
  }
  std::int32_t status = st::kOk;
  switch (task_code) {
    case task::kInit:
      snldl_init(s);
      snldl_report(st::kOk, verb, kTagInit);
      return;
    case task::kClear:
      snldl_clear(s);
      snldl_report(st::kOk, verb, kTagClear);
      return;
    case task::kSetPar:
    case task::kGetPar:
      parameter_task(s, task_code, a, verb);
      return;
    case task::kSetAll:
      snldl_setall(s, a.ipars, a.rpars);
      snldl_report(st::kOk, verb, kTagSetAll);
      return;
    case task::kGetAll:
      snldl_getall(s, a.ipars, a.rpars);
      snldl_report(st::kOk, verb, kTagGetAll);
      return;
    case task::kSetC:
    case task::kGetC:
      c_task(s, task_code, a, verb);
      return;
    case task::kGetPerm:
      copy_ordering(s, a);
      return;
    case task::kOrder:
    case task::kUserOrder:
    case task::kSymfac:
    case task::kNumfac:
    case task::kSolve:
    case task::kDet:
    case task::kLogdet:
    case task::kRank:
    case task::kSpinv:
      phase_task(s, task_code, a, verb);
      return;
    case task::kInitSt:
    case task::kSave:
    case task::kLoad:
      state_task(s, task_code, a, verb);
      return;
    case task::kSaveF:
    case task::kLoadF:
      factor_file_task(s, task_code, a, verb);
      return;
    case task::kStat:
      SNLDL_STAT(s, status);
      snldl_report(status, verb, kTagStat);
      return;
    default:
      // An unknown code leaves the status unwritten and does not end the program, even with a
      // negative verb.
      if (std::abs(verb) >= 2) snldl_note("Invalid command of task.");
      return;
  }
}

std::vector<std::int32_t> snldl_zeroed_equations(const PackageState& s) {
  std::vector<std::int32_t> zeroed;
  const std::int64_t n = std::min(s.eqflag.size(), s.perm.size());
  // Flags are held by pivot position and perm turns a position into the caller's number. With -1
  // at positions 2 and 5, perm(2) = 7 and perm(5) = 3, the list is 7, 3 and the sort makes it 3,
  // 7. Before any factorisation has filled the arrays, empty ones give an empty list.
  for (std::int64_t k = 1; k <= n; ++k)
    if (s.eqflag(k) == -1) zeroed.push_back(s.perm(k));
  std::sort(zeroed.begin(), zeroed.end());
  return zeroed;
}

}  // namespace zav::snldl
