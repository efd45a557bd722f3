// The model lines: trait, weight and class effects of every trait.
#include <algorithm>

#include "common/fio/text_fields.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

namespace {

// Turns one input line per trait into that trait's MODEL record: the trait column, the weight
// column and the class effects. The driver at the end goes through the traits in order; for a
// trait, the three leading numbers are taken first, because the third sizes the effect arrays, and
// the remaining items are then consumed from the left. The unread text and the effect counter are
// passed by reference, so the helpers for an item and for its repeat count move the same position
// forward. When all lines are in, the largest effect count and the list of weighted traits are
// derived from the records.
constexpr const char* kHeading[5] = {
    "", "Trait,weight and classification effect in models of Gaussian traits",
    "Trait,weight,DELTA and classification effect in models of Right Censored Gaussian Traits",
    "Trait,weight and classification effect in models of Categorical Traits with 3 or more "
    "categories",
    "Trait,weight and classification effect in models of Binary traits"};

// The callers go on straight after a failed read without a return of their own, so they depend on
// this function not coming back; c.fail has to end the run.
[[noreturn]] void bad_item(Ctx& c, std::int32_t i, const std::string& line, std::string_view t1) {
  c.blank();
  c.list("ERROR - Reading model line for trait" + num(i));
  c.blank();
  c.list("Line read:");
  c.list(line);
  c.fail(t1, "Line read:", line);
}

// The most effects the items of a model line can give: one per item, or its
// repeat count in "[]" (an upper bound: a bad item fails later).
std::int64_t most_effects(std::string_view rest) {
  // For "3 5(0)[4] 7" the items give 1, 4 and 1, so the result is 6. The sum is 64 bits wide
  // because several large repeat counts could exceed 32 bits.
  std::int64_t n = 0;
  while (!trim_right(rest).empty()) {
    rest = trim_left(rest);
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    const std::string_view item = rest.substr(0, blank);
    std::int64_t count = 1;
    const std::size_t open = item.find('[');
    const std::size_t close = open == std::string_view::npos ? open : item.find(']', open);
    std::int32_t reps = 0;
    // A repeat count that cannot be read, or is below 2, leaves the item counted once.
    if (close != std::string_view::npos &&
        model_io::list_read(item.substr(open + 1, close - open - 1), reps) == 0 && reps > 1)
      count = reps;
    n += count;
    rest = rest.substr(blank);
  }
  return n;
}

// The trait, the weight and the count of class effects that open the line
// of trait i; sizes the effect arrays. rest is left at the first effect.
void read_line_counts(Ctx& c, std::int32_t i, const std::string& line, std::string_view& rest) {
  auto& m = c.st.MODEL(i);
  // rest is a view into line, not a copy, so line must stay alive and unchanged until the last
  // item is read.
  rest = line;
  if (model_io::list_read(rest, m.trait_inp_no) != 0)
    bad_item(c, i, line, "Reading model line for trait " + num(i));
  // list_read leaves rest where it is, so each number has to be stepped over before the next one
  // is read.
  rest = after_first_blank(rest);
  if (model_io::list_read(rest, m.wgt_inp_no) != 0)
    bad_item(c, i, line, "Reading model line for trait" + num(i));
  const std::int32_t nr = c.dir.N_REAL_INP;
  if (m.trait_inp_no < 1 || m.trait_inp_no > nr)
    c.fail("Error reading model line for trait no. " + num(i),
           "Real input number for trait specified: " + num(m.trait_inp_no),
           "Legal input number is 1-" + num(nr));
  // Unlike the trait column, the weight column may be 0. That means no weight, and
  // read_model_lines skips such a trait when it collects the weighted ones.
  if (m.wgt_inp_no < 0 || m.wgt_inp_no > nr)
    c.fail("Reading model line for trait no. " + num(i),
           "Real input number for weight variable specified: " + num(m.wgt_inp_no),
           "Legal input number is 1-" + num(nr));
  rest = after_first_blank(rest);
  if (model_io::list_read(rest, m.n_ef) != 0) bad_item(c, i, line, "Reading model line for trait");
  rest = after_first_blank(rest);
  // The line cannot give more effects than its items with their repeat
  // counts: a larger count is refused before it sizes the arrays.
  const std::int64_t most = most_effects(rest);
  // Passing this test does not prove the count right. With n_ef 3 and the single item "2[5]" the
  // bound is 5, so the line passes here and read_repeat refuses it.
  if (m.n_ef > most)
    c.fail("Reading model line for trait " + num(i), "No. class effects specified:" + num(m.n_ef),
           "Only " + num(most) + " input variables specified");
  std::int32_t status = 0;
  modelinfo::MODEL_ALLOC_EF(c.run, m, status);
}

// The repeat count in "[]" at the start of rest, for effect j: the effect
// is copied into the next reps - 1 positions.
void read_repeat(Ctx& c, std::int32_t i, modelinfo::ModelRecord& m, std::string_view& rest,
                 std::int32_t& j) {
  // The caller has checked that rest starts with "[", so the count is the text from position 1 up
  // to the bracket. For "[3]" close is 2 and one character is read.
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    c.blank();
    c.list("ERROR - Reading model line for trait: " + num(i));
    c.list("        \"[\" specified, but no \"]\" found");
    c.fail("Reading model line for trait " + num(i), "[ specified but no ] on the line", "");
  }
  std::int32_t reps = 0;
  if (model_io::list_read(rest.substr(1, close - 1), reps) != 0) {
    c.blank();
    c.list("ERROR - Reading model line for trait: " + num(i));
    c.list("        Repeat count in \"[]\" of effect " + num(j) + " is not an integer");
    c.fail("Reading model line for trait " + num(i),
           "Repeat count in [] of effect " + num(j) + " is not an integer", "");
  }
  // A count of 1 or less adds nothing: the effect stands once, and the bracket is merely skipped.
  if (reps > 1) {
    // The repeated effects must fit into the n_ef effects of the line.
    if (static_cast<std::int64_t>(j) + reps - 1 > m.n_ef)
      c.fail("Reading model line for trait " + num(i), "No. class effects specified:" + num(m.n_ef),
             "Repeat count [" + num(reps) + "] of effect " + num(j) +
                 " gives more class effects than specified");
    // With j 2 and reps 3, positions 3 and 4 are filled and j becomes 4. The intercept flag is
    // copied as well, so the options in "()" must have been applied to effect j before this runs.
    for (std::int32_t k = j + 1; k <= j + reps - 1; ++k) {
      m.ef_inp(k) = m.ef_inp(j);
      m.intercept(k) = m.intercept(j);
    }
    j += reps - 1;
  }
  rest = rest.substr(close + 1);
}

// One item of the line: the input number of effect j + 1 with its options
// in "()" and repeat count in "[]"; j is left at the last effect it gives.
void read_effect_item(Ctx& c, std::int32_t i, modelinfo::ModelRecord& m, std::string_view& rest,
                      std::int32_t& j) {
  rest = trim_left(rest);
  const std::size_t blank = std::min(rest.find(' '), rest.size());
  const std::string_view item = rest.substr(0, blank);
  // Both brackets are looked for within this item, so those of a later item on the line are not
  // mistaken for its own.
  const std::size_t paren = item.find('(');
  const std::size_t bracket = item.find('[');
  if (paren != std::string_view::npos && bracket != std::string_view::npos && bracket < paren) {
    c.blank();
    c.list("ERROR - Reading model line for trait" + num(i));
    c.list("        Integer input no. for effect: " + num(j + 1));
    c.list("        spefifications in '()' must come before '[]'");
    c.fail("Reading model line for trait: " + num(i), "Integer input no. for effect: " + num(j + 1),
           "Spefifications in () must come before []");
  }
  // A bracket that is not found has the position npos, the largest value, so the minimum is the
  // first bracket or the end of the item. For "12(0)[3]" it is 2, and "12" is read as the number.
  const std::size_t numlen = std::min({paren, bracket, item.size()});
  // j moves on before the number is read, so the reports below name this effect and the value is
  // stored at its 1-based position.
  ++j;
  std::int32_t inp = 0;
  if (model_io::list_read(item.substr(0, numlen), inp) != 0) {
    c.blank();
    c.list("ERROR - Reading model line for trait" + num(i));
    c.list("        Integer input no. for effect: " + num(j));
    c.fail("Reading model line for trait: " + num(i), "Integer input no. for effect: " + num(j),
           "");
  }
  m.ef_inp(j) = inp;
  // Input number 0 is legal here; read_random_count later leaves the name of such an effect unset.
  if (inp < 0 || inp > c.dir.N_INT_INP) {
    c.blank();
    c.list("ERROR - Reading model line for trait: " + num(i));
    c.list("        Integer input no. for effect: " + num(j) + " is: " + num(inp));
    c.list("        Legal value is 0 to no. of integers specified on the $DATA line");
    c.fail("Reading model line for trait " + num(i),
           "Integer input no. for effect: " + num(j) + " is: " + num(inp),
           "Legal values are from 0 to no. of integers specified on the $DATA line");
  }
  rest = rest.substr(numlen);
  if (!rest.empty() && rest.front() == '(') {
    // The search covers the rest of the line and not just the item, so an option with a blank
    // before its ")" is still found.
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) {
      c.blank();
      c.list("ERROR - Reading model line for trait" + num(i));
      c.list("        Closing bracket not found for effect" + num(j));
      c.fail("Reading model line for trait " + num(i),
             "Closing bracket not found for effect: " + num(inp), "");
    }
    std::string_view opt = rest.substr(1, close - 1);
    // At most the first 25 characters take part in the comparison, without trailing blanks. Text
    // other than the three forms tested next leaves the intercept flag as it was.
    opt = trim_right(opt.substr(0, std::min<std::size_t>(opt.size(), 25)));
    if (opt == "0" || opt == "NOINT" || opt == "noint") m.intercept(j) = false;
    rest = rest.substr(close + 1);
  }
  if (!rest.empty() && rest.front() == '[') read_repeat(c, i, m, rest, j);
  // The next item starts after the blank that ends this one.
  const std::size_t b = rest.find(' ');
  rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
}

// One class-effect line of trait i; returns the number of effects stored.
void read_model_line(Ctx& c, std::int32_t i) {
  auto& m = c.st.MODEL(i);
  std::string raw;
  if (c.in.read_line(raw) != 0) {
    c.blank();
    c.list("ERROR - Reading model line for trait" + num(i));
    c.blank();
    c.list("Line read:");
    c.list(trim_right(raw));
    c.fail("Reading model line for trait", "Line read:", trim_right(raw));
  }
  const std::string line(trim_right(trim_left(raw)));
  c.list(line);

  std::string_view rest;
  read_line_counts(c, i, line, rest);

  std::int32_t j = 0;
  // One item can move j by several effects, but read_repeat refuses a count that would pass n_ef,
  // so j cannot overshoot.
  while (j < m.n_ef && !trim_right(rest).empty()) {
    read_effect_item(c, i, m, rest, j);
  }
  if (j < m.n_ef)
    c.fail("Reading model line for trait " + num(i), "No. class effects specified:" + num(m.n_ef),
           "Only " + num(j) + " input variables specified");
  // Text after the last effect is refused if read_int_test takes its start for an integer; other
  // text is accepted and ignored.
  if (j == m.n_ef && !trim_right(rest).empty() && read_int_test(trim_left(rest)))
    c.fail("Reading model line for trait " + num(i), "No. class effects specified:" + num(m.n_ef),
           "The line contains additional input variables");
}

}  // namespace

// Needs NTRAIT, NGaussTraits and the trait_type of the records to be set beforehand. The random
// and regression lines build on the effects and the weight list stored here.
void read_model_lines(Ctx& c) {
  ModelState& s = c.st;
  c.blank();
  c.list("  Class effects");
  std::int32_t last_type = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const std::int32_t type = s.MODEL(i).trait_type;
    // The type indexes kHeading directly, whose entry 0 is an unused blank. A heading is listed
    // when the type differs from that of the last heading, so traits 1 to 3 with types 1, 1, 4
    // give two headings.
    if (type != last_type && type >= 1 && type <= 4) {
      c.blank();
      c.list(kHeading[type]);
      last_type = type;
    }
    read_model_line(c, i);
  }
  // MODEL(1) is read unconditionally, so there must be at least one trait.
  s.MAX_N_EF = s.MODEL(1).n_ef;
  for (std::int32_t i = 2; i <= s.NTRAIT; ++i) s.MAX_N_EF = std::max(s.MAX_N_EF, s.MODEL(i).n_ef);
  if (s.NCatTraits > 0) {
    c.blank();
    c.list("Number of categories for Categorical Traits with 3 or more categories");
  }
  s.N_WEIGHTED = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    if (s.MODEL(i).wgt_inp_no == 0) continue;
    // Gaussian traits hold the numbers 1 to NGaussTraits; a trait behind them must not have a
    // weight.
    if (i > s.NGaussTraits) {
      c.blank();
      c.list("A weight variable has been assigned to trait" + num(i));
      c.list("Trait " + num(i) + " is a Right censored Gaussian trait,");
      c.list(" a categorical or binary threshold character.");
      c.list(" A situation not handled!");
      c.fail("A weight variable has been assigned to trait " + num(i),
             "ZAV can not performe weighted analysis for:",
             "Censored Gaussian trait,categorical traits or binary traits");
    }
    // The list is 1-based and in trait order: weights on traits 1 and 3 give the entries 1 and 3
    // and N_WEIGHTED 2. read_regressions numbers the weight columns in this order.
    s.TraitIdWithWeight(++s.N_WEIGHTED) = i;
  }
}

}  // namespace zav::prep::zavint
