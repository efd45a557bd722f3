/*
 * Turns a format text into a flat list of nodes in one left-to-right pass, by recursive descent.
 * The lists inside parentheses and their items call each other for nested groups, and a data
 * descriptor then reads its own widths. They share one read position and append to one node list,
 * so node order is text order. Groups stay flat: a start and an end node hold each other's index.
 * The first error sets the status and unwinds every level through false returns.
 */
#include <cctype>
#include <string>
#include <string_view>

#include "common/fio/format_program.h"

namespace zav::fio {

namespace {

// Serves one parse. It keeps a view of the text and a reference to the program, so both must
// outlive it.
class Parser {
 public:
  Parser(std::string_view text, FormatProgram& p) : s_(text), p_(p) {}

  bool run(IoStatus& status) {
    skip_blanks();
    if (!eat('(')) return fail(status, "Missing initial left parenthesis");
    if (!list(1, status)) return false;
    // Checked only once the list is parsed, because number() clamps and carries on; a text with
    // another error reports that one instead.
    if (too_large_) return fail(status, "Number too large");
    skip_blanks();
    if (i_ != s_.size()) return fail(status, "Extra characters after the format");
    // With items left and no data descriptor from the reversion node on, the walk would repeat
    // without using any item. This flag lets run_format stop with an error instead.
    for (std::size_t k = static_cast<std::size_t>(p_.reversion); k < p_.nodes.size(); ++k) {
      if (p_.nodes[k].op == FormatNode::Op::Data) p_.data_after_reversion = true;
    }
    return true;
  }

 private:
  // The column is where reading stopped, counted from 1, which can lie past the descriptor at
  // fault.
  bool fail(IoStatus& status, const std::string& what) const {
    status = IoStatus(kFormatError, what + " in format '" + std::string(s_) + "' at column " +
                                        std::to_string(i_ + 1));
    return false;
  }

  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // Skips blanks and folds to upper case, so "1p e15.7" reads as 1PE15.7. '\0' stands for the end
  // of the text.
  char peek() {
    skip_blanks();
    return i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_])))
                          : '\0';
  }
  bool eat(char c) {
    if (peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Without a digit, returns false and leaves v as it was, so callers preset their "not given"
  // value. Blanks between digits are skipped: "1 2" is 12.
  bool number(int& v) {
    skip_blanks();
    if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return false;
    long long x = 0;
    while (i_ < s_.size()) {
      skip_blanks();
      if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) break;
      x = x * 10 + (s_[i_] - '0');
      // The flag must be set before the clamp hides the excess. Clamping at each digit keeps x
      // small however long the digit run: 1234567 becomes 1000000, and a further 8 gives 10000008,
      // clamped again.
      if (x > kLargest) too_large_ = true;
      if (x > kLargest) x = kLargest;
      ++i_;
    }
    v = static_cast<int>(x);
    return true;
  }

  // The reference holds only until the next add(), which may reallocate the vector.
  FormatNode& add(FormatNode::Op op, char letter = 0, int repeat = 1) {
    FormatNode n;
    n.op = op;
    n.letter = letter;
    n.repeat = repeat;
    p_.nodes.push_back(n);
    return p_.nodes.back();
  }

  // Reads the characters directly, not through peek(), so blanks and case survive. A doubled quote
  // stands for one: 'it''s' gives it's.
  bool literal(char quote, IoStatus& status) {
    std::string text;
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return fail(status, "Unterminated character constant");
      const char c = s_[i_++];
      if (c == quote) {
        if (i_ < s_.size() && s_[i_] == quote) {
          text.push_back(quote);
          ++i_;
          continue;
        }
        break;
      }
      text.push_back(c);
    }
    add(FormatNode::Op::Literal).text = std::move(text);
    return true;
  }

  // The caller has consumed the opening parenthesis; this consumes the closing one. Commas are
  // optional between items, which lets 1PE15.7 become a Scale node and then a Data node.
  bool list(int depth, IoStatus& status) {
    for (;;) {
      while (eat(',')) {
      }
      const char c = peek();
      if (c == '\0') return fail(status, "Missing right parenthesis");
      if (c == ')') {
        ++i_;
        return true;
      }
      if (!item(depth, status)) return false;
    }
  }

  bool item(int depth, IoStatus& status) {
    char c = peek();
    // -1 means no number was given, which differs from an explicit 0: 0P is a valid scale factor,
    // while P alone is refused.
    int r = -1;
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      ++i_;
      if (!number(r)) return fail(status, "Expected a scale factor");
      if (peek() != 'P') return fail(status, "Expected P after a signed number");
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      number(r);
    }
    c = peek();
    if (c == '\0') return fail(status, "Missing right parenthesis");
    const int repeat = r < 0 ? 1 : r;
    if (r == 0 && c != 'P' && c != 'X') return fail(status, "Zero repeat count");

    if (c == 'P') {
      ++i_;
      if (r < 0) return fail(status, "Expected a scale factor before P");
      add(FormatNode::Op::Scale).w = negative ? -r : r;
      return true;
    }
    if (c == '(') {
      ++i_;
      // Kept as an index, since parsing the group's contents can move the nodes in memory.
      const int start = static_cast<int>(p_.nodes.size());
      add(FormatNode::Op::GroupStart, 0, repeat);
      if (!list(depth + 1, status)) return false;
      const int end = static_cast<int>(p_.nodes.size());
      add(FormatNode::Op::GroupEnd).link = start;
      p_.nodes[static_cast<std::size_t>(start)].link = end;
      // Each later top-level group overwrites this, so the last one wins. Without any it stays 0,
      // the start of the format.
      if (depth == 1) p_.reversion = start;
      return true;
    }
    if (c == '/') {
      ++i_;
      add(FormatNode::Op::Slash, 0, repeat);
      return true;
    }
    if (c == ':') {
      ++i_;
      add(FormatNode::Op::Colon);
      return true;
    }
    if (c == '\'' || c == '"') return literal(s_[i_], status);
    if (c == 'H') {
      ++i_;
      // The count is checked against the remaining text, as the characters are taken blindly,
      // including quotes, commas and parentheses.
      if (r <= 0 || i_ + static_cast<std::size_t>(r) > s_.size()) {
        return fail(status, "Bad Hollerith constant");
      }
      add(FormatNode::Op::Literal).text = std::string(s_.substr(i_, static_cast<std::size_t>(r)));
      i_ += static_cast<std::size_t>(r);
      return true;
    }
    if (c == 'X') {
      ++i_;
      FormatNode& n = add(FormatNode::Op::Position, 'X');
      n.w = r < 0 ? 1 : r;
      return true;
    }
    if (c == 'T') {
      ++i_;
      char kind = 'T';
      if (peek() == 'L') {
        kind = 'L';
        ++i_;
      } else if (peek() == 'R') {
        // TRn moves just as nX does, so both share one letter.
        kind = 'X';
        ++i_;
      }
      int n = 0;
      if (!number(n)) return fail(status, "Positive width required with T descriptor");
      if (kind == 'T' && n < 1) return fail(status, "Positive width required with T descriptor");
      add(FormatNode::Op::Position, kind).w = n;
      return true;
    }
    if (c == 'S') {
      ++i_;
      // S and SS both give '-', that is, no plus sign.
      char kind = '-';
      if (peek() == 'P') {
        kind = '+';
        ++i_;
      } else if (peek() == 'S') {
        ++i_;
      }
      add(FormatNode::Op::Sign, kind);
      return true;
    }
    if (c == 'B') {
      ++i_;
      const char k = peek();
      if (k != 'N' && k != 'Z') return fail(status, "Unsupported edit descriptor B");
      ++i_;
      add(FormatNode::Op::Blank, k);
      return true;
    }
    return data(c, repeat, status);
  }

  bool data(char c, int repeat, IoStatus& status) {
    char letter = c;
    switch (c) {
      case 'I':
      case 'F':
      case 'D':
      case 'G':
      case 'L':
      case 'A':
        ++i_;
        break;
      case 'E':
        ++i_;
        if (peek() == 'S') {
          ++i_;
          // ES is stored under the single letter S; the node's Op keeps it apart from sign
          // control.
          letter = 'S';
        } else if (peek() == 'N') {
          return fail(status, "Unsupported edit descriptor EN");
        }
        break;
      default:
        return fail(status, std::string("Unexpected element '") + s_[i_] + "'");
    }
    // n stays valid to the end of this function because no further node is added here.
    FormatNode& n = add(FormatNode::Op::Data, letter, repeat);
    int w = -1;
    const bool has_w = number(w);
    switch (letter) {
      case 'A':
        // -1 marks a plain A without a width.
        n.w = has_w ? w : -1;
        if (has_w && w == 0) return fail(status, "Positive width required");
        return true;
      case 'L':
        n.w = has_w && w > 0 ? w : 1;
        return true;
      case 'I':
        if (!has_w) return fail(status, "Nonnegative width required");
        n.w = w;
        if (eat('.') && !number(n.m)) return fail(status, "Expected digits after '.'");
        return true;
      case 'G':
        if (!has_w) return fail(status, "Nonnegative width required");
        n.w = w;
        if (eat('.')) {
          if (!number(n.d)) return fail(status, "Expected digits after '.'");
          // An E here is taken as the exponent width, so an E descriptor following Gw.d needs a
          // comma before it.
          if (eat('E') && !number(n.e)) return fail(status, "Expected exponent width");
        } else if (w != 0) {
          return fail(status, "Period required");
        }
        return true;
      default:  // F E D ES
        if (!has_w) return fail(status, "Nonnegative width required");
        // Of these letters only F accepts width 0, its shortest form.
        if (w == 0 && letter != 'F') return fail(status, "Positive width required");
        n.w = w;
        if (!eat('.') || !number(n.d)) return fail(status, "Period required");
        if (letter != 'F' && eat('E')) {
          if (!number(n.e) || n.e == 0) return fail(status, "Positive exponent width required");
        }
        return true;
    }
  }

  // Counts, widths and columns above this are refused: no format of the
  // package comes near it, and a damaged one must not ask for huge records.
  static constexpr long long kLargest = 1000000;

  std::string_view s_;
  FormatProgram& p_;
  std::size_t i_ = 0;
  // Set once any number exceeds kLargest and not cleared afterwards.
  bool too_large_ = false;
};

}  // namespace

// The program is reset first, so one can be reused. After a failure it holds the nodes read before
// the error and must not be run. Literal texts are copied, so the format text need not outlive the
// call.
bool parse_format(std::string_view text, FormatProgram& program, IoStatus& status) {
  program = FormatProgram{};
  Parser parser(text, program);
  return parser.run(status);
}

}  // namespace zav::fio
