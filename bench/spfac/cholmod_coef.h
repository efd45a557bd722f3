// A COEF system (coef_system.h) as SuiteSparse CHOLMOD takes it, shared by
// the benchmarks that run CHOLMOD as a peer.
#pragma once

#include <cholmod.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "coef_system.h"

namespace {

// The upper triangle by rows is the lower triangle by columns: the
// symmetric matrix of s, its row numbers ascending within each column (as
// CHOLMOD's sorted flag says).
cholmod_sparse* cholmod_matrix(const System& s, cholmod_common& c) {
  cholmod_sparse* A = cholmod_allocate_sparse(static_cast<size_t>(s.n), static_cast<size_t>(s.n),
                                              s.a.size(), 1, 1, -1, CHOLMOD_REAL, &c);
  auto* p = static_cast<int*>(A->p);
  auto* i = static_cast<int*>(A->i);
  auto* v = static_cast<double*>(A->x);
  for (std::int32_t k = 0; k <= s.n; ++k) p[k] = s.ia[static_cast<std::size_t>(k)] - 1;
  std::vector<std::pair<int, double>> col;
  for (std::int32_t j = 0; j < s.n; ++j) {
    col.clear();
    for (int k = p[j]; k < p[j + 1]; ++k)
      col.emplace_back(s.ja[static_cast<std::size_t>(k)] - 1, s.a[static_cast<std::size_t>(k)]);
    std::sort(col.begin(), col.end());
    for (int k = p[j]; k < p[j + 1]; ++k) {
      i[k] = col[static_cast<std::size_t>(k - p[j])].first;
      v[k] = col[static_cast<std::size_t>(k - p[j])].second;
    }
  }
  return A;
}

// The right-hand side of s as a dense CHOLMOD vector.
cholmod_dense* cholmod_rhs(const System& s, cholmod_common& c) {
  cholmod_dense* b = cholmod_allocate_dense(static_cast<size_t>(s.n), 1, static_cast<size_t>(s.n),
                                            CHOLMOD_REAL, &c);
  std::copy(s.rhs.begin(), s.rhs.end(), static_cast<double*>(b->x));
  return b;
}

// Frees what a factorisation and solve of the system allocated, and ends
// CHOLMOD.
void cholmod_release(cholmod_common& c, cholmod_sparse*& A, cholmod_factor*& symbolic,
                     cholmod_factor*& L, cholmod_dense*& b, cholmod_dense*& x) {
  cholmod_free_dense(&x, &c);
  cholmod_free_dense(&b, &c);
  cholmod_free_factor(&L, &c);
  cholmod_free_factor(&symbolic, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
}

}  // namespace
