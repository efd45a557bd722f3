/*
 * Prints the listing sections on the model's covariance structure: optional tables of trait blocks
 * and missing residual covariances, then one section for each random matrix and a last one for the
 * residual, held at RMAT(NRANDOM + 1). Lines are built at fixed columns, through Buffer or through
 * col, and go out by screen_line. Page breaks hang on run.line_count, so a block first tests the
 * room left, then prints, then reports its lines through Listing(run).count; later tests depend on
 * that order. The scaling switch is settled at the end, after the matrices have been listed.
 */
#include "prep/model/reduced_rank_summary.h"

#include <algorithm>
#include <string>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "prep/model/model_io.h"
#include "prep/model/zavint_context.h"

namespace zav::prep {

namespace {

constexpr std::size_t kRow = 98;

// Right-aligns the text in 60 columns and cuts longer text at 60; a 32-character heading gets 28
// blanks in front. A blank at the end of the text counts as a character and moves the heading one
// column left.
std::string title(std::string_view text) {
  return std::string(60 - std::min<std::size_t>(60, text.size()), ' ') +
         std::string(text.substr(0, 60));
}
void list_line(std::string_view text) {
  screen_line(" " + std::string(text));
}
// A formatted line whose text starts at listing column 27.
void at27(std::string_view text) {
  screen_line(std::string(26, ' ') + std::string(text));
}
// A general-style real in 11 columns with 4 significant digits.
std::string g11_4(double v) {
  return zav::g_field(v, 11, 4);
}

// A 98-column buffer printed after one blank.
struct Buffer {
  std::string b = std::string(kRow, ' ');
  // Ignores a start column outside 1..98 and cuts text that would run past column 98, so the
  // buffer keeps its length whatever the caller passes.
  void put(int col, std::string_view text) {
    if (col < 1 || col > static_cast<int>(kRow)) return;
    const std::size_t at = static_cast<std::size_t>(col - 1);
    const std::size_t n = std::min(text.size(), kRow - at);
    b.replace(at, n, text.substr(0, n));
  }
  // The leading blank puts buffer column n at listing column n + 1, whereas col works on listing
  // columns directly.
  void print() const { screen_line(" " + b); }
};

// Listing columns lo..hi of a line (1-based), filled from a right-aligned value.
void col(std::string& line, int lo, int hi, std::string_view text, bool right = true) {
  // Right-aligned text that is too long loses its leading characters: "12345" in a field of 3
  // becomes "345". Both lo >= 1 and hi >= lo must hold, since the width and the position are
  // computed without a check.
  const int w = hi - lo + 1;
  std::string f = right ? (text.size() >= static_cast<std::size_t>(w)
                               ? std::string(text.substr(text.size() - w))
                               : std::string(w - text.size(), ' ') + std::string(text))
                        : pad_right(text, static_cast<std::size_t>(w));
  // The line must reach column hi before the replace, which throws when its start lies beyond the
  // end of the string. Growing here also lets a row skip columns and leave them blank.
  if (line.size() < static_cast<std::size_t>(hi)) line.resize(static_cast<std::size_t>(hi), ' ');
  line.replace(static_cast<std::size_t>(lo - 1), static_cast<std::size_t>(w), f);
}

// Chooses the text by the last digit of the method, so 11 reads the same as 1 and 12 the same as
// 2. The second remainder brings negative values into 0..9: -4 gives 6. Digits 0, 7, 8 and 9 give
// an empty text.
std::string method_text(std::int32_t method) {
  static constexpr std::string_view texts[7] = {"",
                                                "1 (Sire, Dam - inbreeding)         ",
                                                "2 (Sire, Dam - no inbreeding)      ",
                                                "3 (Sire, MGS - inbreeding)         ",
                                                "4 (Sire, MGS - no inbreeding)      ",
                                                "5 (Sire, Dam - PHG - inbreeding)   ",
                                                "6 (Sire, Dam - PHG - no inbreeding)"};
  const std::int32_t d = ((method % 10) + 10) % 10;
  return d >= 1 && d <= 6 ? std::string(texts[d]) : std::string();
}

std::string trimmed(std::string_view s) {
  return std::string(trim_right(s));
}

// The caller decides from the line count whether the next block fits. Call it before the block's
// first line, and read run.line_count again afterwards, since the headings further down depend on
// the value BANNER leaves.
void page_if(RunContext& run, bool full) {
  if (full) BANNER(run);
}

void trait_blocks(RunContext& run, const ModelState& st) {
  // Room for the whole table is tested here, because the rows have no test of their own. With 5
  // traits the new page comes when the count is above 64.
  page_if(run, run.line_count > 69 - st.NTRAIT);
  list_line("");
  list_line("");
  screen_line(title("Reduced Rank for random factors "));
  screen_line(title("(numbers indicated trait blocks)"));
  screen_line(title("------------------------------- "));
  screen_line(title(""));
  Buffer a, b, c, d;
  a.put(38, "CV-matrix no.");
  b.put(38, st.NRANDOM <= 2 ? std::string(13, '-') + " " : std::string(14, '-'));
  c.put(31, "Trait");
  d.put(28, std::string(8, '-'));
  // Each factor takes six columns: factor 1 starts at column 40, factor 2 at 46 and factor 10 at
  // 94. Factor 11 would start at 100, where put ignores the text. The trait rows below use the
  // same formula and must change with it.
  for (std::int32_t k = 1; k <= st.NRANDOM; ++k) {
    c.put(40 + 6 * (k - 1), pad_right(std::to_string(k), 6));
    d.put(37 + 6 * (k - 1), " ---- ");
  }
  a.print();
  b.print();
  c.print();
  d.print();
  Listing(run).count(8);
  for (std::int32_t i = 1; i <= st.NTRAIT; ++i) {
    const auto& m = st.MODEL(i);
    Buffer row;
    row.put(30, m.trait_name.trimmed());
    for (std::int32_t k = 1; k <= st.NRANDOM; ++k) {
      // The trait block of the trait's first random effect in factor k.
      std::int32_t g = 0;
      for (std::int32_t q = 1; q <= m.n_random && g == 0; ++q)
        if (m.r_ef_matno(q) == k) g = q;
      // The reduce entries of the random effects follow those of the fixed ones, so g is shifted
      // by n_fixed: with 3 fixed effects, random effect 2 is entry 5. When g stays 0 the trait has
      // no effect in this factor and gets a dash.
      if (g > 0)
        row.put(40 + 6 * (k - 1), pad_right(std::to_string(m.reduce(m.n_fixed + g)), 3));
      else
        row.put(40 + 6 * (k - 1), "-");
    }
    row.print();
  }
  list_line("");
  Listing(run).count(st.NTRAIT + 1);
}

void missing_covariances(RunContext& run, const ModelState& st) {
  page_if(run, run.line_count > 68);
  list_line("");
  screen_line(title("Nonexistent residual covarainces"));
  screen_line(title("--------------------------------"));
  list_line("");
  Buffer n;
  n.put(37, "Number:");
  n.put(45, std::to_string(st.N_ZERO_RCOV));
  n.print();
  list_line("");
  Buffer h1, h2;
  h1.put(37, "  Trait_1   Trait_2");
  h2.put(37, " --------  --------");
  h1.print();
  h2.print();
  Listing(run).count(8);
  for (std::int32_t p = 1; p <= st.N_ZERO_RCOV; ++p) {
    // The number of pairs is not part of the test before the heading, so a long list breaks
    // between rows; the heading is not repeated.
    page_if(run, run.line_count > 77);
    Buffer row;
    const std::string a = trimmed(st.MODEL(st.NORCOV(p, 1)).trait_name.str());
    const std::string b = trimmed(st.MODEL(st.NORCOV(p, 2)).trait_name.str());
    // Subtracting the length makes the names end at columns 45 and 55, under the ends of Trait_1
    // and Trait_2. A five-letter first name starts at column 41.
    row.put(46 - static_cast<int>(a.size()), a);
    row.put(56 - static_cast<int>(b.size()), b);
    row.print();
    Listing(run).count(1);
  }
  screen_line(title(""));
}

// The type selects the lines to print, and a type without a branch here, such as SNP, prints and
// counts nothing. A new structure type needs its own branch to appear in the listing.
void structure_lines(RunContext& run, const modelinfo::RmatRecord& r) {
  const std::string_view type = r.type.trimmed();
  if (type == "I") {
    at27("Variance structure I(x)G0");
    Listing(run).count(1);
  } else if (type == "PED") {
    at27("Variance structure A(x)G0");
    at27("Method to form A**(-1): " + method_text(r.method));
    if (r.l_ram) at27("A Reduced Animal Model version of A**(-1) is also formed");
    if (r.l_random_phg) {
      at27("Phantom Parent Groups Random - Factor added: " + g11_4(r.ran_factor));
      Listing(run).count(1);
    }
    at27("Pedigree: " + trimmed(r.file_name.str()));
    Listing(run).count(3);
  } else if (type == "PGMIX" || type == "PGMIX_S" || type == "PGMIX_R") {
    at27("Variance structure PGMIX(x)G0");
    at27("Method to forme A**(-1): " + method_text(r.method));
    // For these types the method number itself tells of the reduced animal model, while PED has
    // the flag l_ram. Method 12 prints the text of method 2 and then this line.
    if (r.method >= 11) at27("A Reduced Animal Model version of A**(-1) is also formed");
    if (r.l_random_phg) {
      at27("Phantom Parent Groups Random - Factor added: " + g11_4(r.ran_factor));
      Listing(run).count(1);
    }
    at27("Pedigree         : " + trimmed(r.file_name.str()));
    at27("Typed animals    : " + trimmed(r.file_name2.str()));
    if (r.l_reuse) {
      at27("Inverse of modified");
      at27("Genomic rel.     : " + trimmed(r.file_name3.str()));
      return;
    }
    at27("Genomic rel.     : " + trimmed(r.file_name3.str()));
    if (r.l_adjust_g) {
      at27("G-matrix adjusted: ave(diag(G)) == ave(diag(A11))");
      at27("                   ave(off-diag(G)) == ave(off-diag(A11)");
      Listing(run).count(2);
    }
    at27("Weight used in G(w) = (1-w)G + wA11: " + g11_4(r.blend_w));
    Listing(run).count(5);
  } else if (type == "DOM" || type == "COR" || type == "GREL") {
    at27(type == "DOM"   ? "Variance structure D(x)G0"
         : type == "COR" ? "Variance structure C(x)G0"
                         : "Variance structure G(x)G0");
    at27("File name : " + trimmed(r.file_name.str()));
    Listing(run).count(3);
  } else if (type == "ABS_QTL") {
    at27("Variance structure IBD - Effect absorbed");
    at27("File name : " + trimmed(r.file_name.str()));
    Listing(run).count(1);
  }
}

// Lists one row per contribution to the matrix. The two regression columns appear, in heading and
// rows alike, only when l_rr is set, so a change of columns has to be made in the headings, in row
// and in dots.
void contribution_table(RunContext& run, const modelinfo::RmatRecord& r, std::int32_t iprint) {
  const std::string ind(16, ' ');
  if (!r.l_rr) {
    screen_line(ind + "        Random identifier (effect)      Submodel/trait");
    screen_line(ind + "  Row/  --------------------------  -----------------------");
    screen_line(ind + "  Col    No.      Name  I-Input     No.       Name  R-Input");
    screen_line(ind + "  ---   ----  --------  -------    -----  --------  -------");
  } else {
    screen_line(ind +
                "        Random identifier (effect)      Submodel/trait          RR-Regression");
    screen_line(ind +
                "  Row/  --------------------------  -----------------------   -----------------");
    screen_line(ind +
                "  Col    No.      Name  I-Input     No.       Name  R-Input      Name  R-Input");
    screen_line(ind +
                "  ---   ----  --------  -------    -----  --------  -------  --------  -------");
  }
  auto row = [&](std::int32_t j) {
    std::string l;
    col(l, 18, 20, zav::i_field(r.cont_rc(j), 3));
    col(l, 25, 27, zav::i_field(r.cont_eff(j), 3));
    col(l, 31, 38, r.cont_id_name(j).str());
    col(l, 42, 44, zav::i_field(r.cont_eff_inp(j), 3));
    col(l, 52, 54, zav::i_field(r.cont_t_no(j), 3));
    col(l, 59, 66, r.cont_t_name(j).str());
    col(l, 70, 72, zav::i_field(r.cont_t_inp(j), 3));
    if (r.l_rr) {
      col(l, 78, 85, r.cont_rr_name(j).str());
      col(l, 88, 92, zav::i_field(r.cont_rr_inp(j), 5));
    }
    screen_line(l);
  };
  auto dots = [] {
    std::string l;
    for (auto [lo, hi] : {std::pair{19, 20},
                          {26, 27},
                          {34, 38},
                          {42, 44},
                          {54, 54},
                          {64, 66},
                          {72, 72},
                          {82, 85},
                          {91, 92}})
      col(l, lo, hi, std::string(static_cast<std::size_t>(hi - lo + 1), '.'));
    screen_line(l);
  };
  // Only a regression matrix with 31 or more contributions is shortened, and a positive iprint
  // prints it in full. With n_cont = 40 the rows are 1 to 10, two dotted lines and 31 to 40. The
  // limit of 31 also keeps the two groups from overlapping.
  if (r.l_rr && r.n_cont >= 31 && iprint <= 0) {
    for (std::int32_t j = 1; j <= 10; ++j) row(j);
    dots();
    dots();
    for (std::int32_t j = r.n_cont - 9; j <= r.n_cont; ++j) row(j);
  } else {
    for (std::int32_t j = 1; j <= r.n_cont; ++j) row(j);
  }
  Listing(run).count(r.n_cont + 4);
}

// The rows of a trait table (residual): entry, trait, name, input number.
void trait_rows(RunContext& run, const ModelState& st, const modelinfo::RmatRecord& r) {
  std::int32_t prev = 0;
  for (std::int32_t j = 1; j <= r.n_traits; ++j) {
    // Neighbouring entries of the same trait collapse into the first one, whose entry number is
    // printed: trait numbers 1, 1, 2 give rows 1 and 3. Only the previous entry is compared, so a
    // trait that comes back later is listed again.
    if (r.trait_no(j) == prev) continue;
    prev = r.trait_no(j);
    page_if(run, run.line_count > 77);
    std::string l;
    col(l, 18, 20, zav::i_field(j, 3));
    col(l, 25, 27, zav::i_field(r.trait_no(j), 3));
    col(l, 31, 38, st.MODEL(r.trait_no(j)).trait_name.str());
    col(l, 42, 44, zav::i_field(r.trait_inp(j), 3));
    screen_line(l);
    Listing(run).count(1);
  }
}

}  // namespace

void REDUCED_RANK_SUMMARY(RunContext& run, const DirectiveInfo& dir, const ModelState& st,
                          DirectiveValues& dv) {
  if (!trim_right(dir.REDUCE_FILE).empty()) trait_blocks(run, st);
  if (st.N_ZERO_RCOV > 0) missing_covariances(run, st);

  for (std::int32_t k = 1; k <= st.NRANDOM; ++k) {
    const auto& r = st.RMAT(k);
    const bool simple = r.type == "I" || r.type == "SNP";
    page_if(run, run.line_count >= 66 + (k > 1 ? 8 : 0) - r.n_rc - (simple ? 1 : 3));
    // The heading stands above the first matrix and is repeated when a section begins with the
    // line count at 2.
    if (k == 1 || run.line_count == 2) {
      list_line("");
      list_line("");
      screen_line(title("Structure of (co)variance matrices"));
      screen_line(title("----------------------------------"));
      Listing(run).count(4);
    }
    screen_line("");
    at27("Matrix no. " + zav::i_field(k, 4));
    list_line("");
    Listing(run).count(3);
    // More contributions than rows means that several effects or traits share a row, which is what
    // marks the matrix as reduced rank.
    if (r.n_cont != r.n_rc) {
      screen_line("");
      at27("Reduced Rank Co-variance matrix");
      screen_line("");
      Listing(run).count(3);
    }
    structure_lines(run, r);
    list_line("");
    Listing(run).count(1);
    contribution_table(run, r, dv.IPRINT);
  }

  // The residual record follows the random ones, so RMAT must be filled up to NRANDOM + 1 before
  // this call. Its type is printed as stored, without structure_lines.
  const std::int32_t res = st.NRANDOM + 1;
  const auto& r = st.RMAT(res);
  page_if(run, run.line_count >= 63 - r.n_rc);
  if (run.line_count == 2) {
    list_line("");
    list_line("");
    screen_line(title("  Structure of (co)variance matrices"));
    screen_line(title("  ---------------------------------- "));
    Listing(run).count(4);
  }
  list_line("");
  screen_line("");
  at27("Matrix no. " + zav::i_field(res, 4));
  at27("(Residual)");
  list_line("");
  at27("Variance structure " + r.type.str());
  Listing(run).count(6);
  if (r.type == "GROUP") {
    screen_line("");
    at27("Integer variable used for grouping : " + r.grp_name.str());
    screen_line("");
    at27("Integer input no.                  : " + zav::i_field(r.grp_inp, 4));
    Listing(run).count(3);
  }
  const std::string ind(16, ' ');
  screen_line("");
  screen_line(ind + "            Submodel/trait");
  screen_line(ind + "  Row/  -----------------------");
  screen_line(ind + "  Col    No.      Name  R-Input");
  screen_line(ind + "  ---   ----  --------  -------");
  Listing(run).count(5);
  trait_rows(run, st, r);
  list_line("");
  screen_line(std::string(18, ' ') + "Matrix no., Row and Col identifies (co)variance components");
  list_line("");
  Listing(run).count(3);

  // Scaling is dropped when a reduce file is named or at least one random matrix has l_reduce set;
  // the residual record is not asked. Code that uses dv.ISCALE must therefore run after this
  // function to see the final value.
  if (dv.ISCALE == 1) {
    std::int32_t c = trim_right(dir.REDUCE_FILE).empty() ? 0 : 1;
    for (std::int32_t k = 1; k <= st.NRANDOM; ++k)
      if (st.RMAT(k).l_reduce) ++c;
    if (c > 0) {
      list_line("");
      list_line("");
      list_line("WARNING WARNING WARNING");
      list_line("");
      list_line("Scaling can not be used in models reduced rank models");
      list_line("where different traits contributes to the same variance component");
      list_line("");
      list_line("The analysis will be performed without scaling");
      list_line("");
      dv.ISCALE = 0;
      Listing(run).count(9);
    }
  }
}

}  // namespace zav::prep
