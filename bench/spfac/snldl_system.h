// SNLDL on the equations read from COEF: the package's 1-based copies of the
// system and a package initialised with an ordering method (integer
// parameter 13; default 0, METIS); shared by the SNLDL benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/memory/array1.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_state.h"

#include "coef_system.h"

namespace {

struct SnldlSystem {
  explicit SnldlSystem(const System& s, std::int32_t method = 0)
      : ia(static_cast<std::int64_t>(s.ia.size())),
        ja(static_cast<std::int64_t>(s.ja.size())),
        a(static_cast<std::int64_t>(s.a.size())),
        rhs(s.n),
        x(s.n) {
    using namespace zav::snldl;
    std::copy(s.ia.begin(), s.ia.end(), ia.data());
    std::copy(s.ja.begin(), s.ja.end(), ja.data());
    std::copy(s.a.begin(), s.a.end(), a.data());
    std::copy(s.rhs.begin(), s.rhs.end(), rhs.data());
    DUVERER(st, task::kInit, {.verb = 0});
    DUVERER(st, task::kSetPar, {.pno = ip::kMethod, .ival = &method, .verb = 0});
    m = {.n = s.n, .ia = &ia, .ja = &ja, .a = &a, .rank = &rank, .verb = 0, .status = &status};
  }
  SnldlSystem(const SnldlSystem&) = delete;  // m points into the object
  SnldlSystem& operator=(const SnldlSystem&) = delete;

  // Ends the benchmark when the last task left a non-zero status.
  void check(const char* what) const {
    if (status == 0) return;
    std::fprintf(stderr, "SNLDL %s: status %d\n", what, status);
    std::exit(1);
  }

  zav::Array1<std::int32_t> ia, ja;
  zav::Array1<double> a, rhs, x;
  zav::snldl::PackageState st;
  std::int32_t status = 0, rank = 0;
  zav::snldl::DuvererArgs m;  // the matrix arguments of the phase tasks
};

}  // namespace
