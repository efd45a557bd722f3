/*
 * Reads a file of restriction lines on (co)variance matrices, turns them into flags in the RMAT
 * records of the model state and reports the result in the listing. READ_CVREST zeroes the
 * caller's error count and hands it by reference to a Reader, which normalises each line, picks a
 * handler by keyword and lets a Cursor walk the blank-separated values. Handlers set flags, print
 * messages and return an Outcome that decides whether reading goes on. The conflict checks and
 * tables come after the reading, because they compare flags that may come from different lines.
 */
#include "prep/data/cvrest_reader.h"

#include <algorithm>
#include <vector>

#include "common/listing/listing.h"
#include "prep/core/list_input.h"
#include "prep/core/listing.h"

namespace zav::prep::data {

namespace {

using modelinfo::Logical;
using modelinfo::RmatRecord;

// Strips leading blanks only. A string with nothing but blanks becomes empty, which is how Cursor
// recognises the end of a line.
std::string left_adjusted(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The text still to be read of a restriction line.
class Cursor {
 public:
  // The text must already be left-adjusted: token and step both look for the first blank, so a
  // leading blank would make token return an empty string. Reader::run strips the line before it
  // gets here, and step keeps the rule for the rest.
  explicit Cursor(std::string text) : text_(std::move(text)) {}
  bool empty() const { return text_.find_first_not_of(' ') == std::string::npos; }
  // Moves past the first blank and left-adjusts the rest.
  void step() {
    // With no blank left the current value was the last one, so the text becomes empty and the
    // callers' loops on empty() end.
    const auto b = text_.find(' ');
    text_ = b == std::string::npos ? std::string() : left_adjusted(text_.substr(b));
  }
  // The text up to the first blank.
  std::string token() const { return text_.substr(0, text_.find(' ')); }
  // The first value of the text read as an integer, in free form.
  bool read_int(std::int32_t& v) const { return first_int(text_, v); }

  // Reads the value that ends at a blank, comma or slash, so "12,5" yields 12. v keeps its old
  // value on each failure: blank text, a separator in first place, text that parse_list_integer
  // rejects, or a number outside 32 bits.
  static bool first_int(const std::string& s, std::int32_t& v) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    const auto e = s.find_first_of(" ,/", b);
    const std::size_t end = e == std::string::npos ? s.size() : e;
    if (end == b) return false;
    std::int64_t x = 0;
    if (!parse_list_integer(s.data() + b, s.data() + end, x)) return false;
    // The parsed value is 64 bits wide, so the range has to be tested before the cast; otherwise a
    // number such as 4294967297 would be narrowed and could pass as a small matrix number.
    if (x < -2147483647 - 1 || x > 2147483647) return false;
    v = static_cast<std::int32_t>(x);
    return true;
  }

 private:
  std::string text_;
};

// Which kinds of line were met. A flag goes up only once the matrix number, or for V_R the whole
// ratio part, has been accepted, and Reader::run uses the flags to choose the checks and tables.
struct Flags {
  bool var = false, cov = false, cor = false, ratio = false;
};

// The component marks of VAR and COV lines, kept apart from those of V_R.
using Marks = std::vector<Array2<Logical>>;

// True when at least one element of the matrix is set; false for an empty matrix.
bool any(const Array2<Logical>& a) {
  return std::any_of(a.vec().begin(), a.vec().end(), [](Logical l) { return bool(l); });
}

// Gives the flag arrays of a matrix the order n_rc, so that the handlers and tables can index
// 1..n_rc. An array that already has this size is left alone with the flags it holds; one of
// another size is replaced by an array of false.
void ensure_flags(RmatRecord& r) {
  const std::int32_t n = r.n_rc;
  if (r.l_cv_rest.rows() != n || r.l_cv_rest.cols() != n) r.l_cv_rest.assign(n, n, false);
  if (r.l_cor_rest.rows() != n || r.l_cor_rest.cols() != n) r.l_cor_rest.assign(n, n, false);
  if (r.l_vratio_elem.size() != n) r.l_vratio_elem.assign(n, false);
  if (r.l_rcov_zero.rows() != n || r.l_rcov_zero.cols() != n) r.l_rcov_zero.assign(n, n, false);
  if (r.l_rest_zero.rows() != n || r.l_rest_zero.cols() != n) r.l_rest_zero.assign(n, n, false);
}

// Holds the state of one pass over one file. It keeps references to the run, the model state and
// the caller's error count, so those must outlive it, and flags are written straight into the
// model state as the lines are read.
class Reader {
 public:
  // The matrices run from 1 to NRANDOM, with the residual matrix after them as number NRANDOM + 1,
  // hence nmat_.
  Reader(RunContext& run, ModelState& ms, std::int32_t& count)
      : run_(run), ms_(ms), count_(count), nmat_(ms.NRANDOM + 1) {
    // One entry more than there are matrices, so that marks_ is indexed by the matrix number
    // itself; entry 0 is not used.
    marks_.resize(static_cast<std::size_t>(nmat_) + 1);
    for (std::int32_t k = 1; k <= nmat_; ++k) {
      ensure_flags(ms_.RMAT(k));
      marks_[k].assign(ms_.RMAT(k).n_rc, ms_.RMAT(k).n_rc, false);
    }
  }

  void run(const std::string& path);

 private:
  // next_line goes on with the file, also after a bad element number. stop_reading leaves the rest
  // of the file unread but still runs the checks and tables for the lines seen so far.
  // wrong_option ends the pass without them.
  enum class Outcome { next_line, stop_reading, wrong_option };

  // Counts one error however many lines the message has. The bounds lines that may follow belong
  // to the same error and add nothing to the count.
  void err(std::initializer_list<std::string_view> lines) {
    for (auto l : lines) listing_line(run_, l);
    ++count_;
  }
  void bounds(std::int32_t upper, std::int32_t value) {
    listing_line(run_, "        The number must be between 1 and ", upper);
    listing_line(run_, "        The value specified: ", value);
  }
  // Serves for matrix numbers and also for the number of matrices in a numerator or denominator,
  // which cannot sensibly exceed the number of matrices either.
  bool in_range(std::int32_t v) const { return v >= 1 && v <= nmat_; }
  // The matrix number of a VAR, COV or COR line, stepped over; false after
  // the line's error messages.
  bool matrix_number(Cursor& c, const char* head, const char* unreadable, std::int32_t& k) {
    if (!c.read_int(k)) {
      err({head, unreadable});
      return false;
    }
    if (!in_range(k)) {
      err({head, "        Illegal specification of (co)-variance matrix number"});
      bounds(nmat_, k);
      return false;
    }
    c.step();
    return true;
  }

  Outcome line(const std::string& prepared);
  Outcome variances(Cursor& c);
  Outcome covariances(Cursor& c, bool correlation);
  Outcome ratio(Cursor& c);
  void ratio_numerators(Cursor& c, std::int32_t n);
  void ratio_denominators(Cursor& c, std::int32_t d);
  Outcome ratio_elements(Cursor& c, RmatRecord& r);
  // Element i of a matrix of order n, or the line's element error.
  bool element(std::int32_t i, std::int32_t n, const char* head, const char* what);

  void conflicts();
  void component_tables();
  void correlation_tables();
  void ratio_checks_and_table();
  std::int32_t ratio_checks();
  void ratio_table(std::int32_t r);
  void title(const std::string& t);
  void matrix_block(std::int32_t k, const Array2<Logical>& flags, const char* code);
  // "Matrix no." and the column numbers 1..n, `width` columns each.
  void matrix_head(std::int32_t k, std::int32_t n, int width);
  // T1 (component == true) or T3 over the matrices 1..last.
  void matrix_tables(const char* heading, bool component, std::int32_t last);

  RunContext& run_;
  ModelState& ms_;
  std::int32_t& count_;
  std::int32_t nmat_;
  Flags seen_;
  Marks marks_;
  // Numbers of numerator and denominator matrices as given on the latest V_R line read that far;
  // ratio_table lays out its columns by them. Both are at least 1 whenever seen_.ratio is set.
  std::int32_t ratio_n_ = 0, ratio_d_ = 0;
};

// Prints the message and the permitted range as one error. Callers give up the line on false, so
// the flags set by earlier numbers of the same line stay set.
bool Reader::element(std::int32_t i, std::int32_t n, const char* head, const char* what) {
  if (i >= 1 && i <= n) return true;
  listing_line(run_, head);
  listing_line(run_, what);
  bounds(n, i);
  ++count_;
  return false;
}

// Restricts variances, that is diagonal elements. For example "VAR 2 E 1 3" sets (1,1) and (3,3)
// of matrix 2, while "VAR 2 ALL" sets its whole diagonal.
Reader::Outcome Reader::variances(Cursor& c) {
  static constexpr const char* kHead = "ERROR - In specification of restriction on variances";
  std::int32_t k = 0;
  if (!matrix_number(c, kHead, "        Illegal argument for (co)-variance matrix number", k))
    return Outcome::stop_reading;
  RmatRecord& r = ms_.RMAT(k);
  const std::string word = c.token();
  seen_.var = true;
  if (word.compare(0, 3, "ALL") == 0) {
    // The same element goes into the model's flags and into marks_. The first feeds the tables,
    // the second lets conflicts() tell VAR and COV lines from V_R lines, which also set l_cv_rest.
    for (std::int32_t i = 1; i <= r.n_rc; ++i) r.l_cv_rest(i, i) = marks_[k](i, i) = true;
  } else if (!word.empty() && word[0] == 'E') {
    c.step();
    while (!c.empty()) {
      std::int32_t i = 0;
      if (!c.read_int(i)) {
        err({kHead, "        Illegal argument for variance no."});
        return Outcome::next_line;
      }
      if (!element(i, r.n_rc, kHead, "        Illegal argument for variance no."))
        return Outcome::next_line;
      r.l_cv_rest(i, i) = marks_[k](i, i) = true;
      c.step();
    }
  }
  return Outcome::next_line;
}

// Handles COV and COR lines, which share their syntax but set different flags: l_cv_rest together
// with marks_ for COV, l_cor_rest alone for COR.
Reader::Outcome Reader::covariances(Cursor& c, bool correlation) {
  const char* head = correlation ? "ERROR - In specification of restriction on correlations"
                                 : "ERROR - In specification of restriction on co-variances";
  const char* pair_error = correlation ? "        Illegal argument for co-variance no."
                                       : "        Reading co-variance number (i,j) to restrict";
  std::int32_t k = 0;
  if (!matrix_number(c, head,
                     correlation ? "        Illegal argument for random factor no."
                                 : "        Illegal argument for (co)-variance matrix number",
                     k))
    return Outcome::stop_reading;
  RmatRecord& r = ms_.RMAT(k);
  Array2<Logical>& flags = correlation ? r.l_cor_rest : r.l_cv_rest;
  (correlation ? seen_.cor : seen_.cov) = true;
  const std::string word = c.token();
  // ALL means the off-diagonal elements; the diagonal belongs to VAR lines and has no meaning for
  // a correlation.
  if (word.compare(0, 3, "ALL") == 0) {
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= r.n_rc; ++j)
        if (i != j) {
          flags(i, j) = true;
          if (!correlation) marks_[k](i, j) = true;
        }
  } else if (!word.empty() && word[0] == 'E') {
    c.step();
    while (!c.empty()) {
      // A pair has to be a single token such as "2,1". Written as "2, 1" it would be cut at the
      // blank, leaving "2," without a second number, and give the pair error.
      std::string pair = c.token();
      const auto comma = pair.find(',');
      std::int32_t i = 0, j = 0;
      bool ok = pair.size() <= 80 && comma != std::string::npos;
      if (ok) {
        // Cursor::step moves past blanks only, so the comma is turned into one: "2,1" becomes "2
        // 1", from which i = 2 and, after the step, j = 1 are read.
        pair[comma] = ' ';
        Cursor p(pair);
        ok = p.read_int(i);
        p.step();
        ok = ok && p.read_int(j);
      }
      if (!ok) {
        err({head, pair_error});
        return Outcome::next_line;
      }
      // A correlation of an effect with itself cannot be restricted. A COV line has no such test,
      // so "COV 1 E 2,2" marks the variance (2,2).
      if (correlation && i == j) {
        listing_line(run_, head);
        listing_line(run_, "        specified row: ", i);
        listing_line(run_, "                  col: ", j);
        listing_line(run_, "        Row and Column  most be different");
        ++count_;
        return Outcome::next_line;
      }
      // The second test is skipped when the first fails, so a pair with two bad numbers counts as
      // one error.
      if (!element(i, r.n_rc, head, pair_error) || !element(j, r.n_rc, head, pair_error))
        return Outcome::next_line;
      // Both triangles are set, so the pair may be given in either order; conflicts() and the
      // tables look at the lower triangle only.
      flags(i, j) = flags(j, i) = true;
      if (!correlation) marks_[k](i, j) = marks_[k](j, i) = true;
      c.step();
    }
  }
  return Outcome::next_line;
}

// The n numerator matrices of a ratio.
void Reader::ratio_numerators(Cursor& c, std::int32_t n) {
  for (std::int32_t u = 1; u <= n; ++u) {
    std::int32_t m = 0;
    if (!c.read_int(m)) {
      err({"ERROR - reading (co)-variance matrix number to be used as numerator",
           "        Illegal argument for random factor no."});
      return;
    }
    if (!in_range(m)) {
      err({"ERROR - Illegal specification of (co)-variance matrix number"});
      bounds(nmat_, m);
      return;
    }
    ms_.RMAT(m).l_vratio_nom = true;
    c.step();
  }
}

// The d denominator matrices of a ratio.
void Reader::ratio_denominators(Cursor& c, std::int32_t d) {
  for (std::int32_t u = 1; u <= d; ++u) {
    std::int32_t q = 0;
    if (!c.read_int(q)) {
      listing_line(run_, "ERROR - reading identification for denumerator (co)-variance matrix no.",
                   u);
      listing_line(run_, "        Illegal argument");
      ++count_;
      return;
    }
    if (!in_range(q)) {
      listing_line(run_, "ERROR - Illegal identification for denumerator (co)-variance matrix no.",
                   u);
      bounds(nmat_, q);
      ++count_;
      return;
    }
    ms_.RMAT(q).l_vratio_denon = true;
    c.step();
  }
}

// The elements of matrix r whose variances the ratio restricts: ALL, or
// E with their row/col numbers.
Reader::Outcome Reader::ratio_elements(Cursor& c, RmatRecord& r) {
  const std::string word = c.token();
  seen_.ratio = true;
  if (word.compare(0, 3, "ALL") == 0) {
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      r.l_vratio_elem(i) = true;
      // ALL restricts the complete matrix, covariances included, whereas the E form below sets
      // only the diagonal elements it lists.
      for (std::int32_t j = 1; j <= r.n_rc; ++j) r.l_cv_rest(i, j) = true;
    }
  } else if (!word.empty() && word[0] == 'E') {
    static constexpr const char* kHead = "ERROR - In specification of elements to restrict";
    static constexpr const char* kWhat = "        Expected input: row/col no.";
    c.step();
    while (!c.empty()) {
      std::int32_t i = 0;
      if (!c.read_int(i)) {
        err({kHead, kWhat});
        return Outcome::next_line;
      }
      if (!element(i, r.n_rc, kHead, kWhat)) return Outcome::next_line;
      r.l_vratio_elem(i) = true;
      r.l_cv_rest(i, i) = true;
      c.step();
    }
  }
  return Outcome::next_line;
}

// The values follow each other as: restricted matrix, n, n numerator matrices, d, d denominator
// matrices, then ALL or E with elements. "V_R 1 1 1 2 1 2 ALL" restricts matrix 1, with matrix 1
// in the numerator and matrices 1 and 2 in the denominator. Since the position of a value depends
// on the counts before it, an unusable k, n or d ends the reading.
Reader::Outcome Reader::ratio(Cursor& c) {
  std::int32_t k = 0;
  if (!c.read_int(k)) {
    err({"ERROR - reading co-variance matrix number to restrict as part of a ratio"});
    return Outcome::stop_reading;
  }
  if (!in_range(k)) {
    err({"ERROR - Illegal specification of (co)-variance matrix to restrict"});
    bounds(nmat_, k);
    return Outcome::stop_reading;
  }
  RmatRecord& r = ms_.RMAT(k);
  r.l_vratio_mat_rest = true;
  c.step();

  std::int32_t n = 0;
  if (!c.read_int(n)) {
    err({"ERROR - reading number of co-variances matrices in the numerator of a ratio",
         "        Illegal argument for random factor no."});
    return Outcome::stop_reading;
  }
  if (!in_range(n)) {
    err({"ERROR - Illegal specification of number of (co)-variance matrices in the numerator"});
    bounds(nmat_, n);
    return Outcome::stop_reading;
  }
  c.step();
  ratio_numerators(c, n);

  std::int32_t d = 0;
  if (!c.read_int(d)) {
    err({"ERROR - reading number of (co)-variance matrix in the denumerator of a ratio",
         "        Illegal argument"});
    return Outcome::stop_reading;
  }
  if (!in_range(d)) {
    err(
        {"ERROR - Illegal specification of number of (co)-variance matrix in the denumerator of a "
         "ratio"});
    bounds(nmat_, d);
    return Outcome::stop_reading;
  }
  c.step();
  ratio_denominators(c, d);
  ratio_n_ = n;
  ratio_d_ = d;

  return ratio_elements(c, r);
}

Reader::Outcome Reader::line(const std::string& prepared) {
  // Three characters decide, but the step below passes over the whole first word, so "VARIANCE 1
  // ALL" is read like "VAR 1 ALL". The text must be in upper case, and an empty text matches no
  // keyword and ends as a wrong option.
  const std::string key = prepared.substr(0, 3);
  Cursor c(prepared);
  c.step();  // over the keyword
  if (key == "VAR") return variances(c);
  if (key == "COV") return covariances(c, false);
  if (key == "COR") return covariances(c, true);
  if (key == "V_R") return ratio(c);
  listing_line(run_, "ERROR - Wrong option specified on $VAR_REST line");
  listing_line(run_, "");
  listing_line(run_, "$VAR_REST " + prepared);
  ++count_;
  return Outcome::wrong_option;
}

// Looks for elements restricted in two ways, comparing marks_ from VAR and COV lines with the
// correlation and ratio flags. It has to wait until the file is read, since the clashing lines may
// come in either order.
void Reader::conflicts() {
  for (std::int32_t k = 1; k <= nmat_; ++k) {
    const RmatRecord& r = ms_.RMAT(k);
    const Array2<Logical>& comp = marks_[k];
    int value = 0;
    bool cor = false, rat = false;
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      for (std::int32_t j = 1; j <= i; ++j) cor = cor || (comp(i, j) && r.l_cor_rest(i, j));
      rat = rat || (comp(i, i) && r.l_vratio_elem(i));
    }
    // The code packs both findings into one number: 1 for correlations, 10 for the ratio, 11 for
    // both. With "VAR 1 E 2" and a V_R line on element 2 of matrix 1, rat is true and the value is
    // 10.
    value = (cor ? 1 : 0) + (rat ? 10 : 0);
    if (value == 0) continue;
    listing_line(run_, "");
    listing_line(run_, "ERROR - In specification of restrictions on (co)-variance components");
    listing_line(run_, "        for (co)-variance matrix no." + zav::i_field(k, 8));
    listing_line(run_, "");
    if (value == 1)
      ListingRow()
          .at(5,
              "        For some elements, restriction as components and correlations is specified")
          .print(run_);
    if (value == 10)
      ListingRow()
          .at(5, "        For some elements, restriction as components and ratio is specified")
          .print(run_);
    if (value == 11)
      ListingRow()
          .at(5,
              "        For some elements, restriction as components, correlations and ratio is "
              "specified")
          .print(run_);
    // The code itself is added, so the error count grows by 1, 10 or 11 for a matrix and is not a
    // plain number of messages. What matters to Reader::run is that it is no longer zero.
    count_ += value;
  }
}

// Underlines the text with as many dashes as it has characters, so a changed heading needs no
// other edit.
void Reader::title(const std::string& t) {
  listing_line(run_, "");
  listing_line(run_, "");
  ListingRow().at(5, t).print(run_);
  ListingRow().at(5, std::string(t.size(), '-')).print(run_);
}

// One matrix of T1 or T3: the column numbers, then per row the codes of
// the lower triangle, 20 to a line.
void Reader::matrix_head(std::int32_t k, std::int32_t n, int width) {
  ListingRow().at(10, "Matrix no. ").at(21, zav::i_field(k, 4)).print(run_);
  listing_line(run_, "");
  // The column numbers break after 20 in the same way as the codes in matrix_block, so a matrix of
  // order 25 gets one heading line for 1 to 20 and a second for 21 to 25.
  for (std::int32_t j0 = 1; j0 <= n; j0 += 20) {
    ListingRow row;
    for (std::int32_t j = j0; j <= std::min(n, j0 + 19); ++j)
      row.at(8 + width * (j - j0), zav::i_field(j, width));
    row.print(run_);
  }
}

void Reader::matrix_block(std::int32_t k, const Array2<Logical>& flags, const char* code) {
  const std::int32_t n = ms_.RMAT(k).n_rc;
  listing_line(run_, "");
  matrix_head(k, n, 4);
  for (std::int32_t i = 1; i <= n; ++i) {
    ListingRow row;
    row.at(5, zav::i_field(i, 4));
    for (std::int32_t j0 = 1; j0 <= i; j0 += 20) {
      // A full line is printed before the next 20 codes are placed. Row 25 thus gives a line with
      // codes 1 to 20 and one with 21 to 25, and only the first carries the row number.
      if (j0 > 1) {
        row.print(run_);
        row = ListingRow();
      }
      for (std::int32_t j = j0; j <= std::min(i, j0 + 19); ++j)
        row.at(9 + 4 * (j - j0), std::string(" ") + (flags(i, j) ? code : "EST"));
    }
    row.print(run_);
  }
}

void Reader::matrix_tables(const char* heading, bool component, std::int32_t last) {
  // Stays true until a table has really been printed, because matrices without flags are skipped
  // before it is cleared.
  bool first = true;
  for (std::int32_t k = 1; k <= last; ++k) {
    const RmatRecord& r = ms_.RMAT(k);
    const Array2<Logical>& flags = component ? r.l_cv_rest : r.l_cor_rest;
    if (!any(flags)) continue;
    const std::int32_t n = r.n_rc;
    // Calls for a new page when the table would not fit: the first one needs 8 more lines for its
    // heading. With n = 4 the limit is a line count of 62 for the first table and 70 for later
    // ones. The heading is repeated whenever the count stands at 2.
    if (run_.line_count >= 74 - (first ? n + 8 : n)) BANNER(run_);
    if (first || run_.line_count == 2) title(heading);
    matrix_block(k, flags, component ? "CVR" : "COR");
    first = false;
  }
}

// The residual matrix is left out of the common tables and printed apart, since its elements have
// four possible states instead of two and need cells 8 wide.
void Reader::component_tables() {
  matrix_tables("Restrictions on (co)variance components", true, ms_.NRANDOM);
  const RmatRecord& res = ms_.RMAT(nmat_);
  if (!any(res.l_cv_rest)) return;
  const std::int32_t n = res.n_rc;
  if (run_.line_count >= 74 - n) BANNER(run_);
  title("Restrictions on residual (co)variance components");
  matrix_head(nmat_, n, 8);
  for (std::int32_t i = 1; i <= n; ++i) {
    ListingRow row;
    row.at(5, zav::i_field(i, 4));
    for (std::int32_t j = 1; j <= i; ++j) {
      // The order of the tests is the order of precedence: an element flagged in l_rcov_zero shows
      // "NO INF" even when it is also restricted, and l_rest_zero shows only where l_cv_rest is
      // not set.
      const char* code = res.l_rcov_zero(i, j)   ? "NO INF"
                         : res.l_cv_rest(i, j)   ? "CVR V"
                         : res.l_rest_zero(i, j) ? "CVR 0"
                                                 : "   EST";
      std::string cell = std::string(" ") + code;
      // Pads the cell to the column width of 8 that matrix_head was given, so that codes of 5 and
      // 6 characters stay in line.
      cell.resize(8, ' ');
      row.at(12 + 8 * (j - 1), cell);
    }
    row.print(run_);
  }
}

void Reader::correlation_tables() {
  // Goes up to nmat_, so here the residual matrix is printed in the same form as the others.
  matrix_tables("Restrictions on correlations", false, nmat_);
}

// The checks of a ratio: the restricted matrix in the ratio, a numerator and
// a denominator given, the matrices of equal size. Returns the restricted
// matrix, 0 when none.
std::int32_t Reader::ratio_checks() {
  bool any_nom = false, any_denon = false;
  std::int32_t r = 0;
  for (std::int32_t k = 1; k <= nmat_; ++k) {
    const RmatRecord& m = ms_.RMAT(k);
    any_nom = any_nom || m.l_vratio_nom;
    any_denon = any_denon || m.l_vratio_denon;
    // With several restricted matrices the highest number wins; the size test below and the table
    // refer to that one.
    if (m.l_vratio_mat_rest) r = k;
    if (m.l_vratio_mat_rest && !m.l_vratio_nom && !m.l_vratio_denon) {
      listing_line(run_, "");
      listing_line(run_, "ERROR - Co-variance matricx to restrict is not included in the ratio");
      ++count_;
    }
  }
  if (!any_nom) {
    listing_line(run_, "");
    listing_line(run_, "ERROR - no co-variance matrix is specified as part of the numerator");
    listing_line(run_, "");
    ++count_;
  }
  if (!any_denon) {
    listing_line(run_, "");
    listing_line(run_, "ERROR - no co-variance matrix is specified as part of the denumerator");
    listing_line(run_, "");
    ++count_;
  }
  if (r == 0) return 0;
  const std::int32_t nr = ms_.RMAT(r).n_rc;
  for (std::int32_t m = 1; m <= nmat_; ++m) {
    const RmatRecord& mm = ms_.RMAT(m);
    const bool marked = std::any_of(mm.l_vratio_elem.begin(), mm.l_vratio_elem.end(),
                                    [](Logical l) { return bool(l); });
    // Elements are flagged only on matrices restricted by a V_R line. If matrix 1 of order 2 and
    // matrix 3 of order 3 were both restricted, r is 3 and matrix 1 is reported because 2 differs
    // from 3.
    if (!marked || mm.n_rc == nr) continue;
    listing_line(run_, "");
    listing_line(
        run_,
        "ERROR - Co-variance matrices in restriction on variance ratios must be of equal size");
    listing_line(run_, "        Co-variance matrix to restrict (" + zav::i_field(r, 12) +
                           ") has dim=" + zav::i_field(nr, 12));
    listing_line(run_, "        Co-variance matrix " + zav::i_field(m, 12) +
                           " has dim=" + zav::i_field(mm.n_rc, 12));
    ++count_;
  }
  return r;
}

// The table of the ratio on matrix r: numerator and denominator matrices
// and the restricted elements.
void Reader::ratio_table(std::int32_t r) {
  const std::int32_t nr = ms_.RMAT(r).n_rc;
  const std::int32_t n = ratio_n_, d = ratio_d_;
  // Each matrix takes 3 columns, but a block is never narrower than its title: 9 characters for
  // "Nominator", 11 for "Denominator".
  const std::int32_t N = std::max(3 * n, 9), D = std::max(3 * d, 11);
  listing_line(run_, "");
  ListingRow().at(2, "   Restricted matrix no.: ").at(28, zav::i_field(r, 3)).print(run_);
  listing_line(run_, "");
  const std::int32_t p1 = 3 * n <= 9 ? 16 : N / 2 + 16;
  // For n = 2 and d = 1, N is 9 and D is 11, so p1 is 16 and p2 is 9 + 16 + 2 = 27. These are the
  // columns where the two groups of dashes start, given the 11 blanks in front and the print
  // position 5.
  const std::int32_t p2 = N + p1 + 2 + (3 * d >= 12 ? D / 2 : 0);
  ListingRow().at(p1, "Nominator").at(p2, "Denominator").print(run_);
  const std::string dashes =
      std::string(11, ' ') + std::string(N, '-') + "  " + std::string(D, '-');
  ListingRow().at(5, dashes).print(run_);
  // Heading: "Matrix no. " and the numerator and denominator matrices.
  ListingRow head;
  head.at(1, "Matrix no. ");
  std::vector<std::int32_t> first_cols;
  // Places the matrix numbers of one block in the heading and notes their columns for the rows
  // below. e is the column where a number ends; the start for the first one depends on how many
  // there are, so that one or two numbers sit nearer the middle of the block.
  auto place = [&](bool nominator) {
    std::int32_t e = 0, prev_first = 0;
    bool first = true;
    const std::int32_t cnt = nominator ? n : d;
    for (std::int32_t m = 1; m <= nmat_; ++m) {
      const RmatRecord& mm = ms_.RMAT(m);
      if (!(nominator ? mm.l_vratio_nom : mm.l_vratio_denon)) continue;
      if (first) {
        e = nominator ? (cnt == 1   ? 16
                         : cnt == 2 ? 14
                                    : 13)
                      : (cnt == 1   ? N + 20
                         : cnt == 2 ? N + 18
                                    : N + 16);
        first = false;
      } else {
        // Counts from the first digit of the previous number: with two numerators 9 and 10, 9
        // stands in column 14, e becomes 17 and 10 starts in column 16.
        e = prev_first + 3;
      }
      const std::string t = std::to_string(m);
      prev_first = e - static_cast<std::int32_t>(t.size()) + 1;
      head.at(prev_first, t);
      first_cols.push_back(prev_first);
    }
  };
  // Numerators go first, so first_cols runs from left to right across both blocks.
  place(true);
  place(false);
  std::string h = head.str();
  // The heading always contains "Matrix no.", so a last nonblank character exists. The trimmed
  // length is also the width to which the rows are brought below.
  h.erase(h.find_last_not_of(' ') + 1);
  ListingRow().at(5, h).print(run_);
  const std::string rule =
      std::string(10, '-') + " " + std::string(N, '-') + "  " + std::string(D, '-');
  ListingRow().at(5, rule).print(run_);
  for (std::int32_t i = 1; i <= nr; ++i) {
    ListingRow row;
    row.at(1, "Row/Col:").at(9, zav::i_field(i, 2));
    // The mark depends on the row only: a restricted element gets "+" under each numerator and
    // denominator matrix, an unrestricted one stays blank throughout.
    for (std::int32_t col : first_cols) row.at(col, ms_.RMAT(r).l_vratio_elem(i) ? "+" : " ");
    std::string s = row.str();
    s.resize(h.size(), ' ');
    ListingRow().at(5, s).print(run_);
  }
  ListingRow().at(5, rule).print(run_);
}

// The checks run after the title, so their messages appear under it. A failed check does not hold
// back the table as long as a restricted matrix was found.
void Reader::ratio_checks_and_table() {
  Listing(run_).page_after(62);
  title("Restrictions on variance ratios");
  const std::int32_t r = ratio_checks();
  if (r != 0) ratio_table(r);
}

// A file that cannot be opened counts no error: no line is seen, so no flag of seen_ is set and
// nothing is printed.
void Reader::run(const std::string& path) {
  LineSource src;
  if (src.open(path)) {
    const char* b = nullptr;
    const char* e = nullptr;
    while (src.next_line(b, e)) {
      std::string text = left_adjusted(std::string(b, e));
      while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
      // Keywords and the words ALL and E are compared in upper case, so lower-case input has to be
      // converted first.
      for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      const Outcome o = line(text);
      // Returns at once, without checks or tables; flags set by earlier lines remain in the model
      // state.
      if (o == Outcome::wrong_option) return;
      if (o == Outcome::stop_reading) break;
    }
  }
  // Only VAR and COV lines fill marks_, so without them there is nothing for conflicts() to
  // compare.
  if (seen_.var || seen_.cov) {
    conflicts();
    // The count includes errors from COR and V_R lines too, and a nonzero count here also holds
    // back the correlation and ratio tables below.
    if (count_ != 0) {
      listing_line(run_, "");
      listing_line(
          run_, "ERRORS - Processing of informations on restriction on (co)-variance components");
      return;
    }
    component_tables();
  }
  if (seen_.cor) correlation_tables();
  if (seen_.ratio) ratio_checks_and_table();
}

}  // namespace

// The count must be zeroed before the Reader starts, because the Reader only adds to it. On return
// it is 0 when no error was found; the restrictions themselves are left in ms.
void READ_CVREST(RunContext& run, ModelState& ms, std::int32_t& count, const std::string& path) {
  count = 0;
  Reader(run, ms, count).run(path);
}

}  // namespace zav::prep::data
