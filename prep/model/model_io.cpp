#include "prep/model/model_io.h"

#include "common/text_fields.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <fstream>

namespace zav::prep::model_io {

bool SectionFile::open(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  lines_.clear();
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
  }
  next_ = 0;
  open_ = true;
  return true;
}

int SectionFile::read_line(std::string& line) {
  if (next_ >= lines_.size()) return kEnd;
  line = lines_[next_++];
  return 0;
}

void SectionFile::backspace() {
  if (next_ > 0) --next_;
}

namespace {

bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Parses an integer token (optional sign, digits) into v.
bool parse_int_token(std::string_view t, std::int32_t& v) {
  if (t.empty()) return false;
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
  long long x = 0;
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(b, t.data() + t.size(), x);
  if (r.ec != std::errc() || x < INT32_MIN || x > INT32_MAX) return false;
  v = static_cast<std::int32_t>(x);
  return true;
}

bool parse_real_token(std::string_view t, float& v) {
  std::string s(t);
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'E';
  if (s.empty()) return false;
  char* end = nullptr;
  const float x = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return false;
  // The runtime reads digits with an exponent only; reject words like "inf".
  if (std::isalpha(static_cast<unsigned char>(s[0])) ||
      ((s[0] == '+' || s[0] == '-') && s.size() > 1 &&
       std::isalpha(static_cast<unsigned char>(s[1]))))
    return false;
  v = x;
  return true;
}

// Splits the values of one record: tokens separated by blanks or commas,
// "/" ends the values. Returns false after a "/".
struct Token {
  std::string_view text;
  bool null = false;
};

// Next token of `s` from `pos`; returns false at the end of the record or
// at a "/", setting `slash`.
bool next_token(std::string_view s, std::size_t& pos, Token& tok, bool& slash, bool& first) {
  slash = false;
  // skip blanks
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  if (pos >= s.size()) return false;
  if (s[pos] == ',') {
    // a comma directly after a value separator (or at the start) is a null value
    if (first) {
      ++pos;
      first = false;
      tok = Token{{}, true};
      return true;
    }
    ++pos;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    if (pos < s.size() && s[pos] == ',') {
      tok = Token{{}, true};
      return true;
    }
    if (pos >= s.size()) return false;
  }
  if (s[pos] == '/') {
    slash = true;
    return false;
  }
  const std::size_t b = pos;
  while (pos < s.size() && !is_sep(s[pos]) && s[pos] != '/') ++pos;
  tok = Token{s.substr(b, pos - b), false};
  first = false;
  return true;
}

// Reads integers from one record into v[k..]; returns the status and
// advances k. `done` becomes true when the read is complete or ended by "/".
int ints_from_record(std::string_view s, std::span<std::int32_t> v, std::size_t& k, bool& done) {
  std::size_t pos = 0;
  bool first = true;
  Token tok;
  bool slash = false;
  while (k < v.size()) {
    if (!next_token(s, pos, tok, slash, first)) {
      if (slash) done = true;
      return 0;
    }
    if (tok.null) {
      ++k;
      continue;
    }
    // r*v repeat counts
    const auto star = tok.text.find('*');
    std::int32_t reps = 1;
    std::string_view val = tok.text;
    if (star != std::string_view::npos) {
      if (!parse_int_token(tok.text.substr(0, star), reps) || reps < 1) return kBadValue;
      val = tok.text.substr(star + 1);
    }
    for (std::int32_t r = 0; r < reps && k < v.size(); ++r) {
      if (val.empty()) {
        ++k;
        continue;
      }
      std::int32_t x = 0;
      if (!parse_int_token(val, x)) return kBadValue;
      v[k++] = x;
    }
  }
  done = true;
  return 0;
}

}  // namespace

int SectionFile::read_ints(std::span<std::int32_t> v) {
  std::size_t k = 0;
  bool done = v.empty();
  if (done) {  // an empty list still passes over one record
    std::string line;
    return read_line(line);
  }
  while (!done) {
    std::string line;
    const int st = read_line(line);
    if (st != 0) return st;
    const int rs = ints_from_record(line, v, k, done);
    if (rs != 0) return rs;
  }
  return 0;
}

int list_read(std::string_view text, std::int32_t& v) {
  std::int32_t x = v;
  std::size_t k = 0;
  bool done = false;
  const int st = ints_from_record(text, std::span<std::int32_t>(&x, 1), k, done);
  if (st != 0) return st;
  if (!done) return kEnd;
  v = x;
  return 0;
}

int list_read(std::string_view text, float& v) {
  std::size_t pos = 0;
  bool first = true, slash = false;
  Token tok;
  if (!next_token(text, pos, tok, slash, first)) return slash ? 0 : kEnd;
  if (tok.null) return 0;
  std::string_view val = tok.text;
  const auto star = val.find('*');
  if (star != std::string_view::npos) {
    std::int32_t reps = 0;
    if (!parse_int_token(val.substr(0, star), reps) || reps < 1) return kBadValue;
    val = val.substr(star + 1);
    if (val.empty()) return 0;
  }
  float x = 0;
  if (!parse_real_token(val, x)) return kBadValue;
  v = x;
  return 0;
}

ListingFile::~ListingFile() { close(); }

bool ListingFile::open(const std::string& name) {
  close();
  f_ = std::fopen(name.c_str(), "w");
  return f_ != nullptr;
}

void ListingFile::close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

void ListingFile::list(std::string_view text) {
  std::string s(" ");
  s += text;
  plain(s);
}

void ListingFile::plain(std::string_view line) {
  if (f_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), f_);
  std::fputc('\n', f_);
}

void ListingFile::flush() {
  if (f_ != nullptr) std::fflush(f_);
}


std::string g_field(double v, int w, int d) {
  const auto stars = [&] { return std::string(static_cast<std::size_t>(w), '*'); };
  const auto right = [&](const std::string& t) {
    return static_cast<int>(t.size()) > w ? stars() : std::string(static_cast<std::size_t>(w) - t.size(), ' ') + t;
  };
  char buf[64];
  const double a = std::fabs(v);
  auto fixed = [&](int decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string t(buf);
    if (t.size() > static_cast<std::size_t>(w - 4)) return stars();
    return right(t + "    ");
  };
  if (a == 0.0) return fixed(d - 1);
  if (a >= 0.1 - 0.5 * std::pow(10.0, -d - 1)) {
    for (int k = 0; k <= d; ++k)
      if (a < std::pow(10.0, k) - 0.5 * std::pow(10.0, k - d)) return fixed(d - k);
  }
  std::snprintf(buf, sizeof buf, "%.*e", d - 1, a);
  const std::string e(buf);  // "1.235e+04"
  const auto epos = e.find('e');
  std::string digits = e.substr(0, 1) + e.substr(2, epos - 2);
  const int ex = std::atoi(e.c_str() + epos + 1) + 1;
  std::string t = (v < 0 ? "-" : "") + std::string("0.") + digits;
  const int ax = ex < 0 ? -ex : ex;
  char eb[16];
  if (ax <= 99)
    std::snprintf(eb, sizeof eb, "E%c%02d", ex < 0 ? '-' : '+', ax);
  else
    std::snprintf(eb, sizeof eb, "%c%03d", ex < 0 ? '-' : '+', ax);
  return right(t + eb);
}

std::string list_int(std::int64_t v) { return int_field(v, 11); }

}  // namespace zav::prep::model_io
