// A small builder of the model tables (MODEL and RMAT records) for the
// hand-built fixtures of the equation set-up and output tests: a trait with
// its fixed class effects, a random effect by its contributions, and the
// residual entry with its pattern inverses. Fields a helper does not name
// keep the records' defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory/array1.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"

namespace zav::test::model {

using zav::Array2;
using zav::modelinfo::Logical;
using zav::modelinfo::ModelRecord;
using zav::modelinfo::Name8;
using zav::modelinfo::RmatRecord;

// A trait with n_fixed fixed class effects in integer columns `cols`.
inline void set_trait(ModelRecord& m, const char* name, std::int32_t trait_rci,
                      const std::vector<std::int32_t>& fixed_cols, std::int32_t n_random) {
  const auto nf = static_cast<std::int32_t>(fixed_cols.size());
  m.trait_name = name;
  m.trait_rci = trait_rci;
  m.n_fixed = nf;
  m.n_random = n_random;
  m.n_ef = nf + n_random;
  m.f_ef_rci.assign(nf, 0);
  m.f_ef_name.assign(nf, Name8{});
  m.f_ef_coeff.assign(nf, 1.0f);
  for (std::int32_t j = 1; j <= nf; ++j) {
    m.f_ef_rci(j) = fixed_cols[j - 1];
    m.f_ef_name(j) = "FIX" + std::to_string(j);
  }
  m.intercept.assign(m.n_ef, Logical(true));
  m.ef_coeff.assign(m.n_ef, 1.0f);
  m.r_ef_coeff.assign(n_random > 0 ? n_random : 1, 1.0f);
  m.r_ef_matno.assign(n_random, 0);  // linked by link_random
  m.r_ef_inp.assign(n_random, 0);
}

// A random effect: per trait occurrence j its trait, level column and
// position in the level's block (cont_rc); one contribution per occurrence.
struct Occurrence {
  std::int32_t trait, col, pos;
};
inline void set_random(RmatRecord& r, const char* type, std::int32_t n_rc,
                       const std::vector<Occurrence>& occ) {
  const auto n = static_cast<std::int32_t>(occ.size());
  r.type = type;
  r.n_rc = n_rc;
  r.n_cont = n;
  r.n_traits = n;
  r.n_r_eff = n;
  r.n_random_id = 1;
  r.cont_t_no.assign(n, 0);
  r.cont_eff_rci.assign(n, 0);
  r.cont_rc.assign(n, 0);
  r.cont_rc1.assign(n, 1);
  r.cont_coeff.assign(n, 1.0);
  r.cont_rr_eff.assign(n, Logical(false));
  r.cont_rr_rci.assign(n, 0);
  r.cont_t_name.assign(n, Name8{});
  r.trait_no.assign(n, 0);
  r.trait_blk_start.assign(n, 0);
  r.intercept.assign(n, Logical(true));
  r.t_r_id_rci.assign(n, 0);
  r.r_eff.assign(n, 0);
  r.r_eff_inp.assign(n, 0);
  r.r_id_rci.assign(1, occ.empty() ? 0 : occ[0].col);
  for (std::int32_t c = 1; c <= n; ++c) {
    const Occurrence& o = occ[c - 1];
    r.cont_t_no(c) = o.trait;
    r.cont_eff_rci(c) = o.col;
    r.cont_rc(c) = o.pos;
    r.cont_t_name(c) = "TRAIT" + std::to_string(o.trait);
    r.trait_no(c) = o.trait;
    r.trait_blk_start(c) = o.pos;
    r.t_r_id_rci(c) = o.col;
    r.r_eff(c) = c;          // as ZAV1 numbers them
    r.r_eff_inp(c) = o.col;  // the level column stands for the input column
  }
}

// Gives each occurrence of random effect k (r = RMAT(k)) the next random
// effect of its trait that is not yet linked: r_ef_matno k and the input of
// the occurrence. Occurrences whose trait has no free random effect stay
// unlinked.
template <class Models>
inline void link_random(Models& MODEL, const RmatRecord& r, std::int32_t k) {
  for (std::int32_t c = 1; c <= r.n_traits; ++c) {
    const std::int32_t t = r.trait_no(c);
    if (t < 1 || t > MODEL.hi()) continue;
    ModelRecord& m = MODEL(t);
    for (std::int64_t g = 1; g <= m.r_ef_matno.size(); ++g)
      if (m.r_ef_matno(g) == 0) {
        m.r_ef_matno(g) = k;
        m.r_ef_inp(g) = r.r_eff_inp(c);
        break;
      }
  }
}

// The residual entry of a model of `nt` traits: one group, patterns 1..n
// with their inverses.
inline void set_residual(RmatRecord& res, std::int32_t nt, const Array2<double>& cov,
                         const std::vector<Array2<double>>& pattern_inv) {
  res.type = "I";
  res.grp_nlev = 1;
  res.n_isit = static_cast<std::int32_t>(pattern_inv.size());
  res.cov_mat = cov;
  res.hetgr_riif.assign({2, res.n_isit + 1, nt, nt}, {0, 0, 1, 1}, 0.0);
  res.hetgr_rdet.assign(2, res.n_isit + 1, 1.0, 0, 0);
  for (std::int32_t p = 1; p <= res.n_isit; ++p)
    for (std::int32_t i = 1; i <= nt; ++i)
      for (std::int32_t j = 1; j <= nt; ++j) res.hetgr_riif(1, p, i, j) = pattern_inv[p - 1](i, j);
}

// A random effect for the set-up tests: per contribution its trait, level
// column, positions in the level block and whether it is a random
// regression (on real column 3).
struct Cont {
  std::int32_t trait, col, rc, rc1;
  bool rr;
};
inline void set_effect(RmatRecord& r, const char* type, std::int32_t n_rc, std::int64_t levels,
                       const std::vector<Cont>& conts) {
  const auto n = static_cast<std::int32_t>(conts.size());
  r.type = type;
  r.n_rc = n_rc;
  r.n_cont = n;
  r.n_anim(1) = levels;
  r.cont_t_no.assign(n, 0);
  r.cont_eff_rci.assign(n, 0);
  r.cont_rc.assign(n, 0);
  r.cont_rc1.assign(n, 0);
  r.cont_coeff.assign(n, 1.0);
  r.cont_rr_eff.assign(n, Logical(false));
  r.cont_rr_rci.assign(n, 0);
  for (std::int32_t c = 1; c <= n; ++c) {
    const Cont& k = conts[c - 1];
    r.cont_t_no(c) = k.trait;
    r.cont_eff_rci(c) = k.col;
    r.cont_rc(c) = k.rc;
    r.cont_rc1(c) = k.rc1;
    r.cont_rr_eff(c) = k.rr;
    r.cont_rr_rci(c) = k.rr ? 3 : 0;
  }
}

}  // namespace zav::test::model
