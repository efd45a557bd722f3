/*
 * Checks the helpers for small sparse symmetric matrices: products, quadratic and bilinear forms,
 * traces, printing, conversion from dense storage and integer sorting. Expected numbers are small
 * enough to follow by hand, and printed output is captured from stdout and compared as text.
 * Matrices use pointers and columns counted from 1 and store one triangle, so an off-diagonal
 * element stands for two places. The death tests expect size mismatches to end the process with
 * code 16.
 */
#include "sparse/snldl/matrix/matrix_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/fio/units.h"

namespace zav::snldl {
namespace {

// (1,1) = 2, (1,2) = 1, (2,2) = 3 in the upper and in the lower triangle.
struct Two {
  std::vector<std::int32_t> ia{1, 3, 4}, ja{1, 2, 2};
  std::vector<double> a{2.0, 1.0, 3.0};
};
// The same three values in the same order as the upper form; only the pointers and columns differ,
// as row 2 now holds (2,1) and (2,2).
struct TwoLower {
  std::vector<std::int32_t> ia{1, 2, 4}, ja{1, 1, 2};
  std::vector<double> a{2.0, 1.0, 3.0};
};

template <class M>
void expect_products(const M& m) {
  // With x = (1, 2) the product is (2 + 2, 1 + 6) = (4, 7) and the form is 1 * 4 + 2 * 7 = 18.
  // Both need the stored off-diagonal element used on either side of the diagonal.
  const std::vector<double> x{1.0, 2.0};
  EXPECT_EQ(snldl_matmul(2, m.ia, m.ja, m.a, x), (std::vector<double>{4.0, 7.0}));
  EXPECT_EQ(snldl_quadform(2, m.ia, m.ja, m.a, x), 18.0);
  EXPECT_EQ(
      snldl_bilinear(2, m.ia, m.ja, m.a, std::vector<double>{1, 0}, std::vector<double>{0, 1}),
      1.0);
}

TEST(MatrixUtils, ProductsTakeEitherTriangle) {
  expect_products(Two{});
  expect_products(TwoLower{});
}

std::string printed(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  // Both the fio unit and C stdio are flushed before the capture ends, or text still held in a
  // buffer would be lost from the result.
  fio::flush(fio::kStdout);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(MatrixUtils, SparsePrintersNeedTheUpperTriangle) {
  Two up;
  TwoLower low;
  EXPECT_EQ(printed([&] { snldl_print(2, up.ia, up.ja, up.a, "U", "F4.1"); }),
            "U\n 2.0 1.0\n 1.0 3.0\n");
  // From a lower triangle the off-diagonal element is not found and prints as 0.0 on both sides.
  EXPECT_EQ(printed([&] { snldl_print(2, low.ia, low.ja, low.a, "L", "F4.1"); }),
            "L\n 2.0 0.0\n 0.0 3.0\n");
  std::int64_t pos = -1;
  // Only the stored order of row and column is looked up: (2,1) gives value 0 and place 0, while
  // (1,2) gives 1.0 at place 2, counted from 1.
  EXPECT_EQ(snldl_get_element(2, 2, 1, up.ia, up.ja, up.a, pos), 0.0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(snldl_get_element(2, 1, 2, up.ia, up.ja, up.a, pos), 1.0);
  EXPECT_EQ(pos, 2);
  const std::vector<std::int32_t> list{2, 1};
  // The list sets the order of rows and columns, so equation 2 comes first.
  EXPECT_EQ(printed([&] { snldl_print_list(2, up.ia, up.ja, up.a, IndexSpan(list), {}, "F4.1"); }),
            "\n 3.0 1.0\n 1.0 2.0\n");
}

TEST(MatrixUtils, SubsetFormsAndTraces) {
  // Diagonal 1..4 plus (1,3) = 0.5 and (2,4) = 7.
  const std::vector<std::int32_t> ia{1, 3, 5, 6, 7}, ja{1, 3, 2, 4, 3, 4};
  const std::vector<double> a{1, 0.5, 2, 7, 3, 4};
  const std::vector<double> x{1, 10, 100, 1000};
  // Step 2 from 1 up to 4 picks equations 1 and 3, which leaves out (2,4). The sum is 1 + 100 +
  // 30000 = 30101, with (1,3) counted twice.
  EXPECT_EQ(snldl_quadform_subset(4, ia, ja, a, x, 1, 1, 4, 4, 2),
            1 * 1 * 1 + 1 * 2 * 0.5 * 100 + 100 * 100 * 3.0);
  EXPECT_EQ(snldl_trace_ac(4, ia, ja, a, 1, 4, 2), 4.0);
  EXPECT_EQ(snldl_trace_ac(4, ia, ja, a, 1, 4), 10.0);
  // Trace of B_sub C with C the 2x2 (2,1;1,3) and B_sub rows/cols 1 and 3 of the 4x4.
  Two c;
  // The off-diagonal products count twice: 2 + 1 + 9 = 12.
  EXPECT_EQ(snldl_trace_ac(2, c.ia, c.ja, c.a, 4, ia, ja, a, 1, 1, 4, 4, 2),
            2 * 1 + 1 * 0.5 * 2 + 3 * 3);
  const std::vector<double> y{1, 1, 1, 1};
  EXPECT_EQ(snldl_bilinear_subset(4, ia, ja, a, y, y, 1, 1, 4, 4), 1 + 2 + 3 + 4 + 2 * 0.5 + 2 * 7);
}

using MatrixUtilsDeath = ::testing::Test;

TEST(MatrixUtilsDeath, SizeMismatchesEndWithSixteen) {
  Two m;
  const std::vector<double> x3{1, 2, 3};
  // A diagonal matrix of order 4. The calls on it fail through an upper bound of 5, or through a
  // vector of three elements.
  const std::vector<std::int32_t> ia{1, 2, 3, 4, 5}, ja{1, 2, 3, 4};
  const std::vector<double> a{1, 2, 3, 4}, x4{1, 1, 1, 1};
  EXPECT_EXIT(snldl_matmul(2, m.ia, m.ja, m.a, x3), ::testing::ExitedWithCode(16), "");
  EXPECT_EXIT(snldl_quadform(2, m.ia, m.ja, m.a, x3), ::testing::ExitedWithCode(16), "");
  EXPECT_EXIT(snldl_bilinear(2, m.ia, m.ja, m.a, x3, x3), ::testing::ExitedWithCode(16), "");
  EXPECT_EXIT(snldl_quadform_subset(4, ia, ja, a, x4, 1, 1, 5, 4, 2), ::testing::ExitedWithCode(16),
              "");
  EXPECT_EXIT(snldl_trace_ac(4, ia, ja, a, 1, 5, 2), ::testing::ExitedWithCode(16), "");
  EXPECT_EXIT(snldl_bilinear_subset(4, ia, ja, a, x3, x4, 1, 1, 4, 4),
              ::testing::ExitedWithCode(16), "");
  const std::string out = printed([] {});
  (void)out;
}

TEST(MatrixUtils, DenseToSparse) {
  Array2<double> d(3, 3, 0.0);
  d(1, 1) = 4;
  d(3, 1) = d(1, 3) = 1;
  d(3, 3) = 2;
  std::vector<std::int32_t> ia(4), ja(3);
  std::vector<double> a(3);
  EXPECT_EQ(snldl_dense_nnz(d), 3);
  // Only the upper triangle is kept, so (3,1) adds no entry. Row 2 is all zero, its diagonal
  // included, and shows as two equal pointers, 3 and 3.
  ASSERT_EQ(snldl_dense_to_sparse(d, ia, ja, a), 0);
  EXPECT_EQ(ia, (std::vector<std::int32_t>{1, 3, 3, 4}));
  EXPECT_EQ(ja, (std::vector<std::int32_t>{1, 3, 3}));
  EXPECT_EQ(a, (std::vector<double>{4, 1, 2}));
  // Two places for three entries: the call must refuse before it writes, so the 9s remain.
  std::vector<std::int32_t> ja_short(2, 9);
  EXPECT_EQ(snldl_dense_to_sparse(d, ia, ja_short, a), -2);
  EXPECT_EQ(ja_short, (std::vector<std::int32_t>{9, 9}));
  EXPECT_EQ(snldl_dense_to_sparse(Array2<double>(2, 3, 1.0), ia, ja, a), -1);
  const std::vector<std::int32_t> bad{1, 2, 0};
  // The result is the place in the column array, not the row: the 0 at place 3 lies outside 1..2.
  EXPECT_EQ(snldl_find_bad_column(2, std::vector<std::int32_t>{1, 2, 4}, bad), 3);
}

TEST(MatrixUtils, SortsGiveAscendingOrder) {
  std::mt19937 gen(5);
  for (int n : {0, 1, 11, 12, 13, 64, 1000}) {
    // A -1 stands at either end of the values. The last one would move forward if a sort ran past
    // its upper bound. For n = 0 the bounds are 2 and 1, an empty range that must change nothing.
    std::vector<std::int32_t> v(n + 2, -1);
    for (int i = 1; i <= n; ++i) v[i] = static_cast<std::int32_t>(gen() % 50);
    std::vector<std::int32_t> ref = v;
    std::sort(ref.begin() + 1, ref.begin() + 1 + n);
    std::vector<std::int32_t> w = v;
    snldl_sort_int(2, n + 1, w);  // positions 2..n+1 are v[1..n]
    EXPECT_EQ(w, ref) << n;
    w = v;
    snldl_insertion_sort(2, n + 1, w);
    EXPECT_EQ(w, ref) << n;
  }
}

TEST(MatrixUtils, Printers) {
  const std::vector<double> p{1, 2, 3};
  // Packed storage runs (1,1), (2,1), (2,2); the place above the diagonal prints as zero.
  EXPECT_EQ(printed([&] { snldl_print_packed(2, p, "P", "F3.0"); }), "P\n 1. 0.\n 2. 3.\n");
  std::vector<double> v(150, 1.5);
  const std::string wide = printed([&] { snldl_print(1, 150, v, 1, {}, "E12.4"); });
  // With no title the output opens with a newline, so the search for the end of the first line of
  // values starts at 1.
  const auto nl = wide.find('\n', 1);
  EXPECT_EQ(wide.substr(1, nl - 1).size(), 1200u);  // 100 values, then the other 50
  EXPECT_EQ(wide.substr(nl + 1).size(), 601u);
  EXPECT_EQ(wide.substr(1, 12), "  0.1500E+01");
  EXPECT_EQ(printed([&] { snldl_print(3, std::span<const double>(v.data(), 3), "V", "F4.1"); }),
            "V\n 1.5 1.5 1.5\n");
  EXPECT_EQ(
      printed([&] { snldl_print(2, std::span<const double>(v.data(), 2), {}, "F4.1", true); }),
      "\n 1.5\n 1.5\n");
  Two m;
  // The element stays in the pattern with value zero, and the printer must mark it z, not o.
  m.a[1] = 0.0;
  const std::vector<std::int32_t> list{1, 2};
  EXPECT_EQ(printed([&] { snldl_print_pattern(2, m.ia, m.ja, m.a, list, "pat", 10); }),
            "pat\n o z\n z o\n");
  EXPECT_EQ(printed([&] { snldl_print_pattern(2, m.ia, m.ja, m.a, list, {}, 3); }),
            "\n  o  z\n  z  o\n");
}

}  // namespace
}  // namespace zav::snldl
