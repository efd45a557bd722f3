/*
 * Copies each matrix into a column-major vector, prints its lower triangle, and derives and prints
 * correlations from the same copy when the order is at least 2. Random effects come first, then
 * the residual in one of three layouts. On the listing, a page check goes before a matrix and a
 * line count after it, so the two must stay in step; other units skip both.
 */
#include "modelinfo/covariance_report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"

namespace zav::modelinfo {

// Row i is printed once in every block up to the one holding its diagonal, hence ceil(i/6) times.
// For n = 8, rows 1 to 6 count once and rows 7 and 8 twice, 10 in all.
std::int32_t tri_value_rows(std::int32_t n) {
  std::int32_t s = 0;
  for (std::int32_t i = 1; i <= n; ++i) s += (i + 5) / 6;
  return s;
}

std::int32_t tri_blocks(std::int32_t n) {
  return (n + 5) / 6;
}

std::vector<double> full_matrix(const Array2<double>& m, std::int32_t n) {
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i)
      v[static_cast<std::size_t>(j - 1) * n + (i - 1)] = m(i, j);
  return v;
}

// The group is the first index of hetgr_cov_mat, so one group's elements are picked out singly
// into a contiguous matrix for the printer.
std::vector<double> group_matrix(const RmatRecord& res, std::int32_t g) {
  const std::int32_t n = res.n_rc;
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i)
      v[static_cast<std::size_t>(j - 1) * n + (i - 1)] = res.hetgr_cov_mat(g, i, j);
  return v;
}

// Needs positive diagonal elements for finite results: variances 4 and 9 with covariance 3 give 3
// / sqrt(36) = 0.5.
std::vector<double> correlations(const std::vector<double>& c, std::int32_t n) {
  std::vector<double> r(c.size());
  const std::size_t N = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j)
      r[j * N + i] = c[j * N + i] / std::sqrt(c[j * N + j] * c[i * N + i]);
  return r;
}

void PRINT_TRI_MATRIX(std::int32_t ld, std::int32_t n, const double* a, std::int32_t mode,
                      int unit) {
  // Integer division truncates toward zero, so n from -4 to 0 still gives one block, without rows:
  // a heading record and a blank line. From -5 down there is no block.
  if (n < -4) return;
  const std::int32_t nb = (n - 1) / 6 + 1;
  bool large = false;
  // The scan covers the whole ld x ld storage, not just the printed triangle, and settles one
  // format for all rows.
  if (mode == 1)
    for (std::int64_t k = 0; k < std::int64_t{ld} * ld; ++k)
      large = large || std::fabs(a[k]) >= 1000000.0;
  const char* row_format = mode == 1 ? (large ? "(1X,I5,2X,(T9,8G15.7))" : "(1X,I5,2X,(T9,8F15.7))")
                                     : "(1X,I5,2X,(T7,8F15.4))";
  for (std::int32_t b = 1; b <= nb; ++b) {
    // For n = 8 the first block has columns 1 to 6 and rows 1 to 8, the second columns 7 and 8 and
    // rows 7 and 8.
    const std::int32_t c1 = 6 * b - 5, c2 = std::min(n, 6 * b);
    std::vector<std::int32_t> cols;
    for (std::int32_t c = c1; c <= c2; ++c) cols.push_back(c);
    (void)fio::write_formatted(unit, "(1X,(T2,8I15))", cols);
    // Rows before c1 lie wholly above the diagonal in this block, and a row stops at its diagonal
    // or at the block's last column.
    for (std::int32_t i = c1; i <= n; ++i) {
      std::vector<double> v;
      for (std::int32_t j = c1; j <= std::min(i, c2); ++j)
        v.push_back(a[std::int64_t{j - 1} * ld + (i - 1)]);
      (void)fio::write_formatted(unit, row_format, i, v);
    }
    (void)fio::write_list(unit, " ");
  }
}

fio::IoStatus ZAVGR(RunContext& run, const RmatArray& RMAT, std::int32_t NRANDOM,
                    std::int32_t NTRAIT, int unit, std::string_view file) {
  const bool listing = unit == fio::kStdout;
  Listing out(run);
  if (!listing) {
    const fio::IoStatus s =
        fio::open(unit, {.file = std::string(file), .status = fio::Status::Unknown, .anew = true});
    if (!s.ok()) return s;
  }
  auto rec = [&](auto... items) { (void)fio::write_list(unit, items...); };
  // Breaks the page before a matrix starts, never inside it.
  auto page_at = [&](std::int32_t limit) {
    if (listing && out.lines() >= limit) out.page();
  };
  auto add = [&](std::int32_t n) {
    if (listing) out.count(n);
  };
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    const RmatRecord& r = RMAT(k);
    const std::int32_t n = r.n_rc, S = tri_value_rows(n), B = tri_blocks(n), T = 73 - S - B;
    page_at(T);
    rec(" ");
    rec(" ");
    rec("  Covariance matrix for random effect no: ", k);
    rec(" ");
    const std::vector<double> c = full_matrix(r.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
    add(B + S + 5);
    if (n >= 2) {
      const std::vector<double> cr = correlations(c, n);
      page_at(T);
      rec(" ");
      rec(" ");
      rec("  Correlation matrix for random effect no: ", k);
      rec(" ");
      PRINT_TRI_MATRIX(n, n, cr.data(), 2, unit);
      add(B + S + 5);
    }
  }
  // The residual's record follows those of the random effects in RMAT.
  const RmatRecord& res = RMAT(NRANDOM + 1);
  const std::int32_t n = res.n_rc, G = res.grp_nlev, NT = NTRAIT;
  auto residual_correlations = [&](const std::vector<double>& c) {
    if (n < 2) return;
    const std::vector<double> cr = correlations(c, n);
    page_at(78 - NT);
    rec(" ");
    rec(" ");
    rec("  Residual correlation matrix");
    rec(" ");
    PRINT_TRI_MATRIX(n, n, cr.data(), 2, unit);
    add(NT);
  };
  // A single group is read from cov_mat. Several groups are read from hetgr_cov_mat when each has
  // its own prior; otherwise cov_mat is printed once for all of them.
  if (G == 1) {
    rec("  Residual co-variance matrix   ");
    rec(" ");
    const std::vector<double> c = full_matrix(res.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
    add(NT + 2);
    residual_correlations(c);
  } else if (res.l_grp_prior) {
    for (std::int32_t j = 1; j <= G; ++j) {
      rec(" ");
      rec(" Heterogeneous Residual co-variance matrix - group ", res.hetgr_code(j));
      rec(" ");
      const std::vector<double> c = group_matrix(res, j);
      PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
      add(NT + 3);
      if (n >= 2) {
        const std::vector<double> cr = correlations(c, n);
        page_at(78 - NT);
        rec(" ");
        rec(" Heterogen residual correlation matrix, group: ", res.hetgr_code(j));
        rec(" ");
        PRINT_TRI_MATRIX(n, n, cr.data(), 2, unit);
        add(NT + 3);
      }
    }
  } else {
    rec("  Heterogeneous Residual co-variance matrix   ");
    rec("  No. of groups", G);
    rec("  Same prior used for all groups");
    rec(" ");
    const std::vector<double> c = full_matrix(res.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
    add(NT + 4);
    residual_correlations(c);
  }
  // The listing stays open for later output, so only a unit opened here is closed.
  return listing ? fio::IoStatus{} : fio::close(unit);
}

}  // namespace zav::modelinfo
