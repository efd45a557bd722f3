#include "mme/equation_groups.h"

#include <algorithm>

#include "common/dense/dependency_rule.h"

namespace zav::mme {

std::vector<std::int32_t> equation_groups(const SetupContext& cx, std::int64_t neq) {
  const SetupTables& t = cx.tab;
  std::vector<std::int32_t> group(static_cast<std::size_t>(std::max<std::int64_t>(neq, 0)), -1);
  std::int32_t next = 0;
  const auto set = [&](std::int64_t from, std::int64_t count, std::int64_t step) {
    for (std::int64_t l = 0; l < count; ++l) {
      const std::int64_t e = from + 1 + l * step;
      if (e >= 1 && e <= neq) group[static_cast<std::size_t>(e - 1)] = next;
    }
    ++next;
  };
  for (std::int32_t i = 1; i <= t.NTRAIT; ++i) {
    const modelinfo::ModelRecord& m = cx.MODEL(i);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) set(t.NBEGF(i, j), t.NLEV(i, j), 1);
    for (std::int32_t j = 1; j <= m.n_reg && t.NCOVAR > 0; ++j) {
      if (m.reg_type(j) > 1) continue;
      const std::int32_t nest = m.reg_n_ef_no(j);
      const std::int32_t levels =
          m.reg_type(j) == 0 ? 1 : (nest >= 1 && nest <= m.n_fixed ? t.NLEV(i, nest) : 0);
      set(t.NBEGREG(i, j), levels, 1);
    }
  }
  for (std::int32_t k = 1; k <= t.NRAND_EQ; ++k) {
    const std::int32_t n_rc = std::max(cx.RMAT(k).n_rc, 0);
    for (std::int32_t c = 0; c < n_rc; ++c) set(t.NBEGRA(k) + c, t.NRALEV(k), n_rc);
  }
  for (std::int32_t& g : group)
    if (g < 0) g = next;
  return group;
}

std::vector<double> dependency_scales(const SetupContext& cx, std::span<const double> diag,
                                      std::span<const std::int32_t> restricted) {
  std::vector<std::int32_t> group = equation_groups(cx, static_cast<std::int64_t>(diag.size()));
  for (const std::int32_t e : restricted)
    if (e >= 1 && static_cast<std::size_t>(e) <= group.size())
      group[static_cast<std::size_t>(e - 1)] = -1;
  return sparse::pivot_scales(group, diag);
}

}  // namespace zav::mme
