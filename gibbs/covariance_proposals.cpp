#include "gibbs/covariance_proposals.h"

#include <cmath>
#include <vector>

#include "common/dense/matrix_ref.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "common/random/mv_normal.h"
#include "common/random/ranmar_deviates.h"
#include "common/random/wishart.h"
#include "gibbs/log_densities.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

using dense::MatRef;

std::vector<double> values(const Array2<double>& a, std::int32_t n1, std::int32_t n2) {
  std::vector<double> v;
  for (std::int32_t j = 1; j <= n2; ++j)
    for (std::int32_t i = 1; i <= n1; ++i) v.push_back(a(i, j));
  return v;
}

// inv = a^-1 (order n); a failure lists the matrices and ends the run.
void inverse_or_stop(const Array2<double>& a, Array2<double>& inv, std::int32_t n,
                     std::string_view what) {
  double ld = 0;
  std::int32_t info = 0;
  SPDINV_LDET(a, inv, n, ld, info);
  if (info == 0) return;
  free_line(std::string(what));
  free_line("Matrix was", values(a, n, n));
  free_line("Inverse is", values(inv, n, n));
  qorn_stop(16);
}

// The new components first: position j of the permuted order is component
// m + j for j <= k, component j - k after them.
std::int32_t permuted(std::int32_t j, std::int32_t n, std::int32_t m) {
  const std::int32_t k = n - m;
  return j <= k ? m + j : j - k;
}

void sciwhinag(QornState& st, std::int32_t n, std::int32_t m, Array2<double>& A, std::int32_t nu,
               const Array2<double>& L) {
  const std::int32_t k = n - m;
  Array2<double> T3(m, m, 0.0), T3i(m, m, 0.0);
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t j = 1; j <= m; ++j) T3(i, j) = A(k + i, k + j);
  for (int attempt = 1; attempt <= 16; ++attempt) {
    inverse_or_stop(T3, T3i, m, "T3inv not p.d.");
    Array2<double> L11(k, k, 0.0), L11i(k, k, 0.0), T1(k, k, 0.0), T1i(k, k, 0.0);
    for (std::int32_t i = 1; i <= k; ++i)
      for (std::int32_t j = 1; j <= k; ++j) L11(i, j) = L(i, j);
    random::GEN_WISHART(st.rng.combined, T1, MatRef<const double>(L11.data(), k, k), nu);
    inverse_or_stop(T1, T1i, k, "LittleT1 not p.d.");
    inverse_or_stop(L11, L11i, k, "Lambda11 not p.d.");
    // Lambda22.1 = L22 - L12' L11^-1 L12; mean M = L11^-1 L12 (k x m).
    Array2<double> M(k, m, 0.0), L221(m, m, 0.0);
    for (std::int32_t i = 1; i <= k; ++i)
      for (std::int32_t j = 1; j <= m; ++j) {
        double s = 0;
        for (std::int32_t q = 1; q <= k; ++q) s += L11i(i, q) * L(q, k + j);
        M(i, j) = s;
      }
    for (std::int32_t i = 1; i <= m; ++i)
      for (std::int32_t j = 1; j <= m; ++j) {
        double s = L(k + i, k + j);
        for (std::int32_t q = 1; q <= k; ++q) s -= L(q, k + i) * M(q, j);
        L221(i, j) = s;
      }
    // LittleR ~ matrix normal(M, T1^-1 (x) Lambda22.1), stacked by rows.
    const std::int32_t km = k * m;
    Array1<double> mean(km, 0.0);
    Array2<double> cov(km, km, 0.0);
    for (std::int32_t r = 1; r <= k; ++r)
      for (std::int32_t j = 1; j <= m; ++j) {
        mean((r - 1) * m + j) = M(r, j);
        for (std::int32_t s = 1; s <= k; ++s)
          for (std::int32_t i = 1; i <= m; ++i)
            cov((r - 1) * m + j, (s - 1) * m + i) = T1i(r, s) * L221(j, i);
      }
    const Array1<double> x =
        random::GEN_MV_NORMAL(st.rng.combined, dense::VecRef<const double>(mean.data(), km),
                              MatRef<const double>(cov.data(), km, km));
    Array2<double> R(k, m, 0.0), RT3(k, m, 0.0);
    for (std::int32_t r = 1; r <= k; ++r)
      for (std::int32_t j = 1; j <= m; ++j) R(r, j) = x((r - 1) * m + j);
    for (std::int32_t r = 1; r <= k; ++r)
      for (std::int32_t j = 1; j <= m; ++j) {
        double s = 0;
        for (std::int32_t q = 1; q <= m; ++q) s += R(r, q) * T3(q, j);
        RT3(r, j) = s;
      }
    for (std::int32_t r = 1; r <= k; ++r) {
      for (std::int32_t s = 1; s <= k; ++s) {
        double v = T1i(r, s);
        for (std::int32_t q = 1; q <= m; ++q) v += RT3(r, q) * R(s, q);
        A(r, s) = v;
      }
      for (std::int32_t j = 1; j <= m; ++j) A(r, k + j) = A(k + j, r) = -RT3(r, j);
    }
    Array2<double> Ai(n, n, 0.0);
    double ld = 0;
    std::int32_t info = 0;
    SPDINV_LDET(A, Ai, n, ld, info);
    if (info == 0) return;
    free_line("Matrix sampled in sciwhinag");
    free_line("Lambda=", values(L, n, n));
    free_line("LittleR", values(A, n, n));
    free_line("npd matrix sampled");
  }
  qorn_stop(16);
}

// ln |det T| by elimination with partial pivoting; rank below n when a
// pivot is below 1e-15 in magnitude.
double log_abs_det(Array2<double> T, std::int32_t n, std::int32_t& rank) {
  rank = 0;
  double ld = 0.0;
  for (std::int32_t c = 1; c <= n; ++c) {
    std::int32_t piv = c;
    for (std::int32_t i = c + 1; i <= n; ++i)
      if (std::fabs(T(i, c)) > std::fabs(T(piv, c))) piv = i;
    if (std::fabs(T(piv, c)) < 1e-15) continue;
    ++rank;
    for (std::int32_t j = 1; j <= n; ++j) std::swap(T(c, j), T(piv, j));
    ld += std::log(std::fabs(T(c, c)));
    for (std::int32_t i = c + 1; i <= n; ++i) {
      const double f = T(i, c) / T(c, c);
      for (std::int32_t j = c; j <= n; ++j) T(i, j) -= f * T(c, j);
    }
  }
  return ld;
}

// x = T^-1 y by elimination with partial pivoting (T of full rank).
Array1<double> solve(Array2<double> T, Array1<double> y, std::int32_t n) {
  for (std::int32_t c = 1; c <= n; ++c) {
    std::int32_t piv = c;
    for (std::int32_t i = c + 1; i <= n; ++i)
      if (std::fabs(T(i, c)) > std::fabs(T(piv, c))) piv = i;
    for (std::int32_t j = 1; j <= n; ++j) std::swap(T(c, j), T(piv, j));
    std::swap(y(c), y(piv));
    for (std::int32_t i = c + 1; i <= n; ++i) {
      const double f = T(i, c) / T(c, c);
      for (std::int32_t j = c; j <= n; ++j) T(i, j) -= f * T(c, j);
      y(i) -= f * y(c);
    }
  }
  Array1<double> x(n, 0.0);
  for (std::int32_t i = n; i >= 1; --i) {
    double s = y(i);
    for (std::int32_t j = i + 1; j <= n; ++j) s -= T(i, j) * x(j);
    x(i) = s / T(i, i);
  }
  return x;
}

// C = M^-1 D of one level and its complete conversion T (g x g).
struct Conversion {
  Array2<double> C, T;
};
Conversion conversion(const Array1<double>& block, const Array1<double>& s11i, std::int32_t g,
                      const Array1<double>& beta, double w, std::string_view who) {
  const std::int32_t h = g - 1;
  Array2<double> M(h, h, 0.0), Mi(h, h, 0.0);
  for (std::int32_t i = 1; i <= h; ++i)
    for (std::int32_t j = 1; j <= h; ++j)
      M(i, j) = s11i(IPOS_PACKED(i, j)) + block(IPOS_PACKED(i, j));
  double ld = 0;
  std::int32_t info = 0;
  SPDINV_LDET(M, Mi, h, ld, info);
  if (info != 0) {
    free_line("Conversion matrix is singular in " + std::string(who), values(M, h, h));
    qorn_stop(16);
  }
  Conversion cv{Array2<double>(h, g, 0.0), Array2<double>(g, g, 0.0)};
  for (std::int32_t i = 1; i <= h; ++i)
    for (std::int32_t j = 1; j <= g; ++j) {
      double s = 0;
      for (std::int32_t q = 1; q <= h; ++q) s += Mi(i, q) * block(IPOS_PACKED(q, j));
      cv.C(i, j) = cv.T(i, j) = s;
    }
  for (std::int32_t j = 1; j <= h; ++j) cv.T(g, j) = -beta(j) / w;
  cv.T(g, g) = 1.0 / w;
  return cv;
}

void pdn(std::int32_t i, const Array1<double>& block, const Array1<double>& s11i, std::int32_t g,
         const Array1<double>& beta, double w, const Array1<double>& a, Array1<double>& conv,
         std::int64_t slice, double& J) {
  auto carry_over = [&] {
    for (std::int32_t j = 1; j <= g - 1; ++j) conv(slice + j) = a(j);
    J += std::log(w);
  };
  if (block(1) < static_cast<double>(1.2f)) return carry_over();
  const Conversion cv = conversion(block, s11i, g, beta, w, "pdn");
  for (std::int32_t r = 1; r <= g - 1; ++r) {
    double s = 0;
    for (std::int32_t j = 1; j <= g; ++j) s += cv.C(r, j) * a(j);
    conv(slice + r) = s;
  }
  std::int32_t rank = 0;
  const double ld = log_abs_det(cv.T, g, rank);
  if (rank < g) {
    free_line("Complete conversion singular in pdn:idim,irank", i, g, rank);
    return carry_over();
  }
  J -= ld;
}

void pup(std::int32_t i, const Array1<double>& block, const Array1<double>& s11i, std::int32_t g,
         const Array1<double>& beta, double e, double w, const Array1<double>& a, double z,
         Array1<double>& conv, std::int64_t slice, double& J) {
  const Conversion cv = conversion(block, s11i, g, beta, w, "pup");
  Array1<double> wrk(g, 0.0);
  for (std::int32_t j = 1; j <= g - 1; ++j) wrk(j) = a(j);
  wrk(g) = e + w * z;
  std::vector<double> p(static_cast<std::size_t>(g - 1));
  for (std::int32_t j = 1; j <= g - 1; ++j) p[static_cast<std::size_t>(j - 1)] = a(j);
  if (g == 4) {
    free_line(" ");
    free_line("index", i);
    free_line("elast, cstd", e, w);
    free_line("p", p);
    free_line("wrk", wrk.vec());
  }
  // The guard vector: the magnitudes of the level's solutions in the
  // smaller model and its deviate, relative to their largest; it never
  // sends a level to the fall-back path (ratio at most 1).
  const std::vector<double> guard(static_cast<std::size_t>(g), 1.0);
  // A level that the move down carries over (its block starts below 1.2)
  // is carried over here too, so that the two moves are each other's
  // inverse.
  if (block(1) < static_cast<double>(1.2f)) {
    for (std::int32_t j = 1; j <= g; ++j) conv(slice + j) = wrk(j);
    J += std::log(w);
    return;
  }
  std::int32_t rank = 0;
  const double ld = log_abs_det(cv.T, g, rank);
  if (rank < g) {
    free_line("Complete conversion singular in pup:idim,irank", i, g, rank, 1.0);
    free_line("aijmax", guard);
    free_line("wrk", wrk.vec());
    for (std::int32_t j = 1; j <= g; ++j) conv(slice + j) = wrk(j);
    J += std::log(w);
    return;
  }
  // The larger model's solutions that the move down maps back to the
  // smaller model's solutions and z.
  Array1<double> y(g, 0.0);
  for (std::int32_t j = 1; j <= g - 1; ++j) y(j) = a(j);
  y(g) = z;
  const Array1<double> x = solve(cv.T, y, g);
  for (std::int32_t j = 1; j <= g; ++j) conv(slice + j) = x(j);
  J -= ld;
  if (g == 4) {
    std::vector<double> pn;
    for (std::int32_t j = 1; j <= g; ++j) pn.push_back(x(j));
    free_line("pn", pn);
    free_line("aijmax", guard);
    free_line("ldet", ld);
  }
}

}  // namespace

void pup_PREV(std::int32_t i, const Array1<double>& block, const Array1<double>& s11i,
              std::int32_t g, const Array1<double>& beta, double e, double w,
              const Array1<double>& a, double z, Array1<double>& conv, std::int64_t slice,
              double& J) {
  // The prior precision of the whole g x g block, Sigma^-1, from the inverse
  // of its leading block, the regression beta and the conditional sd w:
  //   [S11I + beta' beta / w^2, -beta' / w^2; -beta / w^2, 1 / w^2].
  const double w2 = w * w;
  Array2<double> M(g, g, 0.0), Mi(g, g, 0.0);
  for (std::int32_t r = 1; r <= g; ++r)
    for (std::int32_t c = 1; c <= g; ++c) {
      const double br = r < g ? beta(r) : -1.0, bc = c < g ? beta(c) : -1.0;
      const double prior = (r < g && c < g ? s11i(IPOS_PACKED(r, c)) : 0.0) + br * bc / w2;
      M(r, c) = prior + block(IPOS_PACKED(r, c));
    }
  double ld = 0;
  std::int32_t info = 0;
  SPDINV_LDET(M, Mi, g, ld, info);
  if (info != 0) {
    free_line("Conversion matrix is singular in pup_PREV", values(M, g, g));
    qorn_stop(16);
  }
  Array2<double> C(g, g, 0.0);
  for (std::int32_t r = 1; r <= g; ++r)
    for (std::int32_t c = 1; c <= g; ++c) {
      double s = 0;
      for (std::int32_t q = 1; q <= g; ++q) s += Mi(r, q) * block(IPOS_PACKED(q, c));
      C(r, c) = s;
    }
  Array1<double> wrk(g, 0.0);
  for (std::int32_t j = 1; j <= g - 1; ++j) wrk(j) = a(j);
  wrk(g) = e + w * z;
  std::int32_t rank = 0;
  const double ldc = log_abs_det(C, g, rank);
  if (rank < g) {
    free_line("Complete conversion singular in pup_PREV:idim,irank", i, g, rank);
    for (std::int32_t j = 1; j <= g; ++j) conv(slice + j) = wrk(j);
    J += std::log(w);
    return;
  }
  for (std::int32_t r = 1; r <= g; ++r) {
    double s = 0;
    for (std::int32_t c = 1; c <= g; ++c) s += C(r, c) * wrk(c);
    conv(slice + r) = s;
  }
  // (a_1..a_g-1, z) -> wrk has the determinant w, wrk -> C wrk det C.
  J += ldc + std::log(w);
}

void SAMPCOVPART(QornState& st, std::int32_t n, std::int32_t m, Array2<double>& A, std::int32_t nu,
                 const Array2<double>& S) {
  if (n > 30) {
    free_line("before");
    free_line(values(A, n, n));
    free_line(values(S, n, n));
  }
  Array2<double> Ap(n, n, 0.0), Sp(n, n, 0.0), L(n, n, 0.0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) {
      Ap(i, j) = A(permuted(i, n, m), permuted(j, n, m));
      Sp(i, j) = S(permuted(i, n, m), permuted(j, n, m));
    }
  double ld = 0;
  std::int32_t info = 0;
  SPDINV_LDET(Sp, L, n, ld, info);
  sciwhinag(st, n, m, Ap, nu, L);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) A(permuted(i, n, m), permuted(j, n, m)) = Ap(i, j);
  if (n > 30) {
    free_line("after");
    free_line(values(Ap, n, n));
    free_line(values(A, n, n));
  }
}

void samppe(QornState& st, const Array1<std::int32_t>& larger, std::int32_t p, bool down,
            Array1<double>& SOLU, Array1<double>& deviates, const Array2<double>& W, double& J,
            std::int32_t& status) {
  status = 0;
  const std::int32_t g = larger(p);
  const std::int32_t nrc = st.mi.RMAT(p).n_rc;
  if (g == 4) free_line("gm", values(W, g, g));
  Array1<double> A = pack_lower(W, g);
  Array1<std::uint8_t> flags(g, 0);
  std::int32_t low = 0;
  for (std::int32_t k = 1; k <= g - 1; ++k) {
    double pivot = 0;
    SWEEP_PACKED(k, A, g, sweep_tolerance(W(k, k)), flags, pivot, status);
    if (pivot < sweep_tolerance(W(k, k))) ++low;
  }
  Array1<double> s11i(std::max(1, g * (g - 1) / 2), 0.0);
  for (std::int32_t q = 1; q <= g * (g - 1) / 2; ++q) s11i(q) = A(q);
  double pivot = 0;
  SWEEP_PACKED(g, A, g, sweep_tolerance(W(g, g)), flags, pivot, status);
  if (pivot < sweep_tolerance(W(g, g))) ++low;
  if (low > 0) {
    free_line("Input covariance matrix n.p.d. in samppe");
    free_line("gm", values(W, g, g));
    qorn_stop(16);
  }
  SOLU.fill(0.0);
  // The regression of component g on the others and its conditional sd.
  Array1<double> P = A;
  Array1<std::uint8_t> f2(g, 0);
  SWEEP_PACKED(g, P, g, sweep_tolerance(P(g * (g + 1) / 2)), f2, pivot, status);
  Array1<double> beta(std::max(1, g - 1), 0.0);
  for (std::int32_t j = 1; j <= g - 1; ++j) beta(j) = P(g * (g - 1) / 2 + j);
  const double w = std::sqrt(P(g * (g + 1) / 2));
  const Array2<double>& cdi = st.CDI[static_cast<std::size_t>(st.NGROUPS - st.NRAMAT + p - 1)];
  const std::int32_t nb = g * (g + 1) / 2;
  for (std::int32_t i = 1; i <= st.mi.NRALEV(p); ++i) {
    const std::int64_t base = st.mi.NBEGRA(p) + static_cast<std::int64_t>(i - 1) * nrc;
    const std::int64_t slice = static_cast<std::int64_t>(i - 1) * nrc;
    Array1<double> block(nb, 0.0), a(g, 0.0);
    for (std::int32_t q = 1; q <= nb; ++q) block(q) = cdi(q, i);
    double e = 0.0;
    for (std::int32_t j = 1; j <= g - 1; ++j) e += beta(j) * st.sol(base + j);
    for (std::int32_t j = 1; j <= g; ++j) a(j) = st.sol(base + j);
    if (down) {
      deviates(i) = (st.sol(base + g) - e) / w;
      pdn(i, block, s11i, g, beta, w, a, SOLU, slice, J);
    } else {
      Array1<double> z(1, 0.0);
      random::KRNORM(st.rng.ranmar, dense::VecRef<double>(z.data(), 1), 1);
      // The deviate has the variance of the proposal items, the one under
      // which the acceptance weighs it (and the move down's deviate).
      z(1) *= std::sqrt(st.opt.proposal_var);
      // The drawn component stays out of sol: the smaller model's fit is
      // weighed with the solutions as the round left them.
      deviates(i) = z(1);
      a(g) = w * z(1) + e;
      pup(i, block, s11i, g, beta, e, w, a, z(1), SOLU, slice, J);
    }
  }
}

}  // namespace zav::gibbs
