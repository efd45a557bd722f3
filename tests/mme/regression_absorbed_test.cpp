// A model with regressions and an absorbed effect, solved densely with the
// absorbed group equations after the system: the solution file's
// regression and absorbed-group records, and the residuals, which leave
// the absorbed effect out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "common/fio/units.h"
#include "mme/residuals.h"
#include "mme/solution_file.h"
#include "post_fixture.h"

namespace {

using namespace zav::mme;
using post_test::Entry;
using post_test::field;
using post_test::Record;
using zav::Array1;
using zav::Array2;

// y = b*z + c(sex)*x + sex + sire + herd (absorbed) + e, one trait.
// Equations: 1 z; 2-3 x within sex; 4-5 sex (5 restricted: herd and sex
// share the mean); 6-7 sire; herd groups after the system at 8-10.
// Integer columns: sex, sire, herd, trait pattern, missing pattern, number;
// real columns: y, z, x.
class RegressionAbsorbed : public post_test::PostFixture {
 protected:
  // The dense system has ten equations, three more than store.neq, so the herd solutions come out
  // of the same solve as the rest and can be handed over as absorbed-group solutions 8-10.
  post_test::DenseSystem sys{10};
  std::vector<Record> recs;

  // Describes the model twice: as the tables that the solution and residual code works from, and
  // as the dense system that supplies the expected values. Equation offsets, the restriction and
  // the residual variance have to agree between the two.
  void SetUp() override {
    PostFixture::SetUp();
    set_sizes(
        {.ints = 6, .reals = 3, .levels = 2, .regs = 2, .random_start = 5, .random_levels = 2});
    tab.NCOVAR = 2;
    tab.NABS_GROUPS = 3;
    tab.IMETHOD = 1;
    // Both values are offsets to which the level is added: sex 2 is equation 3 + 2 = 5, and x
    // within sex 2 is equation 1 + 2 = 3.
    tab.NBEGF(1, 1) = 3;
    tab.NBEGREG(1, 2) = 1;
    auto& m = MODEL(1);
    set_trait(m, "GAIN", 1, {1}, 1);
    m.f_ef_name(1) = "SEX";
    m.f_ef_coeff(1) = 0.5f;  // the residuals weigh the sex entries by it
    m.n_absorb = 1;
    m.n_reg = 2;
    m.reg_type.assign(2, 0);
    // The second regression is nested: its covariate is real column 3 (x) and its level comes from
    // integer column 1 (sex). The first takes real column 2 (z) and has no level.
    m.reg_type(2) = 1;
    m.reg_rci.assign(2, 2);
    m.reg_rci(2) = 3;
    m.reg_n_rci.assign(2, 0);
    m.reg_n_rci(2) = 1;
    m.reg_n_ef_no.assign(2, 0);
    m.reg_n_ef_no(2) = 1;
    m.reg_name_n.assign(2, zav::modelinfo::Text18{});
    m.reg_name_n(1) = "Z";
    m.reg_name_n(2) = "X within SEX";
    set_random(RMAT(1), "I", 1, {{1, 2, 1}});
    // Variance 2.0 and inverse 0.5 have to match the rinv given to each record below.
    set_residual(Array2<double>(1, 1, 2.0), {Array2<double>(1, 1, 0.5)});
    store.neq = 7;
    store.NFIXEQ = 5;
    post.n_fix_reg_eq = 3;
    post.I_EQ_REST = {5};
    post.NABGR.assign(3, 0);
    post.NABGR(3) = 3;

    const std::int32_t ints[][3] = {{1, 1, 1}, {2, 2, 1}, {1, 2, 2}, {2, 1, 2},
                                    {1, 1, 3}, {2, 2, 3}, {1, 1, 1}, {2, 2, 2}};
    const float reals[][3] = {{10.0f, 1.0f, 2.0f}, {12.0f, 0.5f, 1.0f}, {11.0f, 2.0f, 3.0f},
                              {14.0f, 1.5f, 0.5f}, {9.0f, 0.0f, 1.5f},  {13.0f, 1.0f, 2.5f},
                              {10.5f, 0.8f, 1.2f}, {12.5f, 1.2f, 2.0f}};
    for (int i = 0; i < 8; ++i) {
      const auto [sex, sire, herd] = std::tuple(ints[i][0], ints[i][1], ints[i][2]);
      const auto [y, z, x] = std::tuple(reals[i][0], reals[i][1], reals[i][2]);
      Record r;
      r.ints = {sex, sire, herd, 1, 1, i + 1};
      r.reals = {y, z, x};
      // Entries hold equation, trait and coefficient. Record 2 (sex 2, sire 2, herd 1) gives z =
      // 0.5 at equation 1, x = 1.0 at 3, and ones at 5, 7 and 8. Record 5 has z = 0 and so no
      // entry at equation 1.
      if (z != 0.0f) r.design.push_back({1, 1, z});
      r.design.push_back({1 + sex, 1, x});
      r.design.push_back({3 + sex, 1, 1.0});
      r.design.push_back({5 + sire, 1, 1.0});
      r.design.push_back({7 + herd, 1, 1.0});
      r.rinv.assign(1, 1, 0.5);
      recs.push_back(r);
    }
    sys.add_records(recs, 1);
    // Sire is random with an identity structure, so its inverse variance goes on the diagonals of
    // equations 6 and 7 alone, and it must be there before the solve.
    for (int l = 1; l <= 2; ++l) sys.add(5 + l, 5 + l, 2.0);
    // In each record the sex entries and the herd entries both sum to one, so the equations stay
    // dependent until one of them is restricted.
    sys.restrict_eq(5);
    sys.solve();
    store.sol = sys.sol;
    store.PEV.assign(10, 0.0);
    // PEV is filled for the herd groups and the restricted equation too, although the solution
    // file is expected to show a standard error of zero for them.
    for (int i = 1; i <= 10; ++i) store.PEV(i) = sys.Cinv(i, i);

    write_code_table({post_test::level_record(1, 4, 1), post_test::level_record(2, 4, 2),
                      post_test::level_record(71, 4, 1), post_test::level_record(72, 4, 2)});
    // Herd codes with their record counts: herds 1 and 2 occur in three records each, herd 3 in
    // two.
    post_test::write_int_records(dir / "fort.65", {{100, 3}, {200, 3}, {300, 2}});
    write_records(recs);
    allocate_buffers();
  }
};

TEST_F(RegressionAbsorbed, RegressionAndAbsorbedGroupRecords) {
  open_solution_file();
  std::int32_t status = -1;
  const std::string text = solwrite(4, status, 7);
  EXPECT_EQ(status, 0);
  const auto lines = post_test::file_lines(dir, "SOL");
  // One heading line, then three regression, two sex, two sire and three herd rows.
  ASSERT_EQ(lines.size(), 1u + 3u + 2u + 2u + 3u);
  // The last three numbers of a row are level or code, record count and equation: sire code 72 has
  // four records and equation 7. Regression rows carry a count of 0, herd rows the counts from
  // fort.65.
  const char* want[] = {"1  1  0   1           1           0           1",
                        "1  1  1   2           1           0           2",
                        "1  1  1   2           2           0           3",
                        "2  1  0   1           1           4           1",
                        "2  1  0   1           2           4           2",
                        "3  1  1   1          71           4           1",
                        "3  1  1   1          72           4           2",
                        "5  1  0   0         100           3           8",
                        "5  1  0   0         200           3           9",
                        "5  1  0   0         300           2          10"};
  const int eq[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 10; ++i) {
    const std::string& l = lines[i + 1];
    EXPECT_EQ(l.substr(0, 47), want[i]);
    EXPECT_NEAR(std::stod(field(l, 48, 67)), sys.sol(eq[i]),
                1e-5 * (1 + std::fabs(sys.sol(eq[i]))));
    // Where se is 0 the tolerance below is 0 as well, so equations 5 and 8-10 must show exactly
    // zero.
    const double se = eq[i] == 5 || eq[i] > 7 ? 0.0 : std::sqrt(sys.Cinv(eq[i], eq[i]));
    EXPECT_NEAR(std::stod(field(l, 68, 87)), se, 1e-5 * se) << l;
  }
  EXPECT_NE(text.find("  Regression coefficients\n"), std::string::npos);
  EXPECT_NE(text.find("          Trait  Regression            Eq-no" + std::string(14, ' ') +
                      "BLUE" + std::string(11, ' ') + "SE"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("       GAIN      X within SEX              3"), std::string::npos) << text;
  EXPECT_NE(text.find("  First 250 equations for GS-Effect\n"), std::string::npos);
  EXPECT_NE(text.find("           Code  N-obs  Trait      Eq-no         BLUE" +
                      std::string(24, ' ') + "SE \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("            300      2      1         10"), std::string::npos) << text;
}

TEST_F(RegressionAbsorbed, ResidualsLeaveTheAbsorbedEffectOut) {
  std::int32_t status = -1;
  const std::string text = residuals(1, status);
  const auto lines = post_test::file_lines(dir, "RESIDUAL");
  ASSERT_EQ(lines.size(), 8u);
  double dev = 0;
  for (int i = 0; i < 8; ++i) {
    const Record& r = recs[static_cast<std::size_t>(i)];
    const float z = r.reals[1], x = r.reals[2];
    const int sex = r.ints[0], sire = r.ints[1];
    // The sex coefficient 0.5 halves both the sex solution and the x nested within sex, while z
    // enters whole.
    const double fixed = (z != 0.0f ? sys.sol(1) * z : 0.0) +
                         sys.sol(1 + sex) * static_cast<double>(x * 0.5f) + sys.sol(3 + sex) * 0.5;
    // The herd solution, sys.sol(7 + herd), is not added, so the herd effect remains in the
    // residual.
    const double fit = fixed + sys.sol(5 + sire);
    const std::vector<double> v = post_test::numbers_of(lines[static_cast<std::size_t>(i)]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], i + 1);
    EXPECT_NEAR(v[2], fit, 1e-13 * std::fabs(fit));
    EXPECT_NEAR(v[3], r.reals[0] - fit, 1e-12);
    EXPECT_EQ(v[4], 0.0);  // no inverse left by the iterative methods
    // This column takes off the regressions and sex but not sire, so it exceeds the residual by
    // the sire solution.
    EXPECT_NEAR(v[5], r.reals[0] - fixed, 1e-12);
    // A plain sum of squares, not multiplied by the inverse residual variance 0.5.
    dev += (r.reals[0] - fit) * (r.reals[0] - fit);
  }
  // One trait, no degrees of freedom for the iterative methods.
  const std::size_t at = text.find("Deviance ......................................");
  ASSERT_NE(at, std::string::npos) << text;
  // The number is read from the 18 characters that begin 47 past the start of the label.
  EXPECT_NEAR(std::stod(text.substr(at + 47, 18)), dev, 1e-9 * dev);
  EXPECT_NE(text.find("Scaled Pearson Chi-Square ....................."), std::string::npos);
  EXPECT_EQ(text.find("Degree of freedom"), std::string::npos);
}

TEST_F(RegressionAbsorbed, IllegalResidualCode) {
  // The call runs in the test's own process, so it has to return in spite of the termination line
  // it prints. Starting from 0 shows that the 16 was set by the call.
  std::int32_t status = 0;
  const std::string text = residuals(3, status);
  EXPECT_EQ(status, 16);
  EXPECT_NE(text.find(" ZAV_RESIDUAL called with illegal icode =            3\n"),
            std::string::npos);
  EXPECT_NE(text.find(" Program terminates\n"), std::string::npos);
}

}  // namespace
