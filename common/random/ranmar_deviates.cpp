/*
 * Turns seeded uniform draws into normal, chi-square, multivariate normal and Wishart deviates.
 * Two normal methods stand side by side: NORDEV runs the table-driven one and feeds GENMVN, while
 * KRNORM runs the region-based one and feeds KRCHISQ and WISHRT. Both use rejection, so the number
 * of uniforms per deviate varies. Seeding is tested before the unchecked draws begin, and changing
 * the order or number of draws changes all later results of the stream.
 */
#include "common/random/ranmar_deviates.h"

#include <algorithm>
#include <cmath>

#include "common/dense/storage.h"
#include "common/fio/list_output.h"
#include "common/memory/array1.h"
#include "common/random/fl_normal.h"
#include "common/random/mvn_parameters.h"
#include "common/random/random_stop.h"

namespace zav::random {

namespace {

// g(t) of the Kinderman-Ramage regions 3 and 4.
double kr_g(double t) {
  // The normal density less a line that falls to zero at |t| = kKrA; the rejection tests below
  // compare against this difference.
  return 0.3989422804014327 * std::exp(-t * t / 2.0) - 0.180025191068563 * (kKrA - std::fabs(t));
}

// One Kinderman-Ramage deviate; every draw is a seeded RANMAR draw.
double kr_deviate(Ranmar& r) {
  const double u1 = r.draw_seeded();
  if (u1 < 0.884070402298758) {
    const double u2 = r.draw_seeded();
    // Given this branch, 1.1311316354418 * u1 is itself uniform on 0..1, so u1 is reused and the
    // sum less 1 has a triangular density on -1..1.
    return (1.1311316354418 * u1 - 1.0 + u2) * kKrA;
  }
  if (u1 >= 0.973310954173898) {
    double tt;
    for (;;) {
      const double u2 = r.draw_seeded();
      const double u3 = r.draw_seeded();
      tt = kKrA2 - std::log(u3) - std::log(u3);
      if (u2 * u2 < kKrA2 / tt) break;
    }
    // The tail's share of u1 is cut at its midpoint, so u1 also supplies the sign without another
    // draw.
    return u1 < 0.986655477086949 ? std::sqrt(tt) : -std::sqrt(tt);
  }
  double u2, u3, t;
  if (u1 >= 0.958720824790463) {
    for (;;) {
      u2 = r.draw_seeded();
      u3 = r.draw_seeded();
      t = kKrA - 0.63083480192196 * std::min(u2, u3);
      // This cheap test accepts many pairs without evaluating the exponential in kr_g.
      if (std::max(u2, u3) <= 0.755591531667601) break;
      if (0.034240503750111 * std::fabs(u2 - u3) <= kr_g(t)) break;
    }
  } else if (u1 >= 0.911312780288703) {
    for (;;) {
      u2 = r.draw_seeded();
      u3 = r.draw_seeded();
      t = 0.479727404222441 + 1.10547366102207 * std::min(u2, u3);
      if (std::max(u2, u3) <= 0.87283497667179) break;
      if (0.049264496373128 * std::fabs(u2 - u3) <= kr_g(t)) break;
    }
  } else {
    // This region has its first test only.
    do {
      u2 = r.draw_seeded();
      u3 = r.draw_seeded();
    } while (std::max(u2, u3) > 0.805577924423817);
    t = 0.479727404222441 - 0.59550713801594 * std::min(u2, u3);
  }
  // The tests above use only the minimum, maximum and absolute difference of u2 and u3, so which
  // one is smaller is still free to choose the sign.
  return u2 < u3 ? t : -t;
}

}  // namespace

double NORDEV(Ranmar& r) {
  if (!r.seeded()) Ranmar::not_seeded();
  return fl_normal(kFlTablesD, [&r] { return r.draw_seeded(); });
}

void SETGMN(dense::VecRef<const double> meanv, dense::MatRef<double> covm, std::int32_t p,
            dense::VecRef<double> parm) {
  set_mvn_parameters<double>(meanv, covm, p, parm);
}

void GENMVN(Ranmar& r, dense::VecRef<const double> parm, dense::VecRef<double> x,
            dense::VecRef<double> work) {
  mvn_deviate<double>(parm, x, work, [&r] { return NORDEV(r); });
}

void KRNORM(Ranmar& r, dense::VecRef<double> x, std::int32_t n) {
  if (n < 1) return;
  if (!r.seeded()) Ranmar::not_seeded();
  for (std::int32_t i = 1; i <= n; ++i) x(i) = kr_deviate(r);
}

// x first receives the normals and is then overwritten by their Wilson-Hilferty cubes. For df = 2,
// c is 1/9, so a normal of 0 gives 2 * (8/9)^3, about 1.405. df must be positive, as c divides by
// it and is put under a root.
void KRCHISQ(Ranmar& r, dense::VecRef<double> x, std::int32_t df, std::int32_t n) {
  if (n < 1) return;
  KRNORM(r, x, n);
  const double nu = df;
  const double c = 2.0 / (9.0 * nu);
  for (std::int32_t i = 1; i <= n; ++i) {
    const double v = 1.0 - c + std::sqrt(c) * x(i);
    x(i) = nu * (v * v * v);
  }
}

void DCHOL(dense::MatRef<double> a, std::int32_t /*lda*/, std::int32_t n, std::int32_t& info) {
  info = upper_cholesky(a, n);
}

void WISHRT(Ranmar& r, dense::VecRef<const double> l, dense::VecRef<double> w, std::int32_t n,
            dense::VecRef<const double> /*spare*/, std::int32_t df) {
  if (n > kWishrtMaxTraits) stop_with_message("WISHRT : TOO MANY TRAITS !");
  Array2<double> t(n, n, 0.0);
  Array1<double> z(n > 0 ? n : 0), g(n > 0 ? n : 0);
  for (std::int32_t i = 2; i <= n; ++i) {
    // A full row of n deviates is drawn though only i - 1 are kept: n = 3 draws 6 and uses 3.
    // Drawing fewer would shift the stream for everything after.
    KRNORM(r, z, n);
    for (std::int32_t j = 1; j < i; ++j) t(i, j) = z(j);
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    double zi = 0.0;
    KRNORM(r, dense::VecRef<double>(&zi, 1), 1);
    // Bartlett: row i's diagonal is a chi-square with df - i + 1 degrees of freedom.
    const double nu = df - i + 1;
    const double c = 2.0 / (9.0 * nu);
    const double v = 1.0 - c + std::sqrt(c) * zi;
    g(i) = nu * (v * v * v);
    t(i, i) = std::sqrt(g(i));
  }
  // B = T T^T (lower triangle, mirrored).
  Array2<double> b(n, n, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    // g(i) is the square of t(i,i), taken before the root, so the diagonal term is added without
    // squaring it again.
    double s = g(i);
    for (std::int32_t k = 1; k < i; ++k) s += t(i, k) * t(i, k);
    b(i, i) = s;
    for (std::int32_t j = 1; j < i; ++j) {
      double e = t(i, j) * t(j, j);
      for (std::int32_t k = 1; k < j; ++k) e += t(i, k) * t(j, k);
      b(i, j) = b(j, i) = e;
    }
  }
  // W = L B L^T with L lower triangular from its packed form.
  Array2<double> lf(n, n, 0.0);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = j; i <= n; ++i) lf(i, j) = l(dense::IPOS_COLPACKED(i, j, n));
  Array2<double> lb(n, n, 0.0);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t k = 1; k <= n; ++k)
      for (std::int32_t i = 1; i <= n; ++i) lb(i, j) += lf(i, k) * b(k, j);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = j; i <= n; ++i) {
      double s = 0.0;
      for (std::int32_t k = 1; k <= n; ++k) s += lb(i, k) * lf(j, k);
      // Only the lower triangle is stored, since W is symmetric. L was fully unpacked into lf
      // before this first write to w.
      w(dense::IPOS_COLPACKED(i, j, n)) = s;
    }
}

}  // namespace zav::random
