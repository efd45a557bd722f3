/*
 * Draws new covariance matrices for the random effects and the residual groups from their sums of
 * squares and products. QORNVAR_ALLOC sizes the work matrices and sorts the residual positions
 * into three lists by trait type. COVSSCP adds up the sums of the random effects, and SAMPCOV then
 * turns the sums into draws. The packed columns of st.sscp serve both ways: they bring the sums in
 * and carry the drawn matrix out, so the sums must be complete before SAMPCOV and are gone after
 * it. Residual draws pass through GEN_RESTRICTED_COV, which brings the variances of liability and
 * fixed-variance traits to one.
 */
#include "gibbs/covariance_sampling.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/dense/general_solve.h"
#include "common/dense/semidefinite.h"
#include "common/fio/unformatted.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "common/random/cond_block.h"
#include "common/random/mv_normal.h"
#include "common/random/wishart.h"
#include "common/run/run_services.h"
#include "gibbs/qorn_listing.h"
#include "modelinfo/level_counts.h"

namespace zav::gibbs {

namespace {

using dense::MatRef;

// The view points into the storage of a and owns nothing, so a must outlive it and must not be
// resized while it is in use.
MatRef<const double> view(const Array2<double>& a) {
  return MatRef<const double>(a.data(), a.rows(), a.cols());
}

// Stops the run when an inverse Wishart draw would have fewer degrees of freedom than the order of
// its matrix, where the Wishart matrix behind the draw is singular. Matrix numbers above NRAMAT
// are residual groups: with NRAMAT = 3, matrix 5 is group 2, and the message then adds that
// group's record count.
void check_df(QornState& st, std::int32_t df, std::int32_t order, std::int32_t matrix) {
  if (df >= order) return;
  const std::string text = "ERROR - degrees of freedom of the draw of co-variance matrix " +
                           std::to_string(matrix) + " are " + std::to_string(df);
  free_line(" ");
  free_line(text);
  log_line(st.run, " " + text);
  free_line("        they must be at least the order of the matrix, ", order);
  // The residual matrix of a group: its degrees of freedom follow the
  // records of the group.
  if (const std::int32_t g = matrix - st.NRAMAT; g >= 1 && g <= st.G)
    free_line("        residual group " + std::to_string(g) + " has " +
              std::to_string(st.hetgr_n_obs(g)) + " records");
  qorn_terminates();
}

// Packed p x p leading block of column k of sscp into both triangles of f.
void unpack(const Array2<double>& sscp, std::int32_t k, std::int32_t p, Array2<double>& f) {
  for (std::int32_t i = 1; i <= p; ++i)
    for (std::int32_t j = 1; j <= i; ++j) f(i, j) = f(j, i) = sscp(IPOS_PACKED(i, j), k);
}

// Reads only the lower triangle of w, so w has to be symmetric. Elements of column k beyond
// p(p+1)/2 keep their old values.
void pack(const Array2<double>& w, std::int32_t p, Array2<double>& sscp, std::int32_t k) {
  for (std::int32_t i = 1; i <= p; ++i)
    for (std::int32_t j = 1; j <= i; ++j) sscp(IPOS_PACKED(i, j), k) = w(i, j);
}

using List = std::vector<std::int32_t>;

// X[rows, cols] of a full matrix, in list order.
Array2<double> gather(const Array2<double>& x, const List& rows, const List& cols) {
  Array2<double> b(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(cols.size()),
                   0.0);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < cols.size(); ++j) b(i + 1, j + 1) = x(rows[i], cols[j]);
  return b;
}

// R[rows, cols] := b, and with `mirror` R[cols, rows] := b^T.
void scatter(Array2<double>& r, const List& rows, const List& cols, const Array2<double>& b,
             bool mirror) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < cols.size(); ++j) {
      r(rows[i], cols[j]) = b(i + 1, j + 1);
      // The mirror is meant for off-diagonal blocks, which occur twice in a symmetric matrix. A
      // diagonal block already brings both its triangles in b.
      if (mirror) r(cols[j], rows[i]) = b(i + 1, j + 1);
    }
}

// a b, a^T b and a b^T of small dense blocks.
Array2<double> mul(const Array2<double>& a, const Array2<double>& b) {
  Array2<double> c(a.rows(), b.cols(), 0.0);
  for (std::int64_t j = 1; j <= b.cols(); ++j)
    for (std::int64_t k = 1; k <= a.cols(); ++k)
      for (std::int64_t i = 1; i <= a.rows(); ++i) c(i, j) += a(i, k) * b(k, j);
  return c;
}
Array2<double> mul_at(const Array2<double>& a, const Array2<double>& b) {
  Array2<double> c(a.cols(), b.cols(), 0.0);
  for (std::int64_t j = 1; j <= b.cols(); ++j)
    for (std::int64_t i = 1; i <= a.cols(); ++i)
      for (std::int64_t k = 1; k <= a.rows(); ++k) c(i, j) += a(k, i) * b(k, j);
  return c;
}
Array2<double> mul_bt(const Array2<double>& a, const Array2<double>& b) {
  Array2<double> c(a.rows(), b.rows(), 0.0);
  for (std::int64_t j = 1; j <= b.rows(); ++j)
    for (std::int64_t k = 1; k <= a.cols(); ++k)
      for (std::int64_t i = 1; i <= a.rows(); ++i) c(i, j) += a(i, k) * b(j, k);
  return c;
}

Array2<double> identity(std::size_t n) {
  Array2<double> c(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n), 0.0);
  for (std::int64_t i = 1; i <= c.rows(); ++i) c(i, i) = 1.0;
  return c;
}

// The coefficients B (a x b) of the regression of the first group on the
// second, drawn around mean with row covariance `rows` and column covariance
// `cols` (vec(B) ~ N(vec(mean), cols (x) rows)).
Array2<double> draw_coefficients(random::CombinedGenerator& gen, const Array2<double>& mean,
                                 const Array2<double>& rows, const Array2<double>& cols) {
  const std::int64_t a = mean.rows(), b = mean.cols();
  Array2<double> K(a * b, a * b, 0.0);
  random::KRON_PRODUCT(dense::MatRef<double>(K), static_cast<std::int32_t>(a),
                       static_cast<std::int32_t>(b), view(rows), view(cols));
  const Array1<double> x =
      random::GEN_MV_NORMAL(gen, dense::VecRef<const double>(mean.data(), a * b), view(K));
  // The draw is stacked by columns, in the same order as the mean vector and the Kronecker
  // product: with a = 3, B(2,2) is x(5). All three must keep this order, or the coefficients get
  // each other's variances.
  Array2<double> B(a, b, 0.0);
  for (std::int64_t j = 1; j <= b; ++j)
    for (std::int64_t i = 1; i <= a; ++i) B(i, j) = x(i + a * (j - 1));
  return B;
}

// The free-variance and liability part of a draw: W given the liabilities
// from the inverse Wishart, the coefficients B, the liability block T, then
// R[S,S] = W + B T B^T, R[S,L] = -B T, R[L,L] = T.
void draw_free_and_liability(random::CombinedGenerator& gen, const List& lc, const List& cc,
                             const Array2<double>& E, std::int32_t df, Array2<double>& R) {
  Array2<double> G = gather(E, lc, lc), P = gather(E, cc, cc), M = gather(E, lc, cc);
  Array2<double> W;
  random::GEN_INV_WISHART(gen, W, view(G), df);
  // From here on G holds the inverse of the block. The Wishart draw above needs the block itself,
  // so this cannot move up.
  G = dense::SYM_GINV_SCALED_FD(view(G));
  const Array2<double> GM = mul(G, M);
  const Array2<double> MtGM = mul_at(M, GM);
  // P becomes the Schur complement E[L,L] - M' G^-1 M, the part of the liability block not
  // explained by the free-variance traits. It is the column covariance of B and the input of the
  // draw of T.
  for (std::int64_t i = 1; i <= P.rows(); ++i)
    for (std::int64_t j = 1; j <= P.cols(); ++j) P(i, j) -= MtGM(i, j);
  M = GM;
  // B is drawn before T because GEN_COND_BLOCK receives P as a writable matrix, while B needs the
  // Schur complement just formed.
  Array2<double> B = draw_coefficients(gen, M, W, P);
  const auto nL = static_cast<std::int32_t>(cc.size());
  Array2<double> T(nL, nL, 0.0);
  random::GEN_COND_BLOCK(gen, dense::MatRef<double>(T), nL, dense::MatRef<double>(P));
  Array2<double> BT = mul(B, T);
  const Array2<double> BTBt = mul_bt(BT, B);
  // Building R this way keeps it positive definite whenever W and T are, since the Schur
  // complement of T in R is W again. With one trait of each kind, W = 2, B = 0.5 and T = 1 give
  // variances 2.25 and 1 and covariance -0.5, and 2.25 - 0.25 returns 2.
  for (std::int64_t i = 1; i <= W.rows(); ++i)
    for (std::int64_t j = 1; j <= W.cols(); ++j) W(i, j) += BTBt(i, j);
  for (std::int64_t i = 1; i <= BT.rows(); ++i)
    for (std::int64_t j = 1; j <= BT.cols(); ++j) BT(i, j) = -BT(i, j);
  scatter(R, lc, lc, W, false);
  scatter(R, lc, cc, BT, true);
  scatter(R, cc, cc, T, false);
}

// Liability and fixed-variance traits without free-variance traits: the
// liability block given the fixed-variance traits H from GEN_COND_BLOCK, the
// coefficients B on the fixed-variance traits, R[C,C] the identity.
void draw_liability_and_fixed(random::CombinedGenerator& gen, const List& cc, const List& ccu,
                              const Array2<double>& E, Array2<double>& R) {
  Array2<double> G = gather(E, cc, cc), M = gather(E, cc, ccu), P = gather(E, ccu, ccu);
  const auto nL = static_cast<std::int32_t>(cc.size());
  Array2<double> H(nL, nL, 0.0);
  random::GEN_COND_BLOCK(gen, dense::MatRef<double>(H), nL, dense::MatRef<double>(G));
  // G was passed as writable to GEN_COND_BLOCK, and this product uses it as that call leaves it,
  // so keep the two in this order.
  const Array2<double> GM = mul(G, M);
  const Array2<double> MtGM = mul_at(M, GM);
  for (std::int64_t i = 1; i <= P.rows(); ++i)
    for (std::int64_t j = 1; j <= P.cols(); ++j) P(i, j) -= MtGM(i, j);
  Array2<double> B = draw_coefficients(gen, GM, H, P);
  const Array2<double> BBt = mul_bt(B, B);
  // The same composition as for free-variance traits, with the identity in the place of T: R[C,C]
  // = H + B B^T, and the covariances with the fixed-variance traits are -B.
  for (std::int64_t i = 1; i <= H.rows(); ++i)
    for (std::int64_t j = 1; j <= H.cols(); ++j) H(i, j) += BBt(i, j);
  for (std::int64_t i = 1; i <= B.rows(); ++i)
    for (std::int64_t j = 1; j <= B.cols(); ++j) B(i, j) = -B(i, j);
  scatter(R, cc, cc, H, false);
  scatter(R, cc, ccu, B, true);
  scatter(R, ccu, ccu, identity(ccu.size()), false);
}

}  // namespace

// Must run before SAMPCOV, which uses both the work matrices and the trait lists. The lists are
// built from the number of residual traits in force in mv at the time of the call, so they
// describe that model only.
void QORNVAR_ALLOC(QornState& st, const Array1<std::int32_t>& mv, std::int32_t& status) {
  const std::int32_t n_mat = st.nramat_g();
  checked_alloc_with(st.run, "QORNVAR_ALLOC", "IW_STR", st.NRAMAT + 1,
                     [&] { st.IW_STR.assign(static_cast<std::size_t>(n_mat), IwEntry{}); });
  for (std::int32_t k = 1; k <= n_mat; ++k) {
    const std::int32_t n = k <= st.NRAMAT ? st.mi.RMAT(k).n_rc : st.residual().n_rc;
    IwEntry& e = st.IW_STR[static_cast<std::size_t>(k - 1)];
    const std::int64_t nn = static_cast<std::int64_t>(n) * n;
    checked_alloc_with(st.run, "QORNVAR_ALLOC", "sscp_f", nn, [&] { e.sscp_f.assign(n, n, 0.0); });
    checked_alloc_with(st.run, "QORNVAR_ALLOC", "W", nn, [&] { e.W.assign(n, n, 0.0); });
    checked_alloc_with(st.run, "QORNVAR_ALLOC", "W_INV", nn, [&] { e.W_INV.assign(n, n, 0.0); });
    // Factors of one leave the matrix of the first residual draw unscaled. Later draws start from
    // the factors the previous one stored here.
    if (k > st.NRAMAT) checked_alloc(st.run, "QORNVAR_ALLOC", "SCALE", e.SCALE, n, 1.0);
  }
  std::int32_t c4 = 0, c578 = 0;
  for (std::int32_t i = 1; i <= st.NT; ++i) {
    const std::int32_t t = st.mi.MODEL(i).trait_type;
    if (t == 4) ++c4;
    if (t == 5 || t == 7 || t == 8) ++c578;
  }
  st.lc.clear();
  st.cc.clear();
  st.ccu.clear();
  const modelinfo::RmatRecord& res = st.residual();
  for (std::int32_t h = 1; h <= mv(st.NRAMAT + 1); ++h) {
    // The lists hold positions h within the residual matrix, not trait numbers. A trait number
    // outside 1..NT gets type 0 and enters no list, as does a type that none of the three tests
    // names; GEN_RESTRICTED_COV draws nothing at such a position.
    const std::int32_t tr = res.trait_no(h);
    const std::int32_t t = tr >= 1 && tr <= st.NT ? st.mi.MODEL(tr).trait_type : 0;
    if (t >= 1 && t <= 3)
      st.lc.push_back(h);
    else if (t == 5 || t == 7 || t == 8)
      st.ccu.push_back(h);
    else if (t == 4)
      st.cc.push_back(h);
  }
  (void)c4;
  (void)c578;
  status = 0;
}

// Fills R at the listed positions from E, the inverse of the sums of squares. Only the
// free-variance block uses df. With SCALE given, E is rescaled in place with the factors of the
// previous call, so the caller's matrix changes, and SCALE leaves with the new factors. R must
// already have its full size, as the blocks are written element by element.
void GEN_RESTRICTED_COV(QornState& st, const std::vector<std::int32_t>& lc,
                        const std::vector<std::int32_t>& cc, const std::vector<std::int32_t>& ccu,
                        Array2<double>& E, std::int32_t df, Array2<double>& R,
                        Array1<double>* SCALE) {
  const auto nS = static_cast<std::int32_t>(lc.size());
  const auto nL = static_cast<std::int32_t>(cc.size());
  const auto nC = static_cast<std::int32_t>(ccu.size());
  const auto n = static_cast<std::int32_t>(E.rows());
  if (SCALE != nullptr)
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= n; ++j) E(i, j) = ((*SCALE)(i)*E(i, j)) * (*SCALE)(j);

  // One decimal digit per kind of trait tells which kinds are present, whatever their number: two
  // free-variance traits, one liability and no fixed-variance trait give 1 + 10 = 11. With no
  // trait listed the code is 0 and nothing is drawn.
  const std::int32_t code = (nS > 0 ? 1 : 0) + (nL > 0 ? 10 : 0) + (nC > 0 ? 100 : 0);
  switch (code) {
    case 0:
      break;
    case 1: {
      Array2<double> X;
      random::GEN_INV_WISHART(st.rng.combined, X, view(E), df);
      for (std::int32_t i = 1; i <= nS; ++i)
        for (std::int32_t j = 1; j <= nS; ++j) R(lc[i - 1], lc[j - 1]) = X(i, j);
      break;
    }
    case 10: {
      Array2<double> B(nL, nL, 0.0);
      // The last two arguments are the strides, so that the routine sees the leading nL x nL block
      // inside the storage of E without a copy.
      random::GEN_COND_BLOCK(st.rng.combined, MatRef<double>(B.data(), nL, nL), nL,
                             MatRef<double>(E.data(), nL, nL, 1, E.rows()));
      for (std::int32_t i = 1; i <= nL; ++i)
        for (std::int32_t j = 1; j <= nL; ++j) R(cc[i - 1], cc[j - 1]) = B(i, j);
      break;
    }
    case 100:
      for (std::int32_t i = 1; i <= nC; ++i)
        for (std::int32_t j = 1; j <= nC; ++j) R(ccu[i - 1], ccu[j - 1]) = i == j ? 1.0 : 0.0;
      break;
    case 101: {
      Array2<double> F(nS, nS, 0.0), X;
      for (std::int32_t i = 1; i <= nS; ++i)
        for (std::int32_t j = 1; j <= nS; ++j) F(i, j) = E(lc[i - 1], lc[j - 1]);
      // Only the free-variance block is random here. The fixed-variance traits get the identity
      // and zero covariances with the free ones, unlike code 110, where their covariances with the
      // liabilities are drawn.
      random::GEN_INV_WISHART(st.rng.combined, X, view(F), df);
      for (std::int32_t i = 1; i <= nS; ++i)
        for (std::int32_t j = 1; j <= nS; ++j) R(lc[i - 1], lc[j - 1]) = X(i, j);
      for (std::int32_t i = 1; i <= nS; ++i)
        for (std::int32_t j = 1; j <= nC; ++j)
          R(lc[i - 1], ccu[j - 1]) = R(ccu[j - 1], lc[i - 1]) = 0.0;
      for (std::int32_t i = 1; i <= nC; ++i)
        for (std::int32_t j = 1; j <= nC; ++j) R(ccu[i - 1], ccu[j - 1]) = i == j ? 1.0 : 0.0;
      break;
    }
    case 11:
      draw_free_and_liability(st.rng.combined, lc, cc, E, df, R);
      break;
    case 110:
      draw_liability_and_fixed(st.rng.combined, cc, ccu, E, R);
      break;
    default: {  // 111
      draw_free_and_liability(st.rng.combined, lc, cc, E, df, R);
      // Fixed-variance traits are left uncorrelated with both other kinds, so the first two kinds
      // can be drawn exactly as under code 11.
      const Array2<double> zero_sc(nS, nC, 0.0), zero_lc(nL, nC, 0.0);
      scatter(R, lc, ccu, zero_sc, true);
      scatter(R, cc, ccu, zero_lc, true);
      scatter(R, ccu, ccu, identity(ccu.size()), false);
      break;
    }
  }

  if (SCALE == nullptr) return;
  // The liability and fixed-variance traits at their own positions go to
  // unit variance; the free-variance factors stay as they are.
  Array1<double>& s = *SCALE;
  for (const List* list : {&cc, &ccu})
    for (const std::int32_t p : *list) {
      const double sp = std::sqrt(R(p, p));
      // A drawn variance of 4 gives the factor 0.5: the variance becomes 1 and a covariance of 3
      // with a trait of factor 1 becomes 1.5. A standard deviation below 1e-15 gets the factor 0
      // instead of a division by it, which sets its row and column of R to zero.
      s(p) = sp >= 1e-15 ? 1.0 / sp : 0.0;
    }
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) R(i, j) = (s(i) * R(i, j)) * s(j);
}

namespace {

// The sums of squares of a random effect with a structure, X' A^-1 X (X the
// effect's solutions, a column per component), are positive semidefinite
// when its inverse structure A^-1 is positive definite. A pivot of their
// elimination that is negative beyond rounding shows that A^-1 is not: the
// equations of the effect are then indefinite and its draws meaningless.
void check_structure_sums(QornState& st, std::int32_t k, std::int32_t m,
                          const std::vector<double>& packed) {
  Array2<double> a(m, m, 0.0);
  double scale = 0.0;
  for (std::int32_t i = 1; i <= m; ++i) {
    for (std::int32_t j = 1; j <= i; ++j)
      a(i, j) = a(j, i) = packed[static_cast<std::size_t>(IPOS_PACKED(i, j) - 1)];
    scale = std::max(scale, std::fabs(a(i, i)));
  }
  // The tolerance follows the largest diagonal element, so the test does not depend on the units
  // of the traits: a largest sum of 500 allows pivots down to -5e-8. Pivots within the tolerance
  // of zero, as from linearly dependent components, are passed over without elimination. For the
  // sums 1, 2, 3 (lower triangle) the second pivot is 3 - 4 = -1, and the run stops.
  const double tol = 1e-10 * scale;
  for (std::int32_t j = 1; j <= m; ++j) {
    const double pivot = a(j, j);
    if (pivot < -tol) {
      const modelinfo::RmatRecord& r = st.mi.RMAT(k);
      const std::string file = r.type == "PED" && r.l_ram
                                   ? "AINV_RAM" + std::to_string(k)
                                   : modelinfo::structure_file_name(r.type, k);
      const std::string text = "ERROR - " + file +
                               ": the inverse relationship matrix of random effect " +
                               std::to_string(k) + " is not positive definite";
      free_line(" ");
      free_line(text);
      log_line(st.run, " " + text);
      free_line("        the solutions of round " + std::to_string(st.chain.round) +
                    " give its sums of squares the negative pivot",
                pivot, "at component", j);
      qorn_terminates();
    }
    if (pivot <= tol) continue;
    for (std::int32_t i = j + 1; i <= m; ++i) {
      const double f = a(i, j) / pivot;
      for (std::int32_t l = j + 1; l <= m; ++l) a(i, l) -= f * a(j, l);
    }
  }
}

}  // namespace

// Adds to whatever the columns of st.sscp hold and never clears them. As SAMPCOV leaves its draws
// in the same columns, they have to be reset before the sums of another round are formed. Only the
// m components in force enter; an effect without levels adds nothing.
void COVSSCP(QornState& st, const Array1<std::int32_t>& mv) {
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t n = r.n_rc, m = mv(k), levels = st.mi.NRALEV(k);
    const std::int64_t base = st.mi.NBEGRA(k);
    // The stride between levels is the full order n, even when only m < n components are in force:
    // with n = 3, component 1 of level 2 is at base + 4.
    auto x = [&](std::int64_t level, std::int32_t i) { return st.sol(base + (level - 1) * n + i); };
    if (r.type == "I") {
      if (levels <= 0 || m <= 0) continue;
      for (std::int32_t l = 1; l <= levels; ++l)
        for (std::int32_t i = 1; i <= m; ++i)
          for (std::int32_t j = 1; j <= i; ++j) st.sscp(IPOS_PACKED(i, j), k) += x(l, i) * x(l, j);
    } else if (r.type == "PED" || r.type == "COR" || r.type == "GREL" || r.type == "DOM" ||
               r.type == "PGMIX") {
      const std::vector<AiLevel>& lists = (r.type == "PED" && r.l_ram)
                                              ? st.CV_STR_RAM[static_cast<std::size_t>(k - 1)]
                                              : st.CV_STR[static_cast<std::size_t>(k - 1)];
      if (levels <= 0 || lists.empty() || m < 1) continue;
      // The sums are kept in a local copy of the column: the same additions
      // in the same order, without a store per term.
      const std::int32_t mm = m * (m + 1) / 2;
      std::vector<double> acc(static_cast<std::size_t>(mm));
      for (std::int32_t p = 1; p <= mm; ++p) acc[static_cast<std::size_t>(p - 1)] = st.sscp(p, k);
      for (std::int32_t v = 1; v <= levels; ++v) {
        const AiLevel& h = lists[static_cast<std::size_t>(v - 1)];
        auto add = [&](std::int32_t c, double a) {
          for (std::int32_t i = 1; i <= m; ++i)
            for (std::int32_t j = 1; j <= i; ++j)
              acc[static_cast<std::size_t>(IPOS_PACKED(i, j) - 1)] += a * x(v, i) * x(c, j);
        };
        // Each list element is added once, with no mirrored term, so the result is X' A^-1 X only
        // when the list of a level covers its whole row of A^-1 and not just one triangle.
        add(h.index, h.diag);
        for (const AiNode& nd : h.nodes) add(nd.index, nd.value);
      }
      // The check comes before the copy back, so an indefinite result stops the run before it
      // reaches st.sscp.
      check_structure_sums(st, k, m, acc);
      for (std::int32_t p = 1; p <= mm; ++p) st.sscp(p, k) = acc[static_cast<std::size_t>(p - 1)];
    } else {
      free_line("Unknown co-variance structure " + r.type.str());
      free_line("For random factor", k);
      qorn_stop(16);
    }
  }
}

namespace {

// The lower triangle of the first p rows of a sampled matrix's inverse.
void print_inverse(const Array2<double>& inv, std::int32_t p) {
  free_line("Inverse of new sampled co-variance matrix");
  for (std::int32_t i = 1; i <= p; ++i) {
    std::vector<double> row;
    for (std::int32_t j = 1; j <= i; ++j) row.push_back(inv(i, j));
    free_line(i, row);
  }
}

// Random effect k: its matrix drawn from the inverse Wishart of its sums of
// squares and products, with p components in force.
void sample_random_effect(QornState& st, std::int32_t round, std::int32_t k, std::int32_t p) {
  const modelinfo::RmatRecord& r = st.mi.RMAT(k);
  const std::int32_t nu = st.PDF(k), d = st.DDF(k);
  if (round <= 3 && st.IPRINT > 1)
    free_line("Sampling new co-variance matrix for random effect no ", k);
  std::int32_t df;
  // With a proper prior the scale (nu - p - 1) times cov_mat makes cov_mat the prior mean of the
  // inverse Wishart. For p = 2, nu = 5 and d = 100 this adds 2 cov_mat and gives df = 105. A
  // smaller nu means a flat prior: nothing is added and df = 100 - 3 = 97.
  if (nu > p + 1) {
    df = nu + d;
    for (std::int32_t i = 1; i <= p; ++i)
      for (std::int32_t j = 1; j <= i; ++j)
        st.sscp(IPOS_PACKED(i, j), k) += static_cast<double>(nu - p - 1) * r.cov_mat(i, j);
  } else {
    df = d - p - 1;
  }
  // The record has to be written here, after the prior has been added and before the draw
  // overwrites the column, because it keeps the scale and the degrees of freedom the matrix is
  // drawn with.
  if (st.chain.matopd(k) && !st.chain.matopd(k + 1)) {
    std::vector<double> col(static_cast<std::size_t>(st.PP));
    for (std::int32_t i = 1; i <= st.PP; ++i) col[static_cast<std::size_t>(i - 1)] = st.sscp(i, k);
    (void)fio::write_record(unit::kScr31, k, df, col);
  }
  IwEntry& e = st.IW_STR[static_cast<std::size_t>(k - 1)];
  if (r.n_rc < 1) return;
  // A model with fewer components than the matrix order draws only the
  // block of the components in force.
  if (p >= 1 && e.sscp_f.rows() != p) e.sscp_f.assign(p, p, 0.0);
  check_df(st, df, p >= 1 && p < r.n_rc ? p : r.n_rc, k);
  if (p >= 1) unpack(st.sscp, k, p, e.sscp_f);
  // GEN_INV_WISHART is handed the inverse of the sums, not the sums. The work matrix is
  // overwritten by its inverse, so the sums remain only in the packed column.
  e.sscp_f = dense::MAT_INV_DF(view(e.sscp_f));
  random::GEN_INV_WISHART(st.rng.combined, e.W, view(e.sscp_f), df);
  e.W_INV = dense::MAT_INV_DF(view(e.W));
  // From here the column holds the drawn matrix in place of the sums.
  if (p >= 1) pack(e.W, p, st.sscp, k);
  if (st.chain.matopd(k) && p >= 1)
    for (std::int32_t i = 1; i <= p; ++i)
      for (std::int32_t j = 1; j <= p; ++j)
        st.GIF[static_cast<std::size_t>(k - 1)](i, j) = e.W_INV(i, j);
  // The root of the determinant of the inverse, which is one over the root of the determinant of
  // W: a determinant of 4 gives 0.5.
  st.IDET_RVAR(k) = std::sqrt(dense::SYM_DET_D(view(e.W_INV)));
  if (round <= 3 && st.IPRINT > 1) print_inverse(st.GIF[static_cast<std::size_t>(k - 1)], p);
}

// The sums of squares and products of the residual covariances fixed at 0
// set to 0.
void zero_fixed_residual_covariances(QornState& st, std::int32_t pr) {
  const std::int32_t NR = st.NRAMAT;
  // LNCOV is indexed by packed position and holds for all groups alike. This must come before the
  // groups are sampled, since each draw starts from these sums.
  for (std::int32_t g = 1; g <= st.G; ++g)
    for (std::int32_t s = 1; s <= pr * (pr + 1) / 2; ++s)
      if (st.LNCOV(s)) st.sscp(s, NR + g) = 0.0;
  if (st.IPRINT > 1) {
    free_line("sscp for residuals");
    for (std::int32_t g = 1; g <= st.G; ++g)
      for (std::int32_t v = 1; v <= pr; ++v) {
        std::vector<double> row;
        for (std::int32_t j = 1; j <= v; ++j) row.push_back(st.sscp(IPOS_PACKED(v, j), NR + g));
        free_line(g, v, row);
      }
  }
}

// Residual group g: its matrix drawn under the restrictions of the
// liability and fixed-variance traits, with pr traits in force.
void sample_residual_group(QornState& st, std::int32_t round, std::int32_t g, std::int32_t pr) {
  const std::int32_t NR = st.NRAMAT, NT = st.NT;
  const modelinfo::RmatRecord& res = st.residual();
  const std::int32_t k = NR + g, nu = st.PDF(NR + 1);
  // The flat-prior correction and the prior test use the number of traits NT. For NT = 2 and 50
  // records, nu = 6 gives df = 56 and nu = 0 gives 50 - 3 = 47.
  const std::int32_t df = st.hetgr_n_obs(g) + (nu > NT + 1 ? nu : -(NT + 1));
  IwEntry& e = st.IW_STR[static_cast<std::size_t>(k - 1)];
  if (pr >= 1) {
    if (nu > pr + 1)
      for (std::int32_t i = 1; i <= pr; ++i)
        for (std::int32_t j = 1; j <= i; ++j)
          st.sscp(IPOS_PACKED(i, j), k) +=
              static_cast<double>(nu - NT - 1) * res.hetgr_cov_mat(g, i, j);
    unpack(st.sscp, k, pr, e.sscp_f);
  }
  // Only the free-variance block is drawn with these degrees of freedom, so its size is the order
  // that counts. Without such traits a small group passes.
  if (!st.lc.empty()) check_df(st, df, static_cast<std::int32_t>(st.lc.size()), k);
  e.sscp_f = dense::MAT_INV_DF(view(e.sscp_f));
  GEN_RESTRICTED_COV(st, st.lc, st.cc, st.ccu, e.sscp_f, df, e.W, &e.SCALE);
  // Zero sums do not make the drawn elements zero, as the inversion and the draw fill them again.
  // They are cleared in W before it is inverted, so that the inverse, the determinant and the
  // stored matrix belong to the same W.
  if (st.mi.N_RCOV_ZERO > 0 && pr >= 1)
    for (std::int32_t i = 1; i <= pr; ++i)
      for (std::int32_t j = 1; j <= i; ++j)
        if (st.LNCOV(IPOS_PACKED(i, j))) e.W(i, j) = e.W(j, i) = 0.0;
  e.W_INV = dense::MAT_INV_DF(view(e.W));
  if (pr >= 1) pack(e.W, pr, st.sscp, k);
  // The matrices the model works with change only when the residual matrix is flagged for
  // updating; the work copies and determinants are renewed either way.
  if (st.chain.matopd(NR + 1) && pr >= 1)
    for (std::int32_t i = 1; i <= pr; ++i)
      for (std::int32_t j = 1; j <= pr; ++j) {
        st.RCOVI[static_cast<std::size_t>(g - 1)](i, j) = e.W_INV(i, j);
        st.RCOV[static_cast<std::size_t>(g - 1)](i, j) = e.W(i, j);
      }
  const double D = dense::SYM_DET_D(view(e.W_INV));
  st.IDET_RVAR(k) = std::sqrt(D);
  // D belongs to the inverse, so subtracting its logarithm from the zero set by SAMPCOV leaves ln
  // |W|. Without that reset the values would add up over the rounds.
  st.LVDET(k) = st.LVDET(k) - std::log(D);
  if (round <= 3 && st.IPRINT > 1) print_inverse(st.RCOVI[static_cast<std::size_t>(g - 1)], pr);
}

}  // namespace

// The draws share one generator, so changing the order of effects and groups changes every later
// sample of a run with the same seed. The entries of LVDET for random effects stay at zero; only
// residual groups fill theirs.
void SAMPCOV(QornState& st, std::int32_t round, const Array1<std::int32_t>& mv) {
  const std::int32_t NR = st.NRAMAT;
  for (std::int32_t k = 1; k <= st.nramat_g(); ++k) st.LVDET(k) = 0.0;
  for (std::int32_t k = 1; k <= NR; ++k) sample_random_effect(st, round, k, mv(k));
  const std::int32_t pr = mv(NR + 1);
  if (st.mi.N_RCOV_ZERO > 0) zero_fixed_residual_covariances(st, pr);
  for (std::int32_t g = 1; g <= st.G; ++g) sample_residual_group(st, round, g, pr);
}

}  // namespace zav::gibbs
