// Private text layout of the dense module: Fortran-style formatted output of
// real values with edit descriptors, and list-directed lines for messages.
// Everything the module prints goes through this one file, so that it can be
// moved onto the package's file layer without touching the algorithms.
//
// List-directed layout (as the common Fortran compilers write it): a line
// starts with one blank; every item is preceded by one blank separator except
// a text item that follows another text item; texts are written as they
// stand, 4-byte integers right-aligned in 11 characters, 8-byte reals in 25
// characters with 17 significant digits (fixed notation followed by 5 blanks
// for 0.1 <= |x| < 1e17 and for zero, otherwise d.dddE+ddd).
//
// Formats: a parenthesised list of F w.d, E w.d[Ee], ES w.d[Ee], D w.d,
// G w.d[Ee], nX, r/, :, quoted texts and r(...) groups, with repeat counts and
// the usual format reversion. A value that does not fit its field is written
// as asterisks. G follows the standard rule: F form with n trailing blanks
// (n = 4, or e+2) when the value rounded to d digits lies in [0.1, 10^d) or is
// zero, E form otherwise; an exponent beyond 99 drops the letter E.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav::dense::fmt {

// One list-directed record.
class ListLine {
 public:
  ListLine& text(std::string_view s);
  ListLine& integer(std::int64_t v);
  ListLine& real(double v);
  const std::string& str() const { return s_; }
  void write(std::ostream& os) const;  // the record and its line end

 private:
  void separate(bool is_text);
  std::string s_;
  bool any_ = false;
  bool last_text_ = false;
};

// A real data edit descriptor.
struct Edit {
  char kind = 'G';  // 'F', 'E', 'S' (ES), 'D' or 'G'
  int w = 0;
  int d = 0;
  int e = -1;  // exponent digits, -1 when not given
};

// The text of one value under one edit descriptor (always w characters).
std::string edit_real(const Edit& ed, double x);

// One item of a parsed format.
struct FormatNode {
  enum Kind { data, slash, skip, colon, literal, group } kind = data;
  int repeat = 1;  // repeat count (slash: number of records, skip: blanks)
  Edit edit;
  std::string text;
  std::vector<FormatNode> children;
};

// A parsed format, applied to one output statement's values at a time.
class Format {
 public:
  // Parses text; characters after the closing parenthesis are ignored.
  // Returns nullopt and sets *error when the text is not a format understood
  // here.
  static std::optional<Format> parse(std::string_view text, std::string* error);

  // Writes the values as one output statement: one or more lines.
  void write(std::ostream& os, std::span<const double> values) const;

 private:
  std::vector<FormatNode> items_;
  std::size_t reversion_ = 0;  // where format reversion starts again
};

}  // namespace zav::dense::fmt
