// The regression lines: covariables, overall or nested within class
// effects, and the layout of the recoded real record.
#include <algorithm>
#include <vector>

#include "common/fio/text_fields.h"
#include "modelinfo/alloc_report.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

namespace {

// Parses the regressions of each trait, classes them by their nesting and lays out the real
// columns of the record: covariables first, then traits, then weights. A trait's line is read
// twice, once for its count and once as text with its continuations; its items are then consumed
// from the left by one of three parsers, chosen by the delimiter that comes first. The parsers
// share the unread text, the running count and the room of the arrays, and the error reports draw
// on one description of the line. After all traits are read, the order of their covariables is
// checked, and the layout relies on that check. Effects, matrix numbers and the list of weighted
// traits must already be stored.
struct RegLine {
  Ctx& c;
  std::int32_t i;    // trait
  std::string line;  // the logical line
  std::string spec() const { return "Specification of regression effect(s) for trait: " + num(i); }
  std::string input_text() const { return "Input read: " + std::string(trim_right(line)); }
  void input_line() const { c.list("Input read:" + std::string(trim_right(line))); }
  void trait_line() const { c.list("        Trait" + num(i)); }
};

// which tells the failing read: 1 is the count, 2 the first line as text and 3 a continuation
// line. The status is listed and also passed on, converted by read_code.
[[noreturn]] void read_failed(Ctx& c, std::int32_t i, int status, int which) {
  c.blank();
  if (which == 1) {
    c.list(" ERROR - reading line descriping regressions  for trait" + num(i));
    c.list("1 IOSTATUS= " + num(status));
  } else {
    c.list("ERROR - reading line descriping regressions for trait" + num(i));
    c.list(std::string(which == 2 ? "2       IOSTAT= " : "3      IOSTATUS= ") + num(status));
  }
  c.fail("Specification of regression(s) for trait: " + num(i), "", "", Ctx::read_code(status));
}

// R4 and R6: a covariable input number that cannot be read or is out of range.
[[noreturn]] void bad_covariable(const RegLine& r, std::int32_t g, bool ok, std::int32_t v,
                                 bool nesting_form) {
  Ctx& c = r.c;
  const std::int32_t nr = c.dir.N_REAL_INP;
  c.blank();
  c.list("ERROR - Reading covariable input");
  r.trait_line();
  c.list("        Regression no" + num(g));
  // v means something only if ok is true, so a number that could not be read is reported without a
  // range.
  if (ok && v > nr) c.list("        Input no. must be between 1 and " + num(nr));
  r.input_line();
  std::string t2;
  if (nesting_form) {
    t2 = "Covariable no.: " + num(g);
    if (ok && v > nr) t2 += " input no. > " + num(nr);
  } else {
    t2 = "Covariable no. " + num(g);
    if (ok && v > nr) t2 += ". Input no. > " + num(nr);
    if (ok && v < 1) t2 += ". Input no. < 1";
  }
  c.fail(r.spec(), t2, r.input_text());
}

// Used for a "[]" whose form is wrong, before any number in it is read: log2 goes to the listing
// and t2 to the final message.
[[noreturn]] void range_error(const RegLine& r, std::string_view log2, std::string_view t2) {
  Ctx& c = r.c;
  c.blank();
  c.list("ERROR - Reading multiple specified covariable input");
  r.trait_line();
  c.list(log2);
  r.input_line();
  c.fail(r.spec(), t2, r.input_text());
}

// i and j are the first and last input column of the range here; the trait number is r.i.
[[noreturn]] void range_column(const RegLine& r, bool first, std::int32_t i, std::int32_t j) {
  Ctx& c = r.c;
  const std::int32_t nr = c.dir.N_REAL_INP;
  c.blank();
  c.list("ERROR - In specification of covariable input no. list within '[]'");
  r.trait_line();
  if (first)
    c.list("        1'st input no." + num(i) + " out of range");
  else
    c.list("        Last input no. " + num(j) + " out of range");
  c.list("        Input no. must be between 1 and " + num(nr));
  r.input_line();
  c.fail("Specification of regression effect(s) within '[]' for trait: " + num(r.i),
         (first ? "1'st input no. " + num(i) : "last input no. " + num(j)) + " out of range." +
             " Input no. must be between 1 and " + num(nr),
         r.input_text());
}

// Reads the first line of trait i's regressions and its continuations: a
// line ending in "/" goes on on the next one.
std::string read_joined_line(Ctx& c, std::int32_t i) {
  std::string part;
  int st = c.in.read_line(part);
  if (st != 0) read_failed(c, i, st, 2);
  std::string line = std::string(trim_right(trim_left(part)));
  while (!line.empty() && line.back() == '/') {
    // Without this blank, the last item of the line and the first of the next could run together:
    // "2 1/" followed by "3" has to give "2 1 3".
    line.back() = ' ';  // the "/" counts as a blank
    st = c.in.read_line(part);
    if (st != 0) read_failed(c, i, st, 3);
    line += trim_right(trim_left(part));
    // The joined text is held to kLineLength characters; what goes beyond is dropped.
    if (line.size() > kLineLength) line.resize(kLineLength);
    // Trailing blanks must go, so that the loop tests the last visible character for another "/".
    // If nothing is left, the empty line ends the loop.
    line = std::string(trim_right(line));
  }
  return line;
}

// The walk over the items of a regression line: the text not yet read, the
// regressions found so far and the room the arrays were given.
struct RegParse {
  const RegLine& r;
  modelinfo::ModelRecord& m;
  std::string text;
  std::int32_t g = 0;
  // The number of regressions the arrays were allocated for, which can be smaller than the count
  // stated on the line.
  std::int32_t room = 0;
  std::int32_t nr = 0;  // real input columns
  // g and k go on counting past the end of the arrays, so that a wrong total can be reported; a
  // list or a range therefore asks here before it stores.
  bool store(std::int32_t k) const { return k >= 1 && k <= room; }
};

// One covariable, ended by the blank at pb.
void parse_single(RegParse& p, std::size_t pb) {
  // No store test is needed: the caller stops at the stated count, and room is smaller than that
  // count only if the line is too short to give so many regressions.
  ++p.g;
  std::int32_t v = 0;
  // At the end of the line the text is a single blank, so pb is 0 and the missing covariable is
  // reported as unreadable.
  const bool ok = model_io::list_read(p.text.substr(0, pb), v) == 0 && pb > 0;
  if (!ok || v < 1 || v > p.nr) bad_covariable(p.r, p.g, ok, v, false);
  p.m.reg_inp(p.g) = v;
  // Effect number 0 stands for a regression that is not nested.
  p.m.reg_n_ef_no(p.g) = 0;
  p.text.erase(0, pb + 1);
}

// A covariable with the list of its nesting effects opened at pp. Returns
// false when the list is empty.
bool parse_nested(RegParse& p, std::size_t pp) {
  Ctx& c = p.r.c;
  const RegLine& r = p.r;
  std::string& text = p.text;
  const std::size_t close = text.find(')');
  if (close == std::string::npos) {
    c.blank();
    c.list("ERROR - Reading covariable input");
    r.trait_line();
    c.list("        No closing bracket ')' in specification of nesting");
    r.input_line();
    c.fail(r.spec(), "No closing bracket ')' in specification of nesting", r.input_text());
  }
  ++p.g;
  std::int32_t v = 0;
  const bool ok = model_io::list_read(text.substr(0, pp), v) == 0 && pp > 0;
  if (!ok || v < 1 || v > p.nr) bad_covariable(r, p.g, ok, v, true);
  p.m.reg_inp(p.g) = v;
  // list is a view into text, so text must not be erased before the loop is done.
  std::string_view list = std::string_view(text).substr(pp + 1, close - pp - 1);
  // k starts one below g, so the first effect takes the place of g itself. From g 0, "3(0 2)"
  // stores covariable 3 twice, at 1 with effect 0 and at 2 with effect 2, and g ends at 2.
  std::int32_t k = p.g - 1;
  for (list = trim_left(list); !list.empty(); list = after_first_blank(list)) {
    ++k;
    const std::string_view item = list.substr(0, std::min(list.find(' '), list.size()));
    std::int32_t e = 0;
    if (model_io::list_read(item, e) != 0) {
      c.blank();
      c.list("ERROR - Reading effect number for nesting");
      r.trait_line();
      c.list("        Regression no" + num(k));
      r.input_line();
      c.fail(r.spec(), "Error reading effect number for nesting of covariable no.: " + num(p.g),
             r.input_text());
    }
    // One list can hold more effects than the stated count has left; the surplus is counted but
    // not stored.
    if (p.store(k)) {
      p.m.reg_inp(k) = v;
      p.m.reg_n_ef_no(k) = e;
    }
  }
  // With an empty list k stays at g - 1, so the assignment below takes back the increment made for
  // this covariable.
  const bool empty_list = k < p.g;
  p.g = k;
  text.erase(0, close + 1);
  return !empty_list;
}

// A range of covariables in "[]" opened at ps, with its nesting effect and
// level option.
void parse_range(RegParse& p, std::size_t ps) {
  Ctx& c = p.r.c;
  const RegLine& r = p.r;
  const std::int32_t nr = p.nr;
  std::string& text = p.text;
  const std::size_t close = text.find(']', ps);
  if (close == std::string::npos)
    range_error(r, "        No closing bracket ']' in specification",
                "No closing bracket ']' in specification");
  // The full form is "[first:last,effect,L]". In "2:5,3,L" the colon is at 1 and the commas at 3
  // and 5, which gives the range 2 to 5, effect 3 and the option L.
  const std::string content = text.substr(ps + 1, close - ps - 1);
  const std::size_t colon = content.find(':');
  if (colon == std::string::npos)
    range_error(r, "        No ':' to separate 1'st and last covariable input no.",
                "No ':' to separate 1'st and last covariable input no.");
  auto bad_col = [&](bool first) {
    c.blank();
    c.list(first ? "ERROR - Reading 1'st covariable input no. within '[]'"
                 : "ERROR - Reading last covariable input no. within '[]'");
    r.trait_line();
    r.input_line();
    c.fail(r.spec(),
           first ? "Error reading 1'st covariable input no. within '[]'"
                 : "Error reading last covariable input no. within '[]'",
           r.input_text());
  };
  std::int32_t first = 0, last = 0;
  if (model_io::list_read(content.substr(0, colon), first) != 0) bad_col(true);
  const std::size_t comma1 = content.find(',', colon + 1);
  const std::string last_text = content.substr(
      colon + 1, comma1 == std::string::npos ? std::string::npos : comma1 - colon - 1);
  if (model_io::list_read(last_text, last) != 0) bad_col(false);
  // With both ends within 1 to nr and in ascending order, a range spans at most nr columns. The
  // sizing of the arrays in read_regression_line counts on that.
  if (first < 1 || first > nr) range_column(r, true, first, last);
  if (last < 1 || last > nr) range_column(r, false, first, last);
  if (first > last) {
    c.blank();
    c.list("ERROR - In specification of covariable input no. list within '[]'");
    r.trait_line();
    c.list("        1'st input no." + num(first) + " > last input no." + num(last));
    r.input_line();
    c.fail("Specification of regression effect(s) within '[]' for trait: " + num(r.i),
           "1'st input no. " + num(first) + " > last input no. " + num(last), r.input_text());
  }
  if (comma1 != std::string::npos) {
    const std::size_t comma2 = content.find(',', comma1 + 1);
    const std::string e_text = content.substr(
        comma1 + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma1 - 1);
    auto bad_nesting = [&](bool option) {
      c.blank();
      if (option) {
        c.list("ERROR - Reading additional options for specification");
        c.list("        of nested regressions in '[]'");
      } else {
        c.list("ERROR - Reading effect for nesting within '[]'");
      }
      r.trait_line();
      r.input_line();
      c.fail(r.spec(), "Error reading effect for nesting within '[]'", r.input_text());
    };
    std::int32_t e = 0;
    if (model_io::list_read(e_text, e) != 0) bad_nesting(false);
    bool level = false;
    if (comma2 != std::string::npos) {
      // The option has to be exactly "L": a small letter or an added blank is refused.
      if (content.substr(comma2 + 1) != "L") bad_nesting(true);
      level = true;
    }
    // From g 1, "[2:5,3,L]" fills the positions 2 to 5 with the columns 2 to 5, all nested in
    // effect 3, and numbers their levels 1 to 4; g then becomes 5. Without L the level is 0.
    for (std::int32_t mm = 0; mm <= last - first; ++mm) {
      const std::int32_t k = p.g + 1 + mm;
      if (!p.store(k)) continue;
      p.m.reg_inp(k) = first + mm;
      p.m.reg_n_ef_no(k) = e;
      p.m.reg_n_level(k) = level ? mm + 1 : 0;
      if (level) p.m.LREG_LEVEL(k) = true;
    }
    // The full width of the range is added, including positions that were not stored, so the count
    // check sees the true total.
    p.g += last - first + 1;
  }
  text.erase(0, close + 1);
}

// Names each regression and counts it as overall, nested within a fixed
// effect or nested within a random effect.
void classify_regressions(const RegLine& r, modelinfo::ModelRecord& m) {
  Ctx& c = r.c;
  for (std::int32_t k = 1; k <= m.n_reg; ++k) {
    const std::string name = real_name(c.dir, m.reg_inp(k));
    m.reg_name(k) = name;
    m.reg_name_n(k) = name;
    const std::int32_t e = m.reg_n_ef_no(k);
    // The nesting number is a position among the trait's effects on its model line, 1 to n_ef,
    // with 0 for none. It has to be checked before it indexes ef_inp below.
    if (e < 0 || e > m.n_ef) {
      c.blank();
      c.list("  ERROR : Submodel no. " + num(r.i));
      c.list("     Nesting of a regression is not within a fixed or random effect");
      c.list("     Specified effect no. for nesting: " + num(e));
      c.fail(r.spec(), "Nesting of a regression is not within a fixed or random effect",
             "Specified effect no. for nesting: " + num(e));
    }
    if (e == 0) {
      // An overall regression counts as a fixed one too, so n_f_reg covers both the overall
      // regressions and those nested in fixed effects.
      m.reg_type(k) = 0;
      ++m.n_f_o_reg;
      ++m.n_f_reg;
      continue;
    }
    m.reg_n_inp(k) = m.ef_inp(e);
    m.reg_name_n(k) = std::string(trim_right(name)) + "(" +
                      std::string(trim_right(int_name(c.dir, m.reg_n_inp(k)))) + ")";
    // Fixed effects come first in the numbering. With n_fixed 3, effect 2 is fixed, while effect 5
    // is the second random effect and takes its matrix number from r_ef_matno(2).
    if (e <= m.n_fixed) {
      m.reg_type(k) = 1;
      ++m.n_f_n_reg;
      ++m.n_f_reg;
    } else {
      m.reg_type(k) = 2;
      ++m.n_r_n_reg;
      m.reg_r_matno(k) = m.r_ef_matno(e - m.n_fixed);
    }
  }
}

// Reads the regression line of trait i into its MODEL record.
void read_regression_line(Ctx& c, std::int32_t i) {
  auto& m = c.st.MODEL(i);
  c.blank();
  c.list("  Submodel no." + model_io::list_int(i) + ":");
  std::int32_t cnt[1] = {0};
  const int st = c.in.read_ints(cnt);
  if (st != 0) read_failed(c, i, st, 1);
  m.n_reg = cnt[0];
  // A trait without regressions ends here: no arrays are allocated and the line is not read again
  // as text.
  if (m.n_reg == 0) {
    c.list(model_io::list_int(0));
    return;
  }
  c.st.N_REG_TOTAL += m.n_reg;

  // read_ints has consumed the line to get the count, so the input is set back and the same line
  // is read again as text.
  c.in.backspace();
  RegLine r{c, i, read_joined_line(c, i)};
  c.list(r.line);

  const std::int32_t nreg = m.n_reg;
  const std::int32_t nr = c.dir.N_REAL_INP;
  // The arrays are sized after the line is read: every regression the line
  // gives takes at least one of its characters, and a range gives at most
  // one per real input column. A larger count can only end in a report
  // below (a covariable missing, or the count check), so the arrays never
  // need more room than that, whatever count the line states.
  const std::int64_t most = (static_cast<std::int64_t>(r.line.size()) + 1) * std::max(nr, 1);
  // With 4 real columns and a line of 9 characters, most is 40: a stated count of 5 gets room for
  // 5, a count of 1000 gets room for 40.
  const std::int32_t room = static_cast<std::int32_t>(std::min<std::int64_t>(nreg, most));
  // MODEL_ALLOC_REG is given no size of its own, only the record, so n_reg holds the room during
  // the call and gets the stated count back right after it.
  m.n_reg = room;
  std::int32_t status = 0;
  modelinfo::MODEL_ALLOC_REG(c.run, m, status);
  m.n_reg = nreg;
  RegParse p{r, m, std::string(after_first_blank(r.line)) + " ", 0, room, nr};
  while (p.g < nreg) {
    // The added blank makes sure that pb is found, even for the last item of the line.
    p.text = std::string(trim_left(p.text)) + " ";
    const std::size_t pb = p.text.find(' ');
    const std::size_t pp = p.text.find('(');
    const std::size_t ps = p.text.find('[');
    // A delimiter that is not found is npos and loses the comparison. In "3 4(0 1)" the blank
    // comes first, so 3 is a single covariable; in "4(0 1)" the parenthesis comes first, and in
    // "[2:4,1]" the bracket.
    if (pb < pp && pb < ps) {  // a single covariable
      parse_single(p, pb);
    } else if (pp < ps) {  // covariable with a list of nesting effects
      // an empty list adds nothing; the count check reports the line
      if (!parse_nested(p, pp)) break;
    } else {  // a range of covariables
      parse_range(p, ps);
    }
  }
  // g can be too small after an empty nesting list, or too large when the last list or range gives
  // more than was left to fill.
  if (p.g != nreg) {
    c.blank();
    c.list("ERROR - In specification of regressions");
    r.trait_line();
    c.list("        Total number of regressions specified:" + num(nreg));
    c.list("        Number of covariables found:          " + num(p.g));
    c.fail(r.spec(), "Total number of regressions specified: " + num(nreg),
           "Number of covariables found: " + num(p.g));
  }
  // This must wait for the count check, because it goes through all n_reg entries and relies on
  // their being filled.
  classify_regressions(r, m);
}

std::string list_of(std::int32_t n, const Array1<std::int32_t>& v) {
  std::string s = "  " + model_io::list_int(n);
  for (auto x : v) s += model_io::list_int(x);
  return s;
}

// Marks the input columns each trait's regressions use and counts how often
// each occurs; the nested regressions of a column follow its overall one.
void mark_regression_columns(Ctx& c, Array2<modelinfo::Logical>& used,
                             Array1<modelinfo::Logical>& used_all, Array2<std::int32_t>& times) {
  ModelState& s = c.st;
  const std::int32_t nt = s.NTRAIT;
  for (std::int32_t i = 1; i <= nt; ++i) {
    const auto& m = s.MODEL(i);
    // The column of the group being read. It starts at 0, which no stored column number equals, so
    // the first regression opens a group.
    std::int32_t prev = 0;
    for (std::int32_t g = 1; g <= m.n_reg; ++g) {
      const std::int32_t col = m.reg_inp(g);
      if (col == prev) {
        ++times(i, col);
        // Effect number 0 is accepted only as the first of a column's group: an overall regression
        // behind another one of the same column is refused.
        if (m.reg_n_ef_no(g) == 0) {
          c.blank();
          c.list(
              "  A general regression for a regression variable was not specified"
              "  before nested regressions of trait i=" +
              num(i));
          c.list("  nreg(i), (regef(i,k),k=1,nreg(i)):");
          c.list(list_of(m.n_reg, m.reg_inp));
          c.list("  nreg(i), (n_regefno(i,k),k=1,nreg(i)):");
          c.list(list_of(m.n_reg, m.reg_n_ef_no));
          c.fail("Specification of regression effect(s) for trait: " + num(i),
                 "A general regression for a covariable was not specified",
                 "before nested co-variables");
        }
      } else if (used(i, col)) {
        c.list("  For trait i=" + num(i) +
               " you hav not fully specified nesting of at"
               "  least one regression variable before another");
        c.list(list_of(m.n_reg, m.reg_inp));
        c.list("  nreg(i), (n_regefno(i,k),k=1,nreg(i)):");
        c.fail("Specification of regression effect(s) for trait: " + num(i),
               "Nesting of at least one  covariable has not been completed",
               "before starting on nestning of an other covariable");
      } else {
        // A column may open one group per trait. The order 2, 2, 3 passes, while 2, 3, 2 is
        // refused at the second 2, which keeps the regressions of a column side by side.
        used(i, col) = true;
        used_all(col) = true;
        times(i, col) = 1;
        prev = col;
      }
    }
  }
}

}  // namespace

// Reads the lines of all traits before it lays out any column, because a covariable used by
// several traits gets one common position. It needs the results of read_model_lines and
// read_random_lines.
void read_regressions(Ctx& c) {
  ModelState& s = c.st;
  c.list("  Regression effects (co-variables)");
  c.blank();
  c.list("  Regression effects per submodel overall and nested within fixed or random effect");
  c.list("  Nesting is specifiec by effect number in the submodel (0 = no nesting)");
  // The total is reset here because the lines add to it one by one.
  s.N_REG_TOTAL = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) read_regression_line(c, i);

  std::int32_t MAX_COV_INP = 0;
  s.MAX_N_REG = s.MODEL(1).n_reg;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    s.MAX_N_REG = std::max(s.MAX_N_REG, m.n_reg);
    // The largest column in use sizes the tables below. If no trait has a regression it stays 0,
    // the column loops do nothing and N_COV_VARS is 0.
    for (std::int32_t k = 1; k <= m.reg_inp.size(); ++k)
      MAX_COV_INP = std::max(MAX_COV_INP, m.reg_inp(k));
  }
  const std::int32_t nt = s.NTRAIT;
  Array2<modelinfo::Logical> used;      // LogicalColWithRegVarInp
  Array1<modelinfo::Logical> used_all;  // LogicalColWithRegVarInpAllT
  Array2<std::int32_t> times;           // NTimesRegOccurHelp
  modelinfo::alloc_or_report(c.run, "ZAVINT", "LogicalColWithRegVarInp",
                             std::int64_t{nt} * MAX_COV_INP,
                             [&] { used.assign(nt, MAX_COV_INP, modelinfo::Logical(false)); });
  modelinfo::alloc_or_report(c.run, "ZAVINT", "LogicalColWithRegVarInpAllT", MAX_COV_INP,
                             [&] { used_all.assign(MAX_COV_INP, modelinfo::Logical(false)); });
  modelinfo::alloc_or_report(c.run, "ZAVINT", "NTimesRegOccurHelp", std::int64_t{nt} * MAX_COV_INP,
                             [&] { times.assign(nt, MAX_COV_INP, 0); });

  mark_regression_columns(c, used, used_all, times);

  modelinfo::alloc_or_report(c.run, "ZAVINT", "ColRegInInpAllTraitsHelp", MAX_COV_INP,
                             [&] { s.ColRegInInpAllTraitsHelp.assign(MAX_COV_INP, 0); });
  Array1<std::int32_t> position(MAX_COV_INP, 0);  // of a flagged column in the list
  s.N_COV_VARS = 0;
  for (std::int32_t col = 1; col <= MAX_COV_INP; ++col) {
    if (!used_all(col)) continue;
    // The used columns are packed in ascending order: with columns 2 and 5 in use, the list is 2,
    // 5, position(2) is 1 and position(5) is 2.
    s.ColRegInInpAllTraitsHelp(++s.N_COV_VARS) = col;
    position(col) = s.N_COV_VARS;
  }

  for (std::int32_t i = 1; i <= nt; ++i) {
    auto& m = s.MODEL(i);
    m.n_dif_reg = 0;
    // Counts the different covariables of the trait; the number must be known before
    // MODEL_ALLOC_N_TIMES is called on the record.
    for (std::int32_t col = 1; col <= MAX_COV_INP; ++col)
      if (times(i, col) > 0) ++m.n_dif_reg;
    s.MAX_N_DIF_REG = i == 1 ? m.n_dif_reg : std::max(s.MAX_N_DIF_REG, m.n_dif_reg);
    std::int32_t status = 0;
    modelinfo::MODEL_ALLOC_N_TIMES(c.run, m, status);
    // g runs on through the regressions, one group of equal columns at a time, which works because
    // mark_regression_columns has refused split groups. With columns 5, 5, 2 and the positions
    // above, n_times is 2, 1 and reg_rci is 2, 2, 1.
    std::int32_t g = 1;
    for (std::int32_t k = 1; k <= m.n_dif_reg; ++k) {
      const std::int32_t col = m.reg_inp(g);
      m.n_times(k) = times(i, col);
      for (std::int32_t q = 0; q < m.n_times(k); ++q, ++g) m.reg_rci(g) = position(col);
    }
  }

  for (std::int32_t i = 1; i <= nt; ++i) {
    auto& m = s.MODEL(i);
    // The traits follow the covariables: with 2 covariables and 3 traits they take the positions
    // 3, 4 and 5.
    m.trait_rci = s.N_COV_VARS + i;
    m.trait_name = real_name(c.dir, m.trait_inp_no);
    if (m.wgt_inp_no > 0) m.wgt_name = real_name(c.dir, m.wgt_inp_no);
    // 0 marks a trait without a weight column; the loop below replaces it for the weighted traits,
    // so it has to come second.
    m.wgt_rci = 0;
  }
  // The weights close the record in the order of the list. In the same example, with weights on
  // traits 1 and 3, their positions are 6 and 7.
  for (std::int32_t k = 1; k <= s.N_WEIGHTED; ++k)
    s.MODEL(s.TraitIdWithWeight(k)).wgt_rci = s.N_COV_VARS + nt + k;
}

}  // namespace zav::prep::zavint
