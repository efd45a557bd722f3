/*
 * Computes what a REML round needs to update the (co)variances: the average information matrix in
 * AI and the first derivatives in GRAD and FDEV. Both halves read the inverse of the mixed model
 * equations, so for the dense methods AISOLVD must first have run with I_CODE 2. AI_INFO completes
 * a matrix whose first part is already in AI and stops the run when a parameter has no
 * information. emFDRA sums the inverse and the solutions per random factor into FDWK1 and FDWK2,
 * turns them into derivatives, and then adds the residual parameters. The two share the work
 * arrays in st.w and one parameter order: random factors first, residual groups after them.
 */
#include "reml/derivatives.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/dense/lapack_whole_array.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "mme/structure_file.h"
#include "reml/ai_dependencies.h"
#include "reml/em_info.h"
#include "reml/random_scaling.h"
#include "reml/sparse_solver.h"
#include "reml/theta.h"

namespace zav::reml {

namespace la = dense::la;

namespace {

// The diagonal of AI has the units of 1 / theta(p)^2: "no information" is
// a diagonal below 1e-12 once scaled by the parameter's scale squared.
bool no_information(const ZavaiState& st, const Array1<double>& scale, std::int32_t p) {
  // p(p+1)/2 is the place of diagonal p in the packed lower triangle, 6 for p = 3. With a scale of
  // 100, a diagonal of 1e-15 becomes 1e-11 and still counts as information; with a scale of 1 it
  // would not.
  return std::fabs(st.w.AI(p * (p + 1) / 2)) * (scale(p) * scale(p)) < 1e-12;
}

// Lists each parameter that fails the test, not just the first, and then ends the run; control
// does not come back to AI_INFO.
void no_information_report(ZavaiState& st, const Array1<double>& scale) {
  const WorkArrays& w = st.w;
  auto text = [&](const char* t) { format_line("(1X,T10,A80)", t); };
  free_line(" ");
  free_line(" ");
  text("ERROR - One or more diagonal elements in AI-Information matrix is 0.0");
  free_line(" ");
  text("        This indicates that there is no information in data to estimate");
  text("        this (these) (co-)variance component(s)");
  free_line(" ");
  text("        Typical reasons for lack of information for co-variance components in");
  text("        multi-trait models are:");
  free_line(" ");
  text("        1) Level codes for a random effect with block diagonal variance");
  text("           structure (I(x)G0) are nested within traits");
  free_line(" ");
  text("        2) Observations on traits are on different records in the data file.");
  text("           In this case there is no information for the residual co-variance.");
  text("           Such a situation can occur if the traits in question are measured on");
  text("           different animals or experimental units. If this is the case, specify");
  text("           the non-existing residual co-variance(s) in the $MODEL section");
  free_line(" ");
  text("        There is no information's in data for the following (co)-variances:");
  free_line(" ");
  text("        CV-matrix no.      Row     Column");
  std::string which;
  for (std::int32_t p = 1; p <= st.ncv_parm; ++p)
    if (no_information(st, scale, p)) {
      format_line("(1X,T20,I5,T35,I5,T44,I5)", w.THETA_RIJ(1, p), w.THETA_RIJ(2, p),
                  w.THETA_RIJ(3, p));
      // Builds the same list on one line for the run log, for example " 1(2,1), 3(1,1)" for
      // element (2,1) of matrix 1 and (1,1) of matrix 3.
      which += (which.empty() ? " " : ", ") + std::to_string(w.THETA_RIJ(1, p)) + "(" +
               std::to_string(w.THETA_RIJ(2, p)) + "," + std::to_string(w.THETA_RIJ(3, p)) + ")";
    }
  free_line(" ");
  text("        Check your model and data carefully");
  free_line(" ");
  free_line(" ");
  free_line("    ZAVAI terminates");
  fatal_stop(st.run, "One or more diagonal elements in AI-Information matrix is 0.0",
             "no information in data for the (co)variances (matrix(row,column)):" + which,
             "Check your model and data carefully");
}

}  // namespace

// Subtracts FRHS(k)' C^-1 FRHS(j) from each unrestricted element of AI, with C^-1 the inverse of
// the equations. AI must hold its first part on entry, and a second call without refilling it
// would subtract the products twice.
void AI_INFO(ZavaiState& st, std::int32_t iround) {
  WorkArrays& w = st.w;
  mme::MmeStore& s = st.store;
  const std::int32_t ncv = st.ncv_parm;
  w.AICOR.fill(0.0);
  if (!st.dense()) {
    sparse_parameter_solves(st, iround);
  } else {
    for (std::int32_t p = 1; p <= ncv; ++p) {
      if (w.L_CV_RESTRICT(p)) continue;
      // FSOL(p) = C^-1 FRHS(p), a product and not a solve, because zhz_f holds the inverse by now.
      // SYMM reads the upper triangle, which is valid only because the inversion mirrors the lower
      // one into it.
      la::SYMM(s.zhz_f, 'U', w.FRHS(p).data(), w.FSOL(p).data());
    }
  }
  if (st.dense() && st.IPRINT >= 2 && iround < 3) {
    free_line(" ");
    free_line("first 10 solutions");
    auto row = [&](std::int32_t i) {
      std::vector<double> v;
      for (std::int32_t p = 1; p <= ncv; ++p)
        if (!w.L_CV_RESTRICT(p)) v.push_back(w.FSOL(p)(i));
      free_line("I,fsol(i,1)--fsol(i,ncv_parm): ", i, v);
    };
    for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i) row(i);
    if (s.neq > 10) {
      free_line("last 10 solutions");
      for (std::int32_t i = s.neq - 9; i <= s.neq; ++i) row(i);
    }
  }
  const bool print = st.IPRINT >= 2 && iround <= 2;
  if (print) free_line("Contributions to AI from AIPF and fsol*frhs");
  bool zero_diagonal = false;
  // One set of scales, taken from the current THETA, serves both the test for no information and
  // the search for dependencies, so the two judge a parameter in the same units.
  const Array1<double> scale = parameter_scales(st, w.THETA);
  for (std::int32_t j = 1; j <= ncv; ++j)
    for (std::int32_t k = 1; k <= j; ++k) {
      // Restricted parameters get no FSOL in the dense branch, so their pairs must be skipped
      // here; their elements of AICOR stay 0.
      if (w.L_CV_RESTRICT(j) || w.L_CV_RESTRICT(k)) continue;
      double g = 0.0;
      const Array1<double>& fr = w.FRHS(k);
      const Array1<double>& fs = w.FSOL(j);
      for (std::int32_t i = 1; i <= s.neq; ++i) g += fr(i) * fs(i);
      // Packed lower triangle by rows: j = 3, k = 2 gives 2 + 3 = 5.
      const std::int32_t pos = k + j * (j - 1) / 2;
      w.AICOR(pos) = g;
      if (print) format_line("(1X,A20,2I5,2G25.15)", "Row, Col, Element :", j, k, w.AI(pos), g);
      w.AI(pos) -= g;
      // The test must follow the subtraction: only then is the diagonal complete, and no later
      // pair changes it.
      if (j == k && no_information(st, scale, j)) zero_diagonal = true;
    }
  if (st.IPRINT >= 1) {
    free_line(" ");
    free_line("AI-info matrix");
  }
  // Dependencies are listed before the stop below, so that a run which ends for lack of
  // information still shows them.
  for (const AiDependency& d : ai_dependencies(w.AI, ncv, scale, w.L_CV_RESTRICT)) {
    free_line(" ");
    free_line("Linear dependency in AI-info Row = ", d.row, "Diagonal= ", d.pivot);
  }
  if (zero_diagonal) no_information_report(st, scale);
  if (st.IPRINT >= 1) AI_PRINT_MATRIX(w.AI, ncv, 1, 2, "AI");
  const double f = information_norm(st, w.AI);
  st.fnormai = f;
  for (std::int32_t p = 1; p <= w.AI.size(); ++p) w.AI_I(p) = w.AI(p);
  if (st.IPRINT >= 1) free_line("fnormai : ", f);
}

namespace {

// Print level 2, rounds 1 and 2: the first elements of the inverse.
void print_inverse_head(const ZavaiState& st) {
  const mme::MmeStore& s = st.store;
  if (st.dense()) {
    free_line("emFDRA: First 10*10 block of inverse coefficent matrix");
    const std::int32_t m = std::min(s.neq, 10);
    for (std::int32_t i = 1; i <= m; ++i)
      for (std::int32_t j = 1; j <= m; ++j) free_line("i,j,zhz_f(i,j): ", i, j, s.zhz_f(i, j));
  } else {
    free_line("emFDRA: First 100 elements in sparse inverse");
    // Rows 1 to 10, cut at column 10, so that the stored elements printed come from the same
    // corner as in the dense case.
    for (std::int32_t i = 1; i <= std::min(s.neq, 10); ++i)
      for (std::int32_t k = s.ifirst(i); k < s.ifirst(i + 1); ++k)
        if (s.ivcol(k) <= 10) free_line("i,ivcol(j),zhz: ", i, s.ivcol(k), s.zhz(k));
  }
}

// Random factor k with identity structure: FDWK1 the sum over its levels of
// the inverse's blocks, FDWK2 that of the solutions' products.
template <class Inverse, class Solution>
void identity_sums(ZavaiState& st, std::int32_t k, const Inverse& inverse, const Solution& sol) {
  WorkArrays& w = st.w;
  const std::int32_t n = st.mi.RMAT(k).n_rc, base = st.tab.NBEGRA(k);
  // The n equations of a level are adjacent: with base = 10 and n = 2, row 2 of level 3 is
  // equation 10 + 4 + 2 = 16.
  auto b = [&](std::int32_t level) { return base + (level - 1) * n; };
  for (std::int32_t l = 1; l <= st.tab.NRALEV(k); ++l)
    for (std::int32_t rr = 1; rr <= n; ++rr)
      for (std::int32_t c = 1; c <= rr; ++c) {
        // Adds to the sums without clearing them; the caller zeroes FDWK1 and FDWK2 first. c <=
        // rr, so the first index of the lookup is never the larger one.
        w.FDWK1(IPOS_PACKED(rr, c)) += inverse(b(l) + c, b(l) + rr);
        w.FDWK2(IPOS_PACKED(rr, c)) += sol(b(l) + rr) * sol(b(l) + c);
      }
}

// Random factor k with a structure file: the same sums weighted by the
// file's elements (a missing or empty file stops the run).
template <class Inverse, class Solution>
void structure_sums(ZavaiState& st, std::int32_t k, const Inverse& inverse, const Solution& sol) {
  WorkArrays& w = st.w;
  const modelinfo::RmatRecord& r = st.mi.RMAT(k);
  const std::int32_t n = r.n_rc, base = st.tab.NBEGRA(k);
  auto b = [&](std::int32_t level) { return base + (level - 1) * n; };
  mme::SetupContext cx = st.setup();
  mme::StructureFile file(cx, k, mme::structure_file_name(r.type, k));
  // A file that is missing or holds no element.
  auto none_found = [&] {
    const std::string what = st.dense() ? std::string("NO RELATIONSHIP MATRIX FOUND")
                                        : "NO INVERSE CO-VARIANCE MATRIX FOUND FOR RANDOM "
                                          "FACTOR " +
                                              std::to_string(k);
    free_line(what);
    flush_listing();
    fatal_stop(st.run, what, mme::structure_file_name(r.type, k), "");
  };
  if (!file.found()) none_found();
  std::int32_t i = 0, j = 0;
  double a = 0.0;
  std::int64_t elements = 0;
  // The sums need each pair of levels once, in either order: the branch for i != j adds the share
  // of (j, i) as well, so a file with both triangles would count it twice.
  while (file.next(i, j, a)) {
    ++elements;
    for (std::int32_t rr = 1; rr <= n; ++rr)
      for (std::int32_t c = 1; c <= rr; ++c) {
        const std::int32_t pos = IPOS_PACKED(rr, c);
        if (i == j) {
          w.FDWK1(pos) += a * inverse(b(i) + c, b(i) + rr);
          w.FDWK2(pos) += a * sol(b(i) + c) * sol(b(i) + rr);
        } else {
          // On the diagonal of the effect's matrix (rr = c) both terms
          // are the same element: it is looked up once.
          const double first = inverse(b(i) + c, b(j) + rr);
          const double second = rr == c ? first : inverse(b(i) + rr, b(j) + c);
          // For rr = c this adds 2a times the element: with a = -0.5 the element is subtracted
          // once.
          w.FDWK1(pos) += a * (first + second);
          w.FDWK2(pos) += a * (sol(b(i) + c) * sol(b(j) + rr) + sol(b(i) + rr) * sol(b(j) + c));
        }
      }
  }
  // Without this stop a file that opens but yields no element would leave both sums at 0, which
  // would pass for a result.
  if (elements == 0) none_found();
}

}  // namespace

void random_factor_sums(ZavaiState& st, std::int32_t k, const InverseLookup& inverse,
                        const SolutionLookup& sol) {
  const modelinfo::RmatRecord& r = st.mi.RMAT(k);
  if (r.type == "I" || r.type == "SNP")
    identity_sums(st, k, inverse, sol);
  else
    structure_sums(st, k, inverse, sol);
}

namespace {

// GRAD = q G^-1 - G^-1 S G^-1 of random factor k (S in FDWK), its
// parameters from off + 1, off-diagonal elements twice: the derivatives,
// which the EM methods' stopping test reads too.
void random_gradient(ZavaiState& st, std::int32_t k, std::int32_t off, std::int32_t q) {
  WorkArrays& w = st.w;
  const modelinfo::RmatRecord& r = st.mi.RMAT(k);
  const std::int32_t n = r.n_rc;
  for (std::int32_t x = 1; x <= n; ++x)
    for (std::int32_t y = 1; y <= n; ++y) {
      // WV becomes S G^-1, stored by columns. x and d come in either order, and IPOS_PACKED has to
      // lead both to the one stored element of the symmetric S.
      double v = 0.0;
      for (std::int32_t d = 1; d <= n; ++d) v += w.FDWK(IPOS_PACKED(x, d)) * r.gif(y, d);
      w.WV((y - 1) * n + x) = v;
    }
  for (std::int32_t rr = 1; rr <= n; ++rr)
    for (std::int32_t c = 1; c <= rr; ++c) {
      // With n = 1, G = 2, q = 100 and S = 220: 100 * 0.5 - 0.5 * 220 * 0.5 = -5. At S = qG = 200
      // it is 0, so the derivative vanishes just where the EM value S / q equals G.
      double v = q * r.gif(rr, c);
      for (std::int32_t t = 1; t <= n; ++t) v -= r.gif(t, c) * w.WV((rr - 1) * n + t);
      w.GRAD(off + IPOS_PACKED(rr, c)) = rr == c ? v : 2.0 * v;
    }
}

// The residual (co)variances' derivatives from the record sums.
void residual_derivatives(ZavaiState& st, bool em) {
  WorkArrays& w = st.w;
  const std::int32_t NT = st.mi.NTRAIT;
  std::int32_t p = st.random_parameters(), Q = 0;
  for (std::int32_t g = 1; g <= st.residual().grp_nlev; ++g)
    for (std::int32_t a = 1; a <= NT; ++a)
      for (std::int32_t c = 1; c <= a; ++c) {
        // A covariance flagged in LNCOV has no parameter, so neither p nor Q may advance. With two
        // traits and (2,1) flagged, Q = 1, 2 are the variances of group 1 and Q = 3 is the first
        // of group 2.
        if (w.LNCOV(IPOS_PACKED(a, c))) continue;
        ++p;
        ++Q;
        w.GRAD(p) = w.RTR1(Q) - (w.RYPY(Q) + w.RTR2(Q));
        // Under EM the residual sum goes into FDEV undivided, unlike the random factors, whose
        // sums emFDRA divides by q.
        w.FDEV(p) = em ? w.RYPY(Q) + w.RTR2(Q) : w.GRAD(p);
      }
}

}  // namespace

// GRAD receives the derivatives under every method. FDEV equals GRAD except in variant 3, where it
// holds the EM quantities instead.
void emFDRA(ZavaiState& st, std::int32_t iround, std::int32_t& status) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  const bool em = st.variant() == 3;
  status = 0;
  w.FDEV.fill(0.0);
  w.GRAD.fill(0.0);
  if (st.IPRINT >= 2 && iround <= 2) print_inverse_head(st);
  // The sparse inverse's elements through its column index (see there).
  std::optional<InverseColumns> own_columns;
  // own_columns is declared outside this expression because the index returned by reference may
  // live in it; it must last as long as columns is used.
  const InverseColumns* columns = st.dense() ? nullptr : &inverse_columns(st, own_columns);
  // An element (x, y) of the inverse of the equations.
  auto inverse = [&](std::int32_t x, std::int32_t y) {
    return columns != nullptr ? columns->element(x, y) : inverse_element(st, x, y);
  };
  std::int32_t off = 0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = r.n_rc, np = n * (n + 1) / 2;
    const bool identity = r.type == "I" || r.type == "SNP";
    const bool related = r.type == "PED" || r.type == "PGMIX" || r.type == "DOM" ||
                         r.type == "COR" || r.type == "GREL";
    if (!identity && !related) {
      // A type without derivatives here keeps the zeros set above, but its np parameters must
      // still be passed over, or all later factors would write to the wrong places.
      off += np;
      continue;
    }
    // The divisor of the EM value and the factor of G^-1 in the gradient: 1000 levels with n_phg =
    // 20 give 980 for a factor with a structure file.
    const std::int32_t q = identity ? st.tab.NRALEV(k) : st.tab.NRALEV(k) - r.n_phg;
    const ScaledFactor* scaled = st.scaling.factor(k);
    // A scaled factor brings its own sums, and its gradient must come from scaled_gradient; the
    // others are summed here from zero.
    if (scaled != nullptr) {
      for (std::int32_t e = 1; e <= np; ++e) {
        w.FDWK1(e) = scaled->inverse_sums[e - 1];
        w.FDWK2(e) = scaled->solution_sums[e - 1];
      }
    } else {
      for (std::int32_t e = 1; e <= np; ++e) w.FDWK1(e) = w.FDWK2(e) = 0.0;
      auto sol = [&](std::int32_t i) { return st.store.sol(i); };
      if (identity)
        identity_sums(st, k, inverse, sol);
      else
        structure_sums(st, k, inverse, sol);
    }
    for (std::int32_t e = 1; e <= np; ++e) w.FDWK(e) = w.FDWK1(e) + w.FDWK2(e);
    if (scaled != nullptr)
      scaled_gradient(st, *scaled, off, q);
    else
      random_gradient(st, k, off, q);
    // This must follow the gradient, since FDEV copies GRAD unless the method is EM.
    for (std::int32_t e = 1; e <= np; ++e) w.FDEV(off + e) = em ? w.FDWK(e) / q : w.GRAD(off + e);
    off += np;
  }
  if (mi.NTRAIT > 0) residual_derivatives(st, em);
  if (st.IPRINT >= 1 && iround <= 20) {
    free_line(" ");
    free_line("Vector of first derivatives");
    free_line(" ");
    for (std::int32_t p = 1; p <= st.ncv_parm; ++p)
      format_line("(1X,A15,I5,G25.15)", "Row, Element :", p, w.FDEV(p));
    free_line(" ");
  }
}

}  // namespace zav::reml
