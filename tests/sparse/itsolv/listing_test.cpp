// The listing of a tiny Jacobi conjugate-gradient run at print level 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sparse/itsolv/itsolv_fixture.h"

namespace zav::itsolv::test {
namespace {

// Runs method 1 on a three-equation system, captures what it writes to a file unit, and compares
// that listing character for character with a stored text. The helper also fills the caller's run
// record, so the test can check the error code and solution as well.
constexpr int kListingUnit = 77;

// [4 -1 0; -1 4 -1; 0 -1 4] u = (3, 2, 3): u = (1, 1, 1).
std::string tiny_jcg_listing(MethodRun& r) {
  const auto path = std::filesystem::temp_directory_path() / "itsolv_jcg_listing.txt";
  // Replace drops text left by an earlier run, which would break the exact comparison.
  EXPECT_TRUE(
      fio::open(kListingUnit, {.file = path.string(), .status = fio::Status::Replace}).ok());
  Itsolv pkg;
  Dense m(3);
  for (int i = 0; i < 3; ++i) m(i, i) = 4.0;
  m.set_sym(0, 1, -1.0);
  m.set_sym(1, 2, -1.0);
  r.sys = sorted_upper(m);
  // This right-hand side is symmetric end to end, so conjugate gradients need only two steps from
  // zero.
  r.rhs = real_array({3.0, 2.0, 3.0});
  r.u = RealArray(3, 0.0);
  pkg.DEFAULT_PARAMETERS(r.iparm, r.rparm);
  r.iparm(2) = 2;
  r.iparm(4) = kListingUnit;
  // Timings vary between runs and could not match a fixed text.
  r.iparm(11) = 1;  // no timing
  r.iparm(12) = 1;  // the digit records
  r.rparm(1) = 1e-8;
  // 4N = 12 words, plus two per allowed iteration: 200 covers ITMAX up to 100.
  r.nw = 12 + 200;
  IntArray iwksp(9, 0);
  RealArray wksp(r.nw, 0.0);
  call_method(pkg, 1, r, iwksp, wksp);
  // Closing comes before reading, so that buffered records are in the file.
  EXPECT_TRUE(fio::close(kListingUnit).ok());
  std::string text = read_file(path);
  std::filesystem::remove(path);
  return text;
}

TEST(ItsolvListing, TinyJcgRunAtLevelTwo) {
  MethodRun r;
  const std::string listing = tiny_jcg_listing(r);
  EXPECT_EQ(r.ier, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r.u(i), 1.0, 1e-12);
  // GAMMA 1.375 = 1/(1 - 1.5/5.5) from the first residual (1.5, 1, 1.5);
  // the last CME is sqrt(2)/4, the largest eigenvalue of B.
  const std::string expected = R"(0


 BEGINNING OF ITSOLV SOLUTION MODULE  JCG




               INTERMEDIATE OUTPUT AFTER EACH ITERATION

 NUMBER OF     CONVERGENCE       CME            RHO            GAMMA
 ITERATIONS    TEST 


        0     0.2345208E+01  0.0000000E+00  0.1000000E+01  0.1375000E+01
        1     0.3093592E+00  0.2727273E+00  0.1057851E+01  0.7857143E+00
        2     0.1752839E-16  0.3535534E+00  0.1057851E+01  0.7857143E+00

 JCG  HAS CONVERGED IN     2 ITERATIONS

      APPROX. NO. OF DIGITS (EST. REL. ERROR) = 16.8  (DIGIT1)
   APPROX. NO. OF DIGITS (EST. REL. RESIDUAL) = 15.9  (DIGIT2)
)";
  // Spacing counts too. Row 0's test value is sqrt(5.5) = 2.345208; row 1's CME is 1 - 1/1.375 =
  // 0.2727273.
  EXPECT_EQ(listing, expected);
}

}  // namespace
}  // namespace zav::itsolv::test
