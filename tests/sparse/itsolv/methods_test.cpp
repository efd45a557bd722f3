// The seven methods against a dense solve.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tests/sparse/itsolv/itsolv_fixture.h"

namespace zav::itsolv::test {
namespace {

struct Solved {
  Run run;
  std::vector<double> reference;
};

// Solves the 4x4-grid system in the given form with method m.
Solved solve_grid(int m, Storage storage, DiagonalAt at, int nb_option, int iadapt,
                  int level = -1) {
  Itsolv pkg;
  Solved out;
  Run& r = out.run;
  const Dense dense = grid_laplacian(4);
  r.sys = sparse_form(dense, storage, at);
  std::vector<double> b(16);
  for (int i = 0; i < 16; ++i) b[i] = 1.0 + 0.25 * i - 0.1 * (i % 3);
  out.reference = zav::test::dense_solve(dense, b);
  r.rhs = real_array(b);
  r.u = RealArray(16, 0.0);
  pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
  r.iparm(2) = level;
  r.iparm(5) = storage == Storage::full ? 1 : 0;
  r.iparm(6) = iadapt;
  r.iparm(9) = nb_option;
  r.rparm(1) = 1e-10;
  if (iadapt == 0) {
    r.rparm(2) = 0.9;   // CME
    r.rparm(5) = 1.5;   // OMEGA
    r.rparm(6) = 0.5;   // SPECR
  }
  r.iparm(1) = 500;
  r.nw = 2000;
  IntArray iwksp(48, 0);
  RealArray wksp(r.nw, 0.0);
  call_method(pkg, m, r, iwksp, wksp);
  return out;
}

TEST(ItsolvMethods, JcgAgreesWithDenseSolve) {
  Solved s = solve_grid(1, Storage::upper, DiagonalAt::first, -1, 1);
  EXPECT_EQ(s.run.ier, 0);
  EXPECT_LT(zav::test::max_relative_difference(s.run.u.vec(), s.reference), 1e-8);
}

}  // namespace
}  // namespace zav::itsolv::test
