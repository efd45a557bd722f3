/*
 * Builds the matrices an EM step needs, inverts them over the free parameters and prints them. EMI
 * and EMI_I are packed lower triangles that share one numbering of the parameters: the random
 * effects one after another, then the residual elements of group 1, group 2 and so on, without
 * those flagged in LNCOV. EM_INFO_MATRIX fills EMI_I and inverts it into EMI, whereas
 * EM_INFO_SOLVE fills EMI and inverts it into EMI_I. Both leave the inversion to invert_over_free,
 * with units derived from the current THETA, which must therefore be set before either is called.
 */
#include "reml/em_info.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/eigen/pinv.h"
#include "common/numeric/ipos_packed.h"
#include "reml/theta.h"

namespace zav::reml {

// Works in place: the free rows are gathered into a smaller matrix, that matrix is inverted, and m
// is cleared and refilled from it. The smallest eigenvalue, the rank and eigen describe the
// gathered matrix after the division by units, not m itself. With no free parameter m ends as the
// unit matrix.
void invert_over_free(Array1<double>& m, std::int32_t ncv, const Array1<std::uint8_t>& restricted,
                      double bound, double& smallest, std::int32_t& rank, Array1<double>& eigen,
                      bool unit_if_short, const Array1<double>* units) {
  auto unit = [&](std::int32_t k) { return units != nullptr ? (*units)(k) : 1.0; };
  std::vector<std::int32_t> free;
  for (std::int32_t k = 1; k <= ncv; ++k)
    if (!restricted(k)) free.push_back(k);
  const std::int32_t nf = static_cast<std::int32_t>(free.size());
  Array1<double> a(std::max<std::int64_t>(std::int64_t{nf} * (nf + 1) / 2, 1), 0.0);
  // The list free is ascending, so j <= i keeps the larger parameter number first, as the packed
  // lower triangle needs. With parameters 1 and 3 free out of three, element (2,1) of a comes from
  // (3,1) of m.
  for (std::int32_t i = 1; i <= nf; ++i)
    for (std::int32_t j = 1; j <= i; ++j)
      a(IPOS_PACKED(i, j)) = units == nullptr ? m(IPOS_PACKED(free[i - 1], free[j - 1]))
                                              : m(IPOS_PACKED(free[i - 1], free[j - 1])) /
                                                    (unit(free[i - 1]) * unit(free[j - 1]));
  Array1<double> b(std::max(nf, 1), 0.0), wv(std::max(nf, 1), 0.0),
      v(std::max<std::int64_t>(std::int64_t{nf} * nf, 1), 0.0);
  double det = 0.0;
  std::int32_t info = 0;
  rank = 0;
  smallest = 0.0;
  dense::PINV(a, nf, b, det, bound, 1e-18, wv, v, smallest, rank, info);
  // This replacement is made in scaled terms and the division by units below still applies to it:
  // a parameter with unit 0.5 ends with 1 / 0.25 = 4 on the diagonal.
  if (unit_if_short && rank < nf)
    for (std::int32_t i = 1; i <= nf; ++i)
      for (std::int32_t j = 1; j <= i; ++j) a(IPOS_PACKED(i, j)) = i == j ? 1.0 : 0.0;
  if (eigen.size() != ncv) eigen.assign(ncv, 0.0);
  // Entries past nf stay zero as filler for the restricted parameters; they are not eigenvalues
  // and do not signal a singular matrix.
  eigen.fill(0.0);
  for (std::int32_t i = 1; i <= nf; ++i) eigen(i) = wv(i);
  for (std::int32_t p = 1; p <= m.size(); ++p) m(p) = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k)
    if (restricted(k)) m(IPOS_PACKED(k, k)) = 1.0;
  for (std::int32_t i = 1; i <= nf; ++i)
    for (std::int32_t j = 1; j <= i; ++j)
      m(IPOS_PACKED(free[i - 1], free[j - 1])) =
          units == nullptr ? a(IPOS_PACKED(i, j))
                           : a(IPOS_PACKED(i, j)) / (unit(free[i - 1]) * unit(free[j - 1]));
}

namespace {

// The count that divides the large-sample covariance of the EM estimates
// of residual elements (a,b) and (c,d) of group g: N_ab N_cd / N_abcd,
// N_abcd the records with all of the four traits. With traits missing on
// some records the count of (a,b) alone makes the matrix indefinite (the
// EM step then explodes); with every trait on every record it is N_ab.
// N_abcd: a pair count when at most two traits take part; else the records
// of the patterns holding all of them (one group), or the smallest pair
// count among them (several groups: the patterns are not counted by group).
double em_count(const modelinfo::RmatRecord& res, std::int32_t NT, std::int32_t g, std::int32_t a,
                std::int32_t b, std::int32_t c, std::int32_t d) {
  const double nab = res.hetgr_nobs(g, a, b), ncd = res.hetgr_nobs(g, c, d);
  std::vector<std::int32_t> t{a, b, c, d};
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  double all = 0.0;
  if (t.size() <= 2) {
    all = res.hetgr_nobs(g, t.back(), t.front());
  } else if (res.grp_nlev == 1) {
    for (std::int32_t m = 1; m <= res.n_isit; ++m) {
      bool holds = true;
      // Trait 1 has the highest of the NT bits of a pattern: for NT = 3 it is bit 2, and trait 3
      // is bit 0.
      for (std::int32_t x : t) holds = holds && ((res.isit(m) >> (NT - x)) & 1) != 0;
      if (holds) all += res.isit_n_obs(m);
    }
  } else {
    all = nab;
    for (std::int32_t x : t)
      for (std::int32_t y : t)
        all = std::min<double>(all, res.hetgr_nobs(g, std::max(x, y), std::min(x, y)));
  }
  // Without a common record the ratio cannot be formed, so nab is used as it is. Otherwise counts
  // of 80 and 60 with 40 records in common give 80 * (60 / 40) = 120.
  if (all <= 0.0 || ncd == all) return nab;
  return nab * (ncd / all);
}

}  // namespace

void EM_INFO_MATRIX(ZavaiState& st, std::int64_t nrecords) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  w.EMI_I.fill(0.0);
  if (st.IPRINT >= 2) {
    free_line("nrecords ", nrecords);
    free_line("(nralev(k),k=1,nramat)", mi.NRALEV);
  }
  std::int32_t off = 0;
  for (std::int32_t l = 1; l <= mi.NRANDOM; ++l) {
    const modelinfo::RmatRecord& r = mi.RMAT(l);
    const std::int32_t n = r.n_rc;
    const double q = st.tab.NRALEV(l);
    const auto& G = r.cov_mat;
    for (std::int32_t a = 1; a <= n; ++a)
      for (std::int32_t b = 1; b <= a; ++b) {
        const std::int32_t P = off + IPOS_PACKED(a, b);
        for (std::int32_t c = 1; c <= n; ++c)
          for (std::int32_t d = 1; d <= c; ++d) {
            const std::int32_t P2 = off + IPOS_PACKED(c, d);
            // Only the lower triangle is stored. Pairs from two different random effects are not
            // visited at all and keep the zero of the fill.
            if (P2 > P) continue;
            // When a = b or c = d the two products of the longer form are equal for a symmetric G,
            // so this short form gives the same value. A single variance of 2 with q = 50 gives 4
            // / 50 = 0.08.
            double v = G(b, c) * G(a, d) / q;
            if (a != b && c != d) v = (G(a, c) * G(b, d) + G(b, c) * G(a, d)) / (2.0 * q);
            w.EMI_I(IPOS_PACKED(P, P2)) = v;
          }
      }
    off += n * (n + 1) / 2;
  }
  const modelinfo::RmatRecord& res = st.residual();
  const std::int32_t NT = mi.NTRAIT;
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g) {
    std::vector<std::pair<std::int32_t, std::int32_t>> el;
    for (std::int32_t a = 1; a <= NT; ++a)
      for (std::int32_t b = 1; b <= a; ++b)
        if (!w.LNCOV(IPOS_PACKED(a, b))) el.emplace_back(a, b);
    // The list el is the same for every group, so the blocks follow at a fixed stride: with 3
    // unflagged elements, group 2 starts 3 places after group 1.
    const std::int32_t base = off + (g - 1) * static_cast<std::int32_t>(el.size());
    for (std::size_t x = 0; x < el.size(); ++x)
      for (std::size_t y = 0; y <= x; ++y) {
        const auto [a, b] = el[x];
        const auto [c, d] = el[y];
        const double N = em_count(res, NT, g, a, b, c, d);
        auto R = [&](std::int32_t i, std::int32_t j) { return res.hetgr_cov_mat(g, i, j); };
        double v = R(a, d) * R(b, c) / N;
        if (a != b && c != d) v = (R(a, c) * R(b, d) + R(a, d) * R(b, c)) / (2.0 * N);
        w.EMI_I(IPOS_PACKED(base + static_cast<std::int32_t>(x) + 1,
                            base + static_cast<std::int32_t>(y) + 1)) = v;
      }
  }
  // The inversion overwrites its argument, so it runs on a copy and EMI_I keeps the covariance
  // matrix.
  for (std::int32_t p = 1; p <= w.EMI.size(); ++p) w.EMI(p) = w.EMI_I(p);
  double smallest = 0.0;
  std::int32_t rank = 0;
  // EMI_I has the units of theta(P) theta(P'): inverted on the scales of
  // the parameters (the inverse drops elements below 1e-15).
  const Array1<double> scale = parameter_scales(st, w.THETA);
  invert_over_free(w.EMI, ncv, w.L_CV_RESTRICT, 0.0, smallest, rank, w.eigenvalues, false, &scale);
  const double f = information_norm(st, w.EMI);
  st.fnormem = f;
  if (st.IPRINT > 0) {
    AI_PRINT_MATRIX(w.EMI_I, ncv, 1, 2, "EM_INFO*(-1)");
    AI_PRINT_MATRIX(w.EMI, ncv, 1, 2, "EM_INFO");
    free_line("fnormem,smleig : ", f, smallest);
    AI_PRINT_MATRIX(w.eigenvalues, ncv, 1, 1, "EM eigenvalues");
  }
}

void EM_INFO_SOLVE(ZavaiState& st, std::int32_t& status) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, NT = st.mi.NTRAIT, NTP = NT * (NT + 1) / 2;
  status = 0;
  free_line("lncov: ", fio::logicals(w.LNCOV));
  const std::int32_t nres = st.nres();
  // What remains of ncv after nres elements per residual group is the number of random-effect
  // parameters: 9 parameters with 2 groups of 3 leave h = 3.
  const std::int32_t h = ncv - st.residual().grp_nlev * nres;
  w.EMI.fill(0.0);
  for (std::int32_t k = 1; k <= h; ++k) w.EMI(IPOS_PACKED(k, k)) = 1.0;
  // The RTR3 block of every residual group (each at its group's offset).
  for (std::int32_t g = 1; g <= st.residual().grp_nlev; ++g) {
    const std::int32_t i0 = (g - 1) * nres;
    // c counts the unflagged elements so far, so a flagged one leaves no gap in EMI: with the
    // second of three flagged, the third fills row h + i0 + 2.
    std::int32_t c = 0;
    for (std::int32_t e = 1; e <= NTP; ++e) {
      if (w.LNCOV(e)) continue;
      for (std::int32_t j = 1; j <= c + 1; ++j)
        w.EMI(IPOS_PACKED(h + i0 + c + 1, h + i0 + j)) = w.RTR3(i0 + j, i0 + e);
      ++c;
    }
  }
  for (std::int32_t k = 1; k <= ncv; ++k) w.RHS1(k) = w.FDEV(k);
  if (st.IPRINT > 0) {
    AI_PRINT_MATRIX(w.EMI, ncv, 1, 2, "EM-INFO ");
    AI_PRINT_MATRIX(w.RHS1, ncv, 1, 1, "RHS     ");
  }
  for (std::int32_t p = 1; p <= w.EMI.size(); ++p) w.EMI_I(p) = w.EMI(p);
  // The random-effect rows are without units, the residual ones in
  // 1 / theta^2.
  Array1<double> units = parameter_scales(st, w.THETA);
  // A residual element in 1 / theta^2 is divided by two reciprocal scales, which multiplies it by
  // both scales and makes it free of units; the rank decision then does not depend on the scale of
  // the data.
  for (std::int32_t k = 1; k <= ncv; ++k) units(k) = k <= h ? 1.0 : 1.0 / units(k);
  invert_over_free(w.EMI_I, ncv, w.L_CV_RESTRICT, 0.0, st.em_smallest, st.em_rank, w.eigenvalues,
                   true, &units);
  double f = 0.0;
  for (std::int32_t p = 1; p <= w.EMI.size(); ++p) f += w.EMI(p) * w.EMI(p);
  st.fnormem = f;
  if (st.IPRINT > 0) {
    AI_PRINT_MATRIX(w.EMI_I, ncv, 1, 2, "EM_INFO**(-1)");
    free_line("fnormem,smleig : ", f, st.em_smallest);
  }
}

void AI_PRINT_MATRIX(const Array1<double>& a, std::int32_t n, std::int32_t ncol, std::int32_t code,
                     std::string_view title) {
  free_line(" ");
  free_line(title);
  std::vector<double> row;
  for (std::int32_t i = 1; i <= n; ++i) {
    row.clear();
    if (code == 1) {
      for (std::int32_t j = 1; j <= ncol; ++j) row.push_back(a((j - 1) * n + i));
    } else {
      // Row i of the triangle starts after the i(i-1)/2 elements of the rows above it, so row 3
      // begins at element 4; ncol plays no part here.
      for (std::int32_t j = 1; j <= i; ++j) row.push_back(a(i * (i - 1) / 2 + j));
    }
    format_line("(1X,5(G13.7,1X),:,/,(5(G13.7,1X)))", row);
  }
}

}  // namespace zav::reml
