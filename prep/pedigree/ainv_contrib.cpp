/*
 * Walks the chain once and gathers each row's share of the inverse in a batch, which passes on
 * full loads and hands over the rest when it goes out of scope. LD must be nonzero for every
 * number in the chain.
 */
#include "prep/pedigree/ainv_contrib.h"

#include "prep/pedigree/contribution_batch.h"

namespace zav::prep::pedigree {

void AINV_CONTRIB(SparseStore& store, const ChainRows& rows, const Array1<double>& LD) {
  ContributionBatch out(store);
  for (const ChainRow& r : rows) {
    const std::int32_t i = r.number, s = r.first, d = r.second;
    const double l = LD(i);
    // LD(i)^2 = 0.5 gives v = 2, so both known parents receive -1 and 0.5, as in kBoth2.
    const double v = 1.0 / (l * l);
    out.add(i, i, v);
    if (s >= 1 && d >= 1) {
      out.add(s, i, -v / 2.0);
      out.add(d, i, -v / 2.0);
      out.add(s, s, v / 4.0);
      out.add(d, s, v / 4.0);
      out.add(d, d, v / 4.0);
    } else if (s >= 1) {
      out.add(s, i, -v / 2.0);
      out.add(s, s, v / 4.0);
    } else if (d >= 1) {
      out.add(d, i, -v / 2.0);
      out.add(d, d, v / 4.0);
    }
  }
}

}  // namespace zav::prep::pedigree
