// The seven methods against a dense solve of a 4x4-grid Laplacian in
// several storage forms, with and without red-black ordering and adaptive
// parameters; the system must come back unchanged to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "tests/sparse/itsolv/itsolv_fixture.h"

namespace zav::itsolv::test {
namespace {

struct Case {
  int method;
  Storage storage;
  DiagonalAt at;
  int nb_option;  // IPARM(9)
  int iadapt;     // IPARM(6)
};

std::string describe(const Case& c) {
  const char* st[] = {"upper", "lower", "full"};
  const char* at[] = {"first", "last", "middle"};
  return "method " + std::to_string(c.method) + " " + st[static_cast<int>(c.storage)] +
         " diagonal " + at[static_cast<int>(c.at)] + " IPARM(9) " + std::to_string(c.nb_option) +
         " IADAPT " + std::to_string(c.iadapt);
}

MethodRun grid_run(const Case& c, Itsolv& pkg) {
  MethodRun r;
  r.sys = sparse_form(grid_laplacian(4), c.storage, c.at);
  r.rhs = real_array(grid_rhs());
  r.u = RealArray(16, 0.0);
  pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
  r.iparm(1) = 500;
  r.iparm(2) = -1;
  r.iparm(5) = c.storage == Storage::full ? 1 : 0;
  r.iparm(6) = c.iadapt;
  r.iparm(9) = c.nb_option;
  r.rparm(1) = 1e-10;
  if (c.iadapt == 0) {
    r.rparm(2) = 0.9;                        // CME above the Jacobi radius 0.809
    r.rparm(5) = c.method == 3 ? 1.5 : 1.0;  // OMEGA
    r.rparm(6) = 0.7;                        // SPECR above symmetric Gauss-Seidel's
  }
  r.nw = 4000;
  return r;
}

// Rows of the restored matrix: diagonal first (no red-black ordering) or
// sorted rows, upper triangle with symmetric storage (after one).
void expect_arrangement(const Sparse& s, bool red_black, bool upper, const std::string& what) {
  for (int i = 1; i <= s.n; ++i) {
    if (!red_black) {
      EXPECT_EQ(s.ja(s.ia(i)), i) << what << " row " << i;
      continue;
    }
    for (int k = s.ia(i); k < s.ia(i + 1); ++k) {
      if (k > s.ia(i)) {
        EXPECT_LT(s.ja(k - 1), s.ja(k)) << what << " row " << i;
      }
      if (upper) {
        EXPECT_GE(s.ja(k), i) << what << " row " << i;
      }
    }
  }
}

TEST(ItsolvMethods, AgreeWithDenseSolveInEveryStorageForm) {
  const Dense dense = grid_laplacian(4);
  const std::vector<double> reference = zav::test::dense_solve(dense, grid_rhs());
  std::vector<Case> cases;
  for (int m = 1; m <= 7; ++m)
    for (int iadapt : {1, 0}) {
      const bool reduced = m >= 6;
      // The reduced-system methods order the system themselves at -1.
      const int ordered = reduced ? -1 : 0;
      cases.push_back({m, Storage::upper, DiagonalAt::first, -1, iadapt});
      cases.push_back({m, Storage::upper, DiagonalAt::last, ordered, iadapt});
      cases.push_back({m, Storage::full, DiagonalAt::middle, -1, iadapt});
      cases.push_back({m, Storage::full, DiagonalAt::last, ordered, iadapt});
      // The SOR-type and reduced methods take a lower triangle only through
      // the red-black ordering, which hands back the upper one.
      cases.push_back({m, Storage::lower, DiagonalAt::middle, ordered, iadapt});
      if (m <= 2) cases.push_back({m, Storage::lower, DiagonalAt::last, -1, iadapt});
      if (!reduced) cases.push_back({m, Storage::upper, DiagonalAt::middle, 0, iadapt});
    }
  for (const Case& c : cases) {
    const std::string what = describe(c);
    Itsolv pkg;
    MethodRun r = grid_run(c, pkg);
    const Sparse original = r.sys;
    IntArray iwksp(48, 0);
    RealArray wksp(r.nw, 0.0);
    call_method(pkg, c.method, r, iwksp, wksp);
    ASSERT_EQ(r.ier, 0) << what;
    EXPECT_LT(zav::test::max_relative_difference(r.u.vec(), reference), 1e-7) << what;
    // The same system, to rounding, in its documented arrangement.
    const int isym = c.storage == Storage::full ? 1 : 0;
    const Dense before = dense_of(original, isym), after = dense_of(r.sys, isym);
    EXPECT_LT(zav::test::max_relative_difference(after.v, before.v), 1e-15) << what;
    EXPECT_LT(zav::test::max_relative_difference(r.rhs.vec(), grid_rhs()), 1e-15) << what;
    const bool red_black = c.method >= 6 || c.nb_option >= 0;
    expect_arrangement(r.sys, red_black, isym == 0, what);
    EXPECT_GT(r.iparm(1), 0) << what;
    EXPECT_LE(r.iparm(1), 500) << what;
    if (red_black) {
      EXPECT_EQ(r.iparm(9), 8) << what;
    }
    EXPECT_GT(r.rparm(11), 6.0) << what;  // DIGIT1
    EXPECT_GT(r.rparm(12), 6.0) << what;  // DIGIT2
  }
}

// Three mutually coupled equations have no red-black ordering.
TEST(ItsolvMethods, ReportMissingRedBlackOrdering) {
  Dense m(3);
  for (int i = 0; i < 3; ++i) m(i, i) = 3.0;
  m.set_sym(0, 1, -1.0);
  m.set_sym(0, 2, -1.0);
  m.set_sym(1, 2, -1.0);
  for (int method : {6, 7, 1, 4}) {
    Itsolv pkg;
    MethodRun r;
    r.sys = sparse_form(m, Storage::upper, DiagonalAt::first);
    const Sparse original = r.sys;
    r.rhs = real_array({1.0, 2.0, 3.0});
    r.u = RealArray(3, 0.0);
    pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
    r.iparm(2) = -1;
    r.iparm(9) = method >= 6 ? -1 : 0;
    r.nw = 1000;
    IntArray iwksp(9, 0);
    RealArray wksp(r.nw, 0.0);
    call_method(pkg, method, r, iwksp, wksp);
    EXPECT_EQ(r.ier, 201) << method;
    EXPECT_EQ(r.sys.ja.vec(), original.ja.vec()) << method;
    EXPECT_EQ(r.sys.a.vec(), original.a.vec()) << method;
  }
}

// The results the methods write: SME -1 for a zero input, the final CME,
// OMEGA and BETAB where the method sets them, and the workspace used.
TEST(ItsolvMethods, ResultsInTheParameterArrays) {
  for (int m = 1; m <= 7; ++m) {
    Itsolv pkg;
    MethodRun r = grid_run({m, Storage::upper, DiagonalAt::first, -1, 1}, pkg);
    IntArray iwksp(48, 0);
    RealArray wksp(r.nw, 0.0);
    call_method(pkg, m, r, iwksp, wksp);
    ASSERT_EQ(r.ier, 0) << m;
    EXPECT_EQ(r.rparm(3), -1.0) << m;
    EXPECT_EQ(r.iparm(1), pkg.state().ITER) << m;
    EXPECT_EQ(r.rparm(2), pkg.state().CME) << m;
    if (m == 1 || m == 2) {
      EXPECT_NEAR(r.rparm(2), std::cos(M_PI / 5), 2e-2) << m;
    }
    if (m >= 3 && m <= 5) {
      EXPECT_EQ(r.rparm(5), pkg.state().OMEGA) << m;
    }
    if (m == 4 || m == 5) {
      EXPECT_EQ(r.rparm(7), pkg.state().BETAB) << m;
    }
    const std::int32_t nb = m >= 6 ? 8 : 0;
    const std::int32_t used[] = {64 + 2 * r.iparm(1),          32,     16, 96 + 2 * r.iparm(1), 80,
                                 16 + 3 * nb + 2 * r.iparm(1), 16 + nb};
    EXPECT_EQ(r.iparm(8), used[m - 1]) << m;
  }
}

// The 4x4-grid Laplacian with 2.5 taken off its diagonal: the diagonal
// stays positive (1.5) but the eigenvalues run from -1.74 to 4.74. The
// conjugate-gradient methods, and JSI and RSSI at their parameter changes,
// meet a negative curvature and say so by their code, with the iterate
// tested last in U and the system restored; SOR and SSORSI never report a
// solution either.
TEST(ItsolvMethods, IndefiniteMatrixIsFoundByItsCurvature) {
  const Dense dense = grid_laplacian(4, -2.5);
  const auto path = std::filesystem::temp_directory_path() / "itsolv_indefinite_listing.txt";
  constexpr int kUnit = 78;
  for (int m = 1; m <= 7; ++m) {
    Itsolv pkg;
    MethodRun r;
    r.sys = sparse_form(dense, Storage::upper, DiagonalAt::first);
    const Sparse original = r.sys;
    r.rhs = real_array(grid_rhs());
    r.u = RealArray(16, 0.0);
    pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
    r.iparm(1) = 2000;
    r.iparm(4) = kUnit;
    r.rparm(1) = 5e-6;
    r.nw = 8000;
    IntArray iwksp(48, 0);
    RealArray wksp(r.nw, 0.0);
    ASSERT_TRUE(fio::open(kUnit, {.file = path.string(), .status = fio::Status::Replace}).ok());
    call_method(pkg, m, r, iwksp, wksp);
    ASSERT_TRUE(fio::close(kUnit).ok());
    const std::string listing = read_file(path);
    if (m != 3 && m != 5) {
      EXPECT_EQ(r.ier, negative_curvature_code(m)) << m;
      EXPECT_EQ(r.iparm(1), pkg.state().ITER) << m;
      EXPECT_LT(r.iparm(1), 5) << m;
      const std::string message =
          " NEGATIVE CURVATURE IN ITERATION" + std::string(r.iparm(1) < 10 ? "    " : "   ") +
          std::to_string(r.iparm(1)) + "\n     THE MATRIX IS NOT POSITIVE DEFINITE\n";
      EXPECT_NE(listing.find(message), std::string::npos) << m << "\n" << listing;
      for (int i = 1; i <= 16; ++i) EXPECT_TRUE(std::isfinite(r.u(i))) << m;
      const Dense before = dense_of(original, 0), after = dense_of(r.sys, 0);
      EXPECT_LT(zav::test::max_relative_difference(after.v, before.v), 1e-15) << m;
    } else {
      EXPECT_NE(r.ier, 0) << m;
      EXPECT_EQ(listing.find("NEGATIVE CURVATURE"), std::string::npos) << m;
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zav::itsolv::test
