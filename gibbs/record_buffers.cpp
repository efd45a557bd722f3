/*
 * Sizes and zero-fills the per-record arrays of the sampler through two small helpers, which pass
 * each allocation with its array name and element count to the checked allocator. Design,
 * observation, weight and pattern arrays are always made; residual, cure-model and censoring
 * arrays depend on the task and the trait types. The dimensions are stored in the buffer object
 * first.
 */
#include "gibbs/record_buffers.h"

#include <algorithm>
#include <string>

#include "common/memory/checked_alloc.h"

namespace zav::gibbs {

namespace {
constexpr std::string_view kRoutine = "MME_ALLOC";

// Caps only the element count handed to the checked allocator, not the size allocated: 3 traits by
// 1,000,000,000 records gives 2147483647 here, while the array is still asked for its full
// extents.
std::int32_t count32(std::int64_t n) {
  return n > 0x7fffffff ? 0x7fffffff : static_cast<std::int32_t>(n);
}

template <class T>
void alloc2(RunContext& run, std::string_view name, Array2<T>& a, std::int64_t n1,
            std::int64_t n2) {
  // Each extent is raised to 0 before the product, since two negative extents would otherwise
  // multiply to a positive count.
  checked_alloc_with(run, kRoutine, name,
                     count32(std::max<std::int64_t>(n1, 0) * std::max<std::int64_t>(n2, 0)),
                     [&] { a.assign(n1, n2, T{}); });
}
template <class T>
void alloc1(RunContext& run, std::string_view name, Array1<T>& a, std::int64_t n) {
  checked_alloc_with(run, kRoutine, name, count32(n), [&] { a.assign(n, T{}); });
}
}  // namespace

void MME_ALLOC_DATA(RunContext& run, RecordBuffersGibbs& b, const modelinfo::ModelArray& MODEL,
                    std::int32_t NT, std::int32_t NE, std::int32_t NOBS, std::int32_t ITASK,
                    bool L_RESIDUAL, std::int32_t NSEQ, std::int32_t& status) {
  b.NE = NE;
  b.NOBS = NOBS;
  alloc2(run, "XD", b.XD, 7, NE);
  for (int f = 0; f < 7; ++f) alloc1(run, "XD" + std::to_string(f + 1), b.XDv[f], NE);
  for (int f = 0; f < 7; ++f) alloc2(run, "XD" + std::to_string(f + 1) + "_M", b.XD_M[f], NE, NOBS);
  alloc1(run, "ZD", b.ZD, NE);
  alloc2(run, "ZD_M", b.ZD_M, NE, NOBS);
  alloc2(run, "Y_M", b.Y_M, NT, NOBS);
  alloc2(run, "WV_M", b.WV_M, NT, NOBS);
  alloc2(run, "WV_SQRT_M", b.WV_SQRT_M, NT, NOBS);
  alloc1(run, "ISIT_M", b.ISIT_M, NOBS);
  alloc1(run, "C_ISIT_M", b.C_ISIT_M, NOBS);
  alloc1(run, "M_M", b.M_M, NOBS);
  alloc1(run, "IRESG_M", b.IRESG_M, NOBS);
  // When the condition fails, both arrays are left as they were, so code that uses them must
  // depend on the same condition.
  if (ITASK == 2 && L_RESIDUAL) {
    alloc1(run, "OBS_POS_M", b.OBS_POS_M, NOBS);
    alloc2(run, "QORN_RES", b.QORN_RES, NT, NOBS);
  }
  // One trait of type 2 is enough to size the censoring arrays for all NT traits, so they can be
  // indexed by trait number directly.
  bool cure = false, cens = false;
  for (std::int32_t t = 1; t <= NT; ++t) {
    cure = cure || MODEL(t).trait_type == 7;
    cens = cens || MODEL(t).trait_type == 2;
  }
  if (cure) {
    // The outer vector counts from 0, so trait t is at t - 1; entries of traits other than type 7
    // stay empty and must not be indexed by record.
    checked_alloc_with(run, kRoutine, "CURE_Y", NT,
                       [&] { b.CURE_Y.assign(static_cast<std::size_t>(std::max(NT, 0)), {}); });
    for (std::int32_t t = 1; t <= NT; ++t)
      if (MODEL(t).trait_type == 7) alloc1(run, "CURE_Y", b.CURE_Y[t - 1], NOBS);
    alloc1(run, "SEQ_M", b.SEQ_M, NOBS);
    // These two have a column per sequence number up to NSEQ, not per record; SEQ_M has the
    // per-record extent.
    alloc2(run, "CURE_YHAT", b.CURE_YHAT, NT, NSEQ);
    alloc2(run, "LOG_Z", b.LOG_Z, NT, NSEQ);
  }
  if (cens) {
    alloc2(run, "CENS_M", b.CENS_M, NT, NOBS);
    alloc2(run, "Y_MMIN", b.Y_MMIN, NT, NOBS);
    alloc2(run, "Y_MMAX", b.Y_MMAX, NT, NOBS);
  }
  status = 0;
}

}  // namespace zav::gibbs
