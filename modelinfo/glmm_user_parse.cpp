/*
 * Hands the USER texts of GLMM traits to the parser as functions of MU, of ETA, or of Y and MU.
 */
#include "modelinfo/glmm_user_parse.h"

#include <string>
#include <vector>

namespace zav::modelinfo {

void GLMM_USER_PARSE(fparse::FunctionParser& fp, const ModelArray& MODEL, std::int32_t NTRAIT,
                     std::int32_t& status) {
  static const std::vector<std::string> mu{"MU "}, eta{"ETA"}, y_mu{"Y  ", "MU "};
  status = 0;
  // Slots are set aside for every trait, GLMM or not, so slot numbers depend on k alone: trait 2
  // owns 6 to 10.
  fp.FP_INIT(5 * NTRAIT);
  for (std::int32_t k = 1; k <= NTRAIT; ++k) {
    const auto& m = MODEL(k);
    if (!m.l_glmm) continue;
    if (m.var_fn == "USER") {
      fp.FP_PARSE(5 * k - 4, m.var_f.str(), mu);
      fp.FP_PARSE(5 * k, m.deviance.str(), y_mu);
    }
    if (m.link_fn == "USER") {
      fp.FP_PARSE(5 * k - 3, m.link_f.str(), mu);
      fp.FP_PARSE(5 * k - 2, m.dlink_f.str(), mu);
      fp.FP_PARSE(5 * k - 1, m.invlink_f.str(), eta);
    }
  }
}

}  // namespace zav::modelinfo
