/*
 * Turns the counts and sums of the first data pass into the printed summary of the data, and ends
 * the run when a variable the analysis uses, or a binary observation, is out of range.
 * DATA_SUMMARY calls the sections in listing order, and they share the DataPassState and the page
 * position kept in the run. Both range checks come before the statistics, so no table of means is
 * printed for data that stop the run. The tables are not read-only: a row with statistics
 * overwrites its sum and sum of squares with the mean and standard deviation. At the end the
 * number of observations of each trait goes into its model record.
 */
#include "prep/data/data_summary.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"
#include "prep/core/listing.h"
#include "prep/core/value_helpers.h"

namespace zav::prep::data {

namespace {

using modelinfo::ModelRecord;

// Continues the heading after "Average" in the trait, weight and covariable tables; its captions
// stand over the 17-wide fields that summarise prints, so the two have to be changed together.
constexpr const char* kStatsHeading = "          S.D.           Min value        Max value";

void blank(RunContext& run) {
  listing_line(run, "");
}

// A title right-aligned in columns 1-60 after padding to 28 characters.
void title(RunContext& run, std::string_view text) {
  std::string t(text);
  // Pads a short title to 28 characters and would cut a longer one; "DEPENDENT VARIABLES (TRAITS)"
  // fills the width exactly.
  t.resize(28, ' ');
  ListingRow().at(33, t).print(run);
}

// Mean and standard deviation into the row (columns 34-101) and in place of
// the sum and the sum of squares.
void summarise(ListingRow& row, double& sum, double& ssq, std::int32_t n, double mn, double mx) {
  // The divisor n must be the number of records that went into both sums. The results go to locals
  // first, and only then into the caller's fields.
  double mean = 0.0, sd = 0.0;
  mean_and_sd(sum, ssq, n, mean, sd);
  // From here the caller's fields hold other quantities: a second call on them would take the mean
  // for a sum. With values 1, 2 and 3 the fields go from 6 and 14 to 2 and 1.
  sum = mean;
  ssq = sd;
  // Four adjoining fields of 17 columns, starting at 34, 51, 68 and 85; the rows of dots in the
  // covariable table use the same starts.
  row.g_field(34, 17, 8, mean).g_field(51, 17, 8, sd).g_field(68, 17, 8, mn).g_field(85, 17, 8, mx);
}

// The head of the weight and covariable tables.
void named_table_head(RunContext& run, const char* name, const char* label) {
  blank(run);
  blank(run);
  title(run, name);
  listing_line(run, label);
  listing_line(run, "        --------------");
  ListingRow()
      .at(2, std::string("Trait   R-input Name          N-obs      Average") + kStatsHeading)
      .print(run);
}

// Serves integers and reals alike. Rows start at 1, so a count in integer column 0 would enter the
// caller's total but get no row here.
void out_of_range_table(RunContext& run, const char* kind, const char* heading,
                        const Array1<std::int32_t>& oor, const Array1<std::uint8_t>& used,
                        const Array1<std::string>& names, std::int32_t n) {
  listing_line(run, kind);
  blank(run);
  listing_line(run, heading);
  listing_line(run, "---------  --------  --------  ---------------------");
  for (std::int32_t m = 1; m <= n; ++m) {
    // Columns without a value out of range get no row, so the table stays short even with many
    // input variables.
    if (oor(m) <= 0) continue;
    ListingRow row;
    row.int_field(1, 6, m).at(13, names(m).substr(0, 8)).int_field(22, 9, oor(m));
    // The X marks a column the model uses; one such row is enough for the caller to stop the run
    // after the tables.
    if (used(m)) row.at(40, "X");
    row.print(run);
  }
}

// What a line held against what a record takes, with the file when there
// are two.
std::string held_text(std::string_view what, const RecordFit& f, bool two_files) {
  return std::string(what) + " " + std::to_string(f.held) + " values, a record takes " +
         std::to_string(f.takes) +
         (two_files ? (f.file == 0 ? " (first data file)" : " (second data file)") : "");
}

// The records that do not fill exactly their own line of the data: the
// short ones (they go on on the next line, whose values beyond the record
// are skipped), the long ones (the values beyond the record are skipped)
// and a record left incomplete at the end of the file (not used). A note
// on the listing, and a warning in the run log.
void line_fit_note(RunContext& run, const DataPassState& dp) {
  const auto& sh = dp.short_records;
  const auto& lo = dp.long_records;
  const bool end = dp.end_fit.kind == RecordFit::Kind::incomplete;
  // Nothing is printed when every text record filled exactly its own line, which is also the
  // outcome when these counts were never raised.
  if (sh.count == 0 && lo.count == 0 && !end) return;
  const bool two = dp.files.two_files();
  // Each entry carries its count and kind before its first colon, because the run log summary is
  // cut from the entry at that point.
  std::vector<std::string> lines;
  if (sh.count > 0)
    lines.push_back(std::to_string(sh.count) + " short: the first is record " +
                    std::to_string(sh.first) + ", " + held_text("its line holds", sh.fit, two) +
                    "; it takes the rest from the next line, whose values beyond it are skipped");
  if (lo.count > 0)
    lines.push_back(std::to_string(lo.count) + " long: the first is record " +
                    std::to_string(lo.first) + ", " + held_text("its line holds", lo.fit, two) +
                    "; the values beyond the record are skipped");
  if (end)
    lines.push_back("1 incomplete at the end of the file, not used: " +
                    held_text("its lines hold", dp.end_fit, two));
  // The incomplete record at the end counts as one: 3 short, 1 long and an incomplete end give 5.
  const std::int32_t n = sh.count + lo.count + (end ? 1 : 0);
  const std::string head = std::to_string(n) + " data record(s) do not fill exactly their own line";
  if (run.line_count >= 74 - static_cast<std::int32_t>(lines.size())) BANNER(run);
  blank(run);
  listing_line(run, "NOTE: " + head + ":");
  for (const std::string& l : lines) listing_line(run, "      " + l);
  listing_line(run, "      Check that every line holds all values of one record.");
  std::string summary;
  // Keeps the part before the colon of each entry, for example "3 short, 1 long"; the details of
  // the first record stay in the listing.
  for (const std::string& l : lines)
    summary += (summary.empty() ? "" : ", ") + l.substr(0, l.find(':'));
  run_log_message(run, LogMessage::Warning, "WARNING - " + head,
                  summary + " (the listing names the first of each)");
}

// What dropped a trait's records, with the variable named as the listing
// names it.
std::string drop_cause_text(const DataPassState::DropCause& c, const DirectiveInfo& info) {
  using Kind = DataPassState::DropCause::Kind;
  // The name is stripped of its trailing blanks before the column number is added, so the text
  // reads on without a gap.
  const auto int_var = [&](std::int32_t m) {
    return std::string(trim_right(info.INT_NAMES(m))) + " (integer variable " + INT_TO_TEXT(m) +
           ")";
  };
  const auto real_var = [&](std::int32_t m) {
    return std::string(trim_right(info.REAL_NAMES(m))) + " (real variable " + INT_TO_TEXT(m) + ")";
  };
  // There is no default case: a new kind of cause needs its own text here, otherwise it falls
  // through to the empty string below.
  switch (c.kind) {
    case Kind::group_code:
      return "a residual group code of 0 or below in " + int_var(c.column) +
             ": the record is used for no trait";
    case Kind::absorbed_code:
      return "a code of 0 or below in " + int_var(c.column) + ", an absorbed effect of the trait";
    case Kind::class_code:
      return "a code of 0 or below in " + int_var(c.column) + ", a class effect of the trait";
    case Kind::censoring_code:
      return "a censoring code other than -1, 0, 1 and 2 in " + int_var(c.column);
    case Kind::covariable:
      return "the covariable " + real_var(c.column) + " missing";
    case Kind::weight:
      return "the weight " + real_var(c.column) + " missing";
  }
  return {};
}

// The causes of the records dropped for a trait, one line each under its
// count; returns them joined for the run log.
std::string drop_cause_lines(RunContext& run, const DirectiveInfo& info, const DataPassState& dp,
                             std::int32_t t) {
  // Stays empty when the trait has no recorded cause. Two causes come back as one text joined by
  // "; ", while the listing gives each its own line.
  std::string summary;
  for (const DataPassState::DropCause& c : dp.drop_causes(t)) {
    // Reads, for instance, "3 for the weight W (real variable 4) missing; the first is record 12";
    // the record number counts the records read, dropped ones included.
    const std::string line = INT_TO_TEXT(c.count) + " for " + drop_cause_text(c, info) +
                             "; the first is record " + INT_TO_TEXT(c.first);
    ListingRow().at(18, line).print(run);
    summary += (summary.empty() ? "" : "; ") + line;
  }
  return summary;
}

}  // namespace

// Computes the mean and the sample standard deviation (divisor n - 1) from a sum and a sum of
// squares. With sum 6, sum of squares 14 and n 3, the mean is 2 and the variance (14 - 36/3) / 2 =
// 1. With n 0 both results are 0, and with n 1 the deviation is 0.
void mean_and_sd(double sum, double ssq, std::int32_t n, double& mean, double& sd) {
  const double fn = static_cast<float>(n);
  mean = n > 0 ? sum / fn : 0.0;
  sd = 0.0;
  if (n >= 2) {
    const double var = (ssq - sum * sum / fn) / static_cast<double>(static_cast<float>(n - 1));
    // For equal or nearly equal values rounding can bring the difference to zero or slightly below
    // it; the deviation then stays 0 instead of becoming the root of a negative number.
    if (var > 0.0) sd = std::sqrt(var);
  }
}

namespace {

// Records with trait t observed.
std::int32_t n_obs(const DataPassState& dp, std::int32_t t, std::int32_t NT) {
  // The diagonal element (t, t) of the packed trait-by-trait counts: a record with trait t pairs
  // the trait with itself.
  return dp.NS(IPOS_PACKED(t, t, NT));
}

// 2. Values out of range: listed, and the run ends where the analysis uses one.
void out_of_range_report(RunContext& run, const DirectiveInfo& info, const DataPassState& dp) {
  // The totals are 64-bit because they add 32-bit counts over all columns. used_oor takes only the
  // columns the model uses, integers and reals together.
  std::int64_t int_oor = 0, real_oor = 0, used_oor = 0;
  for (std::int32_t m = 0; m <= dp.NI; ++m) {
    int_oor += dp.NI_OOR(m);
    if (dp.LI_USED(m)) used_oor += dp.NI_OOR(m);
  }
  for (std::int32_t m = 1; m <= dp.NR; ++m) {
    real_oor += dp.NR_OOR(m);
    if (dp.LR_USED(m)) used_oor += dp.NR_OOR(m);
  }
  // Values out of range in unused columns give only this warning and the tables, and the run goes
  // on.
  if (int_oor + real_oor > 0) {
    blank(run);
    blank(run);
    listing_line(run, "WARNING WARNING WARNING WARNING WARNING  WARNING");
    blank(run);
    listing_line(run, "INPUT DATA OUT OF RANGE");
    blank(run);
    if (int_oor > 0) {
      out_of_range_table(run,
                         "INTEGER INPUT:", "Input no.    Name     Times    Used in this analyzes",
                         dp.NI_OOR, dp.LI_USED, info.INT_NAMES, dp.NI);
      blank(run);
      blank(run);
    }
    if (real_oor > 0) {
      out_of_range_table(run, "REAL INPUT:", "Input no.    Name     Times    Used in this analysis",
                         dp.NR_OOR, dp.LR_USED, info.REAL_NAMES, dp.NR);
      blank(run);
    }
    // Comes after both tables, so the listing already shows which columns are at fault. It can
    // stand inside the outer test because used_oor is above 0 only if one of the totals is.
    if (used_oor > 0) {
      const std::string big = REAL_TO_TEXT(std::numeric_limits<float>::max(), 20);
      fatal_stop(run, "ONE OR MORE INPUT VARIABLES USED IN THIS ANALYSIS IS OUT OF RANGEM",
                 "LEGAL RANGE FOR INTEGERS: 0  - " + INT_TO_TEXT(2147483647),
                 "LEGAL RANGE FOR REALS: -" + big + " - " + big);
    }
  }
}

// 3. Binary observations outside 0..1 end the run.
void binary_range_check(RunContext& run, const ModelState& ms, const DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  std::int32_t bad = 0;
  // Counts traits, not observations: with error counts 5, 0 and 2 for three traits, bad is 2.
  for (std::int32_t t = 1; t <= NT; ++t) bad += dp.N_BIN_ERR(t) > 0;
  if (bad > 0) {
    Listing(run).page_after(51);
    std::int32_t seen = 0;
    for (std::int32_t t = 1; t <= NT; ++t) {
      if (dp.N_BIN_ERR(t) <= 0) continue;
      const ModelRecord& m = ms.MODEL(t);
      // Every bad trait is reported before the run ends. Only the last one carries code 16, the
      // others -9: in the example of 5, 0 and 2, trait 1 goes out with -9 and trait 3 with 16.
      RUN_LOG(run, "INPUT DATA FOR BINARY DATA OUT OF RANGE (0/1)",
              "Trait no. " + INT_TO_TEXT(t) + "; Trait name: " + m.trait_name.str(),
              "Real input column: " + INT_TO_TEXT(m.trait_inp_no) +
                  "; Number of times: " + INT_TO_TEXT(dp.N_BIN_ERR(t)) + "; the first: record " +
                  INT_TO_TEXT(dp.first_bin_err(t)) + ", value " +
                  value_text(static_cast<double>(dp.first_bin_value(t)), 7),
              ++seen == bad ? 16 : -9);
    }
    stop_run(16);
  }
}

// 4. Records read.
void records_read(RunContext& run, const DataPassState& dp) {
  // The count printed below includes records that were later dropped or were empty, so it can
  // exceed the N-obs of every trait.
  if (run.line_count >= 68) BANNER(run);
  blank(run);
  ListingRow()
      .at(15, "No of records processed")
      .at(66, ":")
      .int_field(67, 10, dp.NREC_READ)
      .print(run);
  // Text records are read list-directed: one may continue on the next line.
  line_fit_note(run, dp);
}

// 5. Records dropped.
void dropped_records(RunContext& run, const ModelState& ms, const DirectiveInfo& info,
                     const DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  // The whole section, with the rule on class codes, is left out when no trait lost a record.
  std::int64_t dropped = 0;
  for (std::int32_t t = 1; t <= NT; ++t) dropped += dp.NDEL(t);
  if (dropped >= 1) {
    if (run.line_count >= 76 - NT) BANNER(run);
    blank(run);
    // Under each count its causes (the first found in each record) with the
    // first record, then the rule; a warning per trait in the run log, since
    // a record with a class code of 0 says nothing else of itself.
    std::vector<std::string> causes(static_cast<std::size_t>(NT));
    for (std::int32_t t = 1; t <= NT; ++t) {
      ListingRow()
          .at(15, "No of Datapoints dropped for " + std::string(ms.MODEL(t).trait_name.trimmed()))
          .at(66, ":")
          .int_field(67, 10, dp.NDEL(t))
          .print(run);
      // The causes are printed directly under the count of their trait and kept for the log; the
      // vector starts at 0 while traits start at 1.
      causes[t - 1] = drop_cause_lines(run, info, dp, t);
    }
    ListingRow()
        .at(15, "Class codes are at least 1: a record with a code of 0 or below in a class effect")
        .print(run);
    ListingRow().at(15, "of a trait is not used for that trait").print(run);
    // A trait that lost nothing has its row with 0 in the listing but gets no warning in the log.
    for (std::int32_t t = 1; t <= NT; ++t)
      if (dp.NDEL(t) > 0)
        run_log_message(run, LogMessage::Warning,
                        "WARNING - " + INT_TO_TEXT(dp.NDEL(t)) + " record(s) not used for trait " +
                            std::string(ms.MODEL(t).trait_name.trimmed()),
                        causes[t - 1]);
  }
}

// 6. Traits (their sums replaced by the mean and standard deviation).
void trait_table(RunContext& run, const ModelState& ms, DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  blank(run);
  blank(run);
  title(run, "DEPENDENT VARIABLES (TRAITS)");
  blank(run);
  ListingRow()
      .at(2, std::string("Trait          R-input     N-obs      Average") + kStatsHeading)
      .print(run);
  for (std::int32_t t = 1; t <= NT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    const std::int32_t n = n_obs(dp, t, NT);
    ListingRow row;
    row.at(2, m.trait_name.str()).int_field(10, 11, m.trait_inp_no).int_field(23, 11, n);
    // A trait without observations keeps its row with the count 0, but its statistics are left
    // out, as there is no minimum or maximum to show.
    if (n >= 1) summarise(row, dp.Y_SUM(t), dp.Y_SSQ(t), n, dp.Y_MIN(t), dp.Y_MAX(t));
    row.print(run);
  }
}

// 7. Weights (likewise).
void weight_table(RunContext& run, const ModelState& ms, DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  bool weights = false;
  // A weight column number above 0 is what marks a trait as weighted; one such trait is enough for
  // the table to be printed.
  for (std::int32_t t = 1; t <= NT; ++t) weights = weights || ms.MODEL(t).wgt_inp_no > 0;
  if (weights) {
    named_table_head(run, "WEIGHTS", "            Weight  ");
    for (std::int32_t t = 1; t <= NT; ++t) {
      const ModelRecord& m = ms.MODEL(t);
      // The trait's own count serves for its weight too, since a missing weight is itself a cause
      // for dropping the record for that trait.
      const std::int32_t n = n_obs(dp, t, NT);
      if (m.wgt_inp_no <= 0 || n <= 0) continue;
      ListingRow row;
      row.at(2, m.trait_name.str()).int_field(10, 5, m.wgt_inp_no).at(18, m.wgt_name.str());
      row.int_field(23, 11, n);
      if (n >= 2) summarise(row, dp.W_SUM(t), dp.W_SSQ(t), n, dp.W_MIN(t), dp.W_MAX(t));
      row.print(run);
    }
  }
}

// 9. Covariables (likewise).
void covariable_table(RunContext& run, const ModelState& ms, const DirectiveInfo& info,
                      std::int32_t IPRINT, DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  // sum_dif, the number of distinct covariables over all traits, estimates the rows for the page
  // check; sum_reg decides whether there is a table at all.
  std::int32_t sum_dif = 0, sum_reg = 0;
  for (std::int32_t t = 1; t <= NT; ++t) {
    sum_dif += ms.MODEL(t).n_dif_reg;
    sum_reg += ms.MODEL(t).n_reg;
  }
  if (run.line_count >= 72 - sum_dif - NT) BANNER(run);
  if (sum_reg != 0) {
    named_table_head(run, "COVARIABLES", "          Covariable");
    for (std::int32_t t = 1; t <= NT; ++t) {
      const ModelRecord& m = ms.MODEL(t);
      const std::int32_t n = n_obs(dp, t, NT);
      if (m.n_reg <= 0 || n <= 0) continue;
      // p walks through reg_inp, where covariable j takes n_times(j) successive entries, and the
      // first of them gives its input column. With n_times 2 and 1, the covariables are read at
      // entries 1 and 3.
      std::int32_t p = 1;
      for (std::int32_t j = 1; j <= m.n_dif_reg; ++j) {
        const std::int32_t c = m.reg_inp(p);
        // Moves on before the test for display, so that a covariable left out of the table still
        // advances the position for the next one.
        p += m.n_times(j);
        // Long lists are shortened unless IPRINT is above 0: of 40 covariables, 1 to 10 and 31 to
        // 40 are shown. Up to 30 are shown in full.
        const bool shown = m.n_dif_reg < 31 || IPRINT > 0 || j <= 10 || j > m.n_dif_reg - 10;
        if (shown) {
          ListingRow row;
          if (j == 1) row.at(2, m.trait_name.str());
          row.int_field(10, 5, c).at(18, info.REAL_NAMES(c)).int_field(23, 11, n);
          summarise(row, dp.X_SUM(t, j), dp.X_SSQ(t, j), n, dp.X_MIN(t, j), dp.X_MAX(t, j));
          row.print(run);
        }
        // Two rows of dots after the tenth covariable stand for the ones left out.
        if (j == 10 && m.n_dif_reg > 30 && IPRINT == 0) {
          for (int twice = 0; twice < 2; ++twice) {
            ListingRow dots;
            dots.at(10, "   ..").at(18, "....    ").at(23, "      .....");
            for (int q = 0; q < 4; ++q) dots.at(34 + 17 * q, "   ..........    ");
            dots.print(run);
          }
        }
      }
      blank(run);
    }
  }
}

// 11. Censoring codes.
void censoring_table(RunContext& run, const ModelState& ms, const DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  bool censored = false;
  // Trait type 2 is the censored one. CENS_COUNT exists only when a trait is right-censored, so
  // both this test and the one in the loop guard access to it.
  for (std::int32_t t = 1; t <= NT; ++t) censored = censored || ms.MODEL(t).trait_type == 2;
  if (censored) {
    if (run.line_count >= 71 - NT) BANNER(run);
    blank(run);
    blank(run);
    title(run, "FREQUENSE OF CENSORING");
    blank(run);
    ListingRow().at(2, "Trait  R-input Uncensored Left Right  Interval").print(run);
    for (std::int32_t t = 1; t <= NT; ++t) {
      const ModelRecord& m = ms.MODEL(t);
      if (m.trait_type != 2) continue;
      ListingRow row;
      row.at(2, m.trait_name.str()).int_field(10, 11, m.trait_inp_no);
      int col = 26;
      // The order follows the heading, not the codes: 0 uncensored, -1 left, 1 right, 2 interval,
      // in 12-wide fields from columns 26, 38, 50 and 62.
      for (int c : {0, -1, 1, 2}) {
        row.int_field(col, 12, dp.CENS_COUNT(c, t));
        col += 12;
      }
      row.print(run);
    }
    blank(run);
    blank(run);
  }
}

// 13. Records per pair of traits.
void trait_pair_counts(RunContext& run, const ModelState& ms, const DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  if (NT >= 2) {
    if (run.line_count > 73 - NT) BANNER(run);
    blank(run);
    blank(run);
    ListingRow().at(15, "No of obs for each trait combination").print(run);
    // Prints the lower triangle in blocks of six columns: 6 traits need one block, 7 need two.
    // With 8 traits the second block has f = 7 and l = 8.
    for (std::int32_t b = 1; b <= (NT - 1) / 6 + 1; ++b) {
      const std::int32_t f = 6 * b - 5, l = std::min(6 * b, NT);
      blank(run);
      ListingRow names;
      for (std::int32_t j = f; j <= l; ++j)
        names.text_field(20 + 10 * (j - f), 10, ms.MODEL(j).trait_name.str());
      names.print(run);
      // Rows begin at the first column of the block, because earlier rows have no element there.
      // Stopping at min(i, l) keeps i at or above j, so that each pair is printed once.
      for (std::int32_t i = f; i <= NT; ++i) {
        ListingRow row;
        row.at(12, ms.MODEL(i).trait_name.str());
        for (std::int32_t j = f; j <= std::min(i, l); ++j)
          row.int_field(20 + 10 * (j - f), 10, dp.NS(IPOS_PACKED(i, j, NT)));
        row.print(run);
      }
      blank(run);
    }
  }
}

}  // namespace

// To be called once, after the first data pass is complete: a second call would compute statistics
// from means and deviations instead of sums. It may not return, since either range check can end
// the run.
void DATA_SUMMARY(RunContext& run, ModelState& ms, const DirectiveInfo& info, std::int32_t IPRINT,
                  DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;

  // 1. Title.
  if (run.line_count + NT + 14 >= 79) BANNER(run);
  blank(run);
  blank(run);
  title(run, "SUMMARY OF DATA FILE");

  out_of_range_report(run, info, dp);
  binary_range_check(run, ms, dp);
  records_read(run, dp);
  dropped_records(run, ms, info, dp);
  trait_table(run, ms, dp);
  weight_table(run, ms, dp);

  // 8.
  blank(run);
  blank(run);

  covariable_table(run, ms, info, IPRINT, dp);

  // 10.
  blank(run);
  blank(run);

  censoring_table(run, ms, dp);

  // 12.
  for (std::int32_t t = 1; t <= NT; ++t) ms.MODEL(t).n_obs = n_obs(dp, t, NT);

  trait_pair_counts(run, ms, dp);
}

}  // namespace zav::prep::data
