/*
 * Copies a group's matrix into the shared st.riff, then scales it in place, so weighting again
 * without a new riff_from would compound the weights.
 */
#include "gibbs/residual_inverse.h"

namespace zav::gibbs {

void riff_from(QornState& st, const Array2<double>& r) {
  for (std::int32_t j = 1; j <= st.NT; ++j)
    for (std::int32_t i = 1; i <= st.NT; ++i) st.riff(i, j) = r(i, j);
}

void weight_riff(QornState& st, std::int32_t v) {
  for (std::int32_t i = 1; i <= st.NT; ++i)
    for (std::int32_t j = 1; j <= st.NT; ++j) {
      // With weights 4 and 9 the diagonal takes 4 and 9, both off-diagonals 2 * 3 = 6, so a
      // symmetric matrix stays symmetric.
      if (i == j)
        st.riff(i, i) *= st.rec.WV_M(i, v);
      else
        st.riff(i, j) *= static_cast<double>(st.rec.WV_SQRT_M(i, v)) * st.rec.WV_SQRT_M(j, v);
    }
}

}  // namespace zav::gibbs
