// A package state for the phase tests: the symbolic result of a dense test
// matrix in pivot order (layout_helper.h) with the parameters the ordering
// and the symbolic factorisation leave, at phase state 20.
#pragma once

#include <array>

#include "layout_helper.h"
#include "sparse/snldl/phases.h"
#include "sparse/snldl/state_record.h"

namespace zav::snldl::test {

struct TestState {
  std::unique_ptr<Layout> lay;
  std::array<std::int32_t, 128> ipar{};
  std::array<double, 128> rpar{};
  bool needs_init = false;
  zav::test::CsrUpper csr;

  StateRefs refs() {
    Layout& L = *lay;
    return {L.perm, L.iperm, L.xsuper, L.snode, L.xlnz, L.xlindx, L.lindx, L.lnz, L.eqflag,
            ipar, rpar, needs_init};
  }
  std::int32_t& ip(int k) { return ipar[static_cast<std::size_t>(k - 1)]; }
  double& rp(int k) { return rpar[static_cast<std::size_t>(k - 1)]; }
};

inline std::unique_ptr<TestState> symbolic_state(const zav::test::Dense& m, std::int32_t t,
                                                 std::int32_t block, std::int32_t max_width = 1 << 30) {
  auto s = std::make_unique<TestState>();
  s->lay = make_layout(m, t, max_width);
  snldl_fresh_params(s->ipar, s->rpar);
  s->csr = zav::test::to_csr_upper(m);
  s->ip(1) = kPhaseSymbolic;
  s->ip(10) = t;
  s->ip(11) = block;
  s->ip(12) = max_width;
  s->ip(41) = m.n;
  s->ip(42) = static_cast<std::int32_t>(s->csr.ja.size());
  s->ip(43) = s->lay->nsuper;
  s->ip(44) = static_cast<std::int32_t>(s->lay->lnz.size());
  s->ip(46) = static_cast<std::int32_t>(s->lay->lindx.size());
  s->ip(47) = s->lay->maxcol;
  s->ip(48) = 1;
  return s;
}

}  // namespace zav::snldl::test
