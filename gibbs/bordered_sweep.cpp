/*
 * Copies one level's packed block and its right-hand sides into a work array, sweeps that copy one
 * equation at a time and counts the vanishing pivots. The stored block stays as it was, so the
 * listing can print it beside the swept copy.
 */
#include "gibbs/bordered_sweep.h"

#include <cmath>

#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

std::int32_t sweep_bordered_block(QornState& st, const char* routine, std::int32_t round,
                                  std::int32_t g, std::int32_t l, std::int32_t b,
                                  std::int64_t offset, Array1<double>& parm,
                                  Array1<std::uint8_t>& logi) {
  const Array2<double>& ag = st.DI[static_cast<std::size_t>(g - 1)];
  const std::int32_t bb = b * (b + 1) / 2;
  for (std::int32_t p = 1; p <= bb; ++p) parm(p) = ag(p, l);
  // The right-hand sides form row b + 1 of the packed triangle: with b = 3 the block fills 1 to 6,
  // they fill 7 to 9 and the corner is 10.
  for (std::int32_t j = 1; j <= b; ++j) parm(bb + j) = st.RHS(offset + j);
  parm(bb + b + 1) = 0.0;
  logi.fill(0);
  std::int32_t deps = 0;
  for (std::int32_t j = 1; j <= b; ++j) {
    double pivot = 0;
    std::int32_t ier = 0;
    // Taken from the stored block, since earlier sweeps have already changed the diagonal in parm.
    const double djj = ag(IPOS_PACKED(j, j), l);
    SWEEP_PACKED(j, parm, b + 1, sweep_tolerance(djj), logi, pivot, ier);
    if (pivot <= 1e-18 * std::fabs(djj)) {
      free_line(routine);
      free_line("Round ", round, " Linear dependency in group= ", g, "Level= ", l, "Equation= ", j,
                "Diagonal= ", pivot);
      ++deps;
    }
  }
  return deps;
}

void list_dependent_block(QornState& st, std::int32_t g, std::int32_t l, std::int32_t b,
                          const Array2<double>& ag, const Array1<double>& swept,
                          const char* too_many) {
  free_line("Error in diagonal block", g, l);
  std::int32_t i = 0;
  for (std::int32_t j = 1; j <= b; ++j)
    for (std::int32_t j1 = 1; j1 <= j; ++j1) {
      ++i;
      free_line("j,j1,k,l : ", j, j1, g, i);
      free_line(j, j1, ag(i, l), swept(i));
      ++st.listing_lines;
    }
  // The count lives in st and adds up over calls; it is tested only after the whole block is
  // listed.
  if (st.listing_lines > 1000) {
    free_line(" ");
    free_line(too_many);
    free_line("Program terminates");
    qorn_stop(16);
  }
}

}  // namespace zav::gibbs
