/*
 * Handles console output, number formatting, line input, free-form number reading and copy files
 * for directives. To read numbers, read_all takes one token per target from Items and lets get
 * convert it. The status is 0, -1 when the text ends too soon, or 1 for an unreadable value.
 * Targets passed over by a null or a slash keep their old value, so callers can set defaults
 * beforehand. Copy files share one table of streams indexed by unit number.
 */
#include "prep/directive_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/run_services.h"
#include "common/text_fields.h"
#include "prep/directive_text.h"

namespace zav::prep::dio {

void out(std::string_view line) { zav::screen_line(line); }

void out10(std::string_view text) {
  std::string s(text::kIndent);
  s += text;
  out(text::trim_right(s));
}

std::string fmt_i(std::int64_t value, int width) { return zav::int_field(value, width); }

// Eight significant digits hide the widening from float to double: 0.1f prints as 0.1, not as
// 0.100000001.
std::string free_form_real(float value) {
  char b[64];
  std::snprintf(b, sizeof b, "%15.8G", static_cast<double>(value));
  return b;
}

std::string free_form_int(std::int64_t value) {
  char b[32];
  std::snprintf(b, sizeof b, "%12lld", static_cast<long long>(value));
  return b;
}

// Returns 0 for a line, -1 at the end of input and a positive number on a read error. A last line
// without a newline still returns 0, and the next call gives -1.
int read_stdin_line(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') return 0;
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(stdin)) return errno != 0 ? errno : 5;
  return any ? 0 : -1;
}

// ---- provisional list-directed reader (replaced by the runtime layer) ----
namespace {
struct Tok {
  // State 3 occurs as well: a repeat count below 1, which get turns into status 1.
  int st = 0;  // 0 value, 1 null, -1 end, 2 slash
  std::string v;
};
class Items {
 public:
  explicit Items(std::string_view t) : t_(t) {}
  Tok next() {
    if (rep_ > 0) { --rep_; return repv_; }
    while (p_ < t_.size() && t_[p_] == ' ') ++p_;
    if (p_ >= t_.size()) return {-1, {}};
    if (t_[p_] == '/') return {2, {}};
    if (t_[p_] == ',') {
      ++p_;
      if (!after_value_) { return {1, {}}; }
      after_value_ = false;
      while (p_ < t_.size() && t_[p_] == ' ') ++p_;
      if (p_ < t_.size() && t_[p_] == ',') { return {1, {}}; }
      return next();
    }
    std::size_t b = p_;
    while (p_ < t_.size() && t_[p_] != ' ' && t_[p_] != ',' && t_[p_] != '/') ++p_;
    std::string w(t_.substr(b, p_ - b));
    after_value_ = true;
    // "3*0.5" returns 0.5 now and leaves rep_ = 2 for the next two calls; "2*" gives two nulls. A
    // count that is not a number becomes 0 in atoi and is refused.
    const std::size_t star = w.find('*');
    if (star != std::string::npos) {
      int r = std::atoi(w.substr(0, star).c_str());
      Tok one = star + 1 < w.size() ? Tok{0, w.substr(star + 1)} : Tok{1, {}};
      if (r < 1) return {3, {}};
      rep_ = r - 1;
      repv_ = one;
      return one;
    }
    return {0, w};
  }
 private:
  std::string_view t_;
  std::size_t p_ = 0;
  bool after_value_ = false;
  int rep_ = 0;
  Tok repv_;
};
bool parse_int(const std::string& s, std::int32_t& v) {
  if (s.empty()) return false;
  char* e = nullptr;
  errno = 0;
  long long x = std::strtoll(s.c_str(), &e, 10);
  // The whole token must be one integer that fits 32 bits: "12.0" and "2147483648" fail and leave
  // v as it was.
  if (*e != '\0' || errno != 0 || x > 2147483647LL || x < -2147483648LL) return false;
  v = static_cast<std::int32_t>(x);
  return true;
}
bool parse_real(std::string s, double& v) {
  // strtod does not know Fortran's D exponent, so "1.5D-3" is turned into "1.5E-3", in a local
  // copy of the token.
  for (char& c : s) if (c == 'd' || c == 'D') c = 'E';
  if (s.empty()) return false;
  // strtod would also accept words such as "nan" or "inf"; the test of the first character refuses
  // these.
  if (!(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.' || s[0] == '+' || s[0] == '-'))
    return false;
  char* e = nullptr;
  v = std::strtod(s.c_str(), &e);
  return *e == '\0' && e != s.c_str();
}
template <class T>
int get(Items& it, T& out, bool& ended) {
  if (ended) return 0;
  Tok t = it.next();
  if (t.st == -1) return -1;
  if (t.st == 2) { ended = true; return 0; }
  if (t.st == 1) return 0;
  if (t.st == 3) return 1;
  if constexpr (std::is_same_v<T, std::int32_t>) {
    return parse_int(t.v, out) ? 0 : 1;
  } else {
    double d;
    if (!parse_real(t.v, d)) return 1;
    out = static_cast<T>(d);
    return 0;
  }
}
// The fold runs from left to right and stops converting at the first nonzero status, with the
// earlier targets already set. With four targets, "50 0.1 /" sets two and returns 0, while "50
// 0.1" sets two and returns -1.
template <class... T>
int read_all(std::string_view text, T&... v) {
  Items it(text);
  bool ended = false;
  int st = 0;
  ((st == 0 ? (st = get(it, v, ended)) : 0), ...);
  return st;
}
}  // namespace

int list_read(std::string_view text, std::int32_t& a) { return read_all(text, a); }
int list_read(std::string_view text, float& a) { return read_all(text, a); }
int list_read(std::string_view text, double& a) { return read_all(text, a); }
int list_read(std::string_view text, std::int32_t& a, std::int32_t& b, std::int32_t& c,
              std::int32_t& d) {
  return read_all(text, a, b, c, d);
}
int list_read(std::string_view text, std::int32_t& a, double& b, std::int32_t& c, double& d) {
  return read_all(text, a, b, c, d);
}

// ---- copy files ----
namespace {
// Units must lie in 0 to 99, and two open CopyFile objects must not share one.
std::FILE* g_files[100] = {};
}

CopyFile::CopyFile(int unit, const std::string& name, std::int64_t) : unit_(unit), name_(name) {
  g_files[unit_] = std::fopen(name.c_str(), "w");
  open_ = g_files[unit_] != nullptr;
  // Failure to open ends the program with status 16, so a constructed object starts with an open
  // stream.
  if (!open_) {
    std::fprintf(stdout, " Cannot open file %s on unit %d\n", name.c_str(), unit);
    std::fflush(stdout);
    std::exit(16);
  }
}
CopyFile::~CopyFile() { close(); }
void CopyFile::write_list(std::string_view t) {
  // The leading blank is what Fortran list-directed output puts first on a line; write_plain
  // leaves it out.
  std::fputc(' ', g_files[unit_]);
  std::fwrite(t.data(), 1, t.size(), g_files[unit_]);
  std::fputc('\n', g_files[unit_]);
}
void CopyFile::write_plain(std::string_view t) {
  std::fwrite(t.data(), 1, t.size(), g_files[unit_]);
  std::fputc('\n', g_files[unit_]);
}
void CopyFile::close() {
  if (open_) { std::fclose(g_files[unit_]); g_files[unit_] = nullptr; open_ = false; }
}

void touch(int unit, const std::string& name) {
  // Only a missing file is created, because opening with "w" would empty an existing one.
  if (!file_exists(name)) CopyFile(unit, name).close();
}

bool file_exists(const std::string& name) {
  std::error_code ec;
  auto s = std::filesystem::status(name, ec);
  return !ec && std::filesystem::exists(s) && !std::filesystem::is_directory(s);
}

}  // namespace zav::prep::dio
