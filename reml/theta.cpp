/*
 * Flattens the (co)variance matrices of a model into one numbered parameter vector and keeps what
 * depends on that numbering: restriction flags, labels, scales and the text file of current
 * values. The routines walk the matrices with running counters of their own, so loop order and
 * skipped elements must agree between them. set_restriction_flags comes first, since LNCOV and
 * L_CV_RESTRICT steer the assembling, storing and labelling. label_parameters must precede the
 * scale and norm routines, which read THETA_RIJ and THETA_TRAIT. ASS_STORE_THETA carries the
 * values both ways between matrices and vector.
 */
#include "reml/theta.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "reml/startup.h"

namespace zav::reml {

// With every parameter restricted m_free is 0; the result is then 0 instead of a division by zero.
double rms_over_free(double sum, std::int32_t m_free) {
  if (m_free <= 0) return 0.0;
  return std::sqrt(sum / m_free);
}

// A matrix of order 3 adds 3*4/2 = 6. A residual of order 3 with one non-existent covariance and 2
// groups adds (6 - 1) * 2 = 10. A residual without groups still counts as one block.
std::int32_t count_parameters(const modelinfo::ModelInfo& mi) {
  std::int32_t n = 0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) n += mi.RMAT(k).n_rc * (mi.RMAT(k).n_rc + 1) / 2;
  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  const std::int32_t nr = res.n_rc, g = std::max(res.grp_nlev, 1);
  return n + (nr * (nr + 1) / 2 - mi.N_RCOV_ZERO) * g;
}

namespace {

// The ratio restriction concerns variances, hence i == j; the size test comes before the element
// is read because the array may be shorter than the matrix order.
bool user_restricted(const modelinfo::RmatRecord& r, std::int32_t i, std::int32_t j,
                     bool ratio_rule) {
  if (r.l_cv_rest(i, j) || r.l_cor_rest(i, j)) return true;
  return ratio_rule && i == j && r.l_vratio_elem.size() >= i && r.l_vratio_elem(i);
}

}  // namespace

void set_restriction_flags(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  w.LNCOV.fill(0);
  for (std::int32_t i = 1; i <= mi.N_RCOV_ZERO; ++i)
    w.LNCOV(IPOS_PACKED(mi.NORCOV(i, 1), mi.NORCOV(i, 2))) = 1;
  w.L_CV_NOINFO.fill(0);
  w.L_CV_USERREST.fill(0);
  w.L_CV_RESTRICT.fill(0);
  w.L_CV_REST_ZERO.fill(0);

  std::int32_t p = 0;
  // Reads the running p of the enclosing loops, so p must be advanced before each call.
  auto apply = [&](const modelinfo::RmatRecord& r, std::int32_t i, std::int32_t j) {
    if (!user_restricted(r, i, j, true)) return;
    w.L_CV_USERREST(p) = 1;
    w.L_CV_RESTRICT(p) = 1;
    if (r.cov_mat(i, j) == 0.0) w.L_CV_REST_ZERO(p) = 1;
  };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        ++p;
        apply(r, i, j);
      }
  }
  // The residual block is walked twice from this position: once for the user's restrictions with
  // the ratio rule, then group by group for elements without records.
  const std::int32_t p_random = p;
  modelinfo::RmatRecord& res = st.residual();
  const std::int32_t n = res.n_rc;
  // This pass covers one block, the positions of group 1; the ratio rule and L_CV_REST_ZERO reach
  // the residual here and not in the pass over the groups.
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) {
      if (j < i && res.l_rcov_zero(i, j)) continue;
      ++p;
      apply(res, i, j);
    }

  p = p_random;
  bool reported = false;
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        if (res.l_rcov_zero(i, j)) continue;
        ++p;
        if (user_restricted(res, i, j, false)) {
          w.L_CV_USERREST(p) = 1;
          w.L_CV_RESTRICT(p) = 1;
        }
        // An element with no observations in its group cannot be estimated: it is restricted and
        // set to 0 in both triangles, so that a later assembly of THETA picks up the 0. The
        // heading is printed once, the element lines for each such element.
        if (res.hetgr_nobs(g, i, j) != 0) continue;
        w.L_CV_NOINFO(p) = 1;
        w.L_CV_RESTRICT(p) = 1;
        res.hetgr_cov_mat(g, i, j) = res.hetgr_cov_mat(g, j, i) = 0.0;
        if (!reported) {
          free_line(" ");
          format_line("(1X,T1,A63)", "WARNING WARNING WARNING WARNING WARNING WARNING");
          free_line(" ");
          format_line("(1X,T1,A63)", "No information for residual co-variance component");
          reported = true;
        }
        if (res.grp_nlev > 1) format_line("(1X,T1,A63,I4)", "hergr_code: ", res.hetgr_code(g));
        if (i == j)
          format_line("(1X,T1,A63,I4)", "Variance for trait number: ", i);
        else
          format_line("(1X,T1,A63,2I4)", "Co-variance between traits: ", j, i);
      }
}

// Recounts the existing elements of the triangle up to (i, j). With 6 random parameters, nres() of
// 5 and (2, 1) non-existent, element (3, 2) of group 2 starts from 6 + 5 = 11; (1,1), (2,2), (3,1)
// and (3,2) then take 12 to 15, so the result is 15.
std::int32_t residual_position(const ZavaiState& st, std::int32_t g, std::int32_t i,
                               std::int32_t j) {
  // The matrices are symmetric and only the lower triangle is numbered, so either order of i and j
  // finds the same position.
  if (i < j) std::swap(i, j);
  if (st.w.LNCOV(IPOS_PACKED(i, j)) != 0) return 0;
  std::int32_t p = st.random_parameters() + (g - 1) * st.nres();
  for (std::int32_t a = 1; a <= i; ++a)
    for (std::int32_t b = 1; b <= a; ++b) {
      if (st.w.LNCOV(IPOS_PACKED(a, b)) != 0) continue;
      ++p;
      if (a == i && b == j) return p;
    }
  return 0;
}

void ASS_STORE_THETA(ZavaiState& st, std::int32_t code, const Array1<double>& theta,
                     std::int32_t& status) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  modelinfo::RmatRecord& res = st.residual();
  const std::int32_t nR = res.n_rc, gR = res.grp_nlev;
  status = 0;
  // Assembling writes st.w.THETA and does not read the argument theta.
  if (code == 1) {
    for (std::int32_t k = 1; k <= st.ncv_parm; ++k) {
      // Restricted parameters get no vectors here, so code that uses FRHS(k) or FSOL(k) has to
      // test the flag first.
      if (w.L_CV_RESTRICT(k)) continue;
      checked_alloc(st.run, "ASS_STORE_THETA", "FRHS", w.FRHS(k), st.store.neq);
      checked_alloc(st.run, "ASS_STORE_THETA", "FSOL", w.FSOL(k), st.store.neq);
    }
    std::int32_t k = 0;
    for (std::int32_t l = 1; l <= mi.NRANDOM; ++l) {
      const modelinfo::RmatRecord& r = mi.RMAT(l);
      for (std::int32_t i = 1; i <= r.n_rc; ++i)
        for (std::int32_t j = 1; j <= i; ++j) {
          w.THETA(++k) = r.cov_mat(i, j);
          w.IPG0(l, IPOS_PACKED(i, j)) = k;
        }
    }
    if (gR >= 1 && nR >= 1)
      for (std::int32_t g = 1; g <= gR; ++g)
        for (std::int32_t i = 1; i <= nR; ++i)
          for (std::int32_t j = 1; j <= i; ++j) {
            if (res.l_rcov_zero(i, j)) continue;
            w.THETA(++k) = res.hetgr_cov_mat(g, i, j);
            // The index has no group, so each group overwrites the entry and the last group's
            // position remains; residual_position gives the position for a chosen group.
            w.IPR0(i * (i - 1) / 2 + j) = k;
          }
    return;
  }
  if (code != 2) {
    free_line(" ");
    free_line("ASS_STORE_THETA called with illegal argument : code = ", code);
    free_line("Legal codes are 1 for assemble and 2 for store of theta");
    free_line(" ");
    status = 1;
    return;
  }
  std::int32_t k = 0;
  for (std::int32_t l = 1; l <= mi.NRANDOM; ++l) {
    modelinfo::RmatRecord& r = mi.RMAT(l);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        ++k;
        // A restricted element keeps the value in its matrix, whatever theta holds. The counter
        // has already moved on, so the elements after it still read their own positions.
        if (r.l_cv_rest(i, j)) continue;
        r.cov_mat(i, j) = r.cov_mat(j, i) = theta(k);
      }
  }
  for (std::int32_t g = 1; g <= gR; ++g)
    for (std::int32_t i = 1; i <= nR; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        // The counter advances only for elements that exist. LNCOV here and l_rcov_zero in the
        // assembly must mark the same elements, or all later values shift. Unlike the random
        // effects, restricted residual elements are taken from theta too.
        const double v = w.LNCOV(i * (i - 1) / 2 + j) ? 0.0 : theta(++k);
        res.hetgr_cov_mat(g, i, j) = res.hetgr_cov_mat(g, j, i) = v;
      }
  // Slot 0 and cov_mat mirror group 1 and have to be refreshed with it, since other code reads the
  // residual through them.
  if (gR >= 1)
    for (std::int32_t i = 1; i <= nR; ++i)
      for (std::int32_t j = 1; j <= nR; ++j) {
        res.hetgr_cov_mat(0, i, j) = res.hetgr_cov_mat(1, i, j);
        res.cov_mat(i, j) = res.hetgr_cov_mat(1, i, j);
      }
}

void WRITE_PAROUT(ZavaiState& st, std::int32_t code, std::int32_t& status) {
  const modelinfo::ModelInfo& mi = st.mi;
  status = 0;
  // The first failed write, found when it is made: the run stops there.
  fio::IoStatus failed;
  auto check = [&failed](const fio::IoStatus& s) {
    // Later writes are still attempted after a failure, but the first bad status is the one kept
    // and passed to check_result_write after the loops.
    if (failed.ok() && !s.ok()) failed = s;
  };
  check(fio::rewind(unit::kParout));
  auto scale = [&](double v, std::int32_t a, std::int32_t b) {
    // A (co)variance scales with both its traits: with SPRE 2 and 5, a stored 0.3 is written as 3.
    // Trait number 0 stands for an unknown trait, whose value goes out unscaled.
    if (code != 1 || a < 1 || b < 1 || a > mi.SPRE.size() || b > mi.SPRE.size()) return v;
    return mi.SPRE(a) * v * mi.SPRE(b);
  };
  for (std::int32_t l = 1; l <= mi.NRANDOM; ++l) {
    const modelinfo::RmatRecord& r = mi.RMAT(l);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        const std::int32_t ti = r.trait_no.size() >= i ? r.trait_no(i) : 0;
        const std::int32_t tj = r.trait_no.size() >= j ? r.trait_no(j) : 0;
        check(fio::write_formatted(unit::kParout, "(3I3,1X,G16.8)", l, i, j,
                                   scale(r.cov_mat(i, j), ti, tj)));
      }
  }
  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  const std::int32_t R = mi.NRANDOM + 1;
  const bool groups = res.type == "GROUP";
  // Without the GROUP type at most group 1 is written, and nothing when there are no groups.
  for (std::int32_t g = 1; g <= (groups ? res.grp_nlev : std::min(res.grp_nlev, 1)); ++g)
    for (std::int32_t i = 1; i <= res.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        if (res.l_rcov_zero(i, j)) continue;
        const auto& tn = groups ? res.t_no : res.trait_no;
        const std::int32_t ti = tn.size() >= i ? tn(i) : 0, tj = tn.size() >= j ? tn(j) : 0;
        const double v = scale(res.hetgr_cov_mat(g, i, j), ti, tj);
        if (groups)
          check(fio::write_formatted(unit::kParout, "(3I3,1X,G16.8,2X,I10)", R, i, j, v,
                                     res.hetgr_code(g)));
        else
          check(fio::write_formatted(unit::kParout, "(3I3,1X,G16.8)", R, i, j, v));
      }
  check(fio::rewind(unit::kParout));
  check_result_write(st, failed, unit::file::kParout);
}

double position_units(const ZavaiState& st, std::int32_t p, std::int32_t r) {
  const auto k = static_cast<std::size_t>(st.w.THETA_RIJ(1, p));
  const auto i = static_cast<std::size_t>(st.w.THETA_RIJ(r, p));
  // A matrix or row without an entry in row_units has units 1, which leaves its values unchanged.
  if (k >= st.row_units.size() || i >= st.row_units[k].size()) return 1.0;
  return st.row_units[k][i];
}

// Variances of 4 and 5 for trait 1 and 16 for trait 2 give totals 9 and 16, so their covariance
// has scale sqrt(9 * 16) = 12. A lone regression variance of 2 with u = 4 totals 8 and has scale
// sqrt(8 * 8 / 16) = 2.
Array1<double> parameter_scales(const ZavaiState& st, const Array1<double>& theta) {
  const WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm, NT = st.mi.NTRAIT;
  Array1<double> total(std::max(NT, 1), 0.0);
  auto trait = [&](std::int32_t r, std::int32_t p) {
    const std::int32_t t = w.THETA_TRAIT(r, p);
    return t >= 1 && t <= NT ? t : 0;
  };
  auto units = [&](std::int32_t r, std::int32_t p) { return position_units(st, p, r); };
  for (std::int32_t p = 1; p <= ncv; ++p)
    if (w.THETA_RIJ(2, p) == w.THETA_RIJ(3, p) && trait(1, p) > 0)
      total(trait(1, p)) += std::fabs(theta(p)) * units(2, p);
  Array1<double> s(ncv, 1.0);
  for (std::int32_t p = 1; p <= ncv; ++p) {
    const std::int32_t a = trait(1, p), b = trait(2, p);
    if (a == 0 || b == 0) continue;
    const double u = units(2, p) * units(3, p);
    const double v = u == 1.0 ? std::sqrt(total(a) * total(b)) : std::sqrt(total(a) * total(b) / u);
    // A zero, infinite or NaN result leaves the scale at 1, so callers can divide by it.
    if (v > 0.0 && std::isfinite(v)) s(p) = v;
  }
  return s;
}

// Each off-diagonal element counts once, as the packed triangle holds it. For a regression
// variance with u = 4, f is 4, so a diagonal element of 8 becomes 8 / 16 = 0.5 and adds 0.25.
double information_norm(const ZavaiState& st, const Array1<double>& packed) {
  const std::int32_t n = st.ncv_parm;
  std::vector<double> f(static_cast<std::size_t>(std::max(n, 0)) + 1, 1.0);
  for (std::int32_t p = 1; p <= n; ++p)
    if (st.w.THETA_RIJ(1, p) <= st.mi.NRANDOM)
      f[static_cast<std::size_t>(p)] =
          std::sqrt(position_units(st, p, 2) * position_units(st, p, 3));
  double sum = 0.0;
  for (std::int32_t p = 1; p <= n; ++p)
    for (std::int32_t q = 1; q <= p; ++q) {
      const double v = packed(IPOS_PACKED(p, q)) /
                       (f[static_cast<std::size_t>(p)] * f[static_cast<std::size_t>(q)]);
      sum += v * v;
    }
  return sum;
}

void label_parameters(ZavaiState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  std::int32_t p = 0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        ++p;
        w.THETA_RIJ(1, p) = k;
        w.THETA_RIJ(2, p) = i;
        w.THETA_RIJ(3, p) = j;
        // Trait 0 marks a reduced matrix or a row beyond cont_t_no; parameter_scales then leaves
        // the position at scale 1 and out of the totals.
        w.THETA_TRAIT(1, p) = r.l_reduce || i > r.cont_t_no.size() ? 0 : r.cont_t_no(i);
        w.THETA_TRAIT(2, p) = r.l_reduce || j > r.cont_t_no.size() ? 0 : r.cont_t_no(j);
      }
  }
  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    for (std::int32_t i = 1; i <= res.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        if (w.LNCOV(i * (i - 1) / 2 + j)) continue;
        ++p;
        w.THETA_RIJ(1, p) = mi.NRANDOM + 1;
        w.THETA_RIJ(2, p) = i;
        w.THETA_RIJ(3, p) = j;
        // Where t_no has no entry for the row, the row number itself serves as the trait.
        w.THETA_TRAIT(1, p) = i <= res.t_no.size() ? res.t_no(i) : i;
        w.THETA_TRAIT(2, p) = j <= res.t_no.size() ? res.t_no(j) : j;
      }
}

}  // namespace zav::reml
