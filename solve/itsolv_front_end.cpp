#include "solve/itsolv_front_end.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "solve/finite_checks.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

constexpr std::int32_t kIterationLimit = 55000;
constexpr double kStoppingCriterion = 5e-6;

using Method = void (itsolv::Itsolv::*)(std::int32_t&, itsolv::IntArray&, itsolv::IntArray&,
                                        itsolv::RealArray&, itsolv::RealArray&, itsolv::RealArray&,
                                        itsolv::IntArray&, std::int32_t&, itsolv::RealArray&,
                                        itsolv::IntArray&, itsolv::RealArray&, std::int32_t&);

constexpr Method kMethods[] = {
    &itsolv::Itsolv::JCG,    &itsolv::Itsolv::JSI,  &itsolv::Itsolv::SOR, &itsolv::Itsolv::SSORCG,
    &itsolv::Itsolv::SSORSI, &itsolv::Itsolv::RSCG, &itsolv::Itsolv::RSSI};
constexpr const char* kMethodNames[] = {"JCG", "JSI", "SOR", "SSORCG", "SSORSI", "RSCG", "RSSI"};

// NW is a 4-byte count: a length beyond it cannot be allocated.
void allocate_wv(RunContext& run, ItsolvState& s, std::int64_t length) {
  if (length > 2147483647) report_alloc_failure(run, "ITSOLV_S", "wv", length);
  checked_alloc(run, "ITSOLV_S", "wv", s.wv, length, 0.0);
}

void text_line(std::string_view text) {
  (void)fio::write_formatted(fio::kStdout, "(T15,A)", text);
}
// G18.8, with the letter E on an exponent of three digits.
void value_line(std::string_view text, double v) {
  (void)fio::write_formatted(
      fio::kStdout, fio::general_exponent_unlettered(v, 8) ? "(T15,A,E18.8E3)" : "(T15,A,G18.8)",
      text, v);
}

void accuracy_report(RunContext& run, const ItsolvState& s, const IterateAccuracy& a) {
  const double digit1 = s.RPARM(11), digit2 = s.RPARM(12);
  for (int i = 0; i < 3; ++i) free_line(" ");
  text_line("ITSOLV ierr analyse");
  free_line(" ");
  value_line("DIGIT1 : ", digit1);
  value_line("DIGIT2 : ", digit2);
  value_line("RESIDUAL (UNIT DIAGONAL) ||b - Cx||/||b|| : ", a.residual);
  std::int32_t lines = 12;
  if (a.known) {
    value_line("CONDITION ESTIMATE : ", a.condition);
    value_line("ERROR ESTIMATE ||x - x*||/||x|| : ", a.estimate);
    lines += 2;
  }
  free_line(" ");
  text_line("If DIGIT1 and DIGIT2 differ greatly, then either");
  text_line("the stopping test has not worked successfully");
  text_line("or the MME-system is ill-conditioned.");
  Listing(run).count(lines);
  if (itsolv_accuracy_suspect(digit1, digit2))
    run_log_message(run, LogMessage::Warning, "ITSOLV iterative solver may not have converged");
}

// The error estimate of the solutions above kInaccurateEstimate: a warning
// in the listing and the run log, the run goes on.
void inaccurate_warning(RunContext& run, std::string_view name, const IterateAccuracy& a) {
  if (!a.known || a.estimate <= kInaccurateEstimate) return;
  const std::string what = "ITSOLV " + std::string(name) +
                           ": the solutions may be inaccurate, their error estimate is " +
                           value_text(a.estimate, 3) + " of their norm";
  const std::string why = "condition estimate " + value_text(a.condition, 3) + ", " +
                          residual_text(a.residual) +
                          "; the direct methods 8 to 10, 14, 15, 20 to 22, 30 and 31 solve the "
                          "equations to rounding";
  free_line("WARNING - " + what);
  free_line("        " + why);
  Listing(run).count(2);
  run_log_message(run, LogMessage::Warning, what, why);
}

// The spectrum of the scaled equations: the probe's estimate, widened by
// the Ritz values of the conjugate-gradient methods' own tridiagonal
// matrix, of the same matrix (JCG) or of the reduced system (RSCG:
// eigenvalues 1 - mu^2 for the 1 +- mu of the scaled equations), where its
// smallest is above 0 (one at 0 or below is rounding: the equations that
// the method iterated on are positive definite). The adaptive estimates of
// the semi-iterative and SOR methods may lie outside the spectrum (SOR's
// took the condition of a 100,000-animal model for 3e5, its true one
// 963), and the symmetric SOR methods estimate the spectrum of their
// preconditioned matrix: the probe stands alone for them.
Spectrum spectrum(const Spectrum& probe, std::int32_t method, const itsolv::RunState& rs) {
  Spectrum sp = probe;
  if (!rs.EIG_KNOWN || (method != 1 && method != 6)) return sp;
  double low = rs.EIG_LOW, high = rs.EIG_HIGH;
  if (method == 6) {
    const double mu = std::sqrt(std::max(0.0, 1.0 - rs.EIG_LOW));
    low = 1.0 - mu;
    high = 1.0 + mu;
  }
  if (!(low > 0.0)) return sp;
  if (!sp.known) return {true, low, high, low};
  return {true, std::min(sp.low, low), std::max(sp.high, high), sp.lowest};
}

}  // namespace

std::int64_t itsolv_first_length(std::int32_t method, std::int32_t n) {
  const std::int64_t N = n;
  const std::int64_t iter2 = 2 * static_cast<std::int64_t>(kIterationLimit);
  switch (method) {
    case 1:
      return 4 * N + iter2 + 1000;
    case 2:
      return 2 * N + 1000;
    case 3:
      return N + 1000;
    case 4:
      return 6 * N + iter2 + 1000;
    case 5:
      return 5 * N + 1000;
    case 6:
      return 5 * N + 113000 + 1000;
    default:
      return N + 3000 + 1000;
  }
}

bool itsolv_accuracy_suspect(double digit1, double digit2) {
  return std::fabs(std::log10(digit1) - std::log10(digit2)) > 3.0;
}

void ITSOLV_S(RunContext& run, SparseSystem& eq, const ItsolvSettings& settings, ItsolvState& s,
              std::int32_t print_switch, std::int32_t& status) {
  s.solver.DEFAULT_PARAMETERS(s.IPARM, s.RPARM);
  s.IPARM(1) = kIterationLimit;
  s.IPARM(2) = settings.print_level;
  s.RPARM(1) = kStoppingCriterion;

  std::int32_t n = eq.n;
  if (!s.allocated) {
    checked_alloc(run, "ITSOLV_S", "iwksp", s.iwksp, 3 * static_cast<std::int64_t>(n), 0);
    allocate_wv(run, s, itsolv_first_length(settings.method, n));
    s.allocated = true;
  }
  const Method method = kMethods[settings.method - 1];
  auto call = [&] {
    std::int32_t nw = static_cast<std::int32_t>(s.wv.size());
    (s.solver.*method)(n, *eq.ia, *eq.ja, *eq.a, *eq.rhs, *eq.sol, s.iwksp, nw, s.wv, s.IPARM,
                       s.RPARM, status);
  };
  // The residual of the starting iterate: an iterate no better than it is
  // not a solution to go on with.
  const double start = relative_residual(eq);
  status = 0;
  // A first workspace too small is no error: the method says the length it
  // needs and runs again with it. Only a second one is reported.
  s.solver.quiet_workspace_check(true);
  call();
  s.solver.quiet_workspace_check(false);
  if (status == 10 * settings.method + 2) {
    const std::int32_t had = static_cast<std::int32_t>(s.wv.size());
    const std::int32_t asked = s.IPARM(8);
    s.wv = Array1<double>();
    allocate_wv(run, s, asked);
    call();
    if (status != 10 * settings.method + 2) {
      free_line("The workspace of", had, " words was too small for ",
                kMethodNames[settings.method - 1], ": the solve was repeated with the", asked,
                " words it asked for");
      Listing(run).count(1);
    }
  }
  const ItsolvCall c{settings.method, kMethodNames[settings.method - 1],
                     status,          s.IPARM(1),
                     s.RPARM(2),      settings.qtl_round};
  // A negative curvature proves the equations indefinite: no iterate of
  // them is a solution to go on with.
  if (status == itsolv::negative_curvature_code(settings.method))
    negative_curvature_met(run, c.name, c.iterations);
  if (status != 0) {
    free_line("ITSOLV FAILED, IERR= ", status);
    Listing(run).count(1);
  }
  if (!itsolv_iterated(c)) itsolv_cannot_start(run, c, eq, settings.equation_name);
  // The residual b - Cx that the method formed for DIGIT2; a product of
  // its own only where it formed none (b = 0).
  const itsolv::RunState& rs = s.solver.state();
  std::vector<double> r;
  if (rs.RESIDUAL_FORMED) {
    r.assign(s.wv.data(), s.wv.data() + n);
  } else {
    r = residual_vector(eq);
  }
  // The probe sees a negative eigenvalue that the method's own tests may
  // miss (a semi-iteration diverges without a curvature to test, a
  // conjugate-gradient method may converge before its Krylov space meets
  // the eigenvalue).
  constexpr std::int32_t kProbeSteps = 50;
  const Spectrum probe = probe_spectrum(eq, kProbeSteps);
  const IterateAccuracy accuracy = iterate_accuracy(
      eq, r.data(), print_switch == 1 ? spectrum(probe, settings.method, rs) : Spectrum{});
  const double residual = accuracy.residual;
  if (print_switch == 1) accuracy_report(run, s, accuracy);
  if (proves_indefinite(probe)) negative_eigenvalue_met(run, c.name, probe.lowest);
  check_iterate(run, c, start, residual, rs.STOP_TEST_NAN);
  if (status != 0) {
    const std::string kept = "ITSOLV did not converge: the run goes on with the iterate it reached";
    const std::string how = "its " + residual_text(residual, start);
    free_line(kept);
    free_line(how);
    Listing(run).count(2);
    run_log_message(run, LogMessage::Warning, kept, how);
  }
  if (print_switch == 1) inaccurate_warning(run, c.name, accuracy);
}

}  // namespace zav::solve
