/*
 * Prints two parts of the listing for the residual pass, one from the sums it gathered and one
 * from the layout of the records it wrote. The statistics have a short form for one trait and a
 * table with totals for several, each with or without degrees of freedom. The file description is
 * built from the same mode and model kind that steer the writing, so a change to the record layout
 * in the pass must be repeated here. Both parts look at the run's line count before they print.
 */
#include "mme/residual_listing.h"

#include <string>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"

namespace zav::mme {

namespace {

// By the Fortran rules for formats, output ends at the first data descriptor that finds no item
// left. One format therefore serves several kinds of line: F1 prints a bare heading when it gets a
// label alone, and F4 stops after the deviance when no degrees of freedom are passed.
constexpr std::string_view F1 = "(1X,T1,A60,G18.10,A)";
constexpr std::string_view F2 = "(1X,T1,A60,I14)";
constexpr std::string_view F3 = "(1X,T1,A70,G18.10,A)";
constexpr std::string_view F4 = "(1X,T13,A8,G23.10,I10,G21.10)";
constexpr std::string_view F5 = "(1X,I3,A,I3,A)";
constexpr std::string_view F6 = "(1X,I3,A,I3,A,I3,A)";

void blank() {
  fio::write_list(fio::kStdout, " ");
}
template <class... T>
void line(std::string_view format, const T&... items) {
  fio::write_formatted(fio::kStdout, format, items...);
}

}  // namespace

void print_model_statistics(PostContext& cx, const DevianceSums& sums, bool df_known) {
  RunContext& run = cx.setup.run;
  const std::int32_t NT = cx.setup.tab.NTRAIT;
  const Array1<std::int32_t>& df = cx.setup.store.fixe_df;
  // BANNER is called once the lines used plus NTRAIT + 18 pass 78: with three traits the limit is
  // 57 lines, as 57 + 21 = 78 still goes on the current page.
  if (run.line_count + NT + 18 > 78) BANNER(run);
  blank();
  blank();
  line(F1, "              Model Statistics                 ");
  line(F1, "              ----------------                 ");
  blank();
  // The five lines counted here are the two leading blanks, the two heading lines and the blank
  // below them.
  Listing(run).count(5);
  if (NT == 1) {
    line(F1, "Deviance ......................................", sums.D(1));
    line(F1, "Scaled Deviance ...............................", sums.SD(1));
    line(F1, "Pearson Chi-Square ............................", sums.P(1));
    line(F1, "Scaled Pearson Chi-Square .....................", sums.SP(1));
    Listing(run).count(4);
    if (df_known) {
      line(F2, "Degree of freedom for fixed effects ...........", df(1));
      // The label is put together as 11 + 1 + 35 = 47 characters. A60 sets a shorter text flush
      // right, so labels of the same length start and end in the same columns.
      line(F1, "Deviance/DF" + std::string(1, ' ') + std::string(35, '.'),
           sums.D(1) / static_cast<double>(df(1)));
      Listing(run).count(2);
    }
    return;
  }
  line(F1, "            Partiel (per trait)              ");
  line(F1, "            -------------------              ");
  blank();
  double total = 0.0;
  std::int32_t total_df = 0;
  // The totals are gathered before any table row is printed. total_df stays 0 when the degrees of
  // freedom are unknown, and the branch for that case does not print it.
  for (std::int32_t t = 1; t <= NT; ++t) {
    total += sums.D(t);
    if (df_known) total_df += df(t);
  }
  const auto name = [&](std::int32_t t) { return cx.setup.MODEL(t).trait_name.str(); };
  if (df_known) {
    line(F3, "               Trait    Partial Deviance    Partial DF    Deviance/DF");
    line(F3, "             --------   ----------------    ----------    -----------");
    for (std::int32_t t = 1; t <= NT; ++t)
      line(F4, name(t), sums.D(t), df(t), sums.D(t) / static_cast<double>(df(t)));
    line(F3, "             --------   ----------------    ----------    -----------");
    blank();
    line(F1, "           Total (across traits)             ");
    line(F1, "           ---------------------             ");
    blank();
    line(F3, "                            Deviance            DF        Deviance/DF");
    line(F3, "                        ----------------    ----------    -----------");
    // Eight blanks fill the field of the trait name so that the figures stay in their columns. The
    // ratio is taken from the totals: deviances 10 and 20 with 2 and 3 degrees of freedom give 30
    // / 5 = 6, not the mean of 5 and 6.67.
    line(F4, std::string(8, ' '), total, total_df, total / static_cast<double>(total_df));
    line(F3, "                        ----------------    ----------    -----------");
  } else {
    line(F3, "               Trait    Partial Deviance                             ");
    line(F3, "             --------   ----------------                             ");
    for (std::int32_t t = 1; t <= NT; ++t) line(F4, name(t), sums.D(t));
    line(F3, "             --------   ----------------                             ");
    blank();
    line(F1, "           Total (across traits)             ");
    line(F1, "           ---------------------             ");
    blank();
    line(F3, "                            Deviance                                 ");
    line(F3, "                        ----------------                             ");
    line(F4, std::string(8, ' '), total);
    line(F3, "                        ----------------                             ");
  }
  Listing(run).count(NT + 13);
}

void print_residual_description(PostContext& cx, const ResidualMode& mode, bool glmm) {
  RunContext& run = cx.setup.run;
  const std::int32_t NT = cx.setup.tab.NTRAIT;
  const int k = glmm ? 4 : 2;
  // A GLMM description reserves more lines per trait: three traits need 4 * 3 + 11 = 23, against 2
  // * 3 + 11 = 17 for a linear model.
  if (run.line_count + k * NT + 11 > 78) BANNER(run);
  const int out = fio::kStdout;
  blank();
  blank();
  fio::write_list(out, "Residuals has been computed and stored in the file: RESIDUAL");
  fio::write_list(out, "------------------------------------------------------------");
  blank();
  fio::write_list(
      out, cx.post.RES_FORMAT == 1 ? "File format: ASCII" : "File format: BIANRY (unformatted)");
  blank();
  fio::write_list(out, "Description of variables");
  blank();
  const std::string hat =
      std::string(" Real*8     Diagonal elements of the ") + '"' + "hat matrix" + '"';
  // The rows follow what the pass writes: a linear record always holds the
  // hat values (0 where the method computes none), a GLMM record only when
  // the method computes them.
  const bool hat_written = !glmm || mode.hat != ResidualMode::Hat::none;
  // With one trait each row stands for one value of the record, numbered by its place: six rows
  // for a linear model, eight for a GLMM with hat values and seven without them.
  if (NT == 1) {
    std::vector<std::string> rows = {" Integer*4  Record number (position) in the input file",
                                     " Real*4     Observation for trait 1"};
    if (glmm) {
      for (const char* t :
           {" Real*8     Linear predicted value for trait 1",
            " Real*8     Predicted value for trait 1", " Real*8     Residual for trait 1",
            " Real*8     Deviance residual for trait 1",
            " Real*8     Pearson residual for trait 1"})
        rows.emplace_back(t);
    } else {
      rows.emplace_back(" Real*8     Predicted value for trait 1");
      rows.emplace_back(" Real*8     Residual for trait 1");
    }
    if (hat_written) rows.push_back(hat);
    if (!glmm) {
      rows.emplace_back(" Real*8     Observed value corrected for fixed effects for trait 1");
    }
    fio::write_list(out, " no.  Type     Content");
    for (std::size_t i = 0; i < rows.size(); ++i)
      line(F5, static_cast<std::int32_t>(i + 1), rows[i]);
  } else {
    fio::write_list(out, " no.      Type     Content");
    line(F5, 1, "     Integer*4  Record number (position) in the input file");
    std::vector<std::string> groups = {" Real*4     Observation for trait 1 -"};
    if (glmm) {
      for (const char* t :
           {" Real*8     Linear predicted values for trait 1 -",
            " Real*8     Predicted values for trait 1 -", " Real*8     Residuals for trait 1 -",
            " Real*8     Deviance residuals for trait 1 -",
            " Real*8     Pearson residuals for trait 1 -"})
        groups.emplace_back(t);
    } else {
      groups.emplace_back(" Real*8     Predicted values for trait 1 -");
      groups.emplace_back(" Real*8     Residuals for trait 1 -");
    }
    if (hat_written) groups.push_back(hat);
    if (!glmm) {
      groups.emplace_back(" Real*8     Observed value corrected for fixed effects for trait 1 -");
    }
    // Value 1 is the record number, so the groups start at 2 and each takes NTRAIT places. For a
    // linear model with three traits they are 2-4 observations, 5-7 predictions, 8-10 residuals,
    // 11-13 hat values and 14-16 corrected observations.
    std::int32_t p = 2;
    for (const std::string& g : groups) {
      // The hat text does not end in an open trait range as the others do, so it is printed
      // without the closing trait number.
      if (g == hat)
        line(F6, p, "-", p + NT - 1, g);
      else
        line(F6, p, "-", p + NT - 1, g, NT);
      p += NT;
    }
  }
  blank();
  fio::write_list(out, "Values <= ", cx.post.MISSING_BOUND, " are missing values");
}

}  // namespace zav::mme
