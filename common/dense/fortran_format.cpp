/*
 * Formats real numbers the Fortran way. Format::parse turns the text into a tree of items through
 * Parser, and Format::write walks that tree with a Writer, which takes values one by one and
 * builds the current line. edit_real gives the text of a single value; ListLine uses the same
 * number forms for its fixed layout. The C library does the rounding, and the code here rearranges
 * its digits. A field that is too narrow becomes asterisks and is no error.
 */
#include "common/dense/fortran_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zav::dense::fmt {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// A negative width passes through here from g_form and gives an empty string, because stars clamps
// it to 0.
std::string right(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// signbit rather than x < 0, so that -0.0 keeps its minus sign.
std::string sign_of(double x) { return std::signbit(x) ? "-" : ""; }

// NaN and infinities, right-aligned in w.
std::string special(double x, int w) {
  if (std::isnan(x)) return right("NaN", w);
  const std::string s = sign_of(x);
  if (static_cast<int>(s.size()) + 8 <= w) return right(s + "Infinity", w);
  return right(s + "Inf", w);
}

// |x| rounded to sig significant digits: digits d1 d2 ... and the decimal
// exponent of d1 (|x| ~ d1.d2d3... * 10^e10). x must be finite.
void scientific(double ax, int sig, std::string& digits, int& e10) {
  char buf[64];
  // The exponent is read after rounding, so a carry is already in it: 9.996 at 3 digits prints as
  // 1.00e+01 and gives digits 100 with e10 = 1. sig must be at least 1.
  std::snprintf(buf, sizeof buf, "%.*e", sig - 1, ax);
  digits.clear();
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
  e10 = std::atoi(p + 1);
}

std::string f_form(double x, int w, int d) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(x));
  std::string body = buf;
  // C prints no decimal point for zero decimals, but an F field has one.
  if (d == 0) body += '.';
  std::string s = sign_of(x) + body;
  // 0.25 with w = 3 and d = 2 becomes .25 instead of asterisks. The size test keeps "0." from
  // shrinking to a lone point.
  if (static_cast<int>(s.size()) > w && body.size() > 2 && body[0] == '0' && body[1] == '.')
    s = sign_of(x) + body.substr(1);  // the leading zero is optional
  return right(s, w);
}

std::string exponent_text(int exp, int e, char letter) {
  const int ae = std::abs(exp);
  const char sign = exp < 0 ? '-' : '+';
  char buf[32];
  // Without a given exponent width the text is four characters either way: 5 gives E+05 and 123
  // gives +123. An empty result tells e_form to fill the field with asterisks.
  if (e < 0) {
    if (ae <= 99) {
      std::snprintf(buf, sizeof buf, "%c%c%02d", letter, sign, ae);
    } else if (ae <= 999) {
      std::snprintf(buf, sizeof buf, "%c%03d", sign, ae);
    } else {
      return {};
    }
  } else {
    long limit = 1;
    for (int k = 0; k < e; ++k) limit *= 10;
    if (ae >= limit) return {};
    std::snprintf(buf, sizeof buf, "%c%c%0*d", letter, sign, e, ae);
  }
  return buf;
}

// E (0.ddddE+ee), D (the same with D) and ES (d.dddE+ee) forms.
std::string e_form(double x, int w, int d, int e, char kind) {
  const bool es = kind == 'S';
  const char letter = kind == 'D' ? 'D' : 'E';
  std::string digits;
  int exp = 0;
  const int sig = es ? d + 1 : d;
  if (x == 0.0) {
    digits.assign(static_cast<std::size_t>(sig), '0');
  } else {
    scientific(std::fabs(x), sig, digits, exp);
    // scientific puts the point after the first digit, this form before it, so the exponent rises
    // by one: 1500 with d = 2 is 0.15E+04. Zero skips this and keeps exponent 0.
    if (!es) exp += 1;
  }
  const std::string expo = exponent_text(exp, e, letter);
  if (expo.empty()) return stars(w);
  std::string mant = es ? digits.substr(0, 1) + "." + digits.substr(1) : "0." + digits;
  std::string s = sign_of(x) + mant + expo;
  if (!es && static_cast<int>(s.size()) > w) s = sign_of(x) + mant.substr(1) + expo;
  return right(s, w);
}

std::string g_form(double x, int w, int d, int e) {
  const int n = e < 0 ? 4 : e + 2;
  const std::string blanks(static_cast<std::size_t>(n), ' ');
  auto fixed = [&](int decimals) {
    const std::string f = f_form(x, w - n, decimals);
    // The blanks fill the place of the exponent. When the number does not fit in w - n characters,
    // the whole field of w is starred, not just its left part.
    return f.find('*') != std::string::npos ? stars(w) : f + blanks;
  };
  if (x == 0.0) return fixed(d - 1);
  std::string digits;
  int e10 = 0;
  scientific(std::fabs(x), d, digits, e10);
  const int s = e10 + 1;
  // With w = 10 and d = 3, 12.34 has s = 2 and prints as 12.3 in six characters plus four blanks.
  // 999.6 rounds to 1.00e+03, so s = 4 and it takes the E form.
  if (s >= 0 && s <= d) return fixed(d - s);
  return e_form(x, w, d, e, 'E');
}

}  // namespace

std::string edit_real(const Edit& ed, double x) {
  // Must come first: for infinities and NaN the C library writes no 'e', the character at which
  // scientific ends its scan.
  if (!std::isfinite(x)) return special(x, ed.w);
  switch (ed.kind) {
    case 'F': return f_form(x, ed.w, ed.d);
    case 'G': return g_form(x, ed.w, ed.d, ed.e);
    default: return e_form(x, ed.w, ed.d, ed.e, ed.kind);
  }
}

// ---- list-directed records

void ListLine::separate(bool is_text) {
  if (!any_ || !(is_text && last_text_)) s_ += ' ';
  any_ = true;
  last_text_ = is_text;
}

ListLine& ListLine::text(std::string_view s) {
  separate(true);
  s_ += s;
  return *this;
}

ListLine& ListLine::integer(std::int64_t v) {
  separate(false);
  char buf[32];
  // The width is a minimum, so a longer 64-bit value widens the record instead of being starred.
  std::snprintf(buf, sizeof buf, "%11lld", static_cast<long long>(v));
  s_ += buf;
  return *this;
}

ListLine& ListLine::real(double v) {
  separate(false);
  constexpr int width = 25;
  if (!std::isfinite(v)) {
    s_ += special(v, width);
    return *this;
  }
  std::string digits;
  int e10 = 0;
  if (v != 0.0) scientific(std::fabs(v), 17, digits, e10);
  const int s = e10 + 1;
  if (v == 0.0 || (s >= 0 && s <= 17)) {
    // The decimals shrink as the integer part grows, keeping 17 significant digits: 1.0 has s = 1
    // and gets 16. The longest case, a negative value with s = 0, just fills the 20 characters.
    s_ += f_form(v, width - 5, v == 0.0 ? 16 : 17 - s) + "     ";
  } else {
    s_ += e_form(v, width, 16, 3, 'S');
  }
  return *this;
}

void ListLine::write(std::ostream& os) const { os << s_ << '\n'; }

// ---- format parsing

namespace {

// Recursive descent over the text with one cursor, i_. parse_list and parse_item call each other
// for nested groups, and parse_list leaves the closing parenthesis for its caller to eat.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  bool parse_all(std::vector<FormatNode>& items, std::string* error) {
    skip_blanks();
    if (!eat('(')) return fail(error, "format does not start with '('");
    if (!parse_list(items, error)) return false;
    if (!eat(')')) return fail(error, "format does not end with ')'");
    return true;
  }

 private:
  bool fail(std::string* error, const char* what) {
    if (error != nullptr) *error = what;
    return false;
  }
  void skip_blanks() {
    while (i_ < t_.size() && t_[i_] == ' ') ++i_;
  }
  char peek() {
    skip_blanks();
    return i_ < t_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(t_[i_]))) : '\0';
  }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // Returns absent when no digit follows and -1 above 100000, which also stops v before it can
  // overflow. Blanks between digits are skipped, so "1 2" reads as 12.
  int number(int absent) {
    skip_blanks();
    if (i_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[i_]))) return absent;
    int v = 0;
    while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == ' ')) {
      if (t_[i_] != ' ') v = v * 10 + (t_[i_] - '0');
      if (v > 100000) return -1;
      ++i_;
    }
    return v;
  }

  bool parse_list(std::vector<FormatNode>& items, std::string* error) {
    while (true) {
      const char c = peek();
      if (c == ')') return true;
      // Commas only separate and are not required, so repeated ones add no item.
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == '\0') return fail(error, "format ends inside a group");
      FormatNode node;
      if (!parse_item(node, error)) return false;
      items.push_back(std::move(node));
    }
  }

  bool parse_item(FormatNode& node, std::string* error) {
    if (peek() == '\'' || peek() == '"') {
      // Quoted text is read straight from t_, not through peek, which would drop blanks and change
      // case. A doubled quote stands for one quote character.
      const char quote = t_[i_++];
      node.kind = FormatNode::literal;
      while (true) {
        if (i_ >= t_.size()) return fail(error, "unterminated text in format");
        if (t_[i_] == quote) {
          if (i_ + 1 < t_.size() && t_[i_ + 1] == quote) {
            node.text += quote;
            i_ += 2;
            continue;
          }
          ++i_;
          return true;
        }
        node.text += t_[i_++];
      }
    }
    if (eat(':')) {
      node.kind = FormatNode::colon;
      return true;
    }
    const int r = number(0);
    if (r < 0) return fail(error, "repeat count out of range");
    if (eat('/')) {
      node.kind = FormatNode::slash;
      node.repeat = r > 0 ? r : 1;
      return true;
    }
    if (eat('(')) {
      node.kind = FormatNode::group;
      node.repeat = r > 0 ? r : 1;
      if (!parse_list(node.children, error)) return false;
      if (!eat(')')) return fail(error, "unbalanced parentheses in format");
      return true;
    }
    if (eat('X')) {
      node.kind = FormatNode::skip;
      node.repeat = r > 0 ? r : 1;
      return true;
    }
    char kind = peek();
    if (kind != 'F' && kind != 'E' && kind != 'D' && kind != 'G')
      return fail(error, "edit descriptor not supported for real values");
    ++i_;
    if (kind == 'E' && peek() == 'S') {
      ++i_;
      kind = 'S';
    }
    node.kind = FormatNode::data;
    node.repeat = r > 0 ? r : 1;
    node.edit.kind = kind;
    node.edit.w = number(-1);
    if (node.edit.w <= 0) return fail(error, "edit descriptor without a field width");
    if (!eat('.')) return fail(error, "edit descriptor without decimals");
    node.edit.d = number(-1);
    if (node.edit.d < 0) return fail(error, "edit descriptor without decimals");
    // The E, D and G forms pass d to scientific as the digit count, which must not be 0; ES has
    // one digit more and F does not depend on it.
    if (kind != 'F' && kind != 'S' && node.edit.d == 0) return fail(error, "no significant digits");
    if (kind != 'F' && kind != 'D' && eat('E')) {
      node.edit.e = number(-1);
      if (node.edit.e <= 0) return fail(error, "exponent width missing");
    }
    return true;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// Format::write repeats items until the values run out, so a repeated part that takes no value
// would loop forever; parse uses this test to reject it.
bool has_data(const std::vector<FormatNode>& nodes) {
  for (const FormatNode& n : nodes)
    if (n.kind == FormatNode::data || (n.kind == FormatNode::group && has_data(n.children))) return true;
  return false;
}

// The state of one output statement.
struct Writer {
  std::ostream& os;
  std::span<const double> values;
  std::size_t next = 0;
  std::string line;
  std::size_t pending = 0;  // blanks of X that wait for further text

  void put(const std::string& s) {
    // Skipped blanks are added only when text follows, so (F5.1,3X) leaves no trailing blanks on
    // the line.
    line.append(pending, ' ');
    pending = 0;
    line += s;
  }
  void end_record() {
    os << line << '\n';
    line.clear();
    pending = 0;
  }
  // false when the statement is complete (no value left for a data item).
  bool run(const std::vector<FormatNode>& nodes, std::size_t from) {
    for (std::size_t k = from; k < nodes.size(); ++k) {
      const FormatNode& n = nodes[k];
      switch (n.kind) {
        case FormatNode::data:
          for (int r = 0; r < n.repeat; ++r) {
            // Running out of values ends the statement here, and false passes up through the
            // enclosing groups. Literals before this item have already been written.
            if (next >= values.size()) return false;
            put(edit_real(n.edit, values[next++]));
          }
          break;
        case FormatNode::slash:
          for (int r = 0; r < n.repeat; ++r) end_record();
          break;
        case FormatNode::skip: pending += static_cast<std::size_t>(n.repeat); break;
        case FormatNode::colon:
          // Stops before the items that follow once the values are used up; without the colon, a
          // literal after the last value would still be written.
          if (next >= values.size()) return false;
          break;
        case FormatNode::literal: put(n.text); break;
        case FormatNode::group:
          for (int r = 0; r < n.repeat; ++r)
            if (!run(n.children, 0)) return false;
          break;
      }
    }
    return true;
  }
};

}  // namespace

std::optional<Format> Format::parse(std::string_view text, std::string* error) {
  Format f;
  Parser p(text);
  if (!p.parse_all(f.items_, error)) return std::nullopt;
  if (!has_data(f.items_)) {
    if (error != nullptr) *error = "format without a data edit descriptor";
    return std::nullopt;
  }
  // The last group at the top level wins; without a group the whole format repeats. For
  // (F8.2,2(F6.1)) and five values, the first line takes three and the second takes two from the
  // group.
  for (std::size_t k = 0; k < f.items_.size(); ++k)
    if (f.items_[k].kind == FormatNode::group) f.reversion_ = k;
  if (!has_data(std::vector<FormatNode>(f.items_.begin() + static_cast<std::ptrdiff_t>(f.reversion_),
                                        f.items_.end()))) {
    if (error != nullptr) *error = "format reversion without a data edit descriptor";
    return std::nullopt;
  }
  return f;
}

void Format::write(std::ostream& os, std::span<const double> values) const {
  Writer w{os, values};
  std::size_t from = 0;
  // True from run means that the end of the format was reached, not that values remain, so both
  // are tested. An empty value list still writes one record.
  while (w.run(items_, from) && w.next < values.size()) {
    w.end_record();  // the final parenthesis with values left: a new record
    from = reversion_;
  }
  w.end_record();
}

}  // namespace zav::dense::fmt
