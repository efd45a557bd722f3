/*
 * Completes the trait records and then prints them as a table and as equations. COMPLETE_MODEL
 * must run first, because the listing takes the trait types, weight names and mixture flags from
 * the records and changes none of them. For each trait a TraitEquation collects terms in parallel
 * text rows at a shared column, and writes out a block whenever the next term would pass the right
 * limit. The lines printed are reported to Listing, and run.line_count decides when a new banner
 * is due.
 */
#include "prep/model/model_summary.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "prep/model/model_io.h"
#include "prep/model/zavint_context.h"

namespace zav::prep {

namespace {

constexpr std::size_t kRow = 98;
constexpr int kLimit = 95;  // a term may not pass this column

std::string title(std::string_view text) {
  // Right-aligns the text in 60 columns: a heading of 27 characters gets 33 blanks in front, and
  // an empty text gives a line of 60 blanks.
  return std::string(60 - std::min<std::size_t>(60, text.size()), ' ') +
         std::string(text.substr(0, 60));
}
void list_line(std::string_view text) {
  screen_line(" " + std::string(text));
}

// The five rows of a trait's equation.
struct Rows {
  std::array<std::string, 5> r;
  void init() {
    static constexpr std::array<std::string_view, 5> labels = {
        "Trait / effect :", "Type           :", "Input no.      :", "Random mat. no.:",
        "Mixture var.   :"};
    for (int k = 0; k < 5; ++k) {
      r[k].assign(kRow, ' ');
      r[k].replace(0, labels[k].size(), labels[k]);
    }
  }
  // Blanks the labels as well, so only the first block of an equation carries them and
  // continuation blocks start with an empty margin.
  void clear() {
    for (auto& x : r) x.assign(kRow, ' ');
  }
  // Text at 1-based column col of row (1..5), cut at the end of the row.
  void put(int row, int col, std::string_view text) {
    // A column outside 1..98 is ignored without notice. The row number is not tested and must be 1
    // to 5.
    if (col < 1 || col > static_cast<int>(kRow)) return;
    const std::size_t at = static_cast<std::size_t>(col - 1);
    // Limiting n to the room left keeps each row at exactly 98 characters: six characters at
    // column 95 are cut to four.
    const std::size_t n = std::min(text.size(), kRow - at);
    r[static_cast<std::size_t>(row - 1)].replace(at, n, text.substr(0, n));
  }
  // Text cut or padded to width, at col.
  void field(int row, int col, std::string_view text, int width) {
    put(row, col, pad_right(text, static_cast<std::size_t>(width)));
  }
};

std::int32_t line_need(const modelinfo::ModelRecord& m) {
  // Estimates how many blocks of rows the equation takes: 11 columns for a class effect, absorbed
  // effect or overall regression, 21 for a nested regression, 11 more for a weight, in units of 68
  // rounded up. Six effects and a weight give 66 + 1 + 11 = 78, so two blocks. Callers multiply by
  // 5 to get lines.
  std::int32_t n = 11 * (m.n_ef + m.n_absorb + m.n_f_o_reg) + 21 * (m.n_r_n_reg + m.n_f_n_reg) + 1;
  if (m.wgt_inp_no != 0) n += 11;
  return (n + 67) / 68;
}

bool any_mixture(const modelinfo::ModelRecord& m) {
  // Without regressions the answer is false before the flags are touched. The flags are those set
  // in COMPLETE_MODEL.
  if (m.n_reg < 1) return false;
  return std::any_of(m.reg_mixture.begin(), m.reg_mixture.end(), [](bool x) { return x; });
}

std::string digits(std::int64_t v) {
  return std::to_string(v);
}

// Builds one equation from left to right. The object keeps references to the run and the trait
// record, so both must outlive it. The functions that add terms move the public column o
// themselves after placing a term.
class TraitEquation {
 public:
  TraitEquation(RunContext& run, const modelinfo::ModelRecord& m) : run_(run), m_(m) {}

  Rows rows;
  // Next free column, counted from 1. The trait name starts at column 19 and takes 8 columns plus
  // " = ", which leads to 30.
  int o = 30;

  // Flushes the rows when a term of this extent does not fit.
  void fit(int extent) {
    // The sum may equal the limit: at column 87 a term of 8 still fits, at column 88 the block is
    // written and the term starts again at 30. Call this before placing the term, since it changes
    // o.
    if (o + extent > kLimit) flush_block();
  }
  void flush_block() {
    write_rows();
    list_line("");
    // Five lines are the four fixed rows and the empty one; write_rows counts the mixture row
    // itself.
    Listing(run_).count(5);
    rows.clear();
    o = 30;
  }
  void write_rows() {
    for (int k = 0; k < 4; ++k) screen_line(" " + rows.r[static_cast<std::size_t>(k)]);
    // The fifth row appears in all blocks of a trait or in none, whether or not this block holds a
    // mixture term. Only that row is counted here; the caller accounts for the other four.
    if (any_mixture(m_)) {
      screen_line(" " + rows.r[4]);
      Listing(run_).count(1);
    }
  }
  // A term whose row-1 text is its name in w columns followed by " + ".
  void named_term(std::string_view name, int w, std::string_view type, std::string_view input) {
    rows.put(1, o, pad_right(name, static_cast<std::size_t>(w)) + " + ");
    rows.put(2, o, type);
    rows.put(3, o, input);
  }

 private:
  RunContext& run_;
  const modelinfo::ModelRecord& m_;
};

int width_of(std::string_view name) {
  // At least four columns, so that short names leave room for the input number beneath: "HY" takes
  // 4, and the term with its " + " moves the column by 7.
  return static_cast<int>(std::max<std::size_t>(trim_right(name).size(), 4));
}

}  // namespace

// Works in two passes. The first sets the type and input numbers of every trait; the second
// matches traits by those numbers, which is why it cannot be merged into the first: a partner may
// have a higher trait number.
void COMPLETE_MODEL(const DirectiveInfo& dir, ModelState& st, DirectiveValues& dv) {
  using zavint::real_name;
  auto mixture = [&](std::int32_t inp) {
    // The bounds test lets any input number be asked for, including 0, and makes an empty flag
    // array mean that nothing is a mixture.
    return inp >= dv.MIXTURE_FLAG.lo() && inp <= dv.MIXTURE_FLAG.hi() && dv.MIXTURE_FLAG(inp) != 0;
  };
  for (std::int32_t i = 1; i <= st.NTRAIT; ++i) {
    auto& m = st.MODEL(i);
    // Later assignments override earlier ones: a trait that is flagged as a mixture and also has
    // l_glmm set ends as type 6, and a matching cure line then makes it 7 or 8.
    if (mixture(m.trait_inp_no)) m.trait_type = 5;
    if (m.l_glmm) {
      m.trait_type = 6;
      // The iteration limit alone shows whether settings were given, so a criterion given without
      // a limit is replaced too. The first GLMM trait sets the pair; for later ones the limit is
      // no longer 0.
      if (dv.GLMM_MAXIT == 0) {
        dv.GLMM_MAXIT = 2;
        // Widening the single-precision constant gives about 9.99999975E-6, not the double nearest
        // to 1.0E-5, so dropping the f suffix would change the criterion slightly.
        dv.GLMM_CRIT = static_cast<double>(1.0E-5f);
      }
    }
    for (const auto& c : dv.CURE_SPEC) {
      if (m.trait_inp_no == c.seq_trait_inp) {
        m.trait_type = 7;
        m.mix_t_inp_no = c.mix_trait_inp;
        m.subject = c.subject;
        m.seq = c.sequence;
        m.l_cure = true;
      }
      // Each side of a cure line notes the input number of the other; the second pass turns these
      // into trait numbers. If several lines match one trait, the last one stands.
      if (m.trait_inp_no == c.mix_trait_inp) {
        m.trait_type = 8;
        m.seq_t_inp_no = c.seq_trait_inp;
      }
    }
    for (std::int32_t j = 1; j <= m.n_reg; ++j) {
      // Every matching regression gets its own flag, but the trait keeps the input number, rci and
      // name of only the last one.
      if (mixture(m.reg_inp(j))) {
        m.l_mixture = true;
        m.mix_inp_no = m.reg_inp(j);
        m.mix_rci = m.reg_rci(j);
        m.mix_name = real_name(dir, m.reg_inp(j));
        m.reg_mixture(j) = true;
      }
    }
    if (m.wgt_inp_no != 0) m.wgt_name = real_name(dir, m.wgt_inp_no);
  }

  // Mixture, cure and sequence partners.
  for (std::int32_t i = 1; i <= st.NTRAIT; ++i) {
    auto& mi = st.MODEL(i);
    if (mi.trait_type == 5)
      for (std::int32_t k = 1; k <= st.NTRAIT; ++k)
        if (st.MODEL(k).mix_inp_no == mi.trait_inp_no) {
          // Links both ways: if trait 3 is of type 5 on input 7 and trait 1 has a mixture
          // regression on input 7, trait 1 gets mix_t_no 3 and trait 3 takes over the mix_rci of
          // trait 1.
          st.MODEL(k).mix_t_no = i;
          mi.mix_rci = st.MODEL(k).mix_rci;
        }
    for (std::int32_t k = 1; k <= st.NTRAIT; ++k) {
      const auto& mk = st.MODEL(k);
      // Resolves the input numbers noted in the first pass into the partner's trait number and
      // trait_rci, for each of the two types in its own direction. Without a match the fields stay
      // as they were.
      if (mi.trait_type == 7 && mi.mix_t_inp_no == mk.trait_inp_no) {
        mi.mix_trait = k;
        mi.mix_t_rci = mk.trait_rci;
      } else if (mi.trait_type == 8 && mi.seq_t_inp_no == mk.trait_inp_no) {
        mi.seq_trait = k;
        mi.seq_t_rci = mk.trait_rci;
      }
    }
  }
}

namespace {

// The table of traits with their dependent variable, weight and counts of
// effects.
void list_summary_table(RunContext& run, const DirectiveInfo& dir, const ModelState& st) {
  using zavint::real_name;
  screen_line(title(""));
  screen_line(title(""));
  screen_line(title("Model description (summary)"));
  screen_line(title("---------------------------"));
  screen_line(title(""));
  list_line("                                                         No of Class Variables ");
  screen_line(" " + std::string("           Dep.var  Weight   Effects    No of    "
                                "---------------------------------------"));
  screen_line(" " + std::string(" Trait       R.no    R.no    Absorbed   Covars     Total          "
                                "Fixed         Random"));
  screen_line(" " + std::string("--------   -------  ------   --------   ------   ---------      "
                                "---------      ---------"));
  for (std::int32_t i = 1; i <= st.NTRAIT; ++i) {
    const auto& m = st.MODEL(i);
    // The column tells only whether effects are absorbed: three absorbed effects still print 1.
    const std::int32_t absorbed = m.n_absorb >= 1 ? 1 : 0;
    std::string row = " " + pad_right(real_name(dir, m.trait_inp_no), 8) +
                      zav::i_field(m.trait_inp_no, 8) + zav::i_field(m.wgt_inp_no, 8) +
                      zav::i_field(absorbed, 10) + zav::i_field(m.n_reg, 9);
    auto count_true = [](const Array1<modelinfo::Logical>& a) {
      return static_cast<std::int32_t>(std::count(a.begin(), a.end(), true));
    };
    // Plain counts are printed when every effect has an intercept, which includes a trait without
    // class effects, where 0 equals 0.
    const bool all_int = count_true(m.intercept) == m.intercept.size();
    if (all_int) {
      row += zav::i_field(m.n_ef, 9) + zav::i_field(m.n_fixed, 12) + zav::i_field(m.n_random, 12);
    } else {
      auto pair = [&](std::int32_t a, std::int32_t n) {
        // Shows the effects with an intercept and, in parentheses, those without: 3 of 5 prints as
        // 3(    2).
        return zav::i_field(a, 8) + "(" + zav::i_field(n - a, 5) + ")";
      };
      row += pair(count_true(m.intercept), m.n_ef) + pair(count_true(m.f_intercept), m.n_fixed) +
             pair(count_true(m.r_intercept), m.n_random);
    }
    screen_line(row);
  }
  Listing(run).count(st.NTRAIT + 8);
  // Starts a new page when the equation of trait 1 would not fit below the table: with two blocks
  // needed the limit is 73 - 10 = 63 lines. Reading MODEL(1) assumes at least one trait.
  if (run.line_count > 73 - 5 * line_need(st.MODEL(1))) BANNER(run);
}

// The absorbed, fixed and random class effects of the equation.
void add_class_terms(TraitEquation& eq, const DirectiveInfo& dir, const ModelState& st,
                     const modelinfo::ModelRecord& m) {
  using zavint::int_name;
  int& o = eq.o;
  for (std::int32_t j = 1; j <= m.n_absorb; ++j) {
    const int w = width_of(m.a_ef_name(j).str());
    eq.named_term(m.a_ef_name(j).str(), w, "A", "I" + digits(m.a_ef_inp(j)));
    o += w + 3;
  }
  for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
    // An effect without an intercept gets no term of its own and uses no columns. The random
    // effects below follow the same rule.
    if (!m.intercept(j)) continue;
    const int w = width_of(int_name(dir, m.f_ef_inp(j)));
    eq.fit(w + 3);
    eq.named_term(m.f_ef_name(j).str(), w, "F", "I" + digits(m.f_ef_inp(j)));
    o += w + 3;
  }
  for (std::int32_t j = 1; j <= m.n_random; ++j) {
    if (!m.r_intercept(j)) continue;
    const int w = width_of(int_name(dir, m.r_ef_inp(j)));
    eq.fit(w + 3);
    const std::int32_t k = m.r_ef_matno(j);
    // The matrix number is checked against RMAT before it is used as an index; one out of range is
    // simply shown as type R.
    const bool qtl = k >= 1 && k <= st.RMAT.size() && st.RMAT(k).type == "ABS_QTL";
    eq.named_term(m.r_ef_name(j).str(), w, qtl ? "R_A" : "R", "I" + digits(m.r_ef_inp(j)));
    eq.rows.put(4, o, digits(k));
    o += w + 3;
  }
}

// The overall regressions and those nested within fixed or random effects;
// of many random ones the middle is shown as dots.
void add_regression_terms(TraitEquation& eq, const DirectiveInfo& dir,
                          const modelinfo::ModelRecord& m) {
  using zavint::real_name;
  int& o = eq.o;
  // Three passes over the same regressions put the terms in order of kind (overall, nested in
  // fixed, nested in random effects), whatever their order in the model.
  for (std::int32_t j = 1; j <= m.n_reg; ++j) {
    if (m.reg_type(j) != 0) continue;
    const int w = width_of(real_name(dir, m.reg_inp(j)));
    eq.fit(w + 3);
    eq.named_term(m.reg_name(j).str(), w, "FR", "R" + digits(m.reg_inp(j)));
    if (m.reg_mixture(j)) eq.rows.put(5, o, " M");
    o += w + 3;
  }
  auto nested_term = [&](std::int32_t j, std::string_view type) {
    const int w1 = static_cast<int>(m.reg_name(j).len_trim());
    const int w2 = static_cast<int>(m.reg_name_n(j).len_trim());
    // The field is one column wider than the step returned below, so it also blanks the column
    // where the next term starts; that term then overwrites it.
    eq.rows.field(1, o, std::string(m.reg_name_n(j).trimmed()) + " + ", w1 + w2 + 6);
    eq.rows.put(2, o, type);
    eq.rows.put(3, o, "R" + digits(m.reg_inp(j)) + "(I" + digits(m.reg_n_inp(j)) + ")");
    if (type == "RR") eq.rows.field(4, o, digits(m.reg_r_matno(j)), 4);
    if (m.reg_mixture(j)) eq.rows.put(5, o, " M");
    return w1 + w2 + 5;
  };
  for (std::int32_t j = 1; j <= m.n_reg; ++j) {
    if (m.reg_type(j) != 1) continue;
    eq.fit(static_cast<int>(m.reg_name(j).len_trim() + m.reg_name_n(j).len_trim()) + 5);
    o += nested_term(j, "FR");
  }
  // Up to 30 random terms are all shown. Beyond that the first ten and the last eight remain, k
  // counting from 0: of 40 terms, 0 to 9 and 32 to 39 appear and 22 are left out.
  const std::int32_t n = m.n_r_n_reg;
  std::int32_t seen = 0;
  for (std::int32_t j = 1; j <= m.n_reg; ++j) {
    if (m.reg_type(j) != 2) continue;
    const int step = static_cast<int>(m.reg_name(j).len_trim() + m.reg_name_n(j).len_trim()) + 5;
    eq.fit(step);
    const std::int32_t k = seen++;
    if (n <= 30 || k < 10 || k > n - 9) o += nested_term(j, "RR");
    if (n > 30 && k == 9) {
      // Two groups of dots follow the tenth term, each moving the column by 17. Row 4 repeats the
      // matrix number of that tenth term under them.
      for (int group = 0; group < 2; ++group) {
        eq.fit(group == 0 ? step : 17);
        eq.rows.field(1, o, ".......... +", 18);
        eq.rows.field(2, o, "..........", 18);
        eq.rows.field(3, o, "..........", 18);
        eq.rows.field(4, o + 4, digits(m.reg_r_matno(j)), 4);
        o += 17;
      }
    }
  }
}

// The rows of trait m's equation: the trait, its effects and the residual.
void list_trait_equation(RunContext& run, const DirectiveInfo& dir, const ModelState& st,
                         const modelinfo::ModelRecord& m) {
  using zavint::real_name;
  TraitEquation eq(run, m);
  eq.rows.init();
  eq.rows.put(1, 19, pad_right(real_name(dir, m.trait_inp_no), 8) + " = ");

  // Indexed by trait type. Entries 0 and 6 are blank because type 6 is handled apart, where the
  // presence of random effects decides between GLMM and GLM; a type outside 1..8 leaves the code
  // empty.
  static constexpr std::array<std::string_view, 9> codes = {"",    "NOR", "CENS", "CAT", "BIN",
                                                            "M-L", "",    "SBIN", "M-L"};
  std::string_view code;
  if (m.trait_type == 6)
    code = m.n_random >= 1 ? "GLMM" : "GLM";
  else if (m.trait_type >= 1 && m.trait_type <= 8)
    code = codes[static_cast<std::size_t>(m.trait_type)];
  eq.rows.put(2, 19, code);
  eq.rows.put(3, 19, "R" + digits(m.trait_inp_no));
  add_class_terms(eq, dir, st, m);
  add_regression_terms(eq, dir, m);
  int& o = eq.o;
  if (m.wgt_inp_no == 0) {
    eq.rows.put(1, o, "e");
    eq.rows.put(2, o, "R");
  } else {
    const std::string wname = real_name(dir, m.wgt_inp_no);
    const int w = static_cast<int>(trim_right(wname).size());
    eq.fit(w + 4);
    // A weighted residual is written as a quotient: with a weight named "WT" the text "e / WT"
    // stands in a field of 7 columns, and the weight's input number goes below the name.
    eq.rows.field(1, o, "e / " + wname, w + 5);
    eq.rows.put(2, o, "R   W");
    eq.rows.put(3, o + 3, " R" + digits(m.wgt_inp_no));
  }
  // Writes the last block, which no flush has put out yet. It has no empty line after it, hence a
  // count of 4 and not 5.
  eq.write_rows();
  Listing(run).count(4);
}

// The variance, link and deviance functions of a generalised model.
void list_glmm_spec(RunContext& run, const DirectiveInfo& dir, const modelinfo::ModelRecord& m) {
  using zavint::real_name;
  const std::string ind(17, ' ');
  list_line("");
  screen_line(" " + ind + (m.n_random >= 1 ? "GLMM specification: " : "GLM specification: ") +
              "Variance function=" + std::string(m.var_fn.trimmed()) +
              ", Link function=" + std::string(m.link_fn.trimmed()));
  screen_line(" " + ind + "Variance: " + std::string(m.var_f.trimmed()));
  screen_line(" " + ind + "Link    : " + std::string(m.link_f.trimmed()));
  screen_line(" " + ind + "Dlink   : " + std::string(m.dlink_f.trimmed()));
  screen_line(" " + ind + "Invlink : " + std::string(m.invlink_f.trimmed()));
  screen_line(" " + ind + "Deviance: " + std::string(m.deviance.trimmed()));
  // Seven lines: the empty one, the heading and five functions. The offset line adds its own
  // count, and appears only for a positive input number.
  Listing(run).count(7);
  if (m.offset_inp > 0) {
    screen_line(" " + ind + "Offset real input number : " + model_io::list_int(m.offset_inp) +
                "  Real variable name " + std::string(trim_right(real_name(dir, m.offset_inp))));
    Listing(run).count(1);
  }
}

}  // namespace

void MODEL_SUMMARY(RunContext& run, const DirectiveInfo& dir, const ModelState& st) {
  Listing(run).page_if(run.line_count >= 64);

  list_summary_table(run, dir, st);

  // Detailed description.
  list_line("");
  list_line("");
  screen_line(title("Model description (detailed)"));
  screen_line(title("----------------------------"));
  screen_line(title(""));
  Listing(run).count(4);

  for (std::int32_t i = 1; i <= st.NTRAIT; ++i) {
    auto& m = st.MODEL(i);
    if (run.line_count >= 78 - 5 * line_need(m)) BANNER(run);
    // The column headings stand above the first trait and again whenever the line count is 2,
    // which is taken as the top of a page.
    if (i == 1 || run.line_count == 2) {
      list_line("");
      screen_line(std::string(18, ' ') + "Trait" + std::string(25, ' ') + "Model");
      screen_line(std::string(18, ' ') + std::string(8, '-') + std::string(3, ' ') +
                  std::string(69, '-'));
      Listing(run).count(3);
    }
    list_trait_equation(run, dir, st, m);

    if (m.l_glmm) list_glmm_spec(run, dir, m);
    list_line("");
    list_line("");
    Listing(run).count(2);
  }
}

}  // namespace zav::prep
