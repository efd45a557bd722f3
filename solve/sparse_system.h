// The equations as the sparse front ends (methods 1 to 15) work on them:
// the store's compressed upper-triangle rows (IA row starts, JA columns, A
// values, each row beginning with its diagonal), writable, because the
// packages reorder rows or return the inverse in them, and the store's
// right-hand side, solution and PEV vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/run_services.h"

namespace zav::solve {

struct SparseSystem {
  std::int32_t n = 0;
  Array1<std::int32_t>* ia = nullptr;  // n+1
  Array1<std::int32_t>* ja = nullptr;  // at least nze
  Array1<double>* a = nullptr;         // at least nze
  Array1<double>* rhs = nullptr;
  Array1<double>* sol = nullptr;
  Array1<double>* pev = nullptr;

  // Stored elements, IA(n+1) - 1.
  std::int64_t nze() const { return n > 0 ? (*ia)(n + 1) - 1 : 0; }
};

// The diagonal of the stored rows (diag[i] of equation i + 1).
std::vector<double> sparse_diagonal(const SparseSystem& eq);

// After a solve that took the equations `zeroed` as dependent: each of
// their rows must hold to rounding, or the run ends with exit 16 naming
// them (by `name`) and the methods that solve such equations.
void check_dependent_rows(RunContext& run, const SparseSystem& eq,
                          const std::vector<std::int32_t>& zeroed, std::string_view solver,
                          const std::function<std::string(std::int64_t)>& name);

}  // namespace zav::solve
