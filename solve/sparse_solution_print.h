// The test print of the first and last (at most) ten solutions after a
// sparse solve, list-directed lines.
//   SPFAC form: "first max. 10 solutions and RHS" with "I,sol(i),rhs(i): "
//     lines, "last max. 10 solutions and RHS" with "I,sol(i): " lines
//     (both carrying the right-hand side), each block after a page header
//     when more than 63 lines stand on the page, and counted.
//   SNLDL form: "first max. 10 solutions" / "last max. 10 solutions" with
//     "I,sol(i): " lines holding the solution alone, not counted.
#pragma once

#include "common/run/run_services.h"
#include "solve/sparse_system.h"

namespace zav::solve {

void print_first_last_solutions(RunContext& run, const SparseSystem& eq, bool spfac_form);

}  // namespace zav::solve
