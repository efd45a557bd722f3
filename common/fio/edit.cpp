#include "common/fio/edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zav::fio::detail {

namespace {

void stars(std::string& out, int w) {
  out.append(static_cast<std::size_t>(w > 0 ? w : 1), '*');
}

// Appends `text` right-aligned in w columns (w 0: as it is), or asterisks.
void place(std::string& out, std::string_view text, int w) {
  if (w == 0) {
    out.append(text);
    return;
  }
  const auto n = static_cast<int>(text.size());
  if (n > w) {
    stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - n), ' ');
  out.append(text);
}

// Room for n characters: on the stack for the short fields of the hot
// paths, on the heap for longer ones.
class CharRoom {
 public:
  explicit CharRoom(std::size_t n) {
    if (n > sizeof local_) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  char* data() { return data_; }

 private:
  char local_[64];
  std::string heap_;
  char* data_ = local_;
};

// The ndig significant digits of a > 0 (correctly rounded, ties to even on
// the exact binary value) into `digits` (room for ndig characters) and the
// exponent p with a ~ 0.digits * 10^p.
void significant_digits(double a, int ndig, char* digits, int& p) {
  // Sign, first digit, point, ndig - 1 digits, "e", sign, three digits.
  const auto room = static_cast<std::size_t>(ndig) + 8;
  CharRoom buf(room);
  auto r = std::to_chars(buf.data(), buf.data() + room, a, std::chars_format::scientific, ndig - 1);
  const char* e = buf.data();
  int k = 0;
  for (; *e != 'e'; ++e)
    if (*e != '.') digits[k++] = *e;
  int ex = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, ex);
  p = ex + 1;
}

void significant_digits(double a, int ndig, std::string& digits, int& p) {
  digits.resize(static_cast<std::size_t>(ndig));
  significant_digits(a, ndig, digits.data(), p);
}

// Inf and NaN as gfortran writes them in a field of w columns.
void edit_nonfinite(std::string& out, double v, int w, bool plus) {
  if (std::isnan(v)) {
    if (w != 0 && w < 3) {
      stars(out, w);
      return;
    }
    place(out, "NaN", w);
    return;
  }
  const bool neg = std::signbit(v);
  const bool sign = neg || plus;
  const char* s = neg ? "-" : "+";
  std::string text;
  if (w == 0 || w >= 8 + (sign ? 1 : 0)) {
    text = std::string(sign ? s : "") + "Infinity";
  } else if (w >= 3 + (sign ? 1 : 0)) {
    text = std::string(sign ? s : "") + "Inf";
  } else {
    stars(out, w);
    return;
  }
  place(out, text, w);
}

// Fixed form of a >= 0 with d decimals after scaling by 10^k: digits of the
// integer part (without leading zeros, "0" when none) and of the fraction.
void fixed_digits(double a, int d, int k, std::string& ip, std::string& fp) {
  const int prec = d + k > 0 ? d + k : 0;
  std::string buf(static_cast<std::size_t>(330 + prec), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, prec);
  std::string s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  std::string all;  // the digits without the point
  std::size_t point = s.find('.');
  if (point == std::string::npos) point = s.size();
  for (char c : s) {
    if (c != '.') all.push_back(c);
  }
  // Move the point k places to the right (left for k < 0).
  long long pos = static_cast<long long>(point) + k;
  if (pos < 0) {
    all.insert(0, static_cast<std::size_t>(-pos), '0');
    pos = 0;
  }
  while (static_cast<long long>(all.size()) < pos + d) all.push_back('0');
  ip = all.substr(0, static_cast<std::size_t>(pos));
  fp = all.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(d));
  const std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? std::string("0") : ip.substr(nz);
}

// Builds sign, integer part, point, fraction in w columns; the zero before
// the point is dropped when the field is too narrow for it, but only when
// fraction digits remain: a field of no digits at all is a field overflow.
void place_fixed(std::string& out, bool sign_char, char sign, const std::string& ip,
                 const std::string& fp, int w) {
  std::string text;
  if (sign_char) text.push_back(sign);
  text += ip;
  text.push_back('.');
  text += fp;
  if (w != 0 && static_cast<int>(text.size()) > w && ip == "0" && !fp.empty()) {
    text.erase(sign_char ? 1 : 0, 1);
  }
  place(out, text, w);
}

void edit_fixed(std::string& out, double v, int w, int d, int k, bool plus) {
  const bool neg = std::signbit(v);
  std::string ip, fp;
  fixed_digits(std::fabs(v), d, k, ip, fp);
  place_fixed(out, neg || plus, neg ? '-' : '+', ip, fp, w);
}

// Exponent part: letter and sign with two digits, sign and three digits
// without the letter, or `e` digits when given. False when it cannot fit.
bool exponent_text(std::string& t, int ex, int e, char letter) {
  const int a = std::abs(ex);
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, a);
  const std::string_view ds(digits, static_cast<std::size_t>(r.ptr - digits));
  const char sign = ex < 0 ? '-' : '+';
  if (e > 0) {
    if (static_cast<int>(ds.size()) > e) return false;
    t.push_back(letter);
    t.push_back(sign);
    t.append(static_cast<std::size_t>(e) - ds.size(), '0');
    t.append(ds);
    return true;
  }
  if (a <= 99) {
    t.push_back(letter);
    t.push_back(sign);
    if (a < 10) t.push_back('0');
    t.append(ds);
    return true;
  }
  if (a <= 999) {
    t.push_back(sign);
    t.append(ds);
    return true;
  }
  return false;
}

// Ew.dEe with scale factor k (and ES when `es`).
void edit_exponential(std::string& out, double v, const RealEdit& ed, char letter, bool es) {
  const int w = ed.w, d = ed.d, k = es ? 1 : ed.scale;
  if (!es && (k <= -d || k >= d + 2)) {
    stars(out, w);
    return;
  }
  const int ndig = es ? d + 1 : (k <= 0 ? d + k : d + 1);
  const double a = std::fabs(v);
  std::string digits;
  int p = 0;
  if (a == 0.0) {
    digits.assign(static_cast<std::size_t>(ndig), '0');
    p = k;  // shows exponent 0
  } else {
    significant_digits(a, ndig, digits, p);
  }
  const bool neg = std::signbit(v);
  std::string t;
  if (neg || ed.plus) t.push_back(neg ? '-' : '+');
  bool zero_lead = false;
  if (k <= 0) {
    zero_lead = true;
    t += "0.";
    t.append(static_cast<std::size_t>(-k), '0');
    t += digits;
  } else {
    t.append(digits, 0, static_cast<std::size_t>(k));
    t.push_back('.');
    t.append(digits, static_cast<std::size_t>(k), std::string::npos);
  }
  if (!exponent_text(t, p - k, ed.e, letter)) {
    stars(out, w);
    return;
  }
  if (zero_lead && w != 0 && static_cast<int>(t.size()) > w) {
    t.erase((neg || ed.plus) ? 1 : 0, 1);
  }
  place(out, t, w);
}

void edit_general(std::string& out, double v, const RealEdit& ed) {
  const int n = ed.e > 0 ? ed.e + 2 : 4;
  const int d = ed.d;
  const double a = std::fabs(v);
  const bool neg = std::signbit(v);
  if (d == 0) {
    edit_exponential(out, v, ed, 'E', false);
    return;
  }
  if (a == 0.0) {
    if (ed.w != 0 && ed.w - n <= 0) {
      stars(out, ed.w);
      return;
    }
    edit_fixed(out, v, ed.w == 0 ? 0 : ed.w - n, d - 1, 0, ed.plus);
    out.append(static_cast<std::size_t>(ed.w == 0 ? 0 : n), ' ');
    return;
  }
  CharRoom digits(static_cast<std::size_t>(d));
  int p = 0;
  significant_digits(a, d, digits.data(), p);
  if (p < 0 || p > d) {
    edit_exponential(out, v, ed, 'E', false);
    return;
  }
  if (ed.w != 0 && ed.w - n <= 0) {
    stars(out, ed.w);
    return;
  }
  // Sign, integer digits ("0" when there are none), point, fraction
  // digits; the zero goes when the field is too narrow for it and
  // fraction digits remain.
  CharRoom room(static_cast<std::size_t>(d) + 3);
  char* text = room.data();
  std::size_t len = 0;
  if (neg || ed.plus) text[len++] = neg ? '-' : '+';
  const std::size_t lead = len;
  if (p == 0) {
    text[len++] = '0';
  } else {
    for (int i = 0; i < p; ++i) text[len++] = digits.data()[i];
  }
  text[len++] = '.';
  for (int i = p; i < d; ++i) text[len++] = digits.data()[i];
  const int fw = ed.w == 0 ? 0 : ed.w - n;
  std::string_view t(text, len);
  if (fw != 0 && static_cast<int>(len) > fw && p == 0 && p < d) {
    std::copy(text + lead + 1, text + len, text + lead);
    t = std::string_view(text, len - 1);
  }
  if (fw != 0 && static_cast<int>(t.size()) > fw) {
    stars(out, ed.w);
    return;
  }
  place(out, t, fw);
  out.append(static_cast<std::size_t>(fw == 0 ? 0 : n), ' ');
}

}  // namespace

void edit_integer(std::string& out, std::int64_t v, int w, int m, bool plus) {
  if (m == 0 && v == 0) {
    out.append(static_cast<std::size_t>(w), ' ');
    return;
  }
  char digits[24];
  const std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  auto r = std::to_chars(digits, digits + sizeof digits, a);
  const auto count = static_cast<std::size_t>(r.ptr - digits);
  const bool sign = v < 0 || plus;
  const std::size_t zeros =
      m > 0 && count < static_cast<std::size_t>(m) ? static_cast<std::size_t>(m) - count : 0;
  const std::size_t len = (sign ? 1 : 0) + zeros + count;
  if (w != 0 && static_cast<int>(len) > w) {
    stars(out, w);
    return;
  }
  if (w > 0) out.append(static_cast<std::size_t>(w) - len, ' ');
  if (sign) out.push_back(v < 0 ? '-' : '+');
  out.append(zeros, '0');
  out.append(digits, count);
}

void edit_logical(std::string& out, bool v, int w) {
  if (w > 1) out.append(static_cast<std::size_t>(w - 1), ' ');
  out.push_back(v ? 'T' : 'F');
}

bool exponent_needs_three_digits(double v, int d) {
  const double a = std::fabs(v);
  if (a == 0.0 || !std::isfinite(a) || d <= 0) return false;
  std::string digits;
  int p = 0;
  significant_digits(a, d, digits, p);
  return p > 99 || p < -99;
}

void edit_real(std::string& out, double v, const RealEdit& ed) {
  if (!std::isfinite(v)) {
    edit_nonfinite(out, v, ed.w, ed.plus);
    return;
  }
  switch (ed.form) {
    case RealForm::F:
      edit_fixed(out, v, ed.w, ed.d, ed.scale, ed.plus);
      break;
    case RealForm::E:
      edit_exponential(out, v, ed, 'E', false);
      break;
    case RealForm::D:
      edit_exponential(out, v, ed, 'D', false);
      break;
    case RealForm::ES:
      edit_exponential(out, v, ed, 'E', true);
      break;
    case RealForm::G:
      edit_general(out, v, ed);
      break;
  }
}

void list_real(std::string& out, double v, int size) {
  const int d = size == 4 ? 9 : 17;
  const int e = size == 4 ? 2 : 3;
  const int w = size == 4 ? 16 : 25;
  const int n = e + 2;
  if (!std::isfinite(v)) {
    edit_nonfinite(out, v, w, false);
    return;
  }
  const double a = std::fabs(v);
  const bool neg = std::signbit(v);
  std::string digits;
  int p = 0;
  if (a == 0.0) {
    digits.assign(static_cast<std::size_t>(d), '0');
    p = 0;
  } else {
    significant_digits(a, d, digits, p);
  }
  std::string t;
  if (neg) t.push_back('-');
  if (a == 0.0 || (p >= 0 && p <= d)) {
    if (p > 0) {
      t.append(digits, 0, static_cast<std::size_t>(p));
    } else {
      t.push_back('0');
    }
    t.push_back('.');
    t.append(digits, static_cast<std::size_t>(p > 0 ? p : 0), std::string::npos);
    if (a == 0.0) t.resize(t.size() - 1);  // zero: d-1 decimals
    place(out, t, w - n);
    out.append(static_cast<std::size_t>(n), ' ');
    return;
  }
  t.push_back(digits[0]);
  t.push_back('.');
  t.append(digits, 1, std::string::npos);
  exponent_text(t, p - 1, e, 'E');
  place(out, t, w);
}

int list_integer_width(int size) {
  switch (size) {
    case 1:
      return 4;
    case 2:
      return 6;
    case 4:
      return 11;
    default:
      return 20;
  }
}

}  // namespace zav::fio::detail
