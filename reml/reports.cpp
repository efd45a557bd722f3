/*
 * Prints the (co)variance matrices with the standard errors of their correlations and writes the
 * estimate files. ZAVGR_SE goes through the random effects, then the residual groups, then a
 * phenotypic section if the model allows one. Standard errors come from SE_CORRELATION, which
 * picks its elements of the packed V by parameter number, and are gathered in one work array W
 * shared by the tables. Lines are added to the page count after a table is printed, and the next
 * heading tests that count.
 */
#include "reml/reports.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "reml/startup.h"
#include "reml/theta.h"

namespace zav::reml {

namespace {

using modelinfo::correlations;
using modelinfo::group_matrix;
std::int32_t S_of(std::int32_t n) {
  return modelinfo::tri_value_rows(n);
}
std::int32_t B_of(std::int32_t n) {
  return modelinfo::tri_blocks(n);
}
std::vector<double> full(const Array2<double>& m, std::int32_t n) {
  return modelinfo::full_matrix(m, n);
}

}  // namespace

void ZAVGR(ZavaiState& st, int unit) {
  const fio::IoStatus s = modelinfo::ZAVGR(st.run, st.mi.RMAT, st.mi.NRANDOM, st.mi.NTRAIT, unit,
                                           unit::file::kLatestParm);
  if (unit != fio::kStdout) check_result_write(st, s, unit::file::kLatestParm);
}

double SE_CORRELATION(double c, double vi, double vj, const Array1<double>& V, std::int32_t pc,
                      std::int32_t pi, std::int32_t pj) {
  // Tested first, so a covariance without a parameter returns before the divisions by the
  // variances.
  if (pc == 0) return 0.0;
  // The three factors are the derivatives of c / sqrt(vi vj) by c, vi and vj. For c = 2 and vi =
  // vj = 4 they are 0.25, -0.0625 and -0.0625; with a sampling variance of 0.16 for c alone, var
  // is 0.01 and the standard error 0.1.
  const double gc = 1.0 / std::sqrt(vj * vi);
  const double gi = pi == 0 ? 0.0 : -c / (vi * std::sqrt(vj) * 2.0 * std::sqrt(vi));
  const double gj = pj == 0 ? 0.0 : -c / (vj * std::sqrt(vj) * 2.0 * std::sqrt(vi));
  auto v = [&](std::int32_t p, std::int32_t q) {
    return p == 0 || q == 0 ? 0.0 : V(IPOS_PACKED(p, q));
  };
  const double var = gc * gc * v(pc, pc) + gi * gi * v(pi, pi) + gj * gj * v(pj, pj) +
                     2.0 * gc * gi * v(pc, pi) + 2.0 * gc * gj * v(pc, pj) +
                     2.0 * gi * gj * v(pi, pj);
  // Rounding can leave var just below 0, where the root would be NaN.
  return std::sqrt(std::max(0.0, var));
}

void ZAVGR_SE(ZavaiState& st, const Array1<double>& V) {
  modelinfo::ModelInfo& mi = st.mi;
  Listing& out = st.out;
  const int u = fio::kStdout;
  std::int32_t a = 0;
  // W serves every matrix in turn, so its order is the largest n_rc, that of the residual (record
  // NRANDOM + 1) included.
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) a = std::max(a, mi.RMAT(k).n_rc);
  std::vector<double> W(static_cast<std::size_t>(a) * a);
  auto heading = [&](std::int32_t T, auto... title) {
    // The page is turned before the heading, so that the heading stays with its matrix; T falls as
    // the matrix grows, and a large one turns the page earlier.
    if (out.lines() >= T) out.page();
    free_line(" ");
    free_line(" ");
    free_line(title...);
  };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = r.n_rc, S = S_of(n), B = B_of(n), T = 73 - S - B;
    heading(T, "  Covariance matrix for random effect no: ", k);
    free_line(" ");
    const std::vector<double> c = full(r.cov_mat, n);
    PRINT_TRI_MATRIX(n, n, c.data(), 1, u);
    out.count(S + B + 5);
    if (n < 2) continue;
    const std::vector<double> cr = correlations(c, n);
    heading(T, "  Correlation matrix for random effect no: ", k);
    PRINT_TRI_MATRIX(n, n, cr.data(), 2, u);
    out.count(S + B + 5);
    // Clears the values of the matrix before; the elements skipped below and the diagonal then
    // print as 0.
    std::fill(W.begin(), W.end(), 0.0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j < i; ++j) {
        if (r.l_cv_rest(j, i)) continue;
        // Element (i, j) of the lower triangle, stored by columns with leading dimension a, not n;
        // the print call below passes a for the same reason.
        W[(j - 1) * a + (i - 1)] = SE_CORRELATION(
            r.cov_mat(i, j), r.cov_mat(i, i), r.cov_mat(j, j), V, st.w.IPG0(k, IPOS_PACKED(i, j)),
            st.w.IPG0(k, IPOS_PACKED(i, i)), st.w.IPG0(k, IPOS_PACKED(j, j)));
      }
    heading(T, "  Standard errors of Correlations");
    PRINT_TRI_MATRIX(a, n, W.data(), 2, u);
    out.count(S + B + 5);
  }
  const modelinfo::RmatRecord& res = st.residual();
  const std::int32_t n = res.n_rc, S = S_of(n), B = B_of(n), T = 73 - S - B;
  const bool groups = res.type == "GROUP";
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g) {
    if (groups)
      heading(T, "  Residual co-variance matrix - Group ID =", res.hetgr_code(g));
    else
      heading(T, "  Residual co-variance matrix   ");
    free_line(" ");
    const std::vector<double> M = group_matrix(res, g);
    PRINT_TRI_MATRIX(n, n, M.data(), 1, u);
    out.count(S + B + 5);
    if (n < 2) continue;
    const std::vector<double> cr = correlations(M, n);
    if (groups)
      heading(T, "  Residual correlation matrix - Group ID =", res.hetgr_code(g));
    else
      heading(T, "  Residual coorrelation matrix   ");
    PRINT_TRI_MATRIX(n, n, cr.data(), 2, u);
    out.count(S + B + 5);
    std::fill(W.begin(), W.end(), 0.0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j < i; ++j) {
        if (res.l_cv_rest(j, i) || res.l_rcov_zero(j, i)) continue;
        W[(j - 1) * a + (i - 1)] =
            SE_CORRELATION(M[(j - 1) * n + (i - 1)], M[(i - 1) * n + (i - 1)],
                           M[(j - 1) * n + (j - 1)], V, residual_position(st, g, i, j),
                           residual_position(st, g, i, i), residual_position(st, g, j, j));
      }
    heading(T, "  Standard errors of Correlations");
    PRINT_TRI_MATRIX(a, n, W.data(), 2, u);
    out.count(S + B + 5);
  }

  // Phenotypic section.
  bool glmm = false;
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t) glmm = glmm || mi.MODEL(t).l_glmm;
  // Past this test NRANDOM is 1, so record 2 is the residual, and the phenotypic matrix is the
  // plain sum of two matrices over the same traits.
  if (!(mi.N_RANDOM_COVARIABLES == 0 && mi.NRANDOM == 1 && mi.RMAT(1).n_traits == mi.NTRAIT &&
        !groups && !glmm))
    return;
  const std::int32_t nt = mi.NTRAIT, St = S_of(nt), Bt = B_of(nt), b = St + Bt + 8;
  const modelinfo::RmatRecord& g1 = mi.RMAT(1);
  const modelinfo::RmatRecord& rr = mi.RMAT(2);
  if (out.lines() >= 70 - b) out.page();
  format_line("(1X,T1,A60,I8)", " ");
  format_line("(1X,T1,A60,I8)", " ");
  format_line("(1X,T1,A60,I8)", "COMPUTATION OF PHENOTYPIC CO-VARIANCE MATRIX TRIED");
  format_line("(1X,T1,A60,I8)", "CHECK MODEL AND RESULTS CAREFULLY!");
  free_line(" ");
  free_line(" ");
  free_line("  Phenotypic co-variance matrix           ");
  free_line(" ");
  auto phen = [&] {
    for (std::int32_t i = 1; i <= nt; ++i)
      for (std::int32_t j = 1; j <= nt; ++j)
        W[(j - 1) * a + (i - 1)] = g1.cov_mat(i, j) + rr.cov_mat(i, j);
  };
  phen();
  PRINT_TRI_MATRIX(a, nt, W.data(), 1, u);
  out.count(b + 8);
  auto w = [&](std::int32_t i, std::int32_t j) -> double& { return W[(j - 1) * a + (i - 1)]; };
  if (nt >= 2) {
    // Rows go from last to first because row d needs the variances of rows 1 to d, and each row
    // turns its own diagonal into 1. For variances 4 and 9 and covariance 3, row 2 gives 3 / (2 x
    // 3) = 0.5 and 1, then row 1 gives 1. Going upwards, row 2 would find 1 in place of 4.
    for (std::int32_t d = nt; d >= 1; --d) {
      const double sd = std::sqrt(w(d, d));
      for (std::int32_t j = 1; j <= d; ++j) w(d, j) = w(d, j) / (std::sqrt(w(j, j)) * sd);
    }
    if (out.lines() >= 70 - b) out.page();
    free_line(" ");
    free_line(" ");
    free_line("  Phenotypic correlation matrix      ");
    free_line(" ");
    PRINT_TRI_MATRIX(a, nt, W.data(), 1, u);
    out.count(b + 4);
  }
  // The scaling above overwrote W, and the table below needs the variances again.
  phen();
  if (out.lines() >= 73 - nt) out.page();
  free_line(" ");
  free_line(" ");
  free_line("         Intra Class");
  free_line("  Trait  correlation     V(t)         SE(t)     ", "    SD-A          SD-P");
  free_line(" ");
  for (std::int32_t t = 1; t <= nt; ++t) {
    const double A = g1.cov_mat(t, t), R = rr.cov_mat(t, t), P = w(t, t);
    // gA and gR are the derivatives of h = A / (A + R). For A = 2 and R = 6, h is 0.25, gA 0.09375
    // and gR -0.03125; with a sampling variance of 0.64 for A alone, V(t) is 0.005625 and SE(t)
    // 0.075.
    const double h = A / P, gA = R / (P * P), gR = -A / (P * P);
    const std::int32_t pA = st.w.IPG0(1, IPOS_PACKED(t, t)), pR = residual_position(st, 1, t, t);
    auto v = [&](std::int32_t p, std::int32_t q) {
      return p == 0 || q == 0 ? 0.0 : V(IPOS_PACKED(p, q));
    };
    const double Vt = gA * gA * v(pA, pA) + 2.0 * gA * gR * v(pA, pR) + gR * gR * v(pR, pR);
    // The standard deviations carry the trait's units: from 1e7 on, where
    // F14.5 would fill its field, they are printed as G14.6.
    const bool large = std::sqrt(A) >= 1e7 || std::sqrt(P) >= 1e7;
    format_line(large ? "(1X,I5,F12.5,2(F14.5),2(G14.6))" : "(1X,I5,F12.5,4(F14.5))", t, h, Vt,
                std::sqrt(std::fabs(Vt)), std::sqrt(A), std::sqrt(P));
  }
  out.count(nt + 5);
}

void WRITE_PAROUT_STD(ZavaiState& st, std::int32_t& status) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  status = 0;
  (void)fio::rewind(unit::kParoutStd);
  (void)fio::write_formatted(unit::kParoutStd, "(I5)", ncv);
  for (std::int32_t p = 1; p <= ncv; ++p)
    (void)fio::write_formatted(unit::kParoutStd, "(I5,2(1X,G15.8))", p, w.THETA(p), w.ASD(p));
  for (std::int32_t p = 1; p <= ncv; ++p)
    for (std::int32_t q = 1; q <= p; ++q) {
      const std::int32_t pos = IPOS_PACKED(p, q);
      // A restricted pair still gets its line, so the file holds every pair q <= p, and the
      // division by the standard errors is passed over.
      if (w.L_CV_RESTRICT(q) || w.L_CV_RESTRICT(p)) {
        (void)fio::write_formatted(unit::kParoutStd, "(2I5,2(1X,G15.8))", p, q, 0.0, 0.0);
        continue;
      }
      // AI must hold the sampling covariances by now, not the sums that SETUP_AIPF leaves there,
      // and ASD the matching standard errors: 0.02 / (0.2 x 0.5) = 0.2.
      w.ACORR(pos) = w.AI(pos) / (w.ASD(q) * w.ASD(p));
      (void)fio::write_formatted(unit::kParoutStd, "(2I5,2(1X,G15.8))", p, q, w.ACORR(pos),
                                 w.AI(pos));
    }
  (void)fio::flush(unit::kParoutStd);
}

}  // namespace zav::reml
