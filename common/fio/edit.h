// Inside the file layer: the text of one value under one edit descriptor,
// shared by formatted and list-directed output. Every function appends
// exactly w characters to `out` (the shortest form when w is 0), or w
// asterisks when the value does not fit.
#pragma once

#include <cstdint>
#include <string>

namespace zav::fio::detail {

// Iw.m (m < 0: no minimum digit count); `plus` writes "+" before positives.
void edit_integer(std::string& out, std::int64_t v, int w, int m, bool plus);

// Lw.
void edit_logical(std::string& out, bool v, int w);

enum class RealForm : char { F = 'F', E = 'E', D = 'D', ES = 'S', G = 'G' };

struct RealEdit {
  RealForm form = RealForm::F;
  int w = 0;
  int d = 0;
  int e = -1;     // exponent digits (Ew.dEe); -1 when not given
  int scale = 0;  // kP
  bool plus = false;
};

void edit_real(std::string& out, double v, const RealEdit& ed);

// Whether Ew.d editing of v (d significant digits, no scale factor) has an
// exponent of three digits, which the standard form writes without its
// letter (0.704108+153).
bool exponent_needs_three_digits(double v, int d);

// The list-directed form of a real of `size` bytes (list_output.h), in its
// full field width (16 or 25 characters).
void list_real(std::string& out, double v, int size);

// The list-directed width of an integer of `size` bytes.
int list_integer_width(int size);

}  // namespace zav::fio::detail
