#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fio/units.h"
#include "mme/ll_to_csr.h"
#include "mme/setup_dense.h"
#include "mme/setup_ll.h"
#include "mme_test_support.h"
#include "setup_fixture.h"

namespace {

using namespace zav::mme;
using mme_test::SetupFixture;

class Setup : public SetupFixture {
 protected:
  void expect_counters(const Expected& e) {
    EXPECT_EQ(out.NREC_USED, e.used);
    EXPECT_NEAR(out.LOGDET_R, e.logdet, 1e-12 * std::fabs(e.logdet));
    EXPECT_NEAR(out.YRY, e.yry, 1e-12 * std::fabs(e.yry));
    EXPECT_EQ(out.NEL_AINV, 11);
  }
  void expect_rhs(const Expected& e) {
    for (int i = 1; i <= kNeq; ++i)
      EXPECT_NEAR(store.rhs(i), e.rhs(i), 1e-12 * (1 + std::fabs(e.rhs(i)))) << i;
  }
  // Row-list set-up, converted; checks the pattern and the values.
  void row_list_matches(const Expected& e) {
    SetupContext cx = context();
    ZAVBMM(cx, 1);
    expect_counters(e);
    expect_rhs(e);
    mme_test::expect_list_invariants(store);
    EXPECT_EQ(out.NZE_MME, static_cast<std::int64_t>(e.pattern.size()));
    const std::int32_t count = MME_TO_CSR(store);
    mme_test::expect_csr_invariants(store, count);
    mme_test::expect_close(mme_test::dense_of_csr(store), e.C);
  }
};

TEST_F(Setup, RowListFormGivesTheWorkedEquations) {
  write_files();
  allocate(0, 2 * kNeq);
  const Expected e = expected();
  row_list_matches(e);
  EXPECT_EQ(out.NREC_READ, 11);  // the element count of the last structure file

  // A second set-up on the same store starts from the empty system.
  row_list_matches(e);
}

TEST_F(Setup, TooSmallStoreGrowsToTheSameEquations) {
  write_files();
  RMAT(1).n_elem(1) = 0;  // no help from the estimate: the store starts at neq elements
  allocate(0, kNeq);
  ASSERT_EQ(store.MAXZHZ, kNeq);
  row_list_matches(expected());
  EXPECT_GT(store.MAXZHZ, kNeq);
}

TEST_F(Setup, DenseFormGivesTheSameEquations) {
  write_files();
  allocate(-1);
  const Expected e = expected();
  SetupContext cx = context();
  ZAVBMMD(cx, 1);
  expect_counters(e);
  expect_rhs(e);
  mme_test::expect_close(store.zhz_f, e.C);
}

// The single-step structure reads the H-inverse row by row (column levels
// ascending, the diagonal last); the row-list and the dense form give the
// equations of the same matrix read as pedigree elements.
TEST_F(Setup, SingleStepTypesInBothForms) {
  write_records();
  std::vector<mme_test::Element> rows;
  for (int b = 1; b <= 5; ++b)
    for (int a = 1; a <= b; ++a)
      for (const auto& el : ainv)
        if ((el.a == b && el.b == a) || (el.b == b && el.a == a && a != b))
          rows.push_back({a, b, el.v});
  ASSERT_EQ(rows.size(), ainv.size());
  mme_test::write_structure(dir / "HINV1", rows);
  const Expected e = expected();
  for (const char* type : {"PGMIX", "PGMIX_S", "PGMIX_R"}) {
    SCOPED_TRACE(type);
    RMAT(1).type = type;
    allocate(0, 2 * kNeq);
    SetupContext cx = context();
    ZAVBMM(cx, 1);
    MME_TO_CSR(store);
    mme_test::expect_close(mme_test::dense_of_csr(store), e.C);

    allocate(-1);
    SetupContext dx = context();
    ZAVBMMD(dx, 1);
    mme_test::expect_close(store.zhz_f, e.C);
  }
}

TEST_F(Setup, SpecifiedSolutionsAndGroupConstraintsAddElements) {
  write_files();
  tab.SOL_CV_EQ_NO = {7, 3};
  // Phantom groups at animal levels 4 and 5; the last two equations are the
  // constraint rows of the external solver (methods 20 to 22).
  tab.IMETHOD = 21;
  RMAT(1).method = 6;
  RMAT(1).n_phg = 2;
  RMAT(1).phg_list.assign(2, 2, 0);
  RMAT(1).phg_list(1, 2) = 4;
  RMAT(1).phg_list(2, 2) = 5;
  allocate(0, 2 * kNeq);
  SetupContext cx = context();
  ZAVBMM(cx, 0);
  const Expected e = expected();
  // (3,7) lies above the diagonal of row 3, appended behind it.
  std::vector<std::int32_t> row3;
  for (std::int32_t k = store.ifirst(3); k != 0; k = store.inext(k))
    row3.push_back(store.list_col(k));
  EXPECT_EQ(row3.back(), 7);
  const std::int32_t count = MME_TO_CSR(store);
  mme_test::expect_csr_invariants(store, count);
  zav::Array2<double> c = e.C;
  // Rows 26 and 27 (rr level 2) become the constraint rows: a 1 at the
  // equations of the groups, trait 1 and trait 2 in turn.
  c(26, 17) += 1.0, c(17, 26) += 1.0;
  c(26, 19) += 1.0, c(19, 26) += 1.0;
  c(27, 18) += 1.0, c(18, 27) += 1.0;
  c(27, 20) += 1.0, c(20, 27) += 1.0;
  mme_test::expect_close(mme_test::dense_of_csr(store), c);
  EXPECT_EQ(out.NZE_MME, static_cast<std::int64_t>(e.pattern.size()) + 1 + 4);
}

TEST_F(Setup, ListingOfCountsStructuresAndDiagonals) {
  write_files();
  tab.IPRINT = 2;
  tab.SOL_CV_EQ_NO = {7, 3};
  allocate(0, 2 * kNeq);
  testing::internal::CaptureStdout();
  SetupContext cx = context();
  ZAVBMM(cx, 1);
  zav::fio::flush(6);
  const std::string text = testing::internal::GetCapturedStdout();
  auto has = [&](const std::string& s) { return text.find(s) != std::string::npos; };
  EXPECT_TRUE(has("             Total no of equations in system ...............           27\n"));
  EXPECT_TRUE(has("             Total no of random equations ..................           17\n"));
  EXPECT_TRUE(has("             First Equation Number for Fixed Effects        \n"));
  EXPECT_TRUE(has("\n             1   $       5\n"));
  EXPECT_TRUE(has("\n                 $      11      21      24\n"));
  EXPECT_TRUE(has("\n             1   $       1       2       5\n\n             2   $\n"));
  EXPECT_TRUE(has("              Number of elements read in A-inverse .........           11\n"));
  EXPECT_TRUE(has("        No     Equation    Trait    Contribution\n"));
  EXPECT_TRUE(has(" OBS=                     8\n"));
  EXPECT_FALSE(has(" OBS=                    16\n"));
  EXPECT_TRUE(has(" Error in MME-structure\n"));
  EXPECT_TRUE(has("EQ-NO             DIAG-E         N-OFF-D             RHS"));
  EXPECT_TRUE(has("zdrii: "));
  EXPECT_TRUE(has("Contribution to RHS"));
}

}  // namespace
