/*
 * Finds the eigenvalues, and on request the eigenvectors, of a packed symmetric matrix by reducing
 * it to tridiagonal form and then driving the off-diagonal elements to zero. RSP sets the order:
 * TRED3 leaves the tridiagonal matrix in w, fv1 and fv2 and its reflections in a, then TQLRAT
 * works on the squares in fv2, or TQL2 works on fv1 and rotates z. TRBAK3 comes last and needs a
 * exactly as TRED3 left it. A failure is handed back in ierr with the arrays partly processed.
 */
#include "common/eigen/rsp.h"

#include <cmath>

namespace zav::dense {

namespace {

constexpr int pythag_pass_limit = 11;
constexpr int ql_iteration_limit = 30;
// Negative, so it cannot be confused with a positive ierr that names the eigenvalue at which the
// iteration stopped.
constexpr std::int32_t pythag_failure = -99999;

inline double sign_of(double a, double b) {
  return std::copysign(std::fabs(a), b);
}

}  // namespace

// Each pass enlarges p towards the hypotenuse while r shrinks towards 0. For 3 and 4, p starts at
// 4 with r = 0.5625, becomes about 4.9863 with r = 0.0055, and then about 5.
double PYTHAG(double a, double b, std::int32_t& flag) {
  flag = 0;
  double p = std::fmax(std::fabs(a), std::fabs(b));
  if (p == 0.0) return p;
  // The ratio is at most 1, so its square cannot overflow; the return above keeps out 0 / 0.
  double q = std::fmin(std::fabs(a), std::fabs(b)) / p;
  double r = q * q;
  for (int pass = 0; pass < pythag_pass_limit; ++pass) {
    const double t = 4.0 + r;
    // r is lost in rounding against 4, so a further pass would leave p unchanged.
    if (t == 4.0) return p;
    const double s = r / t;
    const double u = 1.0 + 2.0 * s;
    p = u * p;
    const double su = s / u;
    r = su * su * r;
  }
  if (4.0 + r != 4.0) flag = 1;
  return p;
}

double EPSLON(double x) {
  return std::fabs(x) * 2.220446049250313e-16;
}

void TRED3(std::int32_t n, std::int32_t /*nv*/, VecRef<double> a, VecRef<double> d,
           VecRef<double> e, VecRef<double> e2) {
  // Rows are reduced from the last to the first. Meanwhile d(1..l) and e(1..l) serve as work
  // space, and the entries from i upwards receive their final values.
  for (std::int64_t i = n; i >= 1; --i) {
    const std::int64_t l = i - 1;
    // For i = 3 this is 3, so row 3 occupies positions 4 to 6.
    std::int64_t iz = i * l / 2;  // position before row i
    double h = 0.0;
    double scale = 0.0;
    for (std::int64_t k = 1; k <= l; ++k) {
      ++iz;
      d(k) = a(iz);
      scale = scale + std::fabs(d(k));
    }
    // Nothing to eliminate in this row. h stays 0, and the 0 stored in the diagonal place later
    // tells TRBAK3 to skip the reflection.
    if (l < 1 || scale == 0.0) {
      e(i) = 0.0;
      e2(i) = 0.0;
    } else {
      for (std::int64_t k = 1; k <= l; ++k) {
        d(k) = d(k) / scale;
        h = h + d(k) * d(k);
      }
      e2(i) = scale * scale * h;
      double f = d(l);
      // g takes the sign opposite to f, so that neither h - f * g nor f - g cancels. Leaving the
      // scaling aside, a row (3, 4) has h = 25 and g = -5, which gives h = 45 and the vector (3,
      // 9), whose squared length is 2h.
      double g = -sign_of(std::sqrt(h), f);
      e(i) = scale * g;
      h = h - f * g;
      d(l) = f - g;
      a(iz) = scale * d(l);
      if (l > 1) {
        // e = A u / h over the leading l x l block (its lower triangle by rows).
        std::int64_t jk = 1;
        for (std::int64_t j = 1; j <= l; ++j) {
          f = d(j);
          g = 0.0;
          for (std::int64_t k = 1; k <= j - 1; ++k) {
            g = g + a(jk) * d(k);
            // e(k) was assigned in pass k, before this first addition to it, so e needs no
            // clearing. One walk over the triangle serves both halves of the symmetric product.
            e(k) = e(k) + a(jk) * f;
            ++jk;
          }
          e(j) = g + a(jk) * f;
          ++jk;
        }
        f = 0.0;
        for (std::int64_t j = 1; j <= l; ++j) {
          e(j) = e(j) / h;
          f = f + e(j) * d(j);
        }
        const double hh = f / (h + h);
        for (std::int64_t j = 1; j <= l; ++j) e(j) = e(j) - hh * d(j);
        // Rank-two update of the reduced block.
        jk = 1;
        for (std::int64_t j = 1; j <= l; ++j) {
          f = d(j);
          g = e(j);
          for (std::int64_t k = 1; k <= j; ++k) {
            a(jk) = a(jk) - f * e(k) - g * d(k);
            ++jk;
          }
        }
      }
    }
    // The diagonal must be read before the next line reuses its place.
    d(i) = a(iz + 1);
    a(iz + 1) = scale * std::sqrt(h);  // kept for the back transformation
  }
}

void TQLRAT(std::int32_t n, VecRef<double> d, VecRef<double> e2, std::int32_t& ierr) {
  ierr = 0;
  if (n <= 1) return;
  std::int32_t flag = 0;
  // Moves the squares down so that e2(i) joins d(i) and d(i + 1); the zero put in e2(n) ends the
  // last block.
  for (std::int64_t i = 2; i <= n; ++i) e2(i - 1) = e2(i);
  double f = 0.0;
  double t = 0.0;
  double b = 0.0;
  double c = 0.0;
  e2(n) = 0.0;
  for (std::int64_t l = 1; l <= n && ierr == 0; ++l) {
    int j = 0;
    const double h0 = std::fabs(d(l)) + std::sqrt(e2(l));
    if (!(t > h0)) {
      t = h0;
      b = EPSLON(t);
      // The threshold is squared because it is compared with squared off-diagonal elements.
      c = b * b;
    }
    std::int64_t m = l;
    while (m < n && !(e2(m) <= c)) ++m;
    if (m != l) {
      while (true) {
        if (j == ql_iteration_limit) {
          ierr = static_cast<std::int32_t>(l);
          break;
        }
        ++j;
        const std::int64_t l1 = l + 1;
        double s = std::sqrt(e2(l));
        double g = d(l);
        double p = (d(l1) - g) / (2.0 * s);
        double r = PYTHAG(p, 1.0, flag);
        d(l) = s / (p + sign_of(r, p));
        double h = g - d(l);
        for (std::int64_t i = l1; i <= n; ++i) d(i) = d(i) - h;
        // f collects the shifts taken from the remaining diagonal, and is added back once an
        // eigenvalue has settled.
        f = f + h;
        g = d(m);
        // A tiny value replaces zero, since g is a divisor in the sweep.
        if (g == 0.0) g = b;
        h = g;
        s = 0.0;
        for (std::int64_t i = m - 1; i >= l; --i) {
          p = g * h;
          r = p + e2(i);
          e2(i + 1) = s * r;
          s = e2(i) / r;
          d(i + 1) = h + s * (h + d(i));
          g = d(i) - e2(i) / g;
          if (g == 0.0) g = b;
          h = g * p / r;
        }
        e2(l) = s * g;
        d(l) = h;
        // Must come before the test below, which divides by h.
        if (h == 0.0) break;
        if (std::fabs(e2(l)) <= std::fabs(c / h)) break;
        e2(l) = h * e2(l);
        if (e2(l) == 0.0) break;
      }
      if (ierr != 0) break;
    }
    // Insert the new eigenvalue into the ascending list d(1..l).
    const double p = d(l) + f;
    std::int64_t i = l;
    while (i > 1 && !(p >= d(i - 1))) {
      d(i) = d(i - 1);
      --i;
    }
    d(i) = p;
  }
  if (flag != 0) ierr = pythag_failure;
}

void TQL2(std::int32_t /*nm*/, std::int32_t n, VecRef<double> d, VecRef<double> e, MatRef<double> z,
          std::int32_t& ierr) {
  ierr = 0;
  if (n <= 1) return;
  std::int32_t flag = 0;
  for (std::int64_t i = 2; i <= n; ++i) e(i - 1) = e(i);
  double f = 0.0;
  double tst1 = 0.0;
  e(n) = 0.0;
  for (std::int64_t l = 1; l <= n; ++l) {
    int j = 0;
    double h = std::fabs(d(l)) + std::fabs(e(l));
    if (tst1 < h) tst1 = h;
    // e(n) is zero, so the search stops at n at the latest.
    std::int64_t m = l;
    while (m < n && !(tst1 + std::fabs(e(m)) == tst1)) ++m;
    if (m != l) {
      do {
        if (j == ql_iteration_limit) {
          // The sort has not run at this point, so the eigenvalues before l are finished but not
          // in ascending order.
          ierr = flag != 0 ? pythag_failure : static_cast<std::int32_t>(l);
          return;
        }
        ++j;
        // Shift from the leading 2 x 2 block.
        const std::int64_t l1 = l + 1;
        const std::int64_t l2 = l1 + 1;
        double g = d(l);
        double p = (d(l1) - g) / (2.0 * e(l));
        double r = PYTHAG(p, 1.0, flag);
        d(l) = e(l) / (p + sign_of(r, p));
        // With d = (2, 2) and e = 1, p = 0 and r = 1, so both entries become 1 and the shift h is
        // 1. The shifted block has eigenvalues 0 and 2, and adding f = 1 gives 1 and 3.
        d(l1) = e(l) * (p + sign_of(r, p));
        const double dl1 = d(l1);
        h = g - d(l);
        for (std::int64_t i = l2; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;
        // QL transformation, rows m-1 down to l.
        p = d(m);
        double c = 1.0;
        double c2 = c;
        double c3 = c;
        // Saved, like dl1, because the sweep overwrites both elements before the closing formula
        // for e(l) needs them.
        const double el1 = e(l1);
        double s = 0.0;
        double s2 = 0.0;
        for (std::int64_t i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e(i);
          h = c * p;
          r = PYTHAG(p, e(i), flag);
          e(i + 1) = s * r;
          s = e(i) / r;
          c = p / r;
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          // Applies the same rotation to columns i and i + 1 of z, so that the columns end as
          // eigenvectors.
          for (std::int64_t k = 1; k <= n; ++k) {
            h = z(k, i + 1);
            z(k, i + 1) = s * z(k, i) + c * h;
            z(k, i) = c * z(k, i) - s * h;
          }
        }
        p = -(s * s2 * c3 * el1 * e(l) / dl1);
        e(l) = s * p;
        d(l) = c * p;
      } while (tst1 + std::fabs(e(l)) > tst1);
    }
    d(l) = d(l) + f;
    e(l) = 0.0;
  }
  // Selection sort into ascending order, the vectors following their values.
  for (std::int64_t ii = 2; ii <= n; ++ii) {
    const std::int64_t i = ii - 1;
    std::int64_t k = i;
    double p = d(i);
    for (std::int64_t jj = ii; jj <= n; ++jj) {
      if (d(jj) < p) {
        k = jj;
        p = d(jj);
      }
    }
    if (k == i) continue;
    d(k) = d(i);
    d(i) = p;
    for (std::int64_t jj = 1; jj <= n; ++jj) {
      const double t = z(jj, i);
      z(jj, i) = z(jj, k);
      z(jj, k) = t;
    }
  }
}

void TRBAK3(std::int32_t /*nm*/, std::int32_t n, std::int32_t /*nv*/, VecRef<const double> a,
            std::int32_t m, MatRef<double> z) {
  if (m == 0 || n == 1) return;
  // Runs upwards, against the downward order of TRED3, because the reflections have to be undone
  // in reverse.
  for (std::int64_t i = 2; i <= n; ++i) {
    const std::int64_t l = i - 1;
    const std::int64_t iz = i * l / 2;
    // The diagonal place holds scale * sqrt(h) from TRED3, matching the row stored with the same
    // scale.
    const double h = a(iz + i);
    if (h == 0.0) continue;
    for (std::int64_t j = 1; j <= m; ++j) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= l; ++k) s = s + a(iz + k) * z(k, j);
      s = (s / h) / h;  // two divisions avoid underflow
      for (std::int64_t k = 1; k <= l; ++k) z(k, j) = z(k, j) - s * a(iz + k);
    }
  }
}

void RSP(std::int32_t nm, std::int32_t n, std::int32_t nv, VecRef<double> a, VecRef<double> w,
         std::int32_t matz, MatRef<double> z, VecRef<double> fv1, VecRef<double> fv2,
         std::int32_t& ierr) {
  if (n > nm) {
    ierr = 10 * n;
    return;
  }
  // Widened to 64 bits because n * (n + 1) passes the 32-bit range from n = 46341.
  if (static_cast<std::int64_t>(nv) < static_cast<std::int64_t>(n) * (n + 1) / 2) {
    ierr = 20 * n;
    return;
  }
  TRED3(n, nv, a, w, fv1, fv2);
  if (matz == 0) {
    TQLRAT(n, w, fv2, ierr);
    return;
  }
  // TQL2 multiplies its rotations into z, so z has to start as the identity.
  for (std::int64_t i = 1; i <= n; ++i) {
    for (std::int64_t j = 1; j <= n; ++j) z(j, i) = 0.0;
    z(i, i) = 1.0;
  }
  TQL2(nm, n, w, fv1, z, ierr);
  if (ierr != 0) return;
  TRBAK3(nm, n, nv, a, n, z);
}

}  // namespace zav::dense
