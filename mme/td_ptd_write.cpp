/*
 * Writes the deviations of the TD effect to a formatted file and lists the first lines on standard
 * output. The code table is read in step with the levels to label each line, after the records of
 * all earlier effects have been skipped. In task 2 the sample sums in TdSubject are first turned
 * into means and, with two or more stored rounds, standard errors; optional scaling follows, so
 * the file, the listing and the values left in memory agree. The output ends with a description of
 * the columns, chosen by the same two switches as the line format.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "mme/code_table.h"
#include "mme/td_ptd.h"

namespace zav::mme {

namespace {

constexpr int kListedLines = 250;
constexpr double kVarianceLimit = 999999995904.0;  // 1e12 in single precision

void write_heading(RunContext& run, std::int32_t e, bool posterior, bool ptd) {
  const int out = fio::kStdout;
  if (run.line_count >= 74) BANNER(run);
  fio::write_list(out, " ");
  fio::write_list(out, " ");
  const auto title = [&](const char* text) { fio::write_formatted(out, "(1X,A,I3)", text, e); };
  const auto plain = [&](const char* text) { fio::write_formatted(out, "(1X,A)", text); };
  if (posterior && ptd) plain(" Posterior mean and standard error for Trait Deviation (TD) and");
  title(!posterior
            ? (ptd ? " Trait Deviation (TD) and Progeny Trait Deviation (PTD) for Random Factor "
                   : " Trait Deviation (TD) for Random Factor ")
            : (ptd ? " Progeny Trait Deviation (PTD) for Random Factor "
                   : " Posterior mean and standard error for Trait Deviation (TD) for Random "
                     "Factor "));
  fio::write_list(out, " ");
  plain(" First 250 levels");
  fio::write_list(out, " ");
  if (!posterior && !ptd) plain("        Code  Trait No. rec.       TD");
  if (!posterior && ptd)
    fio::write_list(out, "        Code  Trait No. rec.       TD        No. Prog.      PTD");
  if (posterior && !ptd) plain("        Code  Trait No. rec.       TD          SE(TD)");
  if (posterior && ptd)
    plain(
        "        Code  Trait No. rec.       TD          SE(TD)    No. Prog.      PTD           "
        "SE(PTD)");
  // With both switches on the title takes two lines, hence the larger count.
  Listing(run).count(posterior && ptd ? 7 : 6);
}

void write_description(bool posterior, bool ptd) {
  const int out = fio::kStdout;
  fio::write_list(out, " ");
  fio::write_list(out, posterior ? "A filen named \"gib.td_ptd\" has been created"
                                 : "A filen named \"TD_PTD\" has been created");
  // The first element is the sentence with the number of variables, and the rest are the columns
  // from the fourth on. The three columns common to all forms are printed in between.
  std::vector<const char*> lines;
  const char* mendel = "  4.  TD (Mendelian sample + residual) average over records";
  const char* corrected =
      "  4.  TD (Trait corrected for all effects except the breeding value) average over records";
  if (!posterior && !ptd) lines = {"It contains the following 4 variables:", mendel};
  if (!posterior && ptd)
    lines = {"It contains the following 6 variables:", corrected,
             "  5.  No. of progenies with records", "  6.  PTD ( 2*TD average over progenies)"};
  if (posterior && !ptd)
    lines = {"It contains the following 5 variables:", mendel, "  5.  Standard deviation for TD"};
  if (posterior && ptd)
    lines = {"It contains the following 8 variables:",   corrected,
             "  5.  Standard deviation for TD",          "  6.  No. of progenies with records",
             "  7.  PTD ( 2*TD average over progenies)", "  8.  Standard deviation for PTD"};
  fio::write_formatted(out, "(1X,A)", lines[0]);
  fio::write_formatted(out, "(1X,A)", "  1.  Class code (code in input data)");
  fio::write_formatted(out, "(1X,A)", "  2.  Trait number");
  fio::write_formatted(out, "(1X,A)", "  3.  No. of own reccords");
  for (std::size_t i = 1; i < lines.size(); ++i) fio::write_formatted(out, "(1X,A)", lines[i]);
}

// Standard deviation from the sum, the sum of squares and the divisor S, which has to exceed 1.
// With S 4, sum 8 and ss 22 it is sqrt((22 - 16) / 3) = 1.414. The absolute value keeps a
// difference that rounding made slightly negative from giving NaN, and the limit holds the result
// to about 1e6.
double posterior_se(double sum, double ss, double S) {
  return std::sqrt(std::min(std::fabs(ss - sum * sum / S) / (S - 1.0), kVarianceLimit));
}

}  // namespace

// Works in place: TD and PTD are replaced by means or scaled values, and SS_TD and SS_PTD change
// from sums of squares to standard errors. A second call on the same td would therefore start from
// converted values.
void TD_PTD_WRITE(PostContext& cx, TdPtd& td, std::int32_t& status, std::int32_t count, double S) {
  SetupContext& s = cx.setup;
  const PostTables& post = cx.post;
  const std::int32_t NT = s.tab.NTRAIT;
  status = 0;
  // A single stored round gives means but no standard errors, as their divisor S - 1 needs more
  // than one sample.
  const bool posterior = post.ITASK == 2 && count >= 2;
  const bool ptd = post.ptd;
  const std::string name = posterior ? "gib.td_ptd" : "TD_PTD";
  fio::IoStatus st = fio::open(
      unit::kTdFile,
      {.file = name, .status = fio::Status::Replace, .action = fio::Action::Write, .result = true});
  if (!st.ok()) work_file_error("ERROR - opening " + name + ": " + st.message, "");
  CodeTableReader ct;
  const std::int32_t e = post.td_effect;
  if (e >= 1 && e <= s.tab.NRANDOM) {
    skip_fixed_records(ct, s);
    // The table is read sequentially, so the records of effects 1 to e - 1 have to be passed
    // before the first label of effect e.
    for (std::int32_t f = 1; f < e; ++f) skip_random_records(ct, s, f, 0);
    write_heading(s.run, e, posterior, ptd);
    const CodeList kind = code_list_of(s.RMAT(e).type);
    const std::int32_t levels = s.tab.NRALEV(e);
    // Checked before the loop, because the level numbers index SUBJ directly.
    if (td.SUBJ.size() != levels)
      work_file_error("ERROR - " + name + ": trait deviations of " +
                          std::to_string(td.SUBJ.size()) + " levels for an effect of " +
                          std::to_string(levels),
                      "");
    const auto scale = [&](std::int32_t t) { return post.scaling == 1 ? post.SPRE(t) : 1.0; };
    int listed = 0;
    for (std::int32_t l = 1; l <= levels; ++l) {
      // Effects without code-table records are labelled by their level numbers.
      CodeRecord rec{l, 0, l};
      if (kind != CodeList::none) {
        st = ct.read(kind, rec);
        if (!st.ok()) code_table_read_stop(st, l, 0, levels);
        ct.check_level(rec, levels);
      }
      // The level comes from the table record, not from the loop counter, so lines follow the
      // order of the table. check_level has to run first, since this is used as an index.
      TdSubject& u = td.SUBJ(rec.level);
      for (std::int32_t t = 1; t <= NT; ++t) {
        const std::int32_t nptd = ptd ? u.N_PTD(t) : 0;
        // A trait with neither own nor progeny records gets no line, and its stored values are
        // left as they are.
        if (u.N_TD(t) <= 0 && nptd <= 0) continue;
        double se_td = 0.0, se_ptd = 0.0;
        // Means are formed in task 2 whatever the count; only the standard errors depend on
        // posterior.
        if (post.ITASK == 2) {
          u.TD(t) = u.S_TD(t) / S;
          if (ptd) u.PTD(t) = u.S_PTD(t) / S;
          if (posterior) {
            se_td = u.SS_TD(t) = posterior_se(u.S_TD(t), u.SS_TD(t), S);
            if (ptd) se_ptd = u.SS_PTD(t) = posterior_se(u.S_PTD(t), u.SS_PTD(t), S);
          }
        }
        if (post.scaling == 1) {
          // Mean and standard error are multiplied by the same factor: with SPRE 2, a TD of 1.5
          // with error 0.4 becomes 3.0 with 0.8.
          u.TD(t) *= scale(t);
          if (ptd) u.PTD(t) *= scale(t);
          se_td *= scale(t);
          se_ptd *= scale(t);
          if (posterior) {
            u.SS_TD(t) = se_td;
            if (ptd) u.SS_PTD(t) = se_ptd;
          }
        }
        std::string text;
        if (!posterior && !ptd)
          text = fio::format_text("(1X,I12,I5,I7,4X,G15.6)", rec.code, t, u.N_TD(t), u.TD(t));
        else if (!posterior)
          text = fio::format_text("(1X,I12,I5,I7,4X,G15.6,I5,4X,G15.6)", rec.code, t, u.N_TD(t),
                                  u.TD(t), nptd, u.PTD(t));
        else if (!ptd)
          text =
              fio::format_text("(1X,I12,I5,I7,4X,2G15.6)", rec.code, t, u.N_TD(t), u.TD(t), se_td);
        else
          text = fio::format_text("(1X,I12,I5,I7,4X,2G15.6,I5,4X,2G15.6)", rec.code, t, u.N_TD(t),
                                  u.TD(t), se_td, nptd, u.PTD(t), se_ptd);
        // The limit counts lines, not levels: with two recorded traits per level it is reached
        // after 125 levels. The file still receives every line.
        if (listed < kListedLines) {
          ++listed;
          fio::write_line(fio::kStdout, text);
          Listing(s.run).count(1);
        }
        st = fio::write_line(unit::kTdFile, text);
        if (!st.ok()) work_file_error("ERROR - writing " + name + ": " + st.message, "");
      }
    }
  }
  write_description(posterior, ptd);
  // The close is checked like a write, since buffered output may fail only at this point.
  st = fio::close(unit::kTdFile);
  if (!st.ok()) work_file_error("ERROR - writing " + name + ": " + st.message, "");
}

}  // namespace zav::mme
