// The model tables at the end of ZAV_LOG and the residual's
// variance-structure record.
#include <algorithm>
#include <functional>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "prep/model/model_io.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

namespace {

// Values after a fixed part, `per_line` to a line; every full line is
// followed by an empty line, continuation lines start at the same column.
void values_layout(Ctx& c, const std::string& fixed, const std::vector<std::string>& cells,
                   int per_line) {
  // Nine cells at seven per line give a full line, an empty line and a second line with two cells
  // indented by the width of the fixed part. Fourteen cells give two full lines, each followed by
  // an empty one, and nothing after that.
  std::string line = fixed;
  int on_line = 0;
  for (const auto& cell : cells) {
    line += cell;
    if (++on_line == per_line) {
      c.plain(line);
      c.plain("");
      line = std::string(fixed.size(), ' ');
      on_line = 0;
    }
  }
  // With no cells the fixed part is still written, which covariable_table uses for its title
  // lines.
  if (on_line > 0 || cells.empty()) c.plain(line);
}

// Calls f with 1 to n, matching the 1-based model arrays; n of 0 or less gives an empty list.
std::vector<std::string> cells(std::int64_t n, const std::function<std::string(std::int64_t)>& f) {
  std::vector<std::string> v;
  for (std::int64_t k = 1; k <= n; ++k) v.push_back(f(k));
  return v;
}

// Seven columns and two blanks make a cell of nine, the same width as wide_name and wide_letter,
// so numbers, names and letters line up under each other.
std::string wide_number(std::int64_t v) {
  return zav::i_field(v, 7) + "  ";
}
std::string wide_name(std::string_view s) {
  return " " + pad_right(s, 8);
}
std::string wide_letter(char ch) {
  return std::string("   ") + ch + "     ";
}
// Four columns, the width of one " ---" item in the dash line.
std::string narrow_number(std::int64_t v) {
  return zav::i_field(v, 4);
}

// The dash line: `n` items " ---" from column 13, 15 to a line, further
// lines from column 1.
void dashes(Ctx& c, const std::string& fixed, std::int64_t n) {
  std::string line = fixed + " ";
  int on_line = 0;
  bool any = false;
  for (std::int64_t k = 1; k <= n; ++k) {
    line += " ---";
    any = true;
    if (++on_line == 15) {
      c.plain(line);
      line.clear();
      on_line = 0;
      any = false;
    }
  }
  // any is false after a line was just completed, so 15 items give one line and no empty one
  // behind it; with no items the fixed part is still written.
  if (any || n == 0) c.plain(line);
}

void absorbed_table(Ctx& c) {
  const ModelState& s = c.st;
  c.blank();
  c.blank();
  c.list("  Effects to be absorbed         ");
  c.blank();
  auto header = [&](std::string_view head, std::string_view block) {
    std::string line(head);
    for (std::int32_t k = 1; k < s.N_ABSORB_MAX; ++k) line += block;
    c.list(line);
  };
  header("          ", "     Effect     ");
  header("          ", "----------------");
  header("   Trait  ", "    Name I-Input");
  header("--------  ", "-------- -------");
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    for (std::int32_t g = 1; g <= m.n_absorb; ++g) {
      // Name 8, number 5 and 3 blanks make 16 columns, the width of one header block.
      const std::string pair =
          pad_right(m.a_ef_name(g).str(), 8) + zav::i_field(m.a_ef_inp(g), 5) + "   ";
      // Each effect has its own line and only the first carries the trait name; a trait without
      // absorbed effects gets no line.
      c.plain(g == 1 ? " " + pad_right(m.trait_name.str(), 8) + "  " + pair : pair);
    }
  }
  c.blank();
}

// Besides printing, this counts N_REG_RANDOM in the model state, so the call is more than output.
void covariable_table(Ctx& c) {
  ModelState& s = c.st;
  const DirectiveInfo& d = c.dir;
  c.blank();
  c.blank();
  c.list("                  Covariables");
  c.blank();
  c.list("F-Input number, effect no. for nesting (0 = no nesting)");
  c.list("and type of regression (F = Fixed , R = Random)");
  c.blank();
  values_layout(c, " " + std::string("                       Regression"), {}, 7);
  values_layout(c, " " + std::string("                      -----------"), {}, 7);
  values_layout(c, " Trait                 ", cells(s.MAX_N_REG, wide_number), 7);
  // Capped at seven so that the rule stays a single line even when the numbers above it wrap.
  values_layout(c, " ---------|-----------|",
                cells(std::min(s.MAX_N_REG, 7), [](std::int64_t) { return wide_name("--------"); }),
                7);
  // Reset before the counting below, so that a repeated call does not add to an earlier total.
  s.N_REG_RANDOM = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    if (m.n_reg <= 0) continue;
    const std::string blank10(10, ' ');
    values_layout(c, " " + pad_right(real_name(d, m.trait_inp_no), 8) + " | F-input   |",
                  cells(m.n_reg, [&](std::int64_t j) { return wide_number(m.reg_inp(j)); }), 7);
    values_layout(
        c, blank10 + "|   Name    |",
        cells(m.n_reg, [&](std::int64_t j) { return wide_name(real_name(d, m.reg_inp(j))); }), 7);
    // The nesting lines appear for the whole trait once it has a nested covariable; covariables
    // without nesting then show 0 as the effect number.
    if (m.n_f_n_reg > 0) {
      values_layout(c, blank10 + "| Nesting   |",
                    cells(m.n_reg, [&](std::int64_t j) { return wide_number(m.reg_n_ef_no(j)); }),
                    7);
      values_layout(
          c, blank10 + "|   Name    |",
          cells(m.n_reg, [&](std::int64_t j) { return wide_name(int_name(d, m.reg_n_inp(j))); }),
          7);
    }
    values_layout(
        c, blank10 + "| Type      |",
        cells(m.n_reg, [&](std::int64_t j) { return wide_letter(m.reg_type(j) == 2 ? 'R' : 'F'); }),
        7);
    c.blank();
    for (std::int32_t j = 1; j <= m.n_reg; ++j)
      if (m.reg_type(j) == 2) ++s.N_REG_RANDOM;
  }
  c.list("Total no of covariables  " + model_io::list_int(s.N_REG_TOTAL));
  // The fixed ones are the remainder: 5 covariables of which 2 are random leave 3. The count is
  // complete only after the loop over all traits.
  c.list("No of fixed covariables  " + model_io::list_int(s.N_REG_TOTAL - s.N_REG_RANDOM));
  c.list("No of random covariables " + model_io::list_int(s.N_REG_RANDOM));
  c.blank();
}

void class_table(Ctx& c) {
  const ModelState& s = c.st;
  c.blank();
  c.blank();
  c.list("I-Input-no for Classification Variables");
  c.blank();
  values_layout(c, "   Trait  |", cells(s.MAX_N_EF, narrow_number), 15);
  // At most 15 items, hence one dash line, whereas random_table passes its full count and lets the
  // dashes wrap.
  dashes(c, " -------- |", std::min(s.MAX_N_EF, 15));
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    if (m.n_ef <= 0) continue;
    values_layout(c, " " + pad_right(real_name(c.dir, m.trait_inp_no), 8) + " |",
                  cells(m.n_ef, [&](std::int64_t j) { return narrow_number(m.ef_inp(j)); }), 15);
  }
  c.blank();
  c.blank();
  c.blank();
}

void random_table(Ctx& c) {
  const ModelState& s = c.st;
  c.list("Description of randor effects accross traits");
  c.blank();
  c.list("Numbering of Random Effects ((co)variance matrix number)");
  c.blank();
  values_layout(c, " Trait    |", cells(s.MAX_N_RANDOM, narrow_number), 15);
  dashes(c, " -------- |", s.MAX_N_RANDOM);
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    // Traits without random effects are left out, since values_layout would otherwise write a line
    // with just the name.
    if (m.n_random <= 0) continue;
    values_layout(c, " " + pad_right(real_name(c.dir, m.trait_inp_no), 8) + " |",
                  cells(m.n_random, [&](std::int64_t j) { return narrow_number(m.r_ef_matno(j)); }),
                  15);
  }
}

}  // namespace

void write_model_tables(Ctx& c) {
  if (c.st.N_ABSORB_MAX != 0) absorbed_table(c);
  // Without covariables the table is skipped and N_REG_RANDOM keeps the value it had.
  if (c.st.N_REG_TOTAL > 0) covariable_table(c);
  class_table(c);
  random_table(c);
}

// Completes record NRANDOM + 1, which build_rmat must have allocated before and which its factor
// loop does not touch. The residual has one row per trait and no identifiers or random
// regressions: three traits give n_rc = 3 and trait numbers 1, 2, 3. The type and group fields
// that copy_var_str may have set are not assigned here.
void fill_residual_rmat(Ctx& c) {
  ModelState& s = c.st;
  auto& r = s.RMAT(s.NRANDOM + 1);
  const std::int32_t nt = s.NTRAIT;
  r.n_rc = nt;
  r.n_traits = nt;
  r.n_random_id = 0;
  r.m_n_rr = 0;
  r.l_rr = false;
  std::int32_t status = 0;
  modelinfo::RMAT_ALLOC1(c.run, r, status);
  for (std::int32_t t = 1; t <= nt; ++t) {
    r.trait_no(t) = t;
    r.trait_inp(t) = s.MODEL(t).trait_inp_no;
  }
  r.m_n_rr = 0;
  // The residual has no regression terms, so the per-trait counts agree with the maximum of 0.
  r.n_rr.fill(0);
  modelinfo::RMAT_ALLOC4(c.run, r, status);
  for (std::int32_t t = 1; t <= nt; ++t) {
    r.t_no(t) = t;
    r.t_name(t) = s.MODEL(t).trait_name;
  }
  modelinfo::RMAT_ALLOC5(c.run, r, status);
  modelinfo::RMAT_ALLOC6(c.run, r, status);
  // Both triangles and the diagonal are copied, so a reader may look up a trait pair in either
  // order as stored in the model state.
  for (std::int32_t t1 = 1; t1 <= nt; ++t1)
    for (std::int32_t t2 = 1; t2 <= nt; ++t2) r.l_rcov_zero(t2, t1) = s.LogicalZeroEltR0(t2, t1);
}

}  // namespace zav::prep::zavint
