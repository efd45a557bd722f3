// The solution methods of the in-core solver: number, listing label, the
// form of the equations the set-up builds for it and the front end that
// solves them. Numbers not in the table are illegal.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/run/run_services.h"

namespace zav::solve {

enum class MmeForm { row_lists, dense };

enum class FrontEnd {
  itsolv,        // ITSOLV_S, iterative methods 1-7
  spfac,         // SPFAC_S, methods 8-13
  snldl,         // SNLDL_S, methods 14, 15
  pardiso,       // PARDISO_S, methods 20-22
  dense_lapack,  // ZAV4_SOLV, methods 30, 31
  coef_export,   // WRITE_COEF, method 100: exported, not solved
};

struct SolutionMethod {
  std::int32_t number = 0;
  std::span<const std::string_view> labels;  // listing lines under the method number
  MmeForm form = MmeForm::row_lists;
  FrontEnd front_end = FrontEnd::itsolv;
  bool available = false;  // its front end is part of this build
};

// The method of that number, or nullptr when the number is illegal.
const SolutionMethod* find_method(std::int32_t number);

// What the run writes after solving with a method: SOL with option 1
// (solutions only) after the iterative methods 1 to 7, option 4 (with the
// prediction error variances) after every other; after method 9 alone also
// the solutions with prediction error variances per random effect
// (Solpevwrite).
struct SolutionOutput {
  std::int32_t sol_option = 4;
  bool sol_pev_files = false;
};
SolutionOutput solution_output(std::int32_t method);

// The heading of the run: "IN CORE DIRECT/ITERATIVE SOLVER", the method
// number and its label lines; the line counter grows by 7.
void print_method_heading(RunContext& run, const SolutionMethod& method);

// A legal method whose front end this build does not hold: the message
// names the method; exit status 16.
[[noreturn]] void method_not_available(const SolutionMethod& method);

}  // namespace zav::solve
