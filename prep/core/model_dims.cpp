/*
 * Sizes and zeroes the model dimension arrays in one pass from the model's extents. Each extent is
 * first raised to at least 0, then handed to make1 or make2, which turn a failed allocation into
 * an error report carrying the array's name. Existing contents of the arrays are overwritten, so
 * the call belongs before anything is stored in them.
 */
#include "prep/core/model_dims.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace zav::prep {

namespace {

std::int64_t nonneg(std::int32_t n) {
  return n > 0 ? n : 0;
}

template <class A>
void make1(RunContext& run, std::string_view name, A& a, std::int64_t n) {
  try {
    a.assign(n, 0);
  } catch (const std::bad_alloc&) {
    ALLOC_ERROR4(run, "ZAVINT", name, static_cast<std::int32_t>(n), 1);
  }
}

template <class A>
void make2(RunContext& run, std::string_view name, A& a, std::int64_t n1, std::int64_t n2) {
  try {
    a.assign(n1, n2, 0);
  } catch (const std::bad_alloc&) {
    ALLOC_ERROR4(run, "ZAVINT", name, static_cast<std::int32_t>(n1 * n2), 1);
  }
}

}  // namespace

void ALLOC_MODEL_DIMS(RunContext& run, const ModelExtents& e, ModelDims& d) {
  const std::int64_t nt = nonneg(e.NTRAIT), nef = nonneg(e.MAXNEF), nfx = nonneg(e.MAXNFIXED),
                     nreg = nonneg(e.MAXNREG), nr = nonneg(e.NRANDOM);
  // Starting from 0 makes an empty n_cont give NBEGRAT no rows; the values 2, 5, 3 give 5.
  std::int32_t maxncont = 0;
  for (std::int32_t c : e.n_cont) maxncont = std::max(maxncont, c);

  make2(run, "NBEGF", d.NBEGF, nt, nef);
  make2(run, "NBEGREG", d.NBEGREG, nt, nreg);
  // One element more than there are random factors, so NBEGRA keeps one element even when NRANDOM
  // is 0; with 3 factors it has 4.
  make1(run, "NBEGRA", d.NBEGRA, nr + 1);
  make2(run, "NBEGRAT", d.NBEGRAT, nonneg(maxncont), nr + 1);
  make2(run, "NLEV", d.NLEV, nt, nef);
  make1(run, "NRALEV", d.NRALEV, nr);
  make2(run, "IFT", d.IFT, nt, nfx);
  make2(run, "IFTS", d.IFTS, nt, nfx);
  make1(run, "ITOPR", d.ITOPR, nr);
  make1(run, "ITOPRS", d.ITOPRS, nr);
  make1(run, "ITOPA", d.ITOPA, nr);
  make1(run, "ITOPAS", d.ITOPAS, nr);
  make1(run, "NPHG", d.NPHG, nr);
  make1(run, "NFPHG", d.NFPHG, nr);
  make1(run, "NFINFO", d.NFINFO, nr);
  make1(run, "NPHNUL", d.NPHNUL, nr);
  make1(run, "ITPPHG", d.ITPPHG, nr);
  make1(run, "ITPHGS", d.ITPHGS, nr);
  make1(run, "ITP_FPHG", d.ITP_FPHG, nr);
  make1(run, "ITP_FPHGS", d.ITP_FPHGS, nr);
  make1(run, "IEQNEP", d.IEQNEP, nr);
  make1(run, "N_AIN", d.N_AIN, nr);
  make1(run, "N_AWD", d.N_AWD, nr);
  make1(run, "N_RIN", d.N_RIN, nr);
  make1(run, "NBAFT", d.NBAFT, nr);
  make1(run, "ITOPRES", d.ITOPRES, 1000);
  make1(run, "ITPORESS", d.ITPORESS, 1000);
}

}  // namespace zav::prep
