// Standard normal deviates by Ahrens and Dieter's method FL (1973), written
// once for both streams: NORDEV (double precision, RANMAR draws) and STDNOR
// (single precision, draws of the combined generator) run these steps in
// their own precision with their own uniform draw.
//
// Tables of the method, 32 intervals of probability 1/64 each, to seven
// significant digits (stored as those decimals):
//   A(i) = PHI^-1(1/2 + (i-1)/64), i = 1..32
//   T(i) = (A(i+1)^2 - A(i)^2)/2, H(i) = (A(i+1) - A(i))/(1 - T(i)), i = 1..31
//   D(k) = PHI^-1(1 - 2^-(k+1)) - PHI^-1(1 - 2^-k) for k = 6..31, D(1..5) = 0
#pragma once

#include <array>

namespace zav::random {

// 1-based tables: element 0 is unused.
template <class Real>
struct FlTables {
  std::array<Real, 33> a;
  std::array<Real, 32> d, t, h;
};

extern const FlTables<double> kFlTablesD;
extern const FlTables<float> kFlTablesS;

// One deviate; `draw` returns one uniform deviate in (0, 1) in Real.
template <class Real, class Draw>
Real fl_normal(const FlTables<Real>& tab, Draw&& draw) {
  const Real one = 1, half = static_cast<Real>(0.5), thirty_two = 32;
  Real u = draw();
  const Real s = u > half ? one : Real(0);
  u = thirty_two * (u + u - s);
  int i = static_cast<int>(u);
  if (i == 32) i = 31;
  Real a, w, tt, ustar;
  if (i != 0) {
    // Centre interval i.
    ustar = u - static_cast<Real>(i);
    a = tab.a[i];
    for (;;) {
      if (ustar > tab.t[i]) {
        w = (ustar - tab.t[i]) * tab.h[i];
        break;
      }
      u = draw();
      w = u * (tab.a[i + 1] - a);
      tt = (half * w + a) * w;
      bool accepted = false;
      for (;;) {
        if (ustar > tt) {
          accepted = true;
          break;
        }
        u = draw();
        if (ustar < u) break;
        tt = u;
        ustar = draw();
      }
      if (accepted) break;
      ustar = draw();
    }
  } else {
    // Tail beyond A(32): each doubling of u that stays below 1 moves one
    // interval further out. The table ends with D(31), the interval that
    // reaches 1 - 2^-32; a draw below every generator's smallest value
    // stops there and keeps u in (0, 1) as its place in that interval.
    int k = 6;
    a = tab.a[32];
    u = u + u;
    while (u < one && k < 31) {
      a = a + tab.d[k];
      ++k;
      u = u + u;
    }
    if (u >= one) u = u - one;
    for (;;) {
      w = u * tab.d[k];
      tt = (half * w + a) * w;
      bool accepted = false;
      for (;;) {
        ustar = draw();
        if (ustar > tt) {
          accepted = true;
          break;
        }
        u = draw();
        if (ustar < u) break;
        tt = u;
      }
      if (accepted) break;
      u = draw();
    }
  }
  const Real y = a + w;
  return s == one ? -y : y;
}

}  // namespace zav::random
