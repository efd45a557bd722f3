// The calling contract shared by the seven methods: the workspace test,
// ITMAX exhaustion, IRESET, and the faults the package mends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/sparse/itsolv/itsolv_fixture.h"

namespace zav::itsolv::test {
namespace {

MethodRun grid(Itsolv& pkg, int isym = 0) {
  MethodRun r;
  r.sys =
      sparse_form(grid_laplacian(4), isym == 0 ? Storage::upper : Storage::full, DiagonalAt::first);
  r.rhs = real_array(grid_rhs());
  r.u = RealArray(16, 0.0);
  pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
  r.iparm(1) = 40;
  r.iparm(2) = -1;
  r.iparm(5) = isym;
  r.rparm(1) = 1e-10;
  return r;
}

// Required WKSP length at entry for N = 16, ITMAX = 80, NB = 8.
std::int32_t required(int m, int isym) {
  const std::int32_t tri = isym == 0 ? 160 : 322;
  const std::int32_t req[] = {64 + tri, 32, 16, 96 + tri, 80, 16 + 24 + tri, 24};
  return req[m - 1];
}

TEST(ItsolvFrame, WorkspaceOneWordShortAndExact) {
  for (int m = 1; m <= 7; ++m)
    for (int isym : {0, 1}) {
      const std::string what = "method " + std::to_string(m) + " ISYM " + std::to_string(isym);
      for (int shortfall : {1, 0}) {
        Itsolv pkg;
        MethodRun r = grid(pkg, isym);
        const Sparse original = r.sys;
        r.iparm(1) = 80;
        r.nw = required(m, isym) - shortfall;
        IntArray iwksp(48, 7);
        // Two guard words past NW: nothing may be written there.
        RealArray wksp(r.nw + 2, -5.0);
        call_method(pkg, m, r, iwksp, wksp);
        EXPECT_EQ(wksp(r.nw + 1), -5.0) << what;
        EXPECT_EQ(wksp(r.nw + 2), -5.0) << what;
        if (shortfall == 1) {
          EXPECT_EQ(r.ier, 10 * m + 2) << what;
          EXPECT_EQ(r.iparm(8), required(m, isym)) << what;
          EXPECT_EQ(r.sys.ja.vec(), original.ja.vec()) << what;
          EXPECT_EQ(r.sys.a.vec(), original.a.vec()) << what;
          EXPECT_EQ(r.rhs.vec(), grid_rhs()) << what;
          for (double v : wksp.vec()) EXPECT_EQ(v, -5.0) << what;
        } else {
          EXPECT_EQ(r.ier, 0) << what;
        }
      }
    }
}

// With full storage the eigenvalue work of the conjugate-gradient methods
// reaches two words past 4 ITMAX at the last iteration: the requirement
// holds them, and nothing is written past NW.
TEST(ItsolvFrame, FullStorageEigenvalueWorkStaysInsideTheWorkspace) {
  for (int m : {1, 4, 6})
    for (std::int32_t itmax : {4, 5}) {
      Itsolv pkg;
      MethodRun r = grid(pkg, 1);
      r.iparm(1) = itmax;
      r.rparm(1) = 1e-13;
      const std::int32_t base[] = {64, 0, 0, 96, 0, 40};
      r.nw = base[m - 1] + 4 * itmax + 2;
      IntArray iwksp(48, 0);
      RealArray wksp(r.nw + 2, -5.0);
      call_method(pkg, m, r, iwksp, wksp);
      EXPECT_TRUE(r.ier == 0 || r.ier == 10 * m + 3) << m << " " << itmax;
      EXPECT_EQ(wksp(r.nw + 1), -5.0) << m << " " << itmax;
      EXPECT_EQ(wksp(r.nw + 2), -5.0) << m << " " << itmax;
    }
}

// ITMAX exhausted: code 10m+3, the last tested iterate, IPARM(1) = ITMAX,
// RPARM(1) the last stopping value and the digits. Then IRESET: the
// parameter arrays come back as they went in, but for IPARM(8).
TEST(ItsolvFrame, ItmaxExhaustionAndIreset) {
  for (int m = 1; m <= 7; ++m)
    for (int ireset : {0, 1}) {
      const std::string what = "method " + std::to_string(m) + " IRESET " + std::to_string(ireset);
      Itsolv pkg;
      MethodRun r = grid(pkg);
      r.iparm(1) = 2;
      r.iparm(3) = ireset;
      r.nw = 1000;
      const IntArray iparm_in = r.iparm;
      const RealArray rparm_in = r.rparm;
      IntArray iwksp(48, 0);
      RealArray wksp(r.nw, 0.0);
      call_method(pkg, m, r, iwksp, wksp);
      EXPECT_EQ(r.ier, 10 * m + 3) << what;
      EXPECT_EQ(pkg.state().ITER, 2) << what;
      for (double v : r.u.vec()) EXPECT_TRUE(std::isfinite(v)) << what;
      if (ireset == 0) {
        EXPECT_EQ(r.iparm(1), 2) << what;
        EXPECT_EQ(r.rparm(1), pkg.state().STOP_TEST) << what;
        EXPECT_GT(r.rparm(1), 1e-10) << what;
        EXPECT_GT(r.rparm(12), 0.0) << what;
      } else {
        for (int k = 1; k <= 12; ++k) {
          if (k != 8) {
            EXPECT_EQ(r.iparm(k), iparm_in(k)) << what << " IPARM " << k;
          }
          EXPECT_EQ(r.rparm(k), rparm_in(k)) << what << " RPARM " << k;
        }
      }
    }
}

// A stopping value that is not a number is a failure, at once, in every
// method; ITMAX <= 0 sets IER and touches nothing else.
TEST(ItsolvFrame, NanStoppingValueAndNoIterations) {
  for (int m = 1; m <= 7; ++m) {
    Itsolv pkg;
    MethodRun r = grid(pkg);
    r.rhs(5) = std::numeric_limits<double>::quiet_NaN();
    r.nw = 1000;
    IntArray iwksp(48, 0);
    RealArray wksp(r.nw, 0.0);
    call_method(pkg, m, r, iwksp, wksp);
    EXPECT_EQ(r.ier, 10 * m + 3) << m;
    EXPECT_LT(r.iparm(1), 40) << m;

    MethodRun z = grid(pkg);
    z.iparm(1) = 0;
    z.nw = 1000;
    const IntArray iparm_in = z.iparm;
    call_method(pkg, m, z, iwksp, wksp);
    EXPECT_EQ(z.ier, 10 * m + 3) << m;
    EXPECT_EQ(z.iparm.vec(), iparm_in.vec()) << m;
    EXPECT_EQ(z.rhs.vec(), grid_rhs()) << m;
  }
}

// A failing removal or scaling leaves the caller's system as it was, also
// after a red-black permutation.
TEST(ItsolvFrame, FailedPreparationLeavesTheSystem) {
  Dense d = grid_laplacian(4);
  d(0, 0) = 1e20;    // removable row
  d(15, 15) = -4.0;  // the failure, found last
  struct Variant {
    int iremove, nb, ier;
  };
  for (const Variant v : {Variant{1, -1, 101}, Variant{0, -1, 401}, Variant{0, 0, 401}}) {
    for (int m : {1, 3, 6}) {
      Itsolv pkg;
      MethodRun r = grid(pkg);
      r.sys = sorted_upper(d);
      // Sorted rows with the diagonal first: the arrangement a permutation
      // and its undoing give back.
      const Sparse original = r.sys;
      std::vector<double> u0(16, 0.5);
      r.u = real_array(u0);
      r.iparm(10) = v.iremove;
      r.iparm(9) = m == 6 ? -1 : v.nb;
      r.nw = 1000;
      IntArray iwksp(48, 0);
      RealArray wksp(r.nw, 0.0);
      call_method(pkg, m, r, iwksp, wksp);
      const std::string what =
          "method " + std::to_string(m) + " IREMOVE " + std::to_string(v.iremove);
      EXPECT_EQ(r.ier, v.ier) << what;
      EXPECT_EQ(r.sys.ia.vec(), original.ia.vec()) << what;
      EXPECT_EQ(r.sys.ja.vec(), original.ja.vec()) << what;
      EXPECT_EQ(r.sys.a.vec(), original.a.vec()) << what;
      EXPECT_EQ(r.rhs.vec(), grid_rhs()) << what;
      EXPECT_EQ(r.u.vec(), u0) << what;
    }
  }
}

// Arrays that do not hold the system, or an integer workspace too short
// for the ordering, are refused before anything is read out of range.
TEST(ItsolvFrame, UnusableArraysAreRefused) {
  Itsolv pkg;
  MethodRun r = grid(pkg);
  r.sys.ja(3) = 17;  // a column beyond N
  r.nw = 1000;
  IntArray iwksp(48, 0);
  RealArray wksp(r.nw, 0.0);
  call_method(pkg, 2, r, iwksp, wksp);
  EXPECT_EQ(r.ier, 21);

  MethodRun s = grid(pkg);
  s.iparm(9) = 0;
  s.nw = 1000;
  IntArray short_iwksp(47, 0);
  call_method(pkg, 4, s, short_iwksp, wksp);
  EXPECT_EQ(s.ier, 42);
}

}  // namespace
}  // namespace zav::itsolv::test
