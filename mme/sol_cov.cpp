/*
 * Gathers the scaled solutions of a list of chosen equations and the matching block of the
 * inverse, turns that block into correlations, and writes the results to a text file and the
 * listing. SOL_COV runs the helpers in a fixed order: equation numbers checked, solutions and
 * covariances filled, restricted solutions zeroed and flagged, correlations formed, values
 * checked, and only then the file written. SpecifiedSolutions is the state they share; its two
 * matrices are filled on both sides of the diagonal, so a helper may read either triangle.
 */
#include "mme/sol_cov.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "mme/equation_traits.h"

namespace zav::mme {

namespace {

// Shared by the listing table and the file SOL_STD: a change of this format changes the file's
// layout too.
constexpr const char* kSolutionLine = "(1X,I5,2I9,G18.6,G18.6)";

// The write status is dropped on purpose of the cast: a failed listing line does not stop the
// computation.
template <class... T>
void free_line(const T&... items) {
  (void)fio::write_list(fio::kStdout, items...);
}

std::string range_field(std::string text) {
  text.resize(10, ' ');
  return text;
}

// Called with n <= 12 only, so a correlation row fits on one line of twelve F7.3 fields and the
// page estimates can take one line per row.
void listing_tables(RunContext& run, const SpecifiedSolutions& cv, std::int32_t n) {
  Listing listing(run);
  const std::int32_t before = listing.lines();
  listing.page_if(before + n + 8 > 78);
  free_line(" ");
  free_line("  Computation of standard errors of specified effects");
  free_line(" ");
  free_line("   No    EQ-No    Trait no.  Solution          SD Error");
  free_line(" ");
  for (std::int32_t k = 1; k <= n; ++k)
    (void)fio::write_formatted(fio::kStdout, kSolutionLine, k, cv.EQ_NO(k), cv.TRAIT_NO(k),
                               cv.SOL(k), std::sqrt(cv.COV(k, k)));
  const std::int32_t counted = listing.lines();
  listing.count(n + 7);
  // `counted` was taken before the first table's n + 7 lines were added, so the test allows for
  // both tables. With n = 12 it adds 39, and the correlation table starts a new page once
  // `counted` is 40 or more.
  listing.page_if(counted + 2 * n + 15 >= 79);
  free_line(" ");
  free_line("  Correlation Matrix for specified effects");
  free_line(" ");
  std::vector<std::int32_t> numbers;
  for (std::int32_t k = 1; k <= n; ++k) numbers.push_back(k);
  (void)fio::write_formatted(fio::kStdout, "(1X,(T7,12I7/))", numbers);
  std::vector<double> row(static_cast<std::size_t>(n));
  for (std::int32_t k = 1; k <= n; ++k) {
    for (std::int32_t l = 1; l <= n; ++l) row[static_cast<std::size_t>(l - 1)] = cv.COR(k, l);
    (void)fio::write_formatted(fio::kStdout, "(' ',I6,(12F7.3/' ',7X))", k, row);
  }
  free_line(" ");
  listing.count(n + 5);
}

void description(std::int32_t n) {
  free_line(" ");
  free_line(" ");
  free_line("Co-variances between specified solutions have been stored in file: SOL_STD");
  free_line(std::string(75, '-'));
  free_line(" ");
  free_line("Description of records and variables");
  free_line(std::string(36, '-'));
  free_line("Line        Content");
  free_line("------      -----------------------------");
  const std::int64_t last =
      static_cast<std::int64_t>(n) + static_cast<std::int64_t>(n) * (n + 1) / 2 + 1;
  free_line(range_field("1") + "Number of solutions");
  free_line(range_field("2-" + INT_TO_TEXT(n + 1)) + "Seq. no., Eq. no., Trait no., Solution, SE");
  free_line(range_field(INT_TO_TEXT(n + 2) + "-" + INT8_TO_TEXT(last)) +
            "Seq. no., Seq. no, Covariance, Correlation");
}

// `dependent` may cover only the first equations or be empty, so its size is tested before it is
// indexed; e is 1-based, the span 0-based.
bool restricted(const PostContext& cx, const SpecifiedSolutions& cv, std::int32_t e) {
  if (e <= static_cast<std::int64_t>(cv.dependent.size()) && cv.dependent[e - 1] != 0) return true;
  return std::find(cx.post.I_EQ_REST.begin(), cx.post.I_EQ_REST.end(), e) !=
         cx.post.I_EQ_REST.end();
}

std::string solution_text(const SpecifiedSolutions& cv, std::int32_t k) {
  return "specified solution " + std::to_string(k) + " (equation " + std::to_string(cv.EQ_NO(k)) +
         ")";
}

// A specified solution whose equation is restricted to 0, or zeroed by the
// factorisation (variance exactly 0), has no standard error: as in the
// solution file, its variance, covariances and correlations are 0, and the
// listing and the run log say so. Returns the flags of the solutions.
std::vector<char> restricted_solutions(const PostContext& cx, SpecifiedSolutions& cv,
                                       std::int32_t n) {
  std::vector<char> flag(static_cast<std::size_t>(n) + 1, 0);
  std::string named;
  for (std::int32_t k = 1; k <= n; ++k) {
    // Zeroing a flagged solution touches only its own row and column, so the variances of
    // solutions still to come in this loop are judged on their computed values.
    if (!restricted(cx, cv, cv.EQ_NO(k)) && cv.COV(k, k) != 0.0) continue;
    flag[k] = 1;
    named += (named.empty() ? "" : ", ") + solution_text(cv, k);
    for (std::int32_t i = 1; i <= n; ++i) cv.COV(i, k) = cv.COV(k, i) = 0.0;
  }
  if (!named.empty())
    run_log_message(cx.setup.run, LogMessage::Warning,
                    "Restricted to 0, without standard error: " + named,
                    "(a restriction of the model or a dependency of the equations)",
                    "SOL_STD gives 0 for their standard errors, covariances and correlations");
  return flag;
}

// Only finite values are written: a variance that is not positive where
// the equation is not restricted means equations that are not positive
// semi-definite; the run ends.
void check_values(const PostContext& cx, const SpecifiedSolutions& cv, std::int32_t n,
                  const std::vector<char>& restricted_flag) {
  RunContext& run = cx.setup.run;
  const auto fail = [&](const std::string& line1, const std::string& line2) {
    // No SOL_STD of an earlier run stays as if it were this one's.
    std::remove(unit::file::kSolStd);
    fatal_stop(run, line1, line2,
               "        " + std::string(unit::file::kSolStd) + " is not written");
  };
  // Written as !(x > 0.0) so that a variance that is not a number fails as well; a plain x <= 0.0
  // would let it through.
  for (std::int32_t k = 1; k <= n; ++k)
    if (!restricted_flag[k] && (!(cv.COV(k, k) > 0.0) || !std::isfinite(cv.COV(k, k))))
      fail("ERROR - " + solution_text(cv, k) + " has the prediction error variance " +
               value_text(cv.COV(k, k)),
           "        its standard error or its correlations are not finite");
  // Positive finite variances do not settle the pairs: a covariance that is not finite still gives
  // such a correlation. Flagged solutions pass, because their correlations were set to 0.
  for (std::int32_t k = 1; k <= n; ++k)
    for (std::int32_t i = 1; i <= k; ++i)
      if (!std::isfinite(cv.COR(i, k)))
        fail("ERROR - the covariance of " + solution_text(cv, i) + " and " + solution_text(cv, k) +
                 " is " + value_text(cv.COV(i, k)),
             "        their correlation is not finite");
}

// Stops at the first failed write but still closes the unit, and reports success only if the close
// succeeded too.
bool write_file(const SpecifiedSolutions& cv, std::int32_t n) {
  fio::OpenSpec spec;
  spec.file = unit::file::kSolStd;
  spec.anew = true;
  const int u = unit::kSolStd;
  if (!fio::open(u, spec).ok()) return false;
  bool ok = fio::write_formatted(u, "(1X,I5)", n).ok();
  for (std::int32_t k = 1; k <= n && ok; ++k)
    ok = fio::write_formatted(u, kSolutionLine, k, cv.EQ_NO(k), cv.TRAIT_NO(k), cv.SOL(k),
                              std::sqrt(cv.COV(k, k)))
             .ok();
  // The upper triangle column by column: (1,1), (1,2), (2,2), (1,3) and so on, one pair to a line.
  for (std::int32_t l = 1; l <= n && ok; ++l)
    for (std::int32_t i = 1; i <= l && ok; ++i)
      ok = fio::write_formatted(u, "(1X,I5,I9,G18.6,G18.6)", i, l, cv.COV(i, l), cv.COR(i, l)).ok();
  const bool closed = fio::close(u).ok();
  return ok && closed;
}

}  // namespace

void SOL_COV(PostContext& cx, SpecifiedSolutions& cv, std::int32_t& status) {
  status = 0;
  SetupContext& s = cx.setup;
  const std::int32_t n = static_cast<std::int32_t>(cv.EQ_NO.size());
  const std::int32_t neq = s.store.neq;
  // Done before anything is allocated or looked up, because these numbers index the solution
  // vector, the trait table and the inverse below.
  for (std::int32_t k = 1; k <= n; ++k)
    if (cv.EQ_NO(k) < 1 || cv.EQ_NO(k) > neq) {
      free_line(" ");
      free_line("SOL_COV: specified solution ", k, " names equation ", cv.EQ_NO(k),
                " outside the equations 1 .. ", neq);
      free_line("Standard errors of specified solutions are not computed");
      status = 1;
      return;
    }
  checked_alloc_with(s.run, "SOL_COV", "SOL_CV%COV", static_cast<std::int64_t>(n) * n,
                     [&] { cv.COV.assign(n, n, 0.0); });
  checked_alloc_with(s.run, "SOL_COV", "SOL_CV%COR", static_cast<std::int64_t>(n) * n,
                     [&] { cv.COR.assign(n, n, 0.0); });
  checked_alloc(s.run, "SOL_COV", "SOL_CV%SOL", cv.SOL, n, 0.0);
  checked_alloc(s.run, "SOL_COV", "SOL_CV%TRAIT_NO", cv.TRAIT_NO, n, 0);
  const Array1<std::int32_t> ITRSOL = equation_traits(s, neq, false, "SOL_COV");

  const bool scaled = cx.post.scaling == 1;
  // An equation without a trait number of at least 1 keeps the factor 1. With factors 2 and 3, an
  // inverse element 0.5 becomes the covariance 3.
  const auto scale = [&](std::int32_t t) { return scaled && t >= 1 ? cx.post.SPRE(t) : 1.0; };
  for (std::int32_t k = 1; k <= n; ++k) {
    cv.TRAIT_NO(k) = ITRSOL(cv.EQ_NO(k));
    cv.SOL(k) = s.store.sol(cv.EQ_NO(k)) * scale(cv.TRAIT_NO(k));
  }
  // Without an inverse COV stays 0 throughout, so restricted_solutions then flags every solution
  // and the file gets standard errors of 0. With one, only i <= k is requested and the value is
  // mirrored.
  if (cx.inverse != nullptr)
    for (std::int32_t k = 1; k <= n; ++k)
      for (std::int32_t i = 1; i <= k; ++i) {
        const double v = cx.inverse->element(cv.EQ_NO(k), cv.EQ_NO(i)) * scale(cv.TRAIT_NO(i)) *
                         scale(cv.TRAIT_NO(k));
        cv.COV(i, k) = cv.COV(k, i) = v;
      }
  // Must come after COV is complete, since it looks for zero variances, and before the
  // correlations, which would otherwise divide by 0 for those solutions.
  const std::vector<char> restricted_flag = restricted_solutions(cx, cv, n);
  for (std::int32_t l = 1; l <= n; ++l)
    for (std::int32_t i = 1; i <= l; ++i)
      cv.COR(i, l) = cv.COR(l, i) = restricted_flag[i] || restricted_flag[l]
                                        ? 0.0
                                        : cv.COV(i, l) / std::sqrt(cv.COV(l, l) * cv.COV(i, i));

  check_values(cx, cv, n, restricted_flag);
  // A failed write is reported and returned as status 1; it does not end the run.
  if (!write_file(cv, n)) {
    free_line(" ");
    free_line("SOL_COV: the file SOL_STD could not be written");
    status = 1;
  }
  if (n <= 12) listing_tables(s.run, cv, n);
  description(n);
}

}  // namespace zav::mme
