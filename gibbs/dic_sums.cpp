/*
 * Adds, at stored rounds only, each trait's residual sum over its variance plus the group's
 * observation count times the log variance.
 */
#include "gibbs/dic_sums.h"

#include <cmath>

namespace zav::gibbs {

void accumulate_dic(QornState& st, std::int32_t round) {
  if (!st.stored_round(round)) return;
  for (std::int32_t g = 1; g <= st.G; ++g)
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      const double rtt = st.RCOV[static_cast<std::size_t>(g - 1)](t, t);
      st.dic.dic_s(t) += st.dic.rrsum(t, g) / rtt + st.hetgr_n_obs(g) * std::log(rtt);
    }
}

}  // namespace zav::gibbs
