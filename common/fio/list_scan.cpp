/*
 * Splits free-format records into value, null and end tokens, and converts a value's text into its
 * target. Each call of next first serves a pending repeat, then passes blanks, separators and
 * record ends, then reads an optional repeat count and a quoted or plain value. A flag kept
 * between calls tells whether the next comma merely closes the last value or stands for a null.
 * Terminators stay unread, so the namelist reader can look at them itself.
 */
#include "common/fio/list_scan.h"

#include <cctype>

#include "common/fio/value_scan.h"

namespace zav::fio::detail {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A slash ends an unquoted text too: "a/b" yields "a", and the next token is the slash.
bool ends_token(char c, bool namelist) {
  return is_blank(c) || c == ',' || c == '/' || (namelist && (c == '&' || c == '$' || c == '!'));
}

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%';
}

}  // namespace

IoStatus ListScanner::start() {
  pos_ = 0;
  return feed_.next(rec_);
}

IoStatus ListScanner::next_record() {
  pos_ = 0;
  IoStatus st = feed_.next(rec_);
  // An empty record keeps at_end_of_record true after a failure, so nothing more is taken from the
  // old one.
  if (!st.ok()) rec_ = {};
  return st;
}

void ListScanner::skip_blanks() {
  while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
}

// Looks ahead without moving pos_, and only within the current record. "B(2) = 3" starts with a
// member name, while in "T F" no "=" follows, so T stays a value.
bool ListScanner::name_follows() const {
  std::size_t j = pos_;
  if (j >= rec_.size() || !std::isalpha(static_cast<unsigned char>(rec_[j]))) return false;
  while (j < rec_.size() && name_char(rec_[j])) ++j;
  while (j < rec_.size() && is_blank(rec_[j])) ++j;
  if (j < rec_.size() && rec_[j] == '(') {
    const std::size_t close = rec_.find(')', j);
    if (close == std::string_view::npos) return false;
    j = close + 1;
    while (j < rec_.size() && is_blank(rec_[j])) ++j;
  }
  return j < rec_.size() && rec_[j] == '=';
}

// A quoted text from the opening quote at pos_; doubled quotes stand for
// one; the text may go on over record ends, which are not part of it.
bool ListScanner::read_quoted(char q) {
  owned_.clear();
  ++pos_;
  for (;;) {
    if (pos_ >= rec_.size()) {
      status_ = next_record();
      if (!status_.ok()) return false;
      continue;
    }
    const char c = rec_[pos_++];
    if (c == q) {
      // Both quotes of a pair must stand in the same record; a quote that ends the record closes
      // the text.
      if (pos_ < rec_.size() && rec_[pos_] == q) {
        owned_.push_back(q);
        ++pos_;
        continue;
      }
      return true;
    }
    owned_.push_back(c);
  }
}

ListScanner::Token ListScanner::next() {
  if (repeat_left_ > 0) {
    --repeat_left_;
    if (repeat_null_) return Token::Null;
    text_ = repeat_text_;
    quoted_ = repeat_quoted_;
    return Token::Value;
  }
  for (;;) {
    skip_blanks();
    if (pos_ >= rec_.size()) {
      status_ = next_record();
      if (!status_.ok()) return status_.end_of_file() ? Token::End : Token::Error;
      continue;
    }
    const char c = rec_[pos_];
    if (c == ',') {
      ++pos_;
      // In "1,,2" the first comma closes the 1 and clears the flag, so the second gives a null; a
      // comma before the first value gives one at once.
      if (sep_pending_) {
        sep_pending_ = false;
        continue;
      }
      return Token::Null;
    }
    if (c == '/') return Token::Slash;
    if (namelist_) {
      if (c == '!') {
        pos_ = rec_.size();
        continue;
      }
      if (c == '&' || c == '$' || name_follows()) return Token::EndOfValues;
    }
    break;
  }

  // A repeat count r* in front of the value.
  std::size_t j = pos_;
  while (j < rec_.size() && std::isdigit(static_cast<unsigned char>(rec_[j]))) ++j;
  long long repeat = 1;
  if (j > pos_ && j < rec_.size() && rec_[j] == '*') {
    repeat = 0;
    for (std::size_t k = pos_; k < j; ++k) {
      repeat = repeat * 10 + (rec_[k] - '0');
      // The cap keeps a long digit string from overflowing the next multiplication.
      if (repeat > 1000000000000LL) repeat = 1000000000000LL;
    }
    if (repeat == 0) {
      status_ = IoStatus(kReadValue, "Zero repeat count in list input");
      return Token::Error;
    }
    pos_ = j + 1;
    if (pos_ >= rec_.size() || ends_token(rec_[pos_], namelist_)) {
      // For "3*" this call gives the first null and two stay pending; a comma right after is the
      // separator, not a fourth null.
      sep_pending_ = true;
      repeat_null_ = true;
      repeat_left_ = repeat - 1;
      return Token::Null;
    }
  }

  const char c = rec_[pos_];
  if (c == '\'' || c == '"') {
    if (!read_quoted(c)) {
      if (status_.end_of_file()) return Token::End;
      return Token::Error;
    }
    text_ = owned_;
    quoted_ = true;
  } else {
    const std::size_t b = pos_;
    while (pos_ < rec_.size() && !ends_token(rec_[pos_], namelist_)) ++pos_;
    text_ = rec_.substr(b, pos_ - b);
    quoted_ = false;
  }
  sep_pending_ = true;
  if (repeat > 1) {
    repeat_null_ = false;
    // text_ is just a view of owned_ or the record, so the repeats keep their own copy.
    repeat_text_.assign(text_);
    repeat_quoted_ = quoted_;
    repeat_left_ = repeat - 1;
  }
  return Token::Value;
}

bool store_value(const InElement& e, std::string_view text, bool quoted, std::size_t item,
                 IoStatus& status) {
  const std::string n = std::to_string(item);
  switch (e.kind) {
    case ValueKind::Int: {
      std::int64_t v = 0;
      // Quotes mark a text, so '12' is refused for a number or a logical but accepted for a
      // string.
      const ScanResult r = quoted ? ScanResult::Bad : scan_integer(text, v);
      if (r == ScanResult::Ok && set_int(e.data, e.size, v)) return true;
      status =
          IoStatus(kReadValue, r == ScanResult::Bad ? "Bad integer for item " + n + " in list input"
                                                    : "Integer overflow while reading item " + n);
      return false;
    }
    case ValueKind::Real:
      if (!quoted && scan_real(text, e.data, e.size)) return true;
      status = IoStatus(kReadValue, "Bad real number in item " + n + " of list input");
      return false;
    case ValueKind::Logical: {
      bool v = false;
      if (!quoted && scan_logical(text, v)) {
        set_logical(e.data, e.size, 0, v);
        return true;
      }
      status = IoStatus(kReadValue, "Bad logical value while reading item " + n);
      return false;
    }
    case ValueKind::Strings:
      set_text(*static_cast<std::string*>(e.data), text, e.length);
      return true;
    case ValueKind::Chars:
      break;
  }
  status = IoStatus(kReadValue, "Bad item " + n + " in list input");
  return false;
}

}  // namespace zav::fio::detail
