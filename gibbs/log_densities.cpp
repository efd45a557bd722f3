/*
 * Evaluates normal and inverse Wishart log densities, with sweeps of packed symmetric matrices
 * supplying the inverse and the determinant together. SPDINV_LDET is the shared core: MVNLDENS and
 * IWISLDENS build on it, while CWisdens runs its own sweeps because it needs the state between two
 * pivots. Failures are reported in different ways, through info, through a message with a zero
 * result, or by ending the run, so a caller must know which routine it is using.
 */
#include "gibbs/log_densities.h"

#include <cmath>
#include <vector>

#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

constexpr double kLnPi = 1.1447298858494002;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfLnPi = 0.5723649429247001;

// Hands the pivot back as a value, since the callers multiply it up or add its logarithm.
double sweep(Array1<double>& p, std::int32_t k, std::int32_t n, double tol,
             Array1<std::uint8_t>& flags, std::int32_t& ier) {
  double pivot = 0.0;
  SWEEP_PACKED(k, p, n, tol, flags, pivot, ier);
  return pivot;
}

std::vector<double> all_values(const Array2<double>& a, std::int32_t n) {
  std::vector<double> v;
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) v.push_back(a(i, j));
  return v;
}

}  // namespace

Array1<double> pack_lower(const Array2<double>& a, std::int32_t n) {
  // Allocates at least one element, so n = 0 still yields a valid array.
  Array1<double> p(std::max<std::int64_t>(1, static_cast<std::int64_t>(n) * (n + 1) / 2), 0.0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) p(IPOS_PACKED(i, j)) = a(i, j);
  return p;
}

void unpack_packed(const Array1<double>& p, std::int32_t n, Array2<double>& a) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) a(i, j) = a(j, i) = p(IPOS_PACKED(i, j));
}

void SPDINV_LDET(const Array2<double>& A, Array2<double>& Ainv, std::int32_t n, double& ldet,
                 std::int32_t& info) {
  info = 0;
  ldet = 0.0;
  if (n < 1) return;
  const double tol = static_cast<double>(1e-21f);
  Array1<double> p = pack_lower(A, n);
  Array1<std::uint8_t> flags(n, 0);
  bool bad = false;
  for (std::int32_t k = 1; k <= n; ++k) {
    std::int32_t ier = 0;
    // The pivot against tol times its diagonal: free of the matrix's units.
    const double t = A(k, k) != 0.0 ? tol * std::fabs(A(k, k)) : tol;
    const double v = sweep(p, k, n, t, flags, ier);
    // Once a pivot fails, bad stays set and no later logarithm is added. For A = [4 2; 2 3] the
    // pivots are 4 and 3 - 2 * 2 / 4 = 2, so ldet = ln 8, the logarithm of the determinant.
    if (v < t || bad)
      bad = true;
    else
      ldet += std::log(v);
  }
  // Runs even after a failed pivot, so the content of Ainv counts as an inverse only when info is
  // 0.
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) Ainv(i, j) = Ainv(j, i) = p(IPOS_PACKED(i, j));
  info = bad ? 1 : 0;
}

double MVNLDENS(const Array1<double>& x, std::int32_t n, const Array1<double>& mu,
                const Array2<double>& sigma) {
  Array1<double> r(n, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) r(i) = x(i) - mu(i);
  Array2<double> si(n, n, 0.0);
  double ldet = 0.0;
  std::int32_t info = 0;
  SPDINV_LDET(sigma, si, n, ldet, info);
  double q = 0.0;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) q += r(i) * si(i, j) * r(j);
  return -0.5 * (static_cast<double>(static_cast<float>(n)) * kLn2Pi + ldet) - 0.5 * q;
}

// Needs var > 0, as it is both divided by and passed to the logarithm.
double NORMLDENS(double x, double var, double mu) {
  const double d = x - mu;
  return -0.5 * std::log(kTwoPi * var) - 0.5 * d * d / var;
}

double GAMMLN(double a) {
  static constexpr double c[6] = {76.18009173,  -86.50532033,  24.01409822,
                                  -1.231739516, 0.00120858003, -5.36382e-6};
  double s = 1.0;
  // The series is written for Gamma(x + 1) with x = a - 1, which gives the shifted denominators.
  // For a = 1 the sum s is about 41.624 and the result cancels to about 0, as ln Gamma(1) should.
  for (int j = 1; j <= 6; ++j) s += c[j - 1] / (a - 1.0 + j);
  return (a - 0.5) * std::log(a + 4.5) - (a + 4.5) + std::log(2.50662827465 * s);
}

// Sets info only when Sigma fails and never clears it, so the caller must zero it first.
double IWISLDENS(std::int32_t p, std::int32_t nu, const Array2<double>& sigma,
                 const Array2<double>& psi, std::int32_t& info) {
  // Returns before either matrix is looked at, so nu = 0 skips the tests on Psi and Sigma too.
  if (nu == 0) return 0.0;
  Array2<double> w(p, p, 0.0);
  double lpsi = 0.0, lsig = 0.0;
  std::int32_t i1 = 0;
  SPDINV_LDET(psi, w, p, lpsi, i1);
  if (i1 != 0) {
    free_line("Scale matrix n.p.d.");
    qorn_stop(16);
  }
  Array2<double> si(p, p, 0.0);
  SPDINV_LDET(sigma, si, p, lsig, i1);
  if (i1 != 0) {
    info = 1;
    return 0.0;
  }
  // Summing the elementwise products gives trace(inv(Sigma) * Psi), because both matrices are
  // symmetric.
  double t = 0.0;
  for (std::int32_t j = 1; j <= p; ++j)
    for (std::int32_t i = 1; i <= p; ++i) t += si(i, j) * psi(i, j);
  // The power of pi is -p(p - 1) / 4: for p = 2 this is -0.5.
  const float f = static_cast<float>(p - 1) * (-0.25f * static_cast<float>(p));
  double c = static_cast<double>(f) * kLnPi + nu * (-0.34657359027997264) * p;
  // The arguments run from nu / 2 down to (nu - p + 1) / 2, so nu must exceed p - 1 for all of
  // them to be positive.
  for (std::int32_t i = 0; i <= p - 1; ++i) c -= GAMMLN((nu - i) / 2.0);
  return c + (nu / 2.0) * lpsi - 0.5 * ((nu + p + 1) * lsig + t);
}

double IWISLDENS_PACKED(std::int32_t p, std::int32_t nu, const Array1<double>& sigma,
                        const Array1<double>& psi, std::int32_t& info) {
  Array2<double> s(p, p, 0.0), q(p, p, 0.0);
  unpack_packed(sigma, p, s);
  unpack_packed(psi, p, q);
  return IWISLDENS(p, nu, s, q, info);
}

double CWisdens(std::int32_t n, std::int32_t nu, const Array2<double>& sigma,
                const Array2<double>& psi, std::int32_t& info) {
  info = 0;
  const double tol = static_cast<double>(1e-11f);
  if (nu == 0) return 0.0;
  Array1<double> P = pack_lower(sigma, n);
  Array1<std::uint8_t> flags(n, 0);
  // Becomes the determinant of the leading block of order n - 1; it stays 1 when n = 1.
  double g = 1.0;
  bool bad = false;
  for (std::int32_t k = 1; k <= n - 1; ++k) {
    // The pivot against tol times its diagonal: free of the matrix's units.
    const double t = sigma(k, k) != 0.0 ? tol * std::fabs(sigma(k, k)) : tol;
    const double v = sweep(P, k, n, t, flags, info);
    if (v < t) bad = true;
    g *= v;
  }
  // Must be taken before pivot n is swept: at this point the leading block of P is the inverse of
  // Sigma11, and the next sweep turns it into part of the inverse of the whole Sigma.
  double t1 = 0.0;
  if (n >= 2)
    for (std::int32_t i = 1; i <= n - 1; ++i)
      for (std::int32_t j = 1; j <= n - 1; ++j) t1 += psi(i, j) * P(IPOS_PACKED(i, j));
  const double tn = sigma(n, n) != 0.0 ? tol * std::fabs(sigma(n, n)) : tol;
  // The last pivot is the variance of the last variable given the others. For Sigma = [4 2; 2 3],
  // g = 4 and a = 3 - 1 = 2, whose product 8 is the full determinant.
  const double a = sweep(P, n, n, tn, flags, info);
  if (a < tn || bad) {
    free_line("CWisdens: Wishart matrx npd. density=", all_values(sigma, n));
    return 0.0;
  }
  double t2 = 0.0;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) t2 += psi(i, j) * P(IPOS_PACKED(i, j));
  Array1<double> Q = pack_lower(psi, n);
  // Q is a new, unswept matrix, so the marks left by the sweeps of Sigma have to go.
  flags.fill(0);
  double b = 0.0;
  bool bad_psi = false;
  for (std::int32_t k = 1; k <= n; ++k) {
    // After the loop b holds the last pivot alone, the part of Psi's last diagonal element not
    // explained by the leading block.
    b = sweep(Q, k, n, tol, flags, info);
    if (b < tol) bad_psi = true;
  }
  if (bad_psi) {
    free_line("CWisdens: Scale matrix n.p.d.", all_values(psi, n));
    qorn_stop(16);
  }
  // In the ratio of the two densities all gamma terms cancel but one, ln Gamma((nu + 1 - n) / 2),
  // so nu must exceed n - 1. The determinants reduce to powers of a and b and to g to the power
  // -1/2.
  const double h = (nu + 1 - n) / 2.0;
  return -GAMMLN(h) - ((nu + n + 1) / 2.0) * std::log(a) - nu * 0.3465735912322998 + kHalfLnPi -
         n * kHalfLnPi + 0.5 * (t1 - (t2 + std::log(g)) + nu * std::log(b));
}

}  // namespace zav::gibbs
