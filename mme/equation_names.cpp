/*
 * Finds the block that holds an equation by subtracting each block's start offset and testing the
 * rest against the block's size. For each trait the covariables are tried before the fixed class
 * effects; the random factors come last, and the first match gives the text.
 */
#include "mme/equation_names.h"

namespace zav::mme {

namespace {

std::string num(std::int64_t v) {
  return std::to_string(v);
}

// The name of random factor k on the model line of the first trait that
// has it, empty when none names it.
std::string random_factor_name(const SetupContext& cx, std::int32_t k) {
  for (std::int32_t t = 1; t <= cx.tab.NTRAIT; ++t) {
    const modelinfo::ModelRecord& m = cx.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_random && j <= m.r_ef_matno.size(); ++j)
      if (m.r_ef_matno(j) == k && j <= m.r_ef_name.size())
        return std::string(m.r_ef_name(j).trimmed());
  }
  return "";
}

}  // namespace

std::string equation_name(const SetupContext& cx, std::int64_t eq) {
  const SetupTables& t = cx.tab;
  for (std::int32_t i = 1; i <= t.NTRAIT; ++i) {
    const modelinfo::ModelRecord& m = cx.MODEL(i);
    const std::string trait = " of trait " + std::string(m.trait_name.trimmed());
    for (std::int32_t j = 1; j <= m.n_reg && t.NCOVAR > 0; ++j) {
      if (m.reg_type(j) > 1) continue;
      const std::int32_t nest = m.reg_n_ef_no(j);
      // Type 0 has one equation, a nested covariable one per level of its fixed effect. A nesting
      // number outside 1..n_fixed gives 0 levels, so nothing matches and f_ef_name is not indexed
      // with it below.
      const std::int32_t levels =
          m.reg_type(j) == 0 ? 1 : (nest >= 1 && nest <= m.n_fixed ? t.NLEV(i, nest) : 0);
      const std::int64_t l = eq - t.NBEGREG(i, j);
      if (l < 1 || l > levels) continue;
      const std::string name = "covariable " + std::string(m.reg_name(j).trimmed());
      if (m.reg_type(j) == 0) return name + trait;
      return name + " within level " + num(l) + " of fixed effect " +
             std::string(m.f_ef_name(nest).trimmed()) + trait;
    }
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      const std::int64_t l = eq - t.NBEGF(i, j);
      if (l >= 1 && l <= t.NLEV(i, j))
        return "level " + num(l) + " of fixed effect " + std::string(m.f_ef_name(j).trimmed()) +
               trait;
    }
  }
  for (std::int32_t k = 1; k <= t.NRAND_EQ; ++k) {
    const std::int64_t n_rc = cx.RMAT(k).n_rc;
    // The position p is 0-based, with the components of a level next to each other: for n_rc = 2,
    // p = 5 is level 3, component 2. The 64-bit n_rc keeps the product with NRALEV from
    // overflowing 32 bits.
    const std::int64_t p = eq - t.NBEGRA(k) - 1;
    if (n_rc < 1 || p < 0 || p >= n_rc * t.NRALEV(k)) continue;
    const std::string name = random_factor_name(cx, k);
    std::string text = "level " + num(p / n_rc + 1) + " of random factor " + num(k);
    if (!name.empty()) text += " (" + name + ")";
    if (n_rc > 1) text += ", component " + num(p % n_rc + 1);
    return text;
  }
  return "";
}

}  // namespace zav::mme
