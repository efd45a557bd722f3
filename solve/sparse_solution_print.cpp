/*
 * Prints up to ten leading solutions and, for systems of more than ten equations, the last ten as
 * well. The flag switches on the right-hand side column together with the page checks and line
 * counts.
 */
#include "solve/sparse_solution_print.h"

#include <algorithm>

#include "common/listing/listing.h"
#include "solve/listing.h"

namespace zav::solve {

void print_first_last_solutions(RunContext& run, const SparseSystem& eq, bool spfac_form) {
  Listing listing(run);
  const std::int32_t n = eq.n;
  const std::int32_t first = std::min(n, 10);
  if (spfac_form) listing.page_after(63);
  free_line(spfac_form ? "first max. 10 solutions and RHS" : "first max. 10 solutions");
  for (std::int32_t i = 1; i <= first; ++i) {
    if (spfac_form)
      free_line("I,sol(i),rhs(i): ", i, (*eq.sol)(i), (*eq.rhs)(i));
    else
      free_line("I,sol(i): ", i, (*eq.sol)(i));
  }
  if (spfac_form) listing.count(first + 1);
  // For n = 12 the blocks run 1 to 10 and 3 to 12, so 3 to 10 appear twice.
  if (n <= 10) return;
  if (spfac_form) listing.page_after(63);
  free_line(spfac_form ? "last max. 10 solutions and RHS" : "last max. 10 solutions");
  for (std::int32_t i = n - 9; i <= n; ++i) {
    if (spfac_form)
      free_line("I,sol(i): ", i, (*eq.sol)(i), (*eq.rhs)(i));
    else
      free_line("I,sol(i): ", i, (*eq.sol)(i));
  }
  if (spfac_form) listing.count(11);
}

}  // namespace zav::solve
