/*
 * Expands one triangle of a 1-based sparse pattern into the full 0-based adjacency lists of a
 * graph, has METIS order it, and returns a 1-based pivot position for each equation. The pattern
 * is walked twice: the first pass counts neighbours to size the arrays, the second fills them.
 * Both must skip the same elements, or the fill would run past its row.
 */
#include "solve/direct_solver_metis.h"

#include <metis.h>

#include <limits>
#include <new>
#include <numeric>

namespace zav::solve {

using enum DirectSolverStatus;

static_assert(sizeof(idx_t) == sizeof(std::int32_t) || sizeof(idx_t) == sizeof(std::int64_t));

DirectSolverStatus metis_pivot_order(std::int32_t n, std::span<const std::int32_t> ia,
                                     std::span<const std::int32_t> ja,
                                     std::vector<std::int32_t>& position) {
  try {
    position.assign(static_cast<std::size_t>(n), 0);
    // Both halves of every off-diagonal pair, without repeats: METIS wants
    // a simple undirected graph (0-based, no self loops).
    std::vector<std::int64_t> degree(static_cast<std::size_t>(n) + 1, 0);
    // mark[j] == i means that column j was already met in row i, so repeats drop out without a
    // reset between rows. Repeats are seen within a row only: an edge stored in both triangles
    // would count twice.
    std::vector<std::int32_t> mark(static_cast<std::size_t>(n), -1);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int64_t p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
        const std::int32_t j = ja[static_cast<std::size_t>(p)] - 1;
        if (j == i || mark[j] == i) continue;
        mark[j] = i;
        // Counts sit one slot up so that the partial sum yields row starts: with n = 3, elements
        // (1,2) and (1,3) give 0,2,1,1 and then 0,2,3,4.
        ++degree[i + 1];
        ++degree[j + 1];
      }
    }
    std::partial_sum(degree.begin(), degree.end(), degree.begin());
    const std::int64_t edges = degree[n];
    if (edges == 0) {  // nothing to order: keep the natural order
      std::iota(position.begin(), position.end(), 1);
      return ok;
    }
    if (edges > static_cast<std::int64_t>(std::numeric_limits<idx_t>::max()))
      return integer_overflow;

    std::vector<idx_t> xadj(static_cast<std::size_t>(n) + 1);
    for (std::int32_t i = 0; i <= n; ++i) xadj[i] = static_cast<idx_t>(degree[i]);
    std::vector<idx_t> adjncy(static_cast<std::size_t>(edges));
    std::vector<idx_t> fill(xadj.begin(), xadj.end() - 1);
    // Marks left from the first pass would make this one skip elements that were counted.
    mark.assign(static_cast<std::size_t>(n), -1);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int64_t p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
        const std::int32_t j = ja[static_cast<std::size_t>(p)] - 1;
        if (j == i || mark[j] == i) continue;
        mark[j] = i;
        adjncy[static_cast<std::size_t>(fill[i]++)] = j;
        adjncy[static_cast<std::size_t>(fill[j]++)] = i;
      }
    }

    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    idx_t nv = n;
    std::vector<idx_t> perm(static_cast<std::size_t>(n)), iperm(static_cast<std::size_t>(n));
    const int rc =
        METIS_NodeND(&nv, xadj.data(), adjncy.data(), nullptr, options, perm.data(), iperm.data());
    if (rc == METIS_ERROR_MEMORY) return out_of_memory;
    if (rc != METIS_OK) return reordering_failed;
    // iperm(old) = new place, 0-based.
    for (std::int32_t i = 0; i < n; ++i) position[i] = static_cast<std::int32_t>(iperm[i]) + 1;
    return ok;
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
}

}  // namespace zav::solve
