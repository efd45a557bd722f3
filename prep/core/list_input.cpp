/*
 * Turns lines of text into integer and real items by list-directed rules. LineSource hands out
 * pointers into its block buffer, ListRecordReader splits each line into tokens with a character
 * class table, and the two parse functions convert them. Items are filled by position, integers
 * first, and a null value only advances the position. A line's pointers hold until the next
 * next_line call, which may move or resize the buffer, so a line is finished before another is
 * fetched.
 */
#include "prep/core/list_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>

namespace zav::prep::data {

namespace {

// kOther is zero so that the value-initialized table makes each character not set below part of a
// token.
enum : unsigned char { kOther = 0, kBlank = 1, kComma = 2, kSlash = 3 };

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  t[' '] = kBlank;
  t['\t'] = kBlank;
  t['\r'] = kBlank;
  t[','] = kComma;
  t['/'] = kSlash;
  return t;
}
constexpr std::array<unsigned char, 256> kClass = make_classes();

inline unsigned char cls(char c) {
  return kClass[static_cast<unsigned char>(c)];
}

// Slow path for reals: exponent letters D and Q, an exponent given by its
// sign alone (1.5+3), values beyond the double range (read as infinity or
// the underflowed value, as strtod gives them).
bool parse_real_general(const char* b, const char* e, double& v) {
  std::string t;
  t.reserve(static_cast<std::size_t>(e - b) + 2);
  bool has_exponent_letter = false;
  for (const char* p = b; p < e; ++p) {
    char c = *p;
    if (c == 'x' || c == 'X') return false;  // no hexadecimal forms
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
    if (c == 'e' || c == 'E') has_exponent_letter = true;
    t.push_back(c);
  }
  const bool special = t.find_first_of("iInN") != std::string::npos;
  if (!has_exponent_letter && !special) {
    // A sign after the first digit or point starts the exponent.
    for (std::size_t i = 1; i < t.size(); ++i) {
      // In 1.5+3 the sign follows a digit, so the text becomes 1.5e+3, which is 1500. The scan
      // starts at 1 to leave a leading sign alone.
      if ((t[i] == '+' || t[i] == '-') &&
          (std::isdigit(static_cast<unsigned char>(t[i - 1])) || t[i - 1] == '.')) {
        t.insert(i, 1, 'e');
        break;
      }
    }
  }
  if (t.empty()) return false;
  const char* s = t.c_str();
  char* end = nullptr;
  errno = 0;
  v = std::strtod(s, &end);
  return end == s + t.size() && end != s;
}

}  // namespace

bool parse_list_integer(const char* b, const char* e, std::int64_t& v) {
  const char* p = b;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == e) return false;
  std::uint64_t u = 0;
  bool overflow = false;
  for (; p < e; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d > 9) return false;
    // Tests u * 10 + d against the 64-bit limit without computing it. The loop goes on after an
    // overflow, so a later non-digit still rejects the token.
    if (u > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      overflow = true;
    } else {
      u = u * 10 + d;
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (overflow || u > kMax) {
    // The magnitude 9223372036854775808 is one above kMax, so with a minus sign it comes here and
    // still gets its exact value.
    v = negative ? std::numeric_limits<std::int64_t>::min()
                 : std::numeric_limits<std::int64_t>::max();
  } else {
    v = negative ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
  }
  return true;
}

bool parse_list_real(const char* b, const char* e, double& v) {
  const char* p = b;
  if (p < e && *p == '+') ++p;
  if (p == e) return false;
  // The result counts only when the whole token was used: 1.5D3 stops at the D and 1e999 is out of
  // range, so both go to the general parser.
  const auto r = std::from_chars(p, e, v, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == e) return true;
  return parse_real_general(b, e, v);
}

bool LineSource::next_line(const char*& begin, const char*& end) {
  std::size_t scanned = pos_;
  for (;;) {
    const char* base = buf_.data();
    const void* nl = std::memchr(base + scanned, '\n', len_ - scanned);
    if (nl != nullptr) {
      begin = base + pos_;
      end = static_cast<const char*>(nl);
      pos_ = static_cast<std::size_t>(end - base) + 1;
      return true;
    }
    // fill moves the unread bytes to the front. With pos_ 100 and len_ 150, 50 bytes were already
    // searched, and the new ones start at offset 50.
    scanned = len_ - pos_;  // offset after compaction
    if (!fill()) break;
  }
  if (status_ != kReadOk || pos_ >= len_) return false;
  begin = buf_.data() + pos_;  // last line without a line feed
  end = buf_.data() + len_;
  pos_ = len_;
  return true;
}

namespace {

// The values of [p, e) up to a "/": r*v and r* count r, null values between
// commas none. The count is only reported, so it saturates at `most`: a
// huge repeat factor cannot overflow it.
int values_in(const char* p, const char* e, int most) {
  std::int64_t count = 0;
  while (p < e) {
    const unsigned char c = cls(*p);
    if (c == kSlash) break;
    if (c != kOther) {
      ++p;
      continue;
    }
    const char* tb = p;
    while (p < e && cls(*p) == kOther) ++p;
    std::int64_t repeat = 0;
    const char* q = tb;
    for (; q < p && *q >= '0' && *q <= '9'; ++q)
      repeat = std::min<std::int64_t>(repeat * 10 + (*q - '0'), 1 << 30);
    // Digits count as a repeat factor only when a star follows, so "3*7 5" counts 4 values.
    const bool repeated = q > tb && q < p && *q == '*';
    count = std::min<std::int64_t>(count + (repeated ? repeat : 1), most);
  }
  return static_cast<int>(count);
}

}  // namespace

int ListRecordReader::read(std::int64_t* ints, int n_int, double* reals, int n_real) {
  const int n = n_int + n_real;
  const char* p = nullptr;
  const char* e = nullptr;
  lines_with_values_ = 0;
  first_line_values_ = 0;
  values_read_ = 0;
  values_left_ = 0;
  bool line_counted = false;
  auto new_line = [&]() -> int {
    line_counted = false;
    if (src_.next_line(p, e)) return kReadOk;
    return src_.status() != kReadOk ? src_.status() : kReadEnd;
  };
  if (const int s = new_line(); s != kReadOk) return s;

  int k = 0;
  // The comma after a value is consumed with it, so 1,,3 fills items 0 and 2 and leaves item 1
  // alone. The flag outlives a line change: after a line ending in a value, a comma opening the
  // next line is just its separator.
  bool comma_is_null = true;  // a comma here stands for a null value
  while (k < n) {
    while (p < e && cls(*p) == kBlank) ++p;
    if (p == e) {
      // Recorded before the next line is fetched, because a read that then meets the end of the
      // file returns at once.
      if (lines_with_values_ == 1) first_line_values_ = k;
      values_read_ = k;
      if (const int s = new_line(); s != kReadOk) return s;
      continue;
    }
    if (!line_counted) {
      line_counted = true;
      ++lines_with_values_;
    }
    const unsigned char c = cls(*p);
    if (c == kComma) {
      ++p;
      if (comma_is_null) ++k;
      comma_is_null = true;
      continue;
    }
    if (c == kSlash) return kReadOk;

    const char* tb = p;
    while (p < e && cls(*p) == kOther) ++p;
    const char* te = p;
    std::int64_t repeat = 1;
    const char* vb = tb;
    if (const void* star = std::memchr(tb, '*', static_cast<std::size_t>(te - tb))) {
      const char* sp = static_cast<const char*>(star);
      if (sp == tb) return kReadBadValue;
      repeat = 0;
      for (const char* q = tb; q < sp; ++q) {
        const unsigned d = static_cast<unsigned char>(*q) - '0';
        if (d > 9) return kReadBadValue;
        if (repeat < n) repeat = repeat * 10 + d;  // more than n repeats fill the read anyway
      }
      if (repeat == 0) return kReadBadValue;
      vb = sp + 1;
    }
    if (vb == te) {
      // With n 5 and k 3, 9* moves k to 5 and no further.
      k += static_cast<int>(std::min<std::int64_t>(repeat, n - k));  // null values
    } else {
      std::int64_t iv = 0;
      double rv = 0.0;
      // A repeated value can span both arrays, so it is parsed once for each type, when an item
      // first needs it. With one integer left, 3*2 stores 2 there and 2.0 in two reals, while
      // 3*2.5 is refused.
      bool have_int = false, have_real = false;
      for (std::int64_t r = 0; r < repeat && k < n; ++r, ++k) {
        if (k < n_int) {
          if (!have_int && !(have_int = parse_list_integer(vb, te, iv))) return kReadBadValue;
          ints[k] = iv;
        } else {
          if (!have_real && !(have_real = parse_list_real(vb, te, rv))) return kReadBadValue;
          reals[k - n_int] = rv;
        }
      }
    }
    comma_is_null = false;
    while (p < e && cls(*p) == kBlank) ++p;
    if (p < e && cls(*p) == kComma) {
      ++p;
      comma_is_null = true;
    }
  }
  values_read_ = k;
  if (lines_with_values_ == 1) first_line_values_ = k;
  // values_read_ + values_left_ stays within an int.
  if (p < e) values_left_ = values_in(p, e, std::numeric_limits<int>::max() - k);
  return kReadOk;
}

}  // namespace zav::prep::data
