// Cross-checks of the counts of a read MODINF (see zavmrd.h).
#include <algorithm>
#include <string>

#include "modelinfo/zavmrd.h"

namespace zav::modelinfo {

namespace {

std::string num(std::int64_t v) {
  return std::to_string(v);
}

// "name = value" is not within lo .. hi.
bool outside(std::string& fault, const std::string& name, std::int64_t value, std::int64_t lo,
             std::int64_t hi) {
  if (value >= lo && value <= hi) return false;
  fault = name + " = " + num(value) + ", not within " + num(lo) + " .. " + num(hi);
  return true;
}

}  // namespace

std::string modinf_count_fault(const ModelInfo& mi) {
  std::string f;
  constexpr std::int64_t kMax = 2147483647;
  if (outside(f, "NTRAIT", mi.NTRAIT, 1, kMax)) return f;
  if (outside(f, "NRANDOM", mi.NRANDOM, 0, kMax)) return f;
  if (outside(f, "NRANDOM_NOABS", mi.NRANDOM_NOABS, 0, mi.NRANDOM)) return f;
  for (std::int32_t i = 1; i <= mi.NTRAIT; ++i) {
    const ModelRecord& m = mi.MODEL(i);
    const std::string t = " of trait " + num(i);
    if (outside(f, "n_ef" + t, m.n_ef, 0, mi.MAX_N_EF)) return f;
    if (outside(f, "n_random" + t, m.n_random, 0, std::min(m.n_ef, mi.MAX_N_RANDOM))) return f;
    if (outside(f, "n_fixed" + t, m.n_fixed, m.n_ef - m.n_random,
                std::min(m.n_ef - m.n_random, mi.MAX_N_FIXED)))
      return f;
    if (outside(f, "n_reg" + t, m.n_reg, 0, mi.MAX_N_REG)) return f;
    if (outside(f, "n_absorb" + t, m.n_absorb, 0, kMax)) return f;
  }
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const RmatRecord& r = mi.RMAT(k);
    const std::string e = " of random effect " + num(k);
    if (outside(f, "NRALEV" + e, mi.NRALEV(k), 0, kMax)) return f;
    if (outside(f, "n_rc" + e, r.n_rc, 0, kMax)) return f;
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      const std::string cc = " of contribution " + num(c) + e;
      if (outside(f, "cont_t_no" + cc, r.cont_t_no(c), 1, mi.NTRAIT)) return f;
      if (outside(f, "cont_rc" + cc, r.cont_rc(c), 1, r.n_rc)) return f;
      if (outside(f, "cont_rc1" + cc, r.cont_rc1(c), 1, kMax)) return f;
    }
  }
  for (std::int32_t i = 1; i <= mi.NTRAIT; ++i)
    for (std::int32_t j = 1; j <= mi.MAX_N_EF; ++j)
      if (outside(f, "NLEV(" + num(i) + "," + num(j) + ")", mi.NLEV(i, j), 0, kMax)) return f;
  return f;
}

}  // namespace zav::modelinfo
