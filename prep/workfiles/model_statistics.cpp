/*
 * Prints the counts that describe the model and its data as a series of blocks, each of which
 * leaves the listing untouched when it has nothing to show. Blocks build their lines from
 * fixed-width cells and ask for page room before a table or row, with limits that depend on the
 * number of lines to come. Most only read the run's state, but the title block can change the
 * optimization method, the residual block can store a record count, and the mixture check can end
 * the run. The order of the calls is the order on the listing.
 */
#include "prep/workfiles/model_statistics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "prep/core/listing.h"

namespace zav::prep {

namespace {

using data::listing_line;
using data::ListingRow;
using data::page_check;
using modelinfo::ModelRecord;
using modelinfo::RmatRecord;

// Applies to each list separately, not to the listing as a whole.
constexpr int kMaxListed = 100;

void blank(RunContext& run) {
  listing_line(run, "");
}
// A text from column 18.
void at18(RunContext& run, std::string_view text) {
  ListingRow().at(18, text).print(run);
}
// A text from column 18 and a number as I12 in columns 60-71 (over the end
// of a longer text).
void at18(RunContext& run, std::string_view text, std::int64_t n) {
  ListingRow().at(18, text).int_field(60, 12, n).print(run);
}
// A page header when the counter is at `limit` or more.
void page_check_ge(RunContext& run, std::int32_t limit) {
  // page_check acts on a counter above its limit, so one is taken off: at or above 78 is the same
  // as above 77.
  page_check(run, limit - 1);
}
// Gives the lines needed for a cells at b to a line: 9 cells at 3 need (9 + 2) / 3 = 3 lines, 10
// need 4. Zero or a negative count needs none.
std::int32_t ceil_div(std::int32_t a, std::int32_t b) {
  return a <= 0 ? 0 : (a + b - 1) / b;
}

// Holds the finished text of a table cell, bar included; the length of that text sets where the
// next cell starts.
struct Cell {
  std::string text;
};

// Rows of cells from column `col`, `per_line` to a line; the first line
// starts as `first`, later ones are blank before col.
void cell_rows(RunContext& run, ListingRow first, int col, const std::vector<Cell>& cells,
               std::size_t per_line) {
  ListingRow row = std::move(first);
  int at = col;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    // The line is broken before a cell is placed, never after the last one, so no empty line
    // follows a full row. Seven cells at three to a line break before the fourth and the seventh.
    if (c > 0 && c % per_line == 0) {
      row.print(run);
      row = ListingRow();
      at = col;
    }
    row.at(at, cells[c].text);
    at += static_cast<int>(cells[c].text.size());
  }
  // Prints the last line, which for an empty cell list is just the row's label.
  row.print(run);
}

// A cell spans name_w + n_w + 3 columns: 8 + 9 + 3 = 20 for effects and 18 + 8 + 3 = 29 for
// regressions. The headings step by the same 20 and 29, so a change of width must be made in both
// places.
std::string cell(std::string_view name, int name_w, std::int64_t n, int n_w) {
  ListingRow r;
  r.text_field(1, name_w, name).int_field(name_w + 1, n_w, n).at(name_w + n_w + 1, " | ");
  return r.str();
}

void title_block(Zav1State& st) {
  RunContext& run = st.run;
  std::int32_t n_ef = 0;
  for (std::int32_t t = 1; t <= st.model.NTRAIT; ++t) n_ef += st.model.MODEL(t).n_ef;
  // One effect in any trait is enough for the normal title; the warning is for a model with none
  // at all.
  if (n_ef > 0) {
    page_check(run, 53);
    for (int i = 0; i < 3; ++i) blank(run);
    at18(run, "MODEL STATISTICS");
    return;
  }
  blank(run);
  blank(run);
  at18(run, "WARNING, WARNING, WARNING, WARNING");
  blank(run);
  at18(run, "MODEL(s) has no effects");
  if (st.info.ITASK == 1 && st.dv.IMETHOD == 1) {
    blank(run);
    at18(run, "REML optimization method change to EM");
    blank(run);
    // Changes the state of the run and not just the listing: code that reads IMETHOD afterwards
    // finds 2.
    st.dv.IMETHOD = 2;
  }
}

void absorbed_block(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  const std::int32_t nabs = ms.N_ABSORB_MAX;
  if (nabs <= 0) return;
  const data::DataPassState& dp = st.data.pass;
  blank(run);
  blank(run);
  at18(run, "No of levels for Absorbed effects");
  blank(run);
  ListingRow head, rule;
  // The heading has as many columns as the fullest line, at most four; further effects wrap onto
  // lines below it.
  for (int c = 0; c < std::min(nabs, 4); ++c) {
    head.at(12 + 20 * c, "  Effect   Levels | ");
    rule.at(12 + 20 * c, "-------- -------- | ");
  }
  head.print(run);
  rule.print(run);
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    // The level counts are held per absorbed effect, not per trait, so one row is enough. The
    // first trait with the full number of absorbed effects supplies the names, and the loop then
    // stops.
    if (m.n_absorb != nabs) continue;
    // Leaves room for all lines of the row: six effects take two lines, so the limit drops from 77
    // to 75.
    page_check(run, 77 - ceil_div(nabs, 4));
    std::vector<Cell> cells;
    for (std::int32_t a = 1; a <= nabs; ++a)
      cells.push_back({cell(m.a_ef_name(a).str(), 8, dp.NABGR(a), 9)});
    cell_rows(run, ListingRow(), 12, cells, 4);
    blank(run);
    break;
  }
  blank(run);
  page_check_ge(run, 76);
  // The figure shown belongs to the last absorbed effect, number nabs.
  at18(run, "Largest number of observations in an absorb group :", dp.MN_ABGR(nabs));
  blank(run);
}

void regression_heading(RunContext& run, std::string_view title, std::int32_t cells) {
  blank(run);
  blank(run);
  at18(run, title);
  blank(run);
  ListingRow head, rule;
  head.at(2, "Trait").at(11, "|");
  rule.at(2, "-------- | ");
  for (int c = 0; c < std::min(cells, 3); ++c) {
    head.text_field(13 + 29 * c, 29, "       Regression   Level | ");
    rule.at(13 + 29 * c, "------------------ ------- | ");
  }
  head.print(run);
  rule.print(run);
}

// Starts a row with the trait name. Lines that wrap begin blank, so the name appears once per
// trait.
ListingRow trait_row(const ModelRecord& m, std::string_view bar) {
  ListingRow r;
  r.at(2, m.trait_name.str()).at(11, bar);
  return r;
}

void regression_block(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  if (ms.N_REG_TOTAL == 0) return;
  // The work vectors of the regression cells.
  std::vector<std::int32_t> W_NLEV, I_VEC;
  const std::int32_t maxnreg = std::max(ms.MAX_N_REG, 0);
  modelinfo::alloc_or_report(run, run.program_id, "W_NLEV", maxnreg,
                             [&] { W_NLEV.assign(static_cast<std::size_t>(maxnreg), 0); });
  modelinfo::alloc_or_report(run, run.program_id, "I_VEC", maxnreg,
                             [&] { I_VEC.assign(static_cast<std::size_t>(maxnreg), 0); });

  std::int32_t max_fixed = 0;
  // The largest count decides both whether the table is printed and how many heading columns it
  // gets.
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t)
    max_fixed = std::max(max_fixed, ms.MODEL(t).n_f_reg);
  if (max_fixed > 0) {
    page_check(run, 68);
    regression_heading(run, "Number of overall and nested fixed regressions", max_fixed);
    for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
      const ModelRecord& m = ms.MODEL(t);
      if (m.n_reg <= 0) continue;
      std::vector<Cell> cells;
      for (std::int32_t j = 1; j <= m.n_reg; ++j) {
        // Types 2 and above are left out here; type 2 has its own table below.
        if (m.reg_type(j) >= 2) continue;
        // Type 0 is an overall regression with a single level. Otherwise the count is that of the
        // fixed effect it is nested in, so nesting in an effect of 12 levels shows 12.
        const std::int32_t levels = m.reg_type(j) == 0 ? 1 : st.dims.NLEV(t, m.reg_n_ef_no(j));
        cells.push_back({cell(m.reg_name_n(j).str(), 18, levels, 8)});
      }
      // Counts all regressions of the trait, including those skipped above, so the room asked for
      // may be more than the row uses but not less.
      page_check(run, 78 - ceil_div(m.n_reg, 3));
      cell_rows(run, trait_row(m, "|"), 13, cells, 3);
      blank(run);
    }
  }

  // Random regressions: a cell per change of (matrix, position).
  std::vector<std::vector<Cell>> rows(static_cast<std::size_t>(std::max(ms.NTRAIT, 0)));
  std::int32_t max_cells = 0;
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    if (m.n_r_n_reg <= 0) continue;
    std::int32_t last_mat = 0, last_pos = 0;
    bool first = true;
    for (std::int32_t j = 1; j <= m.n_reg; ++j) {
      if (m.reg_type(j) != 2) continue;
      // Compares with the last regression counted only. The pairs (1,1), (1,1), (1,2) give two
      // cells, the first named after the first regression; a pair that returns after a change gets
      // a new cell. The flag makes sure the first one is taken whatever its pair.
      if (!first && m.reg_r_matno(j) == last_mat && m.reg_rmat_pos(j) == last_pos) continue;
      first = false;
      last_mat = m.reg_r_matno(j);
      last_pos = m.reg_rmat_pos(j);
      // Effect numbers count the fixed effects first. With n_fixed = 3, effect 5 is the trait's
      // second random effect, whose matrix number then gives the factor.
      const std::int32_t factor = m.r_ef_matno(m.reg_n_ef_no(j) - m.n_fixed);
      rows[static_cast<std::size_t>(t - 1)].push_back(
          {cell(m.reg_name_n(j).str(), 18, st.dims.NRALEV(factor), 8)});
    }
    max_cells = std::max(max_cells,
                         static_cast<std::int32_t>(rows[static_cast<std::size_t>(t - 1)].size()));
  }
  if (max_cells > 0) {
    page_check(run, 68);
    regression_heading(run, " Number of random regressions", max_cells);
    for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
      const ModelRecord& m = ms.MODEL(t);
      if (m.n_r_n_reg <= 0) continue;
      const auto& cells = rows[static_cast<std::size_t>(t - 1)];
      page_check(run, 78 - ceil_div(static_cast<std::int32_t>(cells.size()), 3));
      cell_rows(run, trait_row(m, "|"), 13, cells, 3);
      blank(run);
    }
  }
}

void fixed_effect_block(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  std::int32_t total = 0, most = 0;
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    // This sum only decides whether the block is printed; the total shown at the end comes from
    // elsewhere.
    total += ms.MODEL(t).n_fixed;
    most = std::max(most, ms.MODEL(t).n_fixed);
  }
  if (total <= 0) return;
  page_check(run, 68);
  blank(run);
  blank(run);
  at18(run, "No of levels for each fixed effect");
  blank(run);
  ListingRow head, rule;
  head.at(2, "Trait").at(11, "!");
  rule.at(2, "--------").at(11, "|");
  for (int c = 0; c < std::min(most, 4); ++c) {
    head.at(13 + 20 * c, " Effect     Level | ");
    rule.at(13 + 20 * c, "-------- -------- | ");
  }
  head.print(run);
  rule.print(run);
  // No trait is skipped: one without fixed effects still gets a line with its name.
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    std::vector<Cell> cells;
    for (std::int32_t e = 1; e <= m.n_fixed; ++e)
      cells.push_back({cell(m.f_ef_name(e).str(), 8, st.dims.NLEV(t, e), 9)});
    page_check(run, 78 - ceil_div(m.n_fixed, 4));
    cell_rows(run, trait_row(m, "!"), 13, cells, 4);
    blank(run);
  }
  page_check(run, 73);
  blank(run);
  blank(run);
  // Taken from the count of fixed equations, not added up from the cells above.
  at18(run, "Total no of fixed levels", st.data.equations.n_fixed_eq);
  blank(run);
}

// At most 100 rows of an ascending-code level list of IFL.
void level_rows(RunContext& run, const data::WorkArrays& w, std::int32_t row) {
  // Stops at the end of the chain or after 100 rows, whichever comes first; a starting row of 0
  // prints nothing.
  for (int n = 0; row != 0 && n < kMaxListed; ++n, row = w.IFL(1, row)) {
    page_check_ge(run, 78);
    ListingRow()
        .int_field(2, 13, w.IFL(2, row))
        .int_field(15, 9, w.IFL(3, row))
        .int_field(24, 10, w.IFL(4, row))
        .print(run);
  }
}

void level_lists(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  const data::WorkArrays& w = st.data.work;
  BANNER(run);
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    for (std::int32_t e = 1; e <= m.n_fixed; ++e) {
      blank(run);
      ListingRow()
          .at(6, "Max. first 100 levels for: " + m.trait_name.str() +
                     " effect: " + m.f_ef_name(e).str())
          .print(run);
      blank(run);
      listing_line(run, "         Code    N-obs    F-C-No");
      level_rows(run, w, st.dims.IFTS(t, e));
    }
  }
  for (std::int32_t k = 1; k <= ms.NRANDOM; ++k) {
    const RmatRecord& r = ms.RMAT(k);
    // Other types get no level list here; the pedigree factors follow in a separate loop with more
    // columns.
    if (!(r.type == "I" || r.type == "SNP")) continue;
    page_check(run, 68);
    blank(run);
    ListingRow()
        .at(17, "     Max first 100 levels for random effect " + zav::i_field(k, 4))
        .print(run);
    blank(run);
    listing_line(run, "         Code    N-obs    R-C-No");
    level_rows(run, w, st.dims.ITOPRS(k));
  }
  for (std::int32_t k = 1; k <= ms.N_RANDOM_NO_QTL; ++k) {
    if (!(ms.RMAT(k).type == "PED")) continue;
    page_check(run, 68);
    blank(run);
    listing_line(run, "     Random effect ", k);
    listing_line(run, "     Animal list in birth-date order (MAX. first 100)");
    blank(run);
    ListingRow()
        .at(2,
            "         Code    N-obs    A-C-NO         S-var         R-var1         R-var2  N-Desc")
        .print(run);
    const std::int32_t head = st.dims.ITOPAS(k);
    // The head row only leads to the first animal through its element 8 and is not printed itself.
    // A head of 0 means there is no chain, and it must not be used as an index.
    std::int32_t row = head == 0 ? 0 : w.IDL(8, head);
    for (int n = 0; row != 0 && n < kMaxListed; ++n, row = w.IDL(8, row)) {
      page_check_ge(run, 78);
      ListingRow r;
      r.int_field(2, 13, w.IDL(2, row))
          .int_field(15, 9, w.IDL(3, row))
          .int_field(24, 10, w.IDL(4, row));
      r.int_field(34, 13, w.IDL(5, row))
          .int_field(47, 15, w.IDL(6, row))
          .int_field(62, 15, w.IDL(7, row));
      // The last column has no heading. It shows element 8, the row of the next animal in the
      // chain, which is 0 for the last one.
      r.int_field(77, 8, w.IDL(13, row)).int_field(85, 8, w.IDL(8, row));
      r.print(run);
    }
  }
}

// Describes one table of random factors: the types it gathers and how its columns and page checks
// differ from the others. A further structure needs only another entry in the list below.
struct FactorTable {
  std::string_view title;
  std::vector<std::string_view> types;
  bool all_factors;       // factors 1..NRANDOM (else 1..NRANDOM_NQTL)
  std::string_view ldet;  // log-determinant column heading, "" for none
  bool pedigree;          // A and PGMIX tables: their own page threshold, no row checks
};

void factor_tables(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  // With ITASK 12 the A and PGMIX tables get an empty determinant heading, which also drops the
  // figure from their rows.
  const bool iod = st.info.ITASK == 12;
  const std::vector<FactorTable> tables = {
      {"Random Factors with variance structure = I(x)G0", {"I", "SNP"}, false, "", false},
      {"Random Factors with variance structure = D(x)G0", {"DOM"}, false, "Ln|D|", false},
      {"Random Factors with variance structure = C(x)G0", {"COR"}, false, "Ln|C|", false},
      {"Random Factors with variance structure = G(x)G0", {"GREL"}, false, "Ln|G|", false},
      {"Random Factors with variance structure = IBD(x)G0", {"ABS_QTL"}, true, "", false},
      {"Random Factors with variance structure = A(x)G0", {"PED"}, false, iod ? "" : "Ln|A|", true},
      {"Random Factors with variance structure = PGMIX(x)G0",
       {"PGMIX", "PGMIX_S", "PGMIX_R"},
       false,
       iod ? "" : "Ln|A|",
       true},
  };
  for (const FactorTable& tb : tables) {
    const std::int32_t last = tb.all_factors ? ms.NRANDOM : ms.N_RANDOM_NO_QTL;
    // Factors are gathered first so that a structure the model does not use prints no heading.
    std::vector<std::int32_t> factors;
    for (std::int32_t k = 1; k <= last; ++k)
      if (std::any_of(tb.types.begin(), tb.types.end(),
                      [&](std::string_view t) { return ms.RMAT(k).type == t; }))
        factors.push_back(k);
    if (factors.empty()) continue;
    // Pedigree tables make no check per row, so room for one line per possible factor is set aside
    // here: with 9 factors the limit is 60.
    page_check(run, tb.pedigree ? 69 - ms.N_RANDOM_NO_QTL : 68);
    blank(run);
    blank(run);
    at18(run, tb.title);
    blank(run);
    at18(run, "               Number of");
    at18(run, "           -------------------");
    at18(run, tb.ldet.empty() ? std::string("Factor !   Levels    Equations")
                              : "Factor !   Levels    Equations         " + std::string(tb.ldet));
    std::int64_t levels = 0, equations = 0;
    for (std::int32_t k : factors) {
      const RmatRecord& r = ms.RMAT(k);
      // Equations are levels times n_rc, so 5000 levels with n_rc = 2 give 10000. The product is
      // formed in 64 bits because it can pass the 32-bit range.
      const std::int64_t n = st.dims.NRALEV(k), eq = std::int64_t{r.n_rc} * n;
      levels += n;
      equations += eq;
      if (!tb.pedigree) page_check(run, 77);
      ListingRow row;
      row.int_field(18, 5, k).at(25, "!").int_field(27, 8, n).int_field(35, 13, eq);
      if (!tb.ldet.empty()) row.at(50, fio::format_text("(F12.3)", r.ldet));
      row.print(run);
    }
    // With a single factor the total would only repeat its row.
    if (factors.size() > 1) {
      page_check(run, 76);
      blank(run);
      ListingRow()
          .at(18, "Total")
          .at(25, "!")
          .int_field(27, 8, levels)
          .int_field(35, 13, equations)
          .print(run);
    }
  }
}

void residual_groups(Zav1State& st) {
  RunContext& run = st.run;
  RmatRecord& r = st.model.RMAT(st.model.NRANDOM + 1);
  if (!(r.type == "GROUP")) {
    // Without residual groups all records form one group, so their number is stored as the count
    // of group 1. This must happen even though nothing is printed.
    r.hetgr_n_obs(1) = st.data.pass.NREC_RC;
    return;
  }
  page_check(run, 65);
  blank(run);
  blank(run);
  at18(run, "Number of groups for residual (co)varaiance matrices :", r.grp_nlev);
  blank(run);
  fio::write_list(fio::kStdout, "     ", "Residual (co)variance groups (MAX. first 100)");
  // The line above goes straight to standard output, past the listing helpers, so it is added to
  // the page's line count by hand.
  Listing(run).count();
  blank(run);
  listing_line(run, "         Code    N-obs");
  for (std::int32_t g = 1; g <= r.grp_nlev; ++g) {
    const bool small = r.hetgr_n_obs(g) < 10;
    // The limit of 100 holds only for groups with at least 10 observations. Group 150 is skipped
    // with 40 observations but listed and marked with 6.
    if (!small && g > kMaxListed) continue;
    page_check_ge(run, 78);
    ListingRow row;
    row.int_field(2, 13, r.hetgr_code(g)).int_field(15, 9, r.hetgr_n_obs(g));
    if (small) row.at(24, "  < 10 obs in group ");
    row.print(run);
  }
}

void mixture_check(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  bool mixture = false;
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    // One mixture regression in any trait is enough to make the limit on residual groups apply.
    for (std::int32_t j = 1; j <= m.n_reg; ++j) mixture = mixture || m.reg_mixture(j);
  }
  const std::int32_t groups = ms.RMAT(ms.NRANDOM + 1).grp_nlev;
  // One or two groups are accepted; the stop below is for three or more.
  if (!mixture || groups <= 2) return;
  blank(run);
  blank(run);
  listing_line(run, " Only 2 groups for residual variance are allowed");
  listing_line(run, " in a Mixture Model");
  fatal_stop(run, "One or more traits are modeled as a 2 component mixture",
             "For this type of models, the residual co-variance matrix can only have 2 groups",
             "No. of groups defined in the data is: " + INT_TO_TEXT(groups));
}

void sequential_binary(Zav1State& st) {
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  bool any = false;
  // The block depends on trait type 7 alone, and one such trait brings it up.
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) any = any || ms.MODEL(t).trait_type == 7;
  if (!any) return;
  page_check(run, 71);
  for (int i = 0; i < 3; ++i) blank(run);
  at18(run, "   Sequential binary trait information");
  blank(run);
  at18(run, "Number of subjects with binary sequences :", st.data.pass.N_SEQ_SUBJ);
  at18(run, "Max. no. of records in a sequence        :", st.data.pass.MAX_SEQ_REC);
}

}  // namespace

void MODEL_STATISTICS(Zav1State& st) {
  title_block(st);
  absorbed_block(st);
  regression_block(st);
  fixed_effect_block(st);
  // The lists of single levels and animals can be long, so they are printed only on request, from
  // IPRINT 2 upwards.
  if (st.dv.IPRINT >= 2) level_lists(st);
  factor_tables(st);
  residual_groups(st);
  // Runs after the residual block, so the table of groups is already on the listing if this check
  // ends the run.
  mixture_check(st);
  sequential_binary(st);
}

}  // namespace zav::prep
