// SET_EQ_RESTRICTIONS: the equations of the mixed-model equations that the
// model makes dependent, and their removal from an assembled MME.
//
// icode 1 builds the list I_EQ_REST once per run (a no-op when it exists),
// in this order:
//   a. nested regressions: a type-1 regression on the covariable of the
//      last type-0 regression (remembered over all traits) loses the last
//      equation of its block, NBEGREG(t, j) + NLEV(t, reg_n_ef_no(j));
//   b. fixed class effects: of the effects of a trait with levels and an
//      intercept, every one from the second on (from the first on when the
//      trait has absorbed effects) loses its last level,
//      NBEGF(t, e) + NLEV(t, e);
//   c. unless IMETHOD is 20, 21 or 22: a PED structure of method 6 with
//      fixed phantom groups loses the n_rc equations of its first group,
//      the lowest group level of phg_list (level 1 without a list).
// icode 2 turns each listed equation into 0 = 0 in the MME (zero row and
// column, unit diagonal, zero right-hand side): in the sparse form of `mme`
// (IA, JA, A, rhs; the methods below 30 and 100) only values change, the
// pattern stays; in the dense form (zhz_f, rhs, l_eq_rest; every other
// method) l_eq_rest marks the restricted equations. Calling it twice
// changes nothing more. Any other icode does nothing.
//
// Equation, row and column numbers are 1-based; the spans hold them from
// their first element (IA has neq+1 entries, zhz_f is neq x neq in column
// order). ierr is 0: a failed allocation of I_EQ_REST ends the program
// (ALLOC_ERROR4, "EQ_RESTRICT", "I_EQ_REST"). Effect numbers of the file
// that lie outside its tables, and listed equations outside 1..neq, end it
// with a message and 16.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/model_info.h"

namespace zav::modelinfo {

struct EqRestrictions {
  bool built = false;  // I_EQ_REST allocated
  std::int32_t NREST = 0;
  Array1<std::int32_t> I_EQ_REST;  // 1..NREST
};

struct MmeForRestrictions {
  // sparse form
  std::span<const std::int32_t> IA;
  std::span<const std::int32_t> JA;
  std::span<double> A;
  // dense form
  std::span<double> zhz_f;
  std::span<std::uint8_t> l_eq_rest;  // 1 restricted, 0 not
  // both
  std::span<double> rhs;
};

// The icode of the legacy entry.
enum class RestrictionStep : std::int32_t {
  build = 1,   // build the list I_EQ_REST
  impose = 2,  // turn the listed equations into 0 = 0
};
void SET_EQ_RESTRICTIONS(RunContext& run, const ModelInfo& mi, const EquationCounts& eq,
                         EqRestrictions& rest, RestrictionStep step,
                         const MmeForRestrictions& mme = {});

void SET_EQ_RESTRICTIONS(RunContext& run, const ModelInfo& mi, const EquationCounts& eq,
                         EqRestrictions& rest, std::int32_t icode, std::int32_t& ierr,
                         const MmeForRestrictions& mme = {});

}  // namespace zav::modelinfo
