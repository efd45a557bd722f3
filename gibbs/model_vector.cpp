/*
 * Marks one random effect's regressions in or out of model 1, in place.
 */
#include "gibbs/model_vector.h"

namespace zav::gibbs {

void SETMODEL(QornState& st, const Array1<std::int32_t>& mv, std::int32_t k) {
  modelinfo::ModelRecord& m = st.mi.MODEL(1);
  std::int32_t c = 0;
  for (std::int32_t l = 1; l <= m.n_reg; ++l) {
    if (m.reg_r_matno(l) != k) continue;
    // c counts matches only: mv(k) = 3 gives 2, 2, then 3.
    m.reg_type(l) = c < mv(k) - 1 ? 2 : 3;
    ++c;
  }
}

}  // namespace zav::gibbs
