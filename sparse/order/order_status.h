// Results of the fill-reducing orderings.
#pragma once

#include <cstdint>

namespace zav::order {

enum class OrderStatus {
  ok,
  // The elimination reached a state a correct run never reaches (the
  // kernel printed its internal-error line); PERM/IPERM are not valid.
  internal_error,
  // The external nested-dissection routine failed or could not take the
  // graph; PERM/IPERM hold the natural order.
  external_failed,
  // A caller-supplied routine the bridge needs is missing.
  not_available,
};

// Limits of the elimination kernels. The marker flag of a kernel is reset
// (all non-zero marks to 1, the flag to 2) before the flag could pass
// `marker_limit`; a reset never changes a decision, only the numbers
// compared. 0 takes the largest value of the kernel's integer type; tests
// pass small limits to make the resets happen.
//
// The approximate minimum degree and minimum fill kernels keep the list of
// a variable with at least `long_list` entries in summary form (its
// element and variable sets with their size and index sums) instead of
// rewalking it in every step; the permutation is the same for every value.
// 0 takes the default, a negative value keeps every list plain; tests pass
// small values.
struct KernelLimits {
  std::int64_t marker_limit = 0;
  std::int64_t long_list = 0;
};

}  // namespace zav::order
