/*
 * Writes the set-up's listing to standard output: equation counts, the details of single records,
 * structure file counts and diagonal warnings. The functions keep no state of their own and take
 * the context as const, so the caller decides what is printed and when. Those for one record read
 * the shared buffers in cx.buf and cx.work, and must therefore be called while these still hold
 * that record. Diagonals are reached through a callback, which leaves the check independent of how
 * the matrix is stored.
 */
#include "mme/setup_listing.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav::mme {

namespace {

constexpr int kOut = fio::kStdout;

void line(std::string_view text) {
  fio::write_list(kOut, text);
}

// A view of the first n elements without a copy; n must not exceed the array's size, and the array
// must outlive the view.
template <class T>
std::span<const T> first(const Array1<T>& a, std::int32_t n) {
  return std::span<const T>(a.data(), static_cast<std::size_t>(n));
}

void contribution_heading() {
  line("  Contributions to MME for first 10 observations");
  line(" ");
  line("        No     Equation    Trait    Contribution");
}

}  // namespace

void print_label(std::string_view label, std::int64_t value) {
  fio::write_formatted(kOut, "(T1,A60,I13)", label, value);
}

void print_empty_label_line() {
  fio::write_formatted(kOut, "(T1,A60,I13)", " ");
}

void print_equation_counts(const SetupContext& cx) {
  const SetupTables& t = cx.tab;
  const std::int64_t neq = cx.store.neq;
  print_empty_label_line();
  if (t.n_abs_random_eq == 0) {
    print_label("Total no of equations in system ...............", neq);
    print_label("Total no of random equations ..................", t.n_random_eq);
  } else {
    // neq leaves out the absorbed equations, so they are added back for the totals. With neq =
    // 500, 200 absorbed and 450 other random equations, the listing shows 700 in the system and
    // 650 random.
    print_label("Total no of equations in system ...............", t.n_abs_random_eq + neq);
    print_label("Total no of random equations absorbed .........", t.n_abs_random_eq);
    print_label("Total no of random equations ..................",
                static_cast<std::int64_t>(t.n_abs_random_eq) + t.n_random_eq);
  }
  print_label("Total no of animal equations ..................", t.n_animal_eq);
  print_label("Total no of other random equations ............", t.n_other_random_eq);
  print_empty_label_line();

  fio::write_formatted(kOut, "(T1,A60)", "First Equation Number for Fixed Effects        ");
  std::vector<std::int32_t> first_eq;
  for (std::int32_t i = 1; i <= t.NTRAIT; ++i) {
    first_eq.clear();
    // The table holds the equation before the block, so an entry of 0 prints as first equation 1.
    // A trait without fixed effects leaves the list empty.
    for (std::int32_t j = 1; j <= cx.MODEL(i).n_fixed; ++j) first_eq.push_back(t.NBEGF(i, j) + 1);
    // By Fortran format reversion, more than ten values continue with the inner group: 12 effects
    // give ten numbers on the first line and two on the next, which starts at column 18 without
    // the trait number.
    fio::write_formatted(kOut, "(/,9X,I5,(T18,'$',10I8))", i, first_eq);
    print_empty_label_line();
  }
  print_empty_label_line();
  fio::write_formatted(kOut, "(T1,A60)", "First Equation Number for Random factors       ");
  first_eq.clear();
  // Stops at NRAND_EQ, since later random effects have no equations to number.
  for (std::int32_t k = 1; k <= t.NRAND_EQ; ++k) first_eq.push_back(t.NBEGRA(k) + 1);
  fio::write_formatted(kOut, "(/,14X,(T18,'$',10I8))", first_eq);
  print_empty_label_line();
  if (t.NCOVAR != 0) {
    fio::write_formatted(kOut, "(T1,A60)", "First Equation Number for Regressions Effects  ");
    for (std::int32_t i = 1; i <= t.NTRAIT; ++i) {
      first_eq.clear();
      for (std::int32_t k = 1; k <= cx.MODEL(i).n_reg; ++k) first_eq.push_back(t.NBEGREG(i, k) + 1);
      fio::write_formatted(kOut, "(/,9X,I5,(T18,'$',10I8))", i, first_eq);
    }
    print_empty_label_line();
  }
}

void print_record_detail(const SetupContext& cx, const DesignRow& row, bool weighted,
                         DetailLayout layout) {
  const RecordBuffers& b = cx.buf;
  // The dense layout prints this heading once, ahead of the first record, while the row-list
  // layout repeats it directly above the entries of each record.
  if (layout == DetailLayout::Dense && cx.out.NREC_READ == 1) {
    line(" ");
    line(" ");
    contribution_heading();
  }
  line(" ");
  fio::write_list(kOut, "OBS= ", cx.out.NREC_READ);
  fio::write_list(kOut, "IINP : ", b.iinp);
  line(" ");
  fio::write_list(kOut, "RINP : ", b.rinp);
  line(" ");
  fio::write_list(kOut, "RIIF : ", b.riff);
  line(" ");
  if (weighted) {
    fio::write_list(kOut, "WEIGHT_VEC : ", b.weight_vec);
    line(" ");
  }
  if (layout == DetailLayout::RowList) {
    line(" ");
    line(" ");
    contribution_heading();
  }
  // Columns are the entry's place in the design row, its equation, its trait and its coefficient.
  for (std::int32_t r = 1; r <= row.m; ++r)
    fio::write_formatted(kOut, "(2X,2I9,I10,G19.8)", r, b.XD(r, 1), b.XD(r, 2), b.ZD(r));
}

void print_zdrii(const SetupContext& cx, std::int32_t rows) {
  const Array2<double>& z = cx.work.ZDRII;
  if (rows == z.rows()) {
    fio::write_list(kOut, "zdrii: ", z);
    return;
  }
  // ZDRII has room for MAXDES rows, but only the leading ones belong to this record. They are
  // gathered trait by trait: 12 rows and 2 traits give 24 values.
  std::vector<double> part;
  for (std::int64_t j = 1; j <= z.cols(); ++j)
    for (std::int32_t r = 1; r <= rows; ++r) part.push_back(z(r, j));
  fio::write_list(kOut, "zdrii: ", part);
}

void print_block_heading(const SetupContext& cx, const DesignRow& row) {
  line("Matrix of contributions");
  fio::write_list(kOut, "IW1(1:m): ", first(cx.work.IW1, row.m));
  fio::write_list(kOut, "IW2(1:m): ", first(cx.work.IW2, row.m));
  line(" ");
}

// Recomputes each product of observation and ZDRII instead of reading rhs, which already holds
// sums over records. Entry r's share in its equation is the sum of its lines over the traits j;
// with present_only, traits absent from the record give no line.
void print_rhs_contributions(const SetupContext& cx, const DesignRow& row, bool present_only) {
  line("Contribution to RHS");
  for (std::int32_t r = 1; r <= row.m; ++r)
    for (std::int32_t j = 1; j <= cx.tab.NTRAIT; ++j) {
      if (present_only && !row.present(j, cx.tab.NTRAIT)) continue;
      fio::write_list(kOut, r, j, cx.buf.XD(r, 1), observation(cx, j) * cx.work.ZDRII(r, j));
    }
}

void print_structure_count(std::int32_t k, std::int64_t count, std::string_view inverse) {
  // Only the exact text "H-inverse" selects the first label; any other text is listed as
  // A-inverse.
  print_label("Random effect ................................", k);
  print_label(inverse == "H-inverse" ? "Number of elements read in H-inverse ........."
                                     : "Number of elements read in A-inverse .........",
              count);
  print_empty_label_line();
}

void print_small_diagonals(std::int32_t neq, const std::function<double(std::int32_t)>& diag) {
  // Small against the largest diagonal, so that the warning does not
  // depend on the units of the data.
  double largest = 0.0;
  // Infinite and NaN diagonals are passed over here, as one of them would make the bound useless
  // for all the others.
  for (std::int32_t i = 1; i <= neq; ++i)
    if (std::isfinite(diag(i))) largest = std::max(largest, std::fabs(diag(i)));
  // A largest diagonal of 5e6 gives a bound of 5e-6. When no finite nonzero diagonal exists, as in
  // an all-zero matrix, the bound is 1e-12 itself, so that zeros are still reported.
  const double bound = largest > 0.0 ? 1.0e-12 * largest : 1.0e-12;
  std::int32_t small = 0;
  for (std::int32_t i = 1; i <= neq; ++i) {
    const double d = diag(i);
    // The sign is kept, unlike in the search for the largest, so a negative diagonal is reported
    // whatever its size.
    if (!(d < bound)) continue;
    ++small;
    // Caps the listing at 199 warnings, however many diagonals are small.
    if (small <= 199) fio::write_list(kOut, "Warning: ZHZ diagonal element no ", i, " = ", d);
  }
}

// Prints the banner and the column titles only; the caller writes the rows and passes in
// last_columns the titles that match them.
void print_diagonal_heading(const SetupContext& cx, std::string_view last_columns) {
  BANNER(cx.run);
  fio::write_list(kOut, "                      First 250 Diagonal elements",
                  " in MME with corresponding RHS");
  line(" ");
  fio::write_list(kOut, "                      EQ-NO             DIAG-E    ", last_columns);
}

}  // namespace zav::mme
