#include "reml/reports.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/ipos_packed.h"
#include "reml/theta.h"
#include "reml/zavai_units.h"

namespace zav::reml {

namespace {

std::int32_t S_of(std::int32_t n) {
  std::int32_t s = 0;
  for (std::int32_t i = 1; i <= n; ++i) s += (i + 5) / 6;
  return s;
}
std::int32_t B_of(std::int32_t n) { return (n + 5) / 6; }

std::vector<double> full(const Array2<double>& m, std::int32_t n) {
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) v[(j - 1) * n + (i - 1)] = m(i, j);
  return v;
}

std::vector<double> group_matrix(const modelinfo::RmatRecord& res, std::int32_t g) {
  const std::int32_t n = res.n_rc;
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) v[(j - 1) * n + (i - 1)] = res.hetgr_cov_mat(g, i, j);
  return v;
}

std::vector<double> correlations(const std::vector<double>& c, std::int32_t n) {
  std::vector<double> r(c.size());
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) r[j * n + i] = c[j * n + i] / std::sqrt(c[j * n + j] * c[i * n + i]);
  return r;
}

}  // namespace

void PRINT_TRI_MATRIX(std::int32_t ld, std::int32_t n, const double* a, std::int32_t mode, int unit, bool se) {
  if (n < -4) return;
  const std::int32_t nb = (n - 1) / 6 + 1;
  bool large = false;
  if (mode == 1 && !se)
    for (std::int64_t k = 0; k < std::int64_t{ld} * ld; ++k) large = large || a[k] > 1000000.0;
  const char* row_format = mode == 1 ? (large ? "(1X,I5,2X,(T9,8G15.7))" : "(1X,I5,2X,(T9,8F15.7))")
                                     : "(1X,I5,2X,(T7,8F15.4))";
  for (std::int32_t b = 1; b <= nb; ++b) {
    const std::int32_t c1 = 6 * b - 5, c2 = std::min(n, 6 * b);
    std::vector<std::int32_t> cols;
    for (std::int32_t c = c1; c <= c2; ++c) cols.push_back(c);
    (void)fio::write_formatted(unit, "(1X,(T2,8I15))", cols);
    for (std::int32_t i = c1; i <= n; ++i) {
      std::vector<double> v;
      for (std::int32_t j = c1; j <= std::min(i, c2); ++j) v.push_back(a[(j - 1) * ld + (i - 1)]);
      (void)fio::write_formatted(unit, row_format, i, v);
    }
    (void)fio::write_list(unit, " ");
  }
}

void ZAVGR(ZavaiState& st, int unit) {
  modelinfo::ModelInfo& mi = st.mi;
  const bool listing = unit == 6;
  const Listing& out = st.out;
  if (!listing) (void)fio::open(unit, {.file = kFileLatestParm, .status = fio::Status::Unknown, .anew = true});
  auto rec = [&](auto... items) { (void)fio::write_list(unit, items...); };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = r.n_rc, S = S_of(n), B = B_of(n), T = 73 - S - B;
    if (listing && out.lines() >= T) out.page();
    rec(" ");
    rec(" ");
    rec("  Covariance matrix for random effect no: ", k);
    rec(" ");
    const std::vector<double> c = full(r.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
    if (listing) out.add(B + S + 5);
    if (n >= 2) {
      const std::vector<double> cr = correlations(c, n);
      if (listing && out.lines() >= T) out.page();
      rec(" ");
      rec(" ");
      rec("  Correlation matrix for random effect no: ", k);
      rec(" ");
      PRINT_TRI_MATRIX(n, n, cr.data(), 2, unit);
      if (listing) out.add(B + S + 5);
    }
  }
  const modelinfo::RmatRecord& res = st.residual();
  const std::int32_t n = res.n_rc, G = res.grp_nlev, NT = mi.NTRAIT;
  auto residual_correlations = [&](const std::vector<double>& c, const char* title) {
    if (n < 2) return;
    const std::vector<double> cr = correlations(c, n);
    if (listing && out.lines() >= 78 - NT) out.page();
    rec(" ");
    rec(" ");
    rec(title);
    rec(" ");
    PRINT_TRI_MATRIX(n, n, cr.data(), 2, unit);
    if (listing) out.add(NT);
  };
  if (G == 1) {
    rec("  Residual co-variance matrix   ");
    rec(" ");
    const std::vector<double> c = full(res.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
    if (listing) out.add(NT + 2);
    residual_correlations(c, "  Residual correlation matrix");
  } else if (res.l_grp_prior) {
    for (std::int32_t j = 1; j <= G; ++j) {
      rec(" ");
      rec(" Heterogeneous Residual co-variance matrix - group ", res.hetgr_code(j));
      rec(" ");
      const std::vector<double> c = group_matrix(res, j);
      PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
      if (listing) out.add(NT + 3);
      if (n >= 2) {
        const std::vector<double> cr = correlations(c, n);
        if (listing && out.lines() >= 78 - NT) out.page();
        rec(" ");
        rec(" Heterogen residual correlation matrix, group: ", res.hetgr_code(j));
        rec(" ");
        PRINT_TRI_MATRIX(n, n, cr.data(), 2, unit);
        if (listing) out.add(NT + 3);
      }
    }
  } else {
    rec("  Heterogeneous Residual co-variance matrix   ");
    rec("  No. of groups", G);
    rec("  Same prior used for all groups");
    rec(" ");
    const std::vector<double> c = full(res.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, unit);
    if (listing) out.add(NT + 4);
    residual_correlations(c, "  Residual correlation matrix");
  }
  if (!listing) (void)fio::close(unit);
}

double SE_CORRELATION(double c, double vi, double vj, const Array1<double>& V, std::int32_t pc,
                      std::int32_t pi, std::int32_t pj) {
  if (pc == 0) return 0.0;
  const double gc = 1.0 / std::sqrt(vj * vi);
  const double gi = pi == 0 ? 0.0 : -c / (vi * std::sqrt(vj) * 2.0 * std::sqrt(vi));
  const double gj = pj == 0 ? 0.0 : -c / (vj * std::sqrt(vj) * 2.0 * std::sqrt(vi));
  auto v = [&](std::int32_t p, std::int32_t q) { return p == 0 || q == 0 ? 0.0 : V(IPOS_PACKED(p, q)); };
  const double var = gc * gc * v(pc, pc) + gi * gi * v(pi, pi) + gj * gj * v(pj, pj) + 2.0 * gc * gi * v(pc, pi) +
                     2.0 * gc * gj * v(pc, pj) + 2.0 * gi * gj * v(pi, pj);
  return std::sqrt(std::max(0.0, var));
}

void ZAVGR_SE(ZavaiState& st, const Array1<double>& V) {
  modelinfo::ModelInfo& mi = st.mi;
  const Listing& out = st.out;
  const int u = fio::kStdout;
  std::int32_t a = 0;
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) a = std::max(a, mi.RMAT(k).n_rc);
  std::vector<double> W(static_cast<std::size_t>(a) * a);
  auto heading = [&](std::int32_t T, auto... title) {
    if (out.lines() >= T) out.page();
    out.list(" ");
    out.list(" ");
    out.list(title...);
  };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = r.n_rc, S = S_of(n), B = B_of(n), T = 73 - S - B;
    heading(T, "  Covariance matrix for random effect no: ", k);
    out.list(" ");
    const std::vector<double> c = full(r.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, u, true);
    out.add(S + B + 5);
    if (n < 2) continue;
    const std::vector<double> cr = correlations(c, n);
    heading(T, "  Correlation matrix for random effect no: ", k);
    PRINT_TRI_MATRIX(n, n, cr.data(), 2, u, true);
    out.add(S + B + 5);
    std::fill(W.begin(), W.end(), 0.0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j < i; ++j) {
        if (r.l_cv_rest(j, i)) continue;
        W[(j - 1) * a + (i - 1)] =
            SE_CORRELATION(r.cov_mat(i, j), r.cov_mat(i, i), r.cov_mat(j, j), V, st.w.IPG0(k, IPOS_PACKED(i, j)),
                           st.w.IPG0(k, IPOS_PACKED(i, i)), st.w.IPG0(k, IPOS_PACKED(j, j)));
      }
    heading(T, "  Standard errors of Correlations");
    PRINT_TRI_MATRIX(a, n, W.data(), 2, u, true);
    out.add(S + B + 5);
  }
  const modelinfo::RmatRecord& res = st.residual();
  const std::int32_t n = res.n_rc, S = S_of(n), B = B_of(n), T = 73 - S - B;
  const bool groups = res.type == "GROUP";
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g) {
    if (groups)
      heading(T, "  Residual co-variance matrix - Group ID =", res.hetgr_code(g));
    else
      heading(T, "  Residual co-variance matrix   ");
    out.list(" ");
    const std::vector<double> M = group_matrix(res, g);
    PRINT_TRI_MATRIX(n, n, M.data(), 1, u, true);
    out.add(S + B + 5);
    if (n < 2) continue;
    const std::vector<double> cr = correlations(M, n);
    if (groups)
      heading(T, "  Residual correlation matrix - Group ID =", res.hetgr_code(g));
    else
      heading(T, "  Residual coorrelation matrix   ");
    PRINT_TRI_MATRIX(n, n, cr.data(), 2, u, true);
    out.add(S + B + 5);
    std::fill(W.begin(), W.end(), 0.0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j < i; ++j) {
        if (res.l_cv_rest(j, i) || res.l_rcov_zero(j, i)) continue;
        W[(j - 1) * a + (i - 1)] = SE_CORRELATION(M[(j - 1) * n + (i - 1)], M[(i - 1) * n + (i - 1)],
                                                  M[(j - 1) * n + (j - 1)], V, residual_position(st, g, i, j),
                                                  residual_position(st, g, i, i), residual_position(st, g, j, j));
      }
    heading(T, "  Standard errors of Correlations");
    PRINT_TRI_MATRIX(a, n, W.data(), 2, u, true);
    out.add(S + B + 5);
  }

  // Phenotypic section.
  bool glmm = false;
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t) glmm = glmm || mi.MODEL(t).l_glmm;
  if (!(mi.N_RANDOM_COVARIABLES == 0 && mi.NRANDOM == 1 && mi.RMAT(1).n_traits == mi.NTRAIT && !groups && !glmm))
    return;
  const std::int32_t nt = mi.NTRAIT, St = S_of(nt), Bt = B_of(nt), b = St + Bt + 8;
  const modelinfo::RmatRecord& g1 = mi.RMAT(1);
  const modelinfo::RmatRecord& rr = mi.RMAT(2);
  if (out.lines() >= 70 - b) out.page();
  out.fmt("(1X,T1,A60,I8)", " ");
  out.fmt("(1X,T1,A60,I8)", " ");
  out.fmt("(1X,T1,A60,I8)", "COMPUTATION OF PHENOTYPIC CO-VARIANCE MATRIX TRIED");
  out.fmt("(1X,T1,A60,I8)", "CHECK MODEL AND RESULTS CAREFULLY!");
  out.list(" ");
  out.list(" ");
  out.list("  Phenotypic co-variance matrix           ");
  out.list(" ");
  auto phen = [&] {
    for (std::int32_t i = 1; i <= nt; ++i)
      for (std::int32_t j = 1; j <= nt; ++j) W[(j - 1) * a + (i - 1)] = g1.cov_mat(i, j) + rr.cov_mat(i, j);
  };
  phen();
  PRINT_TRI_MATRIX(a, nt, W.data(), 1, u, true);
  out.add(b + 8);
  auto w = [&](std::int32_t i, std::int32_t j) -> double& { return W[(j - 1) * a + (i - 1)]; };
  if (nt >= 2) {
    for (std::int32_t d = nt; d >= 1; --d) {
      const double sd = std::sqrt(w(d, d));
      for (std::int32_t j = 1; j <= d; ++j) w(d, j) = w(d, j) / (std::sqrt(w(j, j)) * sd);
    }
    if (out.lines() >= 70 - b) out.page();
    out.list(" ");
    out.list(" ");
    out.list("  Phenotypic correlation matrix      ");
    out.list(" ");
    PRINT_TRI_MATRIX(a, nt, W.data(), 1, u, true);
    out.add(b + 4);
  }
  phen();
  if (out.lines() >= 73 - nt) out.page();
  out.list(" ");
  out.list(" ");
  out.list("         Intra Class");
  out.list("  Trait  correlation     V(t)         SE(t)     ", "    SD-A          SD-P");
  out.list(" ");
  for (std::int32_t t = 1; t <= nt; ++t) {
    const double A = g1.cov_mat(t, t), R = rr.cov_mat(t, t), P = w(t, t);
    const double h = A / P, gA = R / (P * P), gR = -A / (P * P);
    const std::int32_t pA = st.w.IPG0(1, IPOS_PACKED(t, t)), pR = residual_position(st, 1, t, t);
    auto v = [&](std::int32_t p, std::int32_t q) { return p == 0 || q == 0 ? 0.0 : V(IPOS_PACKED(p, q)); };
    const double Vt = gA * gA * v(pA, pA) + 2.0 * gA * gR * v(pA, pR) + gR * gR * v(pR, pR);
    out.fmt("(1X,I5,F12.5,4(F14.5))", t, h, Vt, std::sqrt(std::fabs(Vt)), std::sqrt(A), std::sqrt(P));
  }
  out.add(nt + 5);
}

void WRITE_PAROUT_STD(ZavaiState& st, std::int32_t& status) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  status = 0;
  (void)fio::rewind(kUnitParoutStd);
  (void)fio::write_formatted(kUnitParoutStd, "(I5)", ncv);
  for (std::int32_t p = 1; p <= ncv; ++p)
    (void)fio::write_formatted(kUnitParoutStd, "(I5,2(1X,G15.8))", p, w.THETA(p), w.ASD(p));
  for (std::int32_t p = 1; p <= ncv; ++p)
    for (std::int32_t q = 1; q <= p; ++q) {
      const std::int32_t pos = IPOS_PACKED(p, q);
      if (w.L_CV_RESTRICT(q) || w.L_CV_RESTRICT(p)) {
        (void)fio::write_formatted(kUnitParoutStd, "(2I5,2(1X,G15.8))", p, q, 0.0, 0.0);
        continue;
      }
      w.ACORR(pos) = w.AI(pos) / (w.ASD(q) * w.ASD(p));
      (void)fio::write_formatted(kUnitParoutStd, "(2I5,2(1X,G15.8))", p, q, w.ACORR(pos), w.AI(pos));
    }
  (void)fio::flush(kUnitParoutStd);
}

}  // namespace zav::reml
