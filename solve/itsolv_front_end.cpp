#include "solve/itsolv_front_end.h"

#include <cmath>
#include <string>

#include "common/checked_alloc.h"
#include "common/fio/format.h"
#include "common/listing.h"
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
void value_line(std::string_view text, double v) {
  (void)fio::write_formatted(fio::kStdout, "(T15,A,G18.8)", text, v);
}

void accuracy_report(RunContext& run, const ItsolvState& s, double residual) {
  const double digit1 = s.RPARM(11), digit2 = s.RPARM(12);
  for (int i = 0; i < 3; ++i) free_line(" ");
  text_line("ITSOLV ierr analyse");
  free_line(" ");
  value_line("DIGIT1 : ", digit1);
  value_line("DIGIT2 : ", digit2);
  value_line("RESIDUAL ||b - Cx||/||b|| : ", residual);
  free_line(" ");
  text_line("If DIGIT1 and DIGIT2 differ greatly, then either");
  text_line("the stopping test has not worked successfully");
  text_line("or the MME-system is ill-conditioned.");
  Listing(run).count(12);
  if (itsolv_accuracy_suspect(digit1, digit2))
    run_log_message(run, LogMessage::Warning, "ITSOLV iterative solver may not have converged");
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
  call();
  if (status == 10 * settings.method + 2) {
    const std::int32_t asked = s.IPARM(8);
    s.wv = Array1<double>();
    allocate_wv(run, s, asked);
    call();
    // The fatal-error lines above end nothing: the method asked for more
    // workspace and runs again with it.
    if (status != 10 * settings.method + 2) {
      free_line("The workspace error above is not fatal: the solve was repeated with the", asked,
                " words it asked for");
      Listing(run).count(1);
    }
  }
  const ItsolvCall c{settings.method, kMethodNames[settings.method - 1], status, s.IPARM(1),
                     s.RPARM(2)};
  // A negative curvature proves the equations indefinite: no iterate of
  // them is a solution to go on with.
  if (status == itsolv::negative_curvature_code(settings.method))
    negative_curvature_met(run, c.name, c.iterations);
  if (status != 0) {
    free_line("ITSOLV FAILED, IERR= ", status);
    Listing(run).count(1);
  }
  if (!itsolv_iterated(c)) itsolv_cannot_start(run, c, eq, settings.equation_name);
  const double residual = relative_residual(eq);
  if (print_switch == 1) accuracy_report(run, s, residual);
  check_iterate(run, c, start, residual);
  if (status != 0) {
    run_log_message(run, LogMessage::Warning,
                    "ERROR in ITSOLV iterative solver, error = " + INT_TO_TEXT(status),
                    "error < 500 -> out of memory or LHS has ilegal structure",
                    "error > 500 -> not converged in 55000 itwerations ");
    const std::string kept = "ITSOLV did not converge: the run goes on with the iterate it reached";
    const std::string how = "its " + residual_text(residual, start);
    free_line(kept);
    free_line(how);
    Listing(run).count(2);
    run_log_message(run, LogMessage::Warning, kept, how);
  }
}

}  // namespace zav::solve
