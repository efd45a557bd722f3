/*
 * Adapts the solver's 1-based arrays to the spans a passed-in GENMMD routine takes, and supplies
 * its four work arrays for the length of the call. Nothing is checked afterwards: once the routine
 * returns, the status is ok. The 8-byte form ignores its graph and routine choice.
 */
#include "sparse/order/mmd_bridge.h"

#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav::order {

namespace {
std::span<std::int32_t> all(Array1<std::int32_t>& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}
}  // namespace

OrderStatus snldl_order_mmd(std::int32_t n, Array1<std::int32_t>& xadj,
                            Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                            Array1<std::int32_t>& iperm, GenmmdRoutine genmmd,
                            const std::int32_t* delta, std::int64_t* nofsub) {
  // Tested before n, so a missing routine is reported even for an empty graph.
  if (genmmd == nullptr) return OrderStatus::not_available;
  if (n < 1) return OrderStatus::ok;
  Array1<std::int32_t> deg_head(n), sv_size(n), elem_link(n), marker(n);
  // A local count gives the routine a valid reference even when nofsub is null.
  std::int64_t subscripts = 0;
  // iperm goes before perm here, the reverse of this function's own parameter order; swapping them
  // would exchange the two results.
  genmmd(n, all(xadj), all(adjncy), all(iperm), all(perm), delta ? *delta : 0, all(deg_head),
         all(sv_size), all(elem_link), all(marker), kMmdTagLimit, subscripts);
  if (nofsub) *nofsub = subscripts;
  return OrderStatus::ok;
}

OrderStatus snldl_order_mmd8(std::int64_t n, Array1<std::int64_t>&, Array1<std::int64_t>&,
                             Array1<std::int64_t>& perm, Array1<std::int64_t>& iperm,
                             const std::int64_t*, std::int64_t* nofsub) {
  fio::write_list(fio::kStdout, "ERROR: GENMMD8 is not implemented yet.");
  for (std::int64_t i = 1; i <= n; ++i) perm(i) = iperm(i) = i;
  if (nofsub) *nofsub = 1;
  return OrderStatus::not_available;
}

}  // namespace zav::order
