// Helpers of the MME store tests: a small store ready for insertion, and the
// matrix that a store holds read back into a dense array, independently of
// the conversion routines, so that inserting and converting can be checked
// against a matrix assembled directly in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"

namespace mme_test {

// A row-list store of neq equations with room for `capacity` elements (at
// least neq), reset to its empty system and a zero right-hand side.
inline void make_store(zav::RunContext& run, zav::mme::MmeStore& s, std::int32_t neq,
                       std::int32_t capacity, float& mem_mb) {
  s = zav::mme::MmeStore{};
  s.neq = neq;
  s.MAXZHZ = capacity;
  std::int32_t status = -1;
  zav::mme::MME_ALLOC(run, s, zav::mme::MmeAllocInput{}, 0, status, mem_mb);
  ASSERT_EQ(status, 0);
  zav::mme::MME_RESET_LISTS(s);
}

// The symmetric matrix of the row lists (element (r, c) counted at (r, c)
// and (c, r), the diagonal once).
inline zav::Array2<double> dense_of_lists(const zav::mme::MmeStore& s) {
  zav::Array2<double> a(s.neq, s.neq, 0.0);
  for (std::int32_t r = 1; r <= s.neq; ++r)
    for (std::int32_t e = s.ifirst(r); e != 0; e = s.inext(e)) {
      const std::int32_t c = s.list_col(e);
      a(r, c) += s.list_val(e);
      if (c != r) a(c, r) += s.list_val(e);
    }
  return a;
}

// The same from the compressed rows.
inline zav::Array2<double> dense_of_csr(const zav::mme::MmeStore& s) {
  zav::Array2<double> a(s.neq, s.neq, 0.0);
  for (std::int32_t r = 1; r <= s.neq; ++r)
    for (std::int32_t k = s.ifirst(r); k < s.ifirst(r + 1); ++k) {
      const std::int32_t c = s.ivcol(k);
      a(r, c) += s.zhz(k);
      if (c != r) a(c, r) += s.zhz(k);
    }
  return a;
}

// Row-list invariants: element i is row i's diagonal and ends its list,
// columns strictly ascending before it.
inline void expect_list_invariants(const zav::mme::MmeStore& s) {
  for (std::int32_t r = 1; r <= s.neq; ++r) {
    std::int32_t last = 0, prev_col = 0;
    for (std::int32_t e = s.ifirst(r); e != 0; e = s.inext(e)) {
      EXPECT_GT(s.list_col(e), prev_col) << "row " << r;
      prev_col = s.list_col(e);
      last = e;
    }
    EXPECT_EQ(last, r) << "row " << r << " must end with its diagonal";
  }
}

// Compressed-row invariants: diagonal first, columns strictly ascending.
inline void expect_csr_invariants(const zav::mme::MmeStore& s, std::int32_t count) {
  ASSERT_EQ(s.ifirst(1), 1);
  ASSERT_EQ(s.ifirst(s.neq + 1), count + 1);
  for (std::int32_t r = 1; r <= s.neq; ++r) {
    ASSERT_LT(s.ifirst(r), s.ifirst(r + 1)) << "row " << r << " holds no diagonal";
    EXPECT_EQ(s.ivcol(s.ifirst(r)), r);
    for (std::int32_t k = s.ifirst(r) + 1; k < s.ifirst(r + 1); ++k)
      EXPECT_GT(s.ivcol(k), s.ivcol(k - 1)) << "row " << r;
  }
}

// A run context and a store for the tests of the store and its operations.
class StoreTest : public ::testing::Test {
 protected:
  zav::RunContext run{"ZAV4V6"};
  float mb = 0;
  zav::mme::MmeStore s;
};

inline void expect_same_matrix(const zav::Array2<double>& a, const zav::Array2<double>& b,
                               double tol = 0.0) {
  ASSERT_EQ(a.rows(), b.rows());
  for (std::int64_t i = 1; i <= a.rows(); ++i)
    for (std::int64_t j = 1; j <= a.cols(); ++j)
      EXPECT_NEAR(a(i, j), b(i, j), tol) << "(" << i << "," << j << ")";
}

}  // namespace mme_test
