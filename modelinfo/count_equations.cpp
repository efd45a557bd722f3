/*
 * Sums the equations of the random effects by structure type in 64-bit totals and narrows them to
 * 32-bit counts at the end. The level counts are checked first, since each product below relies on
 * them. Absorbed effects go into a total of their own, which stays out of neq.
 */
#include "modelinfo/count_equations.h"

#include <limits>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/process/stop.h"
#include "modelinfo/level_counts.h"

namespace zav::modelinfo {

namespace {

bool pardiso_method(std::int32_t imethod) {
  return imethod >= 20 && imethod <= 22;
}

// Callers pass a 64-bit sum, so the test sees its true value before the cast could wrap it.
std::int32_t checked(RunContext& run, std::int64_t n, std::string_view what) {
  if (n <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(n);
  fatal_stop(run, "Model information file MODINF: the number of " + std::string(what),
             "exceeds 2147483647 (" + std::to_string(n) + ")", "");
}

}  // namespace

void COUNT_EQUATIONS(RunContext& run, const ModelInfo& mi, EquationCounts& eq, std::int32_t& ierr) {
  ierr = 0;
  check_level_counts(run, mi);
  std::int64_t iran = 0, pedran = 0, qtl = 0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const RmatRecord& r = mi.RMAT(k);
    const std::int64_t per_level = r.n_rc;
    if (r.type == "I" || r.type == "SNP") {
      iran += per_level * mi.NRALEV(k);
    } else if (r.type == "PED" || r.type == "PGMIX") {
      pedran += per_level * mi.NRALEV(k);
      // The extra equations come once per effect, whatever the number of groups: with n_rc 2, 100
      // levels, method 21 and n_phg 3 the effect adds 200 + 2 = 202.
      if (pardiso_method(mi.IMETHOD) && r.n_phg > 0 && !r.l_random_phg) pedran += per_level;
    } else if (r.type == "DOM" || r.type == "COR" || r.type == "GREL") {
      iran += per_level * mi.NRALEV(k);
    } else if (r.type == "ABS_QTL") {
      // ass_rf indexes NRALEV below, so it must be in range first.
      if (r.ass_rf < 1 || r.ass_rf > mi.NRANDOM) {
        fatal_stop(
            run, "Model information file MODINF, record R46 of random effect " + std::to_string(k),
            "associated random effect " + std::to_string(r.ass_rf) + " is not between 1 and " +
                std::to_string(mi.NRANDOM),
            "");
      }
      // The level count is that of the associated effect, not of effect k.
      qtl += per_level * mi.NRALEV(r.ass_rf);
    } else {
      fio::write_list(fio::kStdout, " ");
      fio::write_list(fio::kStdout, "ERROR - Unknown type of variance structure: ", r.type.str());
      fio::write_list(fio::kStdout, " ");
      fio::write_list(fio::kStdout, "Computations terminates");
      zav::stop_run(16);
    }
  }
  eq.neq_iran = checked(run, iran, "random equations");
  eq.neq_pedran = checked(run, pedran, "animal equations");
  eq.neq_qtl = checked(run, qtl, "absorbed random equations");
  eq.neq_fixed = mi.n_fixed_levels;
  // iran is 64-bit, so the sum is too: parts that each fit can still fail here together.
  eq.neq_fi = checked(run, iran + mi.n_fixed_levels, "equations");
  eq.neq_random = checked(run, iran + pedran, "random equations");
  eq.neq = checked(run, pedran + iran + mi.n_fixed_levels, "equations");
}

}  // namespace zav::modelinfo
