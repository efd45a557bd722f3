// The random lines: random effects, their (co)variance-matrix numbers and
// the class-effect columns of the recoded integer record.
#include <algorithm>
#include <vector>

#include "common/fio/text_fields.h"
#include "modelinfo/alloc_report.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

namespace {

// The count of random effects of trait i, checked against its class
// effects; splits the class effects into fixed and random ones.
void read_random_count(Ctx& c, std::int32_t i, const std::string& line) {
  // The model line of this trait must have been read before, since n_ef and ef_inp come from it.
  auto& m = c.st.MODEL(i);
  // The whole line is passed, but one number is taken from it; the matrix numbers behind it are
  // left for random_items.
  if (model_io::list_read(line, m.n_random) != 0) {
    c.blank();
    c.list("ERROR - Reading no. of random effects for trait" + num(i));
    c.list("Input read:" + line);
    c.fail("Reading no. of random effects for trait " + num(i), "Input read: ", line);
  }
  // This range keeps n_fixed from going negative and the split below within the n_ef effects
  // stored.
  if (m.n_random < 0 || m.n_random > m.n_ef) {
    c.blank();
    c.list("ERROR - reading specification of randomfactores for trait no." + num(i));
    c.list("        0 <= No. of random effects <= No. of effects in total");
    c.list("        specified no. of random effects:   " + num(m.n_random));
    c.list("        specified no. of effects in total: " + num(m.n_ef));
    c.list("Input read:" + line);
    c.fail("Reading specification of random effects for trait " + num(i), "Input read: ", line);
  }
  // The random effects are the last ones of the model line. With n_ef 5 and n_random 2, effects 1
  // to 3 are fixed, 4 and 5 are random, and r_ef_no holds 4 and 5.
  m.n_fixed = m.n_ef - m.n_random;
  std::int32_t status = 0;
  modelinfo::MODEL_ALLOC_F_R_EF(c.run, m, status);
  for (std::int32_t k = 1; k <= m.n_fixed; ++k) {
    m.f_ef_inp(k) = m.ef_inp(k);
    // Input number 0 refers to no integer column, so there is no name to look up.
    if (m.f_ef_inp(k) != 0) m.f_ef_name(k) = int_name(c.dir, m.f_ef_inp(k));
  }
  for (std::int32_t k = 1; k <= m.n_random; ++k) {
    m.r_ef_inp(k) = m.ef_inp(m.n_fixed + k);
    if (m.r_ef_inp(k) != 0) m.r_ef_name(k) = int_name(c.dir, m.r_ef_inp(k));
    m.r_ef_no(k) = m.n_fixed + k;
  }
}

// The items after the count, without comments, with a blank before every "+".
std::string random_items(const std::string& line) {
  std::string rest(after_first_blank(line));
  for (char mark : {'#', '!'}) {
    // The comment is overwritten with blanks up to the end of the line, so the later tests for
    // blank text see nothing there.
    const auto p = rest.find(mark);
    if (p != std::string::npos) rest.replace(p, std::string::npos, rest.size() - p, ' ');
  }
  // After the insertion the "+" stands at p + 1, so the search resumes at p + 2; from p + 1 it
  // would find the same "+" again and not end. "1+2" becomes "1 +2".
  for (std::size_t p = rest.find('+'); p != std::string::npos; p = rest.find('+', p + 2))
    rest.insert(p, 1, ' ');
  return rest;
}

// One item: the (co)variance-matrix number of random effect g + 1, a "+"
// before it joining it to the one before, its coefficient in "()". Returns
// false when a "+" ends the items.
bool read_random_item(Ctx& c, std::int32_t i, const std::string& line, std::string& rest,
                      std::int32_t& g) {
  auto& m = c.st.MODEL(i);
  rest = std::string(trim_left(rest));
  bool joined = false;
  // The caller has checked that rest is not blank, so there is a first character to look at.
  if (rest.front() == '+') {
    joined = true;
    rest = std::string(trim_left(std::string_view(rest).substr(1)));
    // A "+" with nothing behind it adds no effect. g is still below n_random here, so
    // read_random_line reports the mismatch of the counts.
    if (rest.empty()) return false;
  }
  const auto op = rest.find('(');
  // One blank before "(" is removed, so "1 (0.5)" is read like "1(0.5)".
  if (op != std::string::npos && op > 0 && rest[op - 1] == ' ') rest.erase(op - 1, 1);
  const std::size_t blank = std::min(rest.find(' '), rest.size());
  const std::size_t paren = rest.find('(');
  // A parenthesis behind the first blank belongs to a later item: in "1 2(0.5)" matrix 1 has no
  // coefficient of its own.
  const bool has_coeff = paren != std::string::npos && paren < blank;
  const std::string number = rest.substr(0, has_coeff ? paren : blank);
  ++g;
  // The coefficient is 1 unless the item gives another one in "()".
  m.r_ef_coeff(g) = 1.0f;
  if (g == 1 && joined) {
    c.blank();
    c.list("ERROR - First item after number of random effects must be an integer number");
    c.list("        here it is: " + std::string(trim_right(rest)));
    c.list("Input read:" + line);
    c.fail("Reading random effect specification for trait: " + num(i), "Input read: ", line);
  }
  std::int32_t matno = 0;
  const bool ok = model_io::list_read(number, matno) == 0;
  if (!ok || matno < 1) {
    // A (co)variance-matrix number indexes the random factors: 1 or more.
    c.blank();
    c.list("ERROR - Reading no. of random effect: " + num(g));
    c.list("                           for trait: " + num(i));
    if (ok) c.list("        (co)variance matrix number must be 1 or more, it is: " + num(matno));
    c.list("Input read: " + line);
    c.fail("Reading random effect specification: " + num(g) + " for trait: " + num(i),
           "Input read: " + line,
           ok ? "(Co)variance matrix number must be 1 or more, it is: " + num(matno) : "");
  }
  m.r_ef_matno(g) = matno;
  // Joining needs both the "+" and the same matrix number: "1 + 1" sets the flag for the second
  // effect, while "1 1" and "1 + 2" do not.
  if (g > 1 && joined && m.r_ef_matno(g - 1) == m.r_ef_matno(g)) m.merge_prev(g) = true;
  if (has_coeff) {
    // For "1(0.5)" paren is 1 and close is 5, so the three characters "0.5" are read.
    const auto close = rest.find(')', paren);
    float coeff = 0;
    if (close == std::string::npos ||
        model_io::list_read(std::string_view(rest).substr(paren + 1, close - paren - 1), coeff) !=
            0) {
      c.blank();
      c.list("ERROR - Reading coefficient of random effect: " + num(g));
      c.list("                           for trait: " + num(i));
      c.list("Input read: " + line);
      c.fail("Reading random effect specification: " + num(g) + " for trait: " + num(i),
             "Input read: " + line, "The coefficient in () must be a number followed by )");
    }
    m.r_ef_coeff(g) = coeff;
    rest.erase(0, close + 1);
  } else {
    rest.erase(0, blank);
  }
  return true;
}

// Splits the effects by the count first, then takes one item after the other until n_random are
// stored or the text runs out. The line is accepted if both happen together, that is, with neither
// an item missing nor text left over.
void read_random_line(Ctx& c, std::int32_t i) {
  auto& m = c.st.MODEL(i);
  std::string raw;
  if (c.in.read_line(raw) != 0) {
    c.blank();
    c.list("ERROR - Reading random line for trait" + num(i));
    c.blank();
    c.list("Line read:");
    c.list(trim_right(raw));
    c.fail("Reading random line for trait " + num(i), "Line read: ", trim_right(raw));
  }
  std::string line(trim_right(trim_left(raw)));
  c.list(line);
  read_random_count(c, i, line);

  std::string rest = random_items(line);
  auto rest_blank = [&] { return trim_right(rest).empty(); };
  std::int32_t g = 0;
  while (g < m.n_random && !rest_blank()) {
    if (!read_random_item(c, i, line, rest, g)) break;
  }
  if (g == m.n_random && rest_blank()) {
    c.fixed_ints({m.n_random}, m.r_ef_matno.data(), m.r_ef_matno.size());
    return;
  }
  // Reading stops at n_random effects, so text left over counts as one more however much it holds:
  // count 2 with the items "1 2 3 4" is reported as 3.
  const std::int32_t found = g + (rest_blank() ? 0 : 1);
  c.blank();
  c.list("ERROR - In the RANDOM line for trait" + num(i));
  c.list("        Number specified:" + num(m.n_random));
  c.list("        but effect specification includes:" + num(found));
  c.list("Input read:" + line);
  c.fail(
      "Specification of random effects for trait: " + num(i),
      "Number specified: " + num(m.n_random) + ", but effect specification includes: " + num(found),
      "Input read: " + line);
}

}  // namespace

// Must run after read_model_lines. All lines are read before any column is numbered, because
// traits can share random columns, and the matrix numbers used must cover 1 to NRANDOM without a
// gap.
void read_random_lines(Ctx& c) {
  ModelState& s = c.st;
  c.blank();
  c.list("  Random effects per submodel");
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) read_random_line(c, i);

  s.NRANDOM = 0;
  s.MAX_N_RANDOM = s.MODEL(1).n_random;
  std::int64_t n_random_effects = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    s.MAX_N_RANDOM = std::max(s.MAX_N_RANDOM, m.n_random);
    n_random_effects += std::max(m.n_random, 0);
    // NRANDOM is the largest matrix number found in the lines, not a count; whether the numbers
    // below it occur is tested further down.
    for (std::int32_t g = 1; g <= m.n_random; ++g) s.NRANDOM = std::max(s.NRANDOM, m.r_ef_matno(g));
  }
  const auto not_all_used = [&] {
    c.blank();
    c.list("ERROR - The largest CV-matrix number specified is:" + num(s.NRANDOM));
    c.list("        But not all CV-matrices 1 - " + num(s.NRANDOM));
    c.list("        are used across traits");
    c.fail("The largest CV-matrix number specified is:" + num(s.NRANDOM),
           "But not all CV-matrices 1 - " + num(s.NRANDOM), "are used across traits");
  };
  // More matrices than random effects cannot all be used: refused before the
  // number sizes a table.
  if (s.NRANDOM > n_random_effects) not_all_used();

  Array1<modelinfo::Logical> L_WK;
  modelinfo::alloc_or_report(c.run, "ZAVINT", "L_WK", s.NRANDOM,
                             [&] { L_WK.assign(s.NRANDOM, modelinfo::Logical(false)); });
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    auto& m = s.MODEL(i);
    // Clearing the flags for each trait makes n_cv_mat the count of its different matrices: the
    // numbers 1, 1, 2 give 2.
    L_WK.fill(false);
    for (std::int32_t g = 1; g <= m.n_random; ++g) L_WK(m.r_ef_matno(g)) = true;
    m.n_cv_mat = static_cast<std::int32_t>(std::count(L_WK.begin(), L_WK.end(), true));
  }
  L_WK.fill(false);
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i)
    for (std::int32_t g = 1; g <= s.MODEL(i).n_random; ++g) L_WK(s.MODEL(i).r_ef_matno(g)) = true;
  const auto used = std::count(L_WK.begin(), L_WK.end(), true);
  // This finds the gaps the first test lets through. With three random effects on matrices 1, 1
  // and 3, NRANDOM is 3 and not above the number of effects, but only two matrices are used.
  if (s.NRANDOM >= 1 && used < s.NRANDOM) not_all_used();

  // Fixed columns first, trait by trait.
  std::int32_t F = 0;
  // Fixed columns are not shared, even for equal inputs. Two traits with 2 and 1 fixed effects get
  // the columns 1, 2 and 3, and F ends at 3 as the offset of the random columns.
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i)
    for (std::int32_t k = 1; k <= s.MODEL(i).n_fixed; ++k) s.MODEL(i).f_ef_rci(k) = ++F;

  // Random columns by CV-matrix number; traits that use the same input in
  // the same random factor share its column, two effects of one trait never.
  std::int32_t n = 0;
  // With the matrix number in the outer loop, the new columns of one factor are numbered next to
  // each other.
  for (std::int32_t mat = 1; mat <= s.NRANDOM; ++mat) {
    for (std::int32_t t = 1; t <= s.NTRAIT; ++t) {
      auto& m = s.MODEL(t);
      std::vector<std::int32_t> taken;  // columns of this trait in this factor
      for (std::int32_t g = 1; g <= m.n_random; ++g) {
        if (m.r_ef_matno(g) != mat) continue;
        std::int32_t col = 0;
        // Only traits before t are searched, as their columns for this factor are already set;
        // among several matches the last one is kept.
        for (std::int32_t u = 1; u < t; ++u) {
          const auto& mu = s.MODEL(u);
          for (std::int32_t h = 1; h <= mu.n_random; ++h)
            if (mu.r_ef_matno(h) == mat && mu.r_ef_inp(h) == m.r_ef_inp(g)) col = mu.r_ef_rci(h);
        }
        // With F 3, traits 1 and 2 that both use input 4 in factor 1 share column 4. If trait 2
        // uses input 4 there twice, its second effect finds column 4 taken and gets column 5.
        if (col == 0 || std::find(taken.begin(), taken.end(), col) != taken.end()) col = F + ++n;
        m.r_ef_rci(g) = col;
        taken.push_back(col);
      }
    }
  }

  s.MAX_N_FIXED = s.MODEL(1).n_fixed;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    auto& m = s.MODEL(i);
    s.MAX_N_FIXED = std::max(s.MAX_N_FIXED, m.n_fixed);
    for (std::int32_t k = 1; k <= m.n_fixed; ++k) {
      // The fixed and random columns are put back in model-line order, fixed first, so ef_rci can
      // be indexed by the effect number of the line.
      m.ef_rci(k) = m.f_ef_rci(k);
      m.f_intercept(k) = m.intercept(k);
      m.f_ef_coeff(k) = m.ef_coeff(k);
    }
    for (std::int32_t k = 1; k <= m.n_random; ++k) {
      m.ef_rci(m.n_fixed + k) = m.r_ef_rci(k);
      // No coefficient is copied for random effects, as r_ef_coeff was already set from the random
      // line.
      m.r_intercept(k) = m.intercept(m.n_fixed + k);
    }
  }
}

}  // namespace zav::prep::zavint
