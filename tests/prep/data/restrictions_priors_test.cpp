/*
 * Exercises READ_CVREST and READ_PRIORS against a small model built in memory, with each input
 * text written to a scratch file first. Fixture owns the run context, model state, work arrays and
 * scratch directory, and both readers write their results into its ms.RMAT records, where the
 * residual is the record after the last random factor. Where variance ratios are wanted, the
 * restrictions are read before the priors, since both steps work on the same records. Faulty
 * priors end the process, so those cases run in a child and are judged by exit status and screen
 * output; faulty restrictions come back as an error count with a printed message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "prep/core/number_levels.h"
#include "prep/data/cvrest_reader.h"
#include "prep/data/prior_reader.h"
#include "test_util.h"

namespace zav::prep::data {
namespace {

namespace fs = std::filesystem;
using modelinfo::RmatRecord;
using zav_test::ScratchDir;

// A model of NTRAIT traits without class effects, random factors of the
// given orders and a residual with the given residual-group codes (none:
// no groups).
struct Fixture {
  // The order of the calls in the body matters: the RMAT records exist before their orders are
  // set, and the residual's number of groups is set before RMAT_ALLOC7 is called for it.
  Fixture(std::vector<std::int32_t> orders, std::int32_t ntrait, std::vector<std::int32_t> groups)
      : nrandom(static_cast<std::int32_t>(orders.size())) {
    std::int32_t st = 0;
    ms.NTRAIT = ntrait;
    ms.NRANDOM = nrandom;
    modelinfo::MODEL_ALLOC(run, ms.MODEL, ntrait, st);
    ms.LogicalZeroEltR0.assign(ntrait, ntrait, false);
    ms.SPRE.assign(ntrait, 0.0);
    ms.TraitIdWithWeight.assign(ntrait, 0);
    modelinfo::RMAT_ALLOC(run, ms.RMAT, nrandom + 1, st);
    for (std::int32_t k = 1; k <= nrandom + 1; ++k) {
      RmatRecord& r = ms.RMAT(k);
      // Records 1 to nrandom take their order from the list and the residual takes the number of
      // traits. With orders {3, 2} and two traits the three matrices have orders 3, 2 and 2.
      r.n_rc = k <= nrandom ? orders[k - 1] : ntrait;
      r.n_cont = r.n_rc;
      modelinfo::RMAT_ALLOC5(run, r, st);
      modelinfo::RMAT_ALLOC6(run, r, st);
    }
    w.MFL = 10;
    w.MAXNRM = 10;
    ALLOC_MFL(w, run, 0);
    ALLOC_MAXNRM(w, run, 0);
    RmatRecord& res = ms.RMAT(nrandom + 1);
    // head stays 0 when there are no groups, so the loop at the end of the constructor is then
    // skipped and no group code is stored.
    std::int32_t flag = 0, head = 0;
    if (groups.empty()) {
      res.grp_nlev = 1;
      // Without groups the residual still has one level, entered by hand as code 1 with level
      // number 1, because NUMBER_LEVELS is not called on this path.
      const std::int32_t row = ifl_insert(w, run, 1, dp.ITOPGRP, 0, flag);
      w.IFL(4, row) = 1;
    } else {
      res.type = "GROUP";
      // The codes go in in the caller's order; the numbering afterwards is by ascending code, so
      // {20, 10} makes 10 level 1 and 20 level 2.
      for (auto g : groups) ifl_insert(w, run, g, dp.ITOPGRP, 1, flag);
      NUMBER_LEVELS(w, run, dp.ITOPGRP, head, 0, res.grp_nlev);
    }
    modelinfo::RMAT_ALLOC7(run, res, ntrait, st);
    std::int32_t g = 0;
    // Follows the chain from head: IFL(1, row) is the next row, with 0 as its end, and IFL(2, row)
    // is the code. For {20, 10} this stores hetgr_code(1) = 10 and hetgr_code(2) = 20.
    for (std::int32_t row = head; row != 0; row = w.IFL(1, row))
      res.hetgr_code(++g) = w.IFL(2, row);
  }
  RmatRecord& res() { return ms.RMAT(nrandom + 1); }
  std::string prior(const std::string& text) {
    dir.write("PARIN", text);
    return (dir / "PARIN").string();
  }
  // count starts at -1, so a result of 0 proves that READ_CVREST set it and did not just leave it
  // alone.
  std::int32_t restrictions(const std::string& text) {
    dir.write("CVREST.DIR", text);
    std::int32_t count = -1;
    READ_CVREST(run, ms, count, (dir / "CVREST.DIR").string());
    return count;
  }

  RunContext run{"ZAV1"};
  ModelState ms;
  WorkArrays w;
  DataPassState dp;
  ScratchDir dir;
  std::int32_t nrandom;
  PriorTotals totals;
};

// Matrix 1 is given, REPEAT 1 copies it to matrix 2, and matrix 3 is the residual, whose lines
// carry the group code as a fifth value. The indented REPEAT and the blank line must be accepted
// too.
TEST(Priors, RepeatLinesAndResidualGroups) {
  Fixture f({1, 1}, 1, {20, 10});
  const std::string file = f.prior(
      "1 1 1 2.0\n"
      "  REPEAT 1\n"
      "\n"
      "3 1 1 5.0 10\n"
      "3 1 1 7.0 20\n");
  testing::internal::CaptureStdout();
  READ_PRIORS(f.run, f.ms, f.w, f.dp, 11, file, f.totals);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.ms.RMAT(2).cov_mat(1, 1), 2.0);
  EXPECT_TRUE(f.ms.RMAT(2).l_prior);
  // Groups are numbered by ascending code: 10 is group 1.
  RmatRecord& res = f.res();
  EXPECT_EQ(res.hetgr_cov_mat(1, 1, 1), 5.0);
  EXPECT_EQ(res.hetgr_cov_mat(2, 1, 1), 7.0);
  EXPECT_EQ(res.cov_mat(1, 1), 5.0);  // group 1's, not the last residual line's
  EXPECT_TRUE(res.l_grp_prior);
  // SPRE comes from the residual variance of group 1, 5.0, and not from the 7.0 of group 2.
  EXPECT_DOUBLE_EQ(f.ms.SPRE(1), std::sqrt(5.0));
  // For matrices of order 1 the inverse is the reciprocal and the determinant is the element
  // itself: 2.0 gives 0.5 and 2.0.
  EXPECT_NEAR(f.ms.RMAT(1).gif(1, 1), 0.5, 1e-15);
  EXPECT_NEAR(f.ms.RMAT(2).gdet, 2.0, 1e-14);
  EXPECT_NEAR(res.hetgr_rdet(1, 0), 5.0, 1e-13);
  EXPECT_NEAR(res.hetgr_riif(2, 0, 1, 1), 1.0 / 7, 1e-15);
  // Group index 0 stands for the plain residual matrix, which holds group 1's value, hence 1/5
  // here and 1/7 for group 2 above.
  EXPECT_NEAR(res.hetgr_riif(0, 0, 1, 1), 1.0 / 5, 1e-15);
  EXPECT_EQ(res.grp_rci, 1);  // no absorbed, fixed or ID columns before it
  EXPECT_EQ(f.ms.RMAT(1).p_cov_mat(1, 1), 2.0);
}

// There is just one random factor, so both repetitions of matrix 1 run on into the residual and
// fill groups 1 and 2 in turn.
TEST(Priors, RepeatFromARandomFactorIntoTheResidualGroups) {
  Fixture f({2}, 2, {4, 8});
  const std::string file = f.prior(
      "1 1 1 3.0\n1 2 1 1.0\n1 2 2 2.0\n"
      "REPEAT 2\n");
  testing::internal::CaptureStdout();
  READ_PRIORS(f.run, f.ms, f.w, f.dp, 11, file, f.totals);
  testing::internal::GetCapturedStdout();
  RmatRecord& res = f.res();
  for (int g = 1; g <= 2; ++g) {
    EXPECT_EQ(res.hetgr_cov_mat(g, 1, 1), 3.0);
    EXPECT_EQ(res.hetgr_cov_mat(g, 2, 1), 1.0);
    // The file gives element (2,1) only; the reader has to mirror it to (1,2).
    EXPECT_EQ(res.hetgr_cov_mat(g, 1, 2), 1.0);
    EXPECT_EQ(res.hetgr_cov_mat(g, 2, 2), 2.0);
  }
  EXPECT_EQ(res.cov_mat(2, 2), 2.0);
  EXPECT_TRUE(res.l_prior);
  // The determinant is 3.0 * 2.0 - 1.0 * 1.0 = 5.0, taken here from a group that was filled by
  // repetition alone.
  EXPECT_NEAR(res.hetgr_rdet(2, 0), 5.0, 1e-13);
}

// Task 1 with an empty file name falls back to identity matrices and returns, whereas task 11
// without priors ends the run, as the first case of the death test below shows.
TEST(Priors, IdentityWithoutPriorSection) {
  Fixture f({2}, 2, {});
  testing::internal::CaptureStdout();
  READ_PRIORS(f.run, f.ms, f.w, f.dp, 1, "", f.totals);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NO PRIORS FOR (CO)VARIANCE COMPONENTS SPECIFIED"), std::string::npos);
  EXPECT_NE(out.find("An identity matrix is assumed for all "), std::string::npos);
  EXPECT_EQ(f.ms.RMAT(1).cov_mat(1, 1), 1.0);
  EXPECT_EQ(f.ms.RMAT(1).cov_mat(2, 1), 0.0);
  EXPECT_EQ(f.res().hetgr_cov_mat(1, 2, 2), 1.0);
  // Index 0, the plain residual matrix, must be filled as well as group 1.
  EXPECT_EQ(f.res().hetgr_cov_mat(0, 2, 2), 1.0);
  EXPECT_EQ(f.ms.SPRE(2), 1.0);
}

TEST(Priors, VarianceRatiosFromTheRestrictions) {
  Fixture f({1, 1}, 1, {});
  testing::internal::CaptureStdout();
  // The ratio has matrix 1 as nominator and matrices 2 and 3 as denominators. It has to be read
  // before the priors, which supply the values for it.
  EXPECT_EQ(f.restrictions("V_R 1 1 1 2 2 3 E 1\nVAR 2 ALL\n"), 0);
  READ_PRIORS(f.run, f.ms, f.w, f.dp, 1, f.prior("1 1 1 2.0\n2 1 1 3.0\n3 1 1 5.0\n"), f.totals);
  testing::internal::GetCapturedStdout();
  // Matrix 1's prior is divided by the sum of the denominators' priors: 2.0 / (3.0 + 5.0) = 0.25.
  EXPECT_DOUBLE_EQ(f.ms.RMAT(1).p_ratio(1), 2.0 / 8.0);
}

// The failures end the run with exit status 16.
TEST(PriorsDeath, MissingEmptyAndFaultyFiles) {
  const struct {
    std::int32_t itask;
    const char* text;  // nullptr: no file
  } cases[] = {
      {11, nullptr},                              // a solver without priors
      {1, nullptr},                               // a named file that does not exist
      {11, ""},                                   // no line at all
      {11, "\n   \n"},                            // blank lines only
      {11, "1 2 2 1.0\n2 1 1 1.0\n"},             // element outside matrix 1
      {11, "1 1 1 1.0\n0 1 1 1.0\n2 1 1 1.0\n"},  // no matrix 0
      {11, "1 1 1 1.0\n2 1 1 1.0 99\n"},          // no residual group 99
      {11, "1 1 1 1.0\n2 3 1 1.0\n"},             // outside the residual matrix
      {11, "1 1 1 1.0\n2 1 1 x\n"},               // not a number
      {11, "1 1 1 1.0\n2 1 1\n"},                 // too few values
      {11, "1 1 1 1.0\n"},                        // the residual lacks a prior
      {11, "REPEAT 1\n1 1 1 1.0\n"},              // REPEAT first
  };
  for (const auto& c : cases) {
    Fixture f({1}, 1, {});
    // A null text yields a path that was never written, which is what the task 1 case needs; for
    // task 11 the call below replaces it with an empty name.
    const std::string file = c.text == nullptr ? (f.dir / "missing").string() : f.prior(c.text);
    // The reader runs in a child process, so its exit does not end the test program and its
    // changes to the fixture are not seen here. The empty pattern accepts whatever the child
    // writes to stderr.
    EXPECT_EXIT(ZAV_CHILD(f.dir, READ_PRIORS(f.run, f.ms, f.w, f.dp, c.itask,
                                             c.itask == 11 && !c.text ? "" : file, f.totals)),
                ::testing::ExitedWithCode(16), "")
        << (c.text ? c.text : "no file");
  }
}

// Only code 1 gets a residual prior. One filled group is not enough: group 2 has none, so the run
// must stop.
TEST(PriorsDeath, OneOfTwoGroupsWithoutItsPrior) {
  Fixture f({1}, 1, {1, 2});
  const std::string file = f.prior("1 1 1 1.0\n2 1 1 4.0 1\n");
  EXPECT_EXIT(ZAV_CHILD(f.dir, READ_PRIORS(f.run, f.ms, f.w, f.dp, 11, file, f.totals)),
              ::testing::ExitedWithCode(16), "");
}

// A repeat count far beyond the residual groups left: one report for the
// repetitions that find no group, all of them counted, and the run ends at
// once (a count near 2^31 is refused as quickly).
TEST(PriorsDeath, RepeatCountFarBeyondTheResidualGroups) {
  for (const char* count : {"100000", "2000000000"}) {
    Fixture f({1}, 1, {10, 20});
    const std::string file =
        f.prior("1 1 1 2.0\n2 1 1 5.0 10\nREPEAT " + std::string(count) + "\n");
    EXPECT_EXIT(ZAV_CHILD(f.dir, READ_PRIORS(f.run, f.ms, f.w, f.dp, 11, file, f.totals)),
                ::testing::ExitedWithCode(16), "")
        << count;
    // The child's output is kept in the file "screen" of the scratch directory, which is still
    // there once the child has ended.
    const std::string out = f.dir.read("screen");
    std::size_t reports = 0;
    // The first search also requires matrix number 2 in the message; the later ones drop it, so
    // that a further report naming another matrix would be counted too.
    for (std::size_t at = out.find("More repetitions than residual groups: 2");
         at != std::string::npos; at = out.find("More repetitions than residual groups", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1u) << count;
    // The first repetition fills the group with code 20 and every later one finds no group, so a
    // count of 100000 gives 99999 errors.
    const std::string errors = std::to_string(std::stoll(count) - 1) + " error(s) reported";
    EXPECT_NE(out.find(errors), std::string::npos) << out.substr(0, 2000);
  }
}

TEST(Restrictions, VariancesCovariancesAndTables) {
  Fixture f({3, 2}, 2, {});
  testing::internal::CaptureStdout();
  // The second line shows that the long, lower-case spelling works. Matrix 3 in the last line is
  // the residual, as the model has two random factors.
  const std::int32_t count = f.restrictions(
      "VAR 1 ALL\n"
      "variance 2 e 1 2\n"
      "COV 1 E 2,1 3,1\n"
      "VAR 3 E 2\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 0);
  const RmatRecord& a = f.ms.RMAT(1);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(a.l_cv_rest(i, i));
  // A covariance restriction marks both triangles, so (2,1) and (1,2) are set together, while
  // (3,2), which no line names, stays free.
  EXPECT_TRUE(a.l_cv_rest(2, 1) && a.l_cv_rest(1, 2) && a.l_cv_rest(3, 1) && a.l_cv_rest(1, 3));
  EXPECT_FALSE(a.l_cv_rest(3, 2));
  EXPECT_TRUE(f.ms.RMAT(2).l_cv_rest(1, 1) && f.ms.RMAT(2).l_cv_rest(2, 2));
  EXPECT_TRUE(f.res().l_cv_rest(2, 2));
  EXPECT_NE(out.find("Restrictions on (co)variance components"), std::string::npos);
  EXPECT_NE(out.find("Restrictions on residual (co)variance components"), std::string::npos);
  // Row 3 of matrix 1: CVR CVR EST ... no: (3,1) CVR, (3,2) EST, (3,3) CVR.
  EXPECT_NE(out.find("   3 CVR EST CVR"), std::string::npos) << out;
  EXPECT_NE(out.find(" CVR V"), std::string::npos);
}

TEST(Restrictions, LineErrorsAndConflicts) {
  struct Case {
    const char* text;
    std::int32_t count;
    const char* message;
  } cases[] = {
      {"", 0, nullptr},
      {"COR 1 E 2,2\nCOR 1 E 2,1\n", 1, "Row and Column  most be different"},
      {"VAR 9 ALL\nVAR 1 ALL\n", 1, "The number must be between 1 and "},
      {"VAR 1 E 4\n", 1, "Illegal argument for variance no."},  // matrix 1 has order 3
      {"COV 1 E 2 1\n", 1, "Reading co-variance number (i,j) to restrict"},
      {"VAR 1 ALL\nXYZ 1\n", 1, "ERROR - Wrong option specified on $VAR_REST line"},
      {"COV 1 E 2,1\nCOR 1 E 2,1\n", 1, "restriction as components and correlations is specified"},
      {"VAR 1 E 1\nV_R 1 1 1 1 2 E 1\n", 10, "restriction as components and ratio is specified"},
      {"V_R 1 1 1 1 2 E 1\nVAR 2 ALL\n", 0, nullptr},  // a ratio's own marks are no conflict
      {"V_R 1 1 9 1 2 E 1\n", 2, "Illegal specification of (co)-variance matrix number"},
  };
  for (const auto& c : cases) {
    // The matrices have orders 3, 2 and 2, so 9 is no matrix number. A new fixture for each case
    // keeps the marks of one text from causing conflicts in the next.
    Fixture f({3, 2}, 2, {});
    testing::internal::CaptureStdout();
    const std::int32_t count = f.restrictions(c.text);
    const std::string out = testing::internal::GetCapturedStdout();
    // The count is not simply one per faulty line: the clash of components and ratio yields 10,
    // the ratio with matrix 9 yields 2.
    EXPECT_EQ(count, c.count) << c.text << out;
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << c.text << out;
    }
    // An empty file must not even print a table heading.
    if (*c.text == '\0') {
      EXPECT_EQ(out, "");
    }
  }
  // A matrix number out of range stops the reading: the next line is not read.
  Fixture f({3, 2}, 2, {});
  // The count of 1 in the table would be the same if reading went on, since the second line is
  // valid; only the missing mark on matrix 1 tells the two apart.
  testing::internal::CaptureStdout();
  f.restrictions("VAR 9 ALL\nVAR 1 ALL\n");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(f.ms.RMAT(1).l_cv_rest(1, 1));
}

TEST(Restrictions, RatioTable) {
  Fixture f({2, 2}, 2, {});
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.restrictions("V_R 1 1 1 2 2 3 E 2\n"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(f.ms.RMAT(1).l_vratio_mat_rest);
  EXPECT_TRUE(f.ms.RMAT(1).l_vratio_nom);
  EXPECT_TRUE(f.ms.RMAT(2).l_vratio_denon && f.ms.RMAT(3).l_vratio_denon);
  EXPECT_FALSE(f.ms.RMAT(1).l_vratio_elem(1));
  EXPECT_TRUE(f.ms.RMAT(1).l_vratio_elem(2));
  // A ratio also sets the ordinary restriction mark of its nominator element, so the conflict
  // check has to tell such marks from those set by VAR lines.
  EXPECT_TRUE(f.ms.RMAT(1).l_cv_rest(2, 2));
  EXPECT_NE(out.find("Restrictions on variance ratios"), std::string::npos);
  EXPECT_NE(out.find("   Restricted matrix no.:   1"), std::string::npos) << out;
  EXPECT_NE(out.find("Nominator"), std::string::npos);
  EXPECT_NE(out.find("Row/Col: 2"), std::string::npos);
}

}  // namespace
}  // namespace zav::prep::data
