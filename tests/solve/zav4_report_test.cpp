/*
 * Checks the printed report of initial determinants and residual inverses, and the detection and
 * warning for fixed phantom groups. The determinant tests build their input with rmat and pass it
 * to listing, which captures standard output, splits it into lines and hands back the line counter
 * of its local run context. With one residual group the whole listing is compared; with two, only
 * what the groups add. The phantom group test sets up its own small array and captures the warning
 * directly.
 */
#include "solve/zav4_report.h"

#include "modelinfo/phantom_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace zav::solve {
namespace {

using modelinfo::RmatArray;

// Two random effects and a two-trait residual with the patterns 3 (both
// traits) and 2 (trait 1 only), in `groups` residual groups.
RmatArray rmat(std::int32_t groups) {
  RmatArray r(3);
  r(1).gdet = 2.5;
  r(2).gdet = 0.125;
  auto& res = r(3);
  res.grp_nlev = groups;
  res.n_isit = 2;
  // Patterns and groups count from 1, but these arrays have lower bound 0, hence the extra element
  // in each extent; slot 0 keeps its fill value.
  res.isit.assign(3, 0, 0);
  res.isit(1) = 3;
  res.isit(2) = 2;
  res.hetgr_code.assign(groups + 1, 0, 0);
  // The code differs from the index (group 2 has code 20), so a listing that printed the index
  // instead would be noticed.
  for (std::int32_t g = 1; g <= groups; ++g) res.hetgr_code(g) = 10 * g;
  res.hetgr_rdet.assign(groups + 1, 3, 0.0, 0, 0);
  res.hetgr_riif.assign({groups + 1, 3, 2, 2}, {0, 0, 1, 1}, 0.0);
  for (std::int32_t g = 1; g <= groups; ++g) {
    res.hetgr_rdet(g, 1) = 1.5 * g;
    res.hetgr_rdet(g, 2) = 0.5 * g;
    res.hetgr_riif(g, 1, 1, 1) = 1.0;
    // Only the lower triangle is filled; the listing shows it row by row, -0.25 and 2.0 on the
    // second line of pattern 3.
    res.hetgr_riif(g, 1, 2, 1) = -0.25;
    res.hetgr_riif(g, 1, 2, 2) = 2.0;
    // Row 2 of this pattern keeps the fill value 0.0, which is why the expected listing ends with
    // a line of two zeros.
    res.hetgr_riif(g, 2, 1, 1) = 0.75;
  }
  return r;
}

std::vector<std::string> listing(const RmatArray& r, std::int32_t& line_count) {
  RunContext run("ZAV4V6  ");
  // Starting above zero shows that printing adds to the counter rather than setting it.
  run.line_count = 10;
  ::testing::internal::CaptureStdout();
  print_initial_determinants(run, r, 2, 2);
  line_count = run.line_count;
  return zav_test::lines_of(::testing::internal::GetCapturedStdout());
}

TEST(Zav4Report, DeterminantsAndResidualInversesOfOneGroup) {
  std::int32_t count = 0;
  const std::vector<std::string> l = listing(rmat(1), count);
  const std::vector<std::string> expected{
      "",
      "                         Determinant of initial G-Matrices  ",
      std::string(30, ' ') + "    1" + "     2.50000000000000    ",
      std::string(30, ' ') + "    2" + "    0.125000000000000    ",
      "",
      "                                 Det. of all R-Matrices     ",
      std::string(30, ' ') + "    3" + "     1.50000000000000    ",
      std::string(30, ' ') + "    2" + "    0.500000000000000    ",
      "",
      " R-inverses from initial R for all existing pattern of missing observation",
      "     3        1.0000000",
      "     3      -0.25000000         2.0000000",
      "     2       0.75000000",
      "     2        0.0000000         0.0000000"};
  // Stops here on a length mismatch, since the loop indexes both vectors by the same i.
  ASSERT_EQ(l.size(), expected.size());
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::string a = l[i], b = expected[i];
    while (!a.empty() && a.back() == ' ') a.pop_back();
    while (!b.empty() && b.back() == ' ') b.pop_back();
    EXPECT_EQ(a, b) << i;
  }
  // The terms after 10 add up to 14, the number of lines in the expected listing, blank ones
  // included.
  EXPECT_EQ(count, 10 + 2 + 4 + 2 + 2 + 4);
}

TEST(Zav4Report, ResidualGroupsAreListedOneByOne) {
  std::int32_t count = 0;
  const std::vector<std::string> l = listing(rmat(2), count);
  std::size_t groups = 0, blank_after_pattern = 0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i].find("Residual variance group ") != std::string::npos) ++groups;
    // rfind at position 0 is a prefix test. Determinant lines begin with 30 blanks and cannot
    // match, so this counts the blank line closing the inverses of a group.
    if (i > 0 && l[i].empty() && l[i - 1].rfind("     2", 0) == 0) ++blank_after_pattern;
  }
  EXPECT_EQ(groups, 4u);  // under the determinants and under the inverses
  EXPECT_EQ(blank_after_pattern, 2u);
  EXPECT_NE(std::find(l.begin(), l.end(),
                      std::string(36, ' ') + "Residual variance group " + "         20"),
            l.end());
}

TEST(Zav4Report, FixedPhantomGroupsAndTheirWarning) {
  using zav::modelinfo::any_fixed_phantom_groups;
  using zav::modelinfo::phantom_group_constraint_rows;
  RmatArray r(3);
  EXPECT_FALSE(any_fixed_phantom_groups(r, 2));
  r(2).type = "PED";
  r(2).method = 6;
  r(2).n_rc = 2;
  r(2).l_random_phg = true;
  EXPECT_FALSE(any_fixed_phantom_groups(r, 2));
  EXPECT_EQ(phantom_group_constraint_rows(r, 2, 20), 0);
  // Nothing else changes between the two checks, so this flag alone turns the answer to true.
  r(2).l_random_phg = false;
  EXPECT_TRUE(any_fixed_phantom_groups(r, 2));
  // One constraint row per trait, and only for the external solver.
  EXPECT_EQ(phantom_group_constraint_rows(r, 2, 21), 2);
  EXPECT_EQ(phantom_group_constraint_rows(r, 2, 8), 0);
  ::testing::internal::CaptureStdout();
  print_fixed_phantom_group_warning();
  const std::vector<std::string> l = zav_test::lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(l.size(), 10u);
  // The exact length counts trailing blanks: an indent of 9 and a banner of 80.
  EXPECT_EQ(l[2].size(), 9u + 80u);
  EXPECT_EQ(l[2].substr(9, 16), "WARNING WARNING ");
  EXPECT_EQ(l[4], "         This is a model with fixed Phantom Parent Groups (PHGs)");
  EXPECT_EQ(l[9], l[2]);
}

}  // namespace
}  // namespace zav::solve
