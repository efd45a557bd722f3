/*
 * Writes parts of the solver's listing with Fortran-style formats: the start determinants and
 * residual inverses, and boxed notes on the standard errors. print_initial_determinants counts its
 * lines through Listing and tests the page with new_page_above, so printing, counting and page
 * test belong together when a line is added. The two note printers take no run context and leave
 * the line count alone.
 */
#include "solve/zav4_report.h"

#include <string>

#include "common/fio/format.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

constexpr const char* kDeterminantLine = "(30X,I5,G25.15)";
// The inner group is reused when a row has more than six values: eight values give six on the
// first line and two on the next, again from column 10 and without the leading integer.
constexpr const char* kPatternLine = "(1X,I5,(T10,6G18.8))";

void new_page_above(RunContext& run, std::int32_t threshold) {
  if (run.line_count > threshold) BANNER(run);
}

void group_heading(RunContext& run, std::int32_t code) {
  label_line(" ");
  label_int("Residual variance group ", code);
  Listing(run).count(2);
}

// Row j of the residual inverse of group g and pattern p: elements 1..j.
void inverse_row(const modelinfo::RmatRecord& res, std::int32_t g, std::int32_t p, std::int32_t j) {
  // The label is isit(p), not j, so the rows of one pattern share a label and are told apart by
  // their length.
  Array1<double> row(j);
  for (std::int32_t i = 1; i <= j; ++i) row(i) = res.hetgr_riif(g, p, j, i);
  (void)fio::write_formatted(fio::kStdout, kPatternLine, res.isit(p), row.vec());
}

}  // namespace

void print_initial_determinants(RunContext& run, const modelinfo::RmatArray& RMAT,
                                std::int32_t NRANDOM, std::int32_t NTRAIT) {
  // The determinants follow as one block without a further page test, so the limit falls as
  // NRANDOM grows: 72 lines for three random effects.
  new_page_above(run, 75 - NRANDOM);
  label_line(" ");
  label_line("Determinant of initial G-Matrices  ");
  Listing(run).count(2);
  for (std::int32_t v = 1; v <= NRANDOM; ++v)
    (void)fio::write_formatted(fio::kStdout, kDeterminantLine, v, RMAT(v).gdet);
  Listing(run).count(NRANDOM + 2);
  new_page_above(run, 68);

  const modelinfo::RmatRecord& res = RMAT(NRANDOM + 1);
  const std::int32_t groups = res.grp_nlev;
  label_line(" ");
  label_line("Det. of all R-Matrices     ");
  Listing(run).count(2);
  // Index 1 is read even when grp_nlev is 0, so an ungrouped model must have its values under
  // group 1.
  if (groups <= 1) {
    for (std::int32_t p = 1; p <= res.n_isit; ++p) {
      new_page_above(run, 77);
      (void)fio::write_formatted(fio::kStdout, kDeterminantLine, res.isit(p), res.hetgr_rdet(1, p));
      Listing(run).count(1);
    }
  } else {
    for (std::int32_t g = 1; g <= groups; ++g) {
      group_heading(run, res.hetgr_code(g));
      for (std::int32_t p = 1; p <= res.n_isit; ++p) {
        (void)fio::write_formatted(fio::kStdout, kPatternLine, res.isit(p),
                                   std::vector<double>{res.hetgr_rdet(g, p)});
        Listing(run).count(1);
      }
    }
  }

  if (NTRAIT < 2) return;
  new_page_above(run, 68);
  label_line(" ");
  free_line("R-inverses from initial R for all existing pattern of missing observation");
  // A pattern gets NTRAIT rows whichever traits it lacks: three traits print 1, 2 and 3 values.
  const auto patterns = [&](std::int32_t g, bool blank_after) {
    for (std::int32_t p = 1; p <= res.n_isit; ++p) {
      for (std::int32_t j = 1; j <= NTRAIT; ++j) {
        new_page_above(run, 77);
        inverse_row(res, g, p, j);
        Listing(run).count(1);
      }
      if (blank_after) free_line();
    }
  };
  if (groups <= 1) {
    patterns(1, false);
  } else {
    for (std::int32_t g = 1; g <= groups; ++g) {
      group_heading(run, res.hetgr_code(g));
      patterns(g, true);
    }
  }
}

void print_fixed_phantom_group_warning() {
  std::string warning;
  // Ten times eight characters make an 80-character line, used above and below the text.
  for (int i = 0; i < 10; ++i) warning += "WARNING ";
  const auto boxed = [](const std::string& text) {
    (void)fio::write_formatted(fio::kStdout, "(T10,A)", text);
  };
  free_line();
  free_line();
  boxed(warning);
  free_line();
  boxed("This is a model with fixed Phantom Parent Groups (PHGs)");
  boxed(" ");
  boxed("In such models, there are extra dependencies and SEPs depends on the imposed");
  boxed("restrictions and can therefore not be used to compute reliabilities");
  free_line();
  boxed(warning);
}

void print_qtl_note() {
  const std::string rule(72, '-');
  const auto note = [](const std::string& text) {
    (void)fio::write_formatted(fio::kStdout, "(T10,A)", text);
  };
  free_line();
  note(rule);
  note("SE/SEP is calculated in a models without QTL effects,");
  note("but on data precorrected for the QTL effects");
  note(rule);
}

}  // namespace zav::solve
