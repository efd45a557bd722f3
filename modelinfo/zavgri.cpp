/*
 * Checks (co)variance matrices for singularity, repairs the nearly singular ones in place and, on
 * request, inverts them. Each matrix takes the same path: its lower triangle is packed into the
 * shared Work buffer, PINV works on that buffer, and the result is unpacked into the RMAT entry.
 * As one Work serves a whole call, a result must be stored before the next matrix is packed.
 * Bending comes before inversion, so that the inverses belong to the bent matrices. The test entry
 * runs the same checks but discards the bent copies.
 */
#include "modelinfo/zavgri.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/eigen/pinv.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"

namespace zav::modelinfo {

namespace {

// A smallest eigenvalue at or above this but under the tolerance is taken as near singularity and
// bent. With tolerance 1e-18, -1e-14 is bent, while -1e-10 sets ierr and leaves the matrix as it
// was.
constexpr double kSerious = -1e-12;  // below: a matrix with negative eigenvalues

// Scratch storage for one PINV call at a time: ri is the packed matrix going in and the result
// coming out, w and v receive PINV's eigenvalue and eigenvector output. Nothing here outlives the
// next pack.
struct Work {
  std::vector<double> ri, w, v, dummy;
};

void allocate(RunContext& run, std::vector<double>& a, std::int64_t n, const char* name) {
  try {
    // At least one element is allocated, so data() points to real storage even for order 0.
    a.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)), 0.0);
  } catch (const std::bad_alloc&) {
    ALLOC_ERROR4(run, "ZAVGRI", name, static_cast<std::int32_t>(n), 1);
  }
}

// Reads only the elements with j <= i, so whatever stands above the diagonal of the source has no
// influence.
template <class Get>
void pack(std::vector<double>& ri, std::int32_t n, Get get) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) ri[IPOS_PACKED(i, j) - 1] = get(i, j);
}

// Writes each packed element to both (i, j) and (j, i), so the full matrix comes out exactly
// symmetric.
template <class Put>
void unpack(const std::vector<double>& ri, std::int32_t n, Put put) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) {
      put(i, j, ri[IPOS_PACKED(i, j) - 1]);
      put(j, i, ri[IPOS_PACKED(i, j) - 1]);
    }
}

// PINV on the packed matrix in ri; returns the smallest eigenvalue.
double pinv(Work& wk, std::int32_t n, std::int32_t info, double eps, double tol, double& det,
            std::int32_t& rank) {
  double lmin = 0.0;
  std::int32_t op = info;
  // The views are cut to the order of this matrix, since the buffers are sized for the largest
  // one: n = 3 passes 6 packed elements, 3 eigenvalues and 9 eigenvector elements.
  dense::PINV(dense::VecRef<double>(wk.ri.data(), std::int64_t{n} * (n + 1) / 2), n,
              dense::VecRef<double>(wk.dummy.data(), static_cast<std::int64_t>(wk.dummy.size())),
              det, eps, tol, dense::VecRef<double>(wk.w.data(), n),
              dense::VecRef<double>(wk.v.data(), std::int64_t{n} * n), lmin, rank, op);
  return lmin;
}

// The check of one matrix: PINV's bending (operation 3) on it, packed into
// wk.ri, which then holds the bent matrix; returns the smallest eigenvalue
// of its correlation form.
double random_effect_check(Work& wk, const RmatRecord& r, double tolerance, double& det,
                           std::int32_t& rank) {
  // The record is only read; the bent matrix exists in wk.ri alone until a caller unpacks it.
  pack(wk.ri, r.n_rc, [&](std::int32_t i, std::int32_t j) { return r.cov_mat(i, j); });
  return pinv(wk, r.n_rc, 3, 1e-12, tolerance, det, rank);
}
double residual_group_check(Work& wk, const RmatRecord& res, std::int32_t g, std::int32_t nt,
                            double tolerance, double& det, std::int32_t& rank) {
  pack(wk.ri, nt, [&](std::int32_t i, std::int32_t j) { return res.hetgr_cov_mat(g, i, j); });
  return pinv(wk, nt, 3, 1e-12, tolerance, det, rank);
}

// Sizes the buffers once for the largest order among the traits and the entries 1..NRANDOM+1. With
// NTRAIT 2 and matrices of order 4 and 2, m is 4, giving 10 packed elements, 4 eigenvalues and 16
// eigenvector elements.
Work work_for(RunContext& run, const RmatArray& RMAT, std::int32_t NRANDOM, std::int32_t NTRAIT) {
  std::int32_t m = NTRAIT;
  for (std::int32_t k = 1; k <= NRANDOM + 1; ++k) m = std::max(m, RMAT(k).n_rc);
  Work wk;
  allocate(run, wk.ri, std::int64_t{m} * (m + 1) / 2, "RI");
  allocate(run, wk.w, m, "EIGEN_VALUES");
  allocate(run, wk.v, std::int64_t{m} * m, "EIGEN_VECTORES");
  allocate(run, wk.dummy, m, "RI");
  return wk;
}

// Allocates the residual's inverse arrays when their extents do not match.
void ensure_residual_arrays(RmatRecord& res, std::int32_t nt) {
  // Both extents include an index 0. For grp_nlev 3, n_isit 2 and nt 2, ng is 4, np is 3 and
  // packed is 3, so hetgr_rii has 36 elements and hetgr_riif 48.
  const std::int64_t ng = std::max(res.grp_nlev, 1) + 1, np = std::max(res.n_isit, 0) + 1;
  const std::int64_t packed = std::int64_t{nt} * (nt + 1) / 2;
  // This array is input as well as output: the bending step reads groups 1 and up from it, so one
  // of the right size keeps its contents.
  if (res.hetgr_cov_mat.size() != ng * nt * nt) res.hetgr_cov_mat.assign({ng, nt, nt}, {0, 1, 1});
  if (res.hetgr_rii.size() != ng * np * packed) res.hetgr_rii.assign({ng, np, packed}, {0, 0, 1});
  if (res.hetgr_riif.size() != ng * np * nt * nt)
    res.hetgr_riif.assign({ng, np, nt, nt}, {0, 0, 1, 1});
  if (res.hetgr_rdet.size() != ng * np) res.hetgr_rdet.assign(ng, np, 0.0, 0, 0);
}

// Checks each random effect's matrix and bends one that is near singular;
// sets ierr to 1 for a seriously singular one.
void bend_random_effects(Work& wk, RmatArray& RMAT, std::int32_t NRANDOM, double tolerance,
                         bool print, std::int32_t& ierr) {
  double det = 0.0;
  std::int32_t rank = 0;
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    RmatRecord& r = RMAT(k);
    const std::int32_t n = r.n_rc;
    const double s = random_effect_check(wk, r, tolerance, det, rank);
    // The matrix is left unbent and the loop goes on, so later effects are still checked and
    // reported.
    if (s < kSerious) {
      ierr = 1;
      if (print) {
        fio::write_list(fio::kStdout, " ");
        fio::write_list(fio::kStdout, "Serious singularity problems in random effect matrix ", k);
        fio::write_list(fio::kStdout, "Smallest eigenvalue of the matrix ", s, " rank : ", rank,
                        " (size:", n, ")");
      }
    } else if (s < tolerance) {
      if (print) {
        fio::write_list(fio::kStdout, " ");
        fio::write_list(fio::kStdout, " (near) singularity found in", " g-inverse for  effect  ",
                        k);
        fio::write_list(fio::kStdout, " smallest eigen value of the matrix ", s);
        fio::write_list(fio::kStdout, "tol_se : ", tolerance);
      }
      // Must happen within this pass of the loop, because the next check overwrites wk.ri.
      unpack(wk.ri, n, [&](std::int32_t i, std::int32_t j, double x) { r.cov_mat(i, j) = x; });
      if (print) fio::write_list(fio::kStdout, " Matrix bend to be positive definite!");
    }
  }
}

// The inverse and determinant of each random effect's matrix.
void invert_random_effects(Work& wk, RmatArray& RMAT, std::int32_t NRANDOM, double tolerance) {
  double det = 0.0;
  std::int32_t rank = 0;
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    RmatRecord& r = RMAT(k);
    const std::int32_t n = r.n_rc;
    // Packed afresh from cov_mat, as wk.ri still holds what the last check left there; this also
    // picks up any bending.
    pack(wk.ri, n, [&](std::int32_t i, std::int32_t j) { return r.cov_mat(i, j); });
    pinv(wk, n, 0, 1e-12, tolerance, det, rank);
    r.gdet = det;
    if (r.gif.rows() != n || r.gif.cols() != n) r.gif.assign(n, n, 0.0);
    unpack(wk.ri, n, [&](std::int32_t i, std::int32_t j, double x) { r.gif(i, j) = x; });
  }
}

// Checks each residual group's matrix and bends one that is near singular;
// sets ierr to 1 for a seriously singular one.
void bend_residual_groups(Work& wk, RmatRecord& res, std::int32_t NTRAIT, double tolerance,
                          bool print, std::int32_t& ierr) {
  double det = 0.0;
  std::int32_t rank = 0;
  // Without residual groups grp_nlev may be 0, yet group 1 is still checked. Group 0 is not bent
  // here.
  const std::int32_t ngrp = std::max(res.grp_nlev, 1);
  for (std::int32_t g = 1; g <= ngrp; ++g) {
    const double s = residual_group_check(wk, res, g, NTRAIT, tolerance, det, rank);
    if (s >= tolerance) continue;
    if (print) {
      fio::write_list(fio::kStdout, " ");
      fio::write_list(fio::kStdout, " Serious singularity problems in residual CV-matrix ");
      if (res.grp_nlev > 1)
        fio::write_list(fio::kStdout, " Residual variance group: ", res.hetgr_code(g));
    }
    if (s < kSerious) {
      ierr = 1;
      if (print)
        fio::write_list(fio::kStdout, " Smallest eigenvalue ", s, " rank : ", rank,
                        " (size:", res.n_rc, ")");
    } else {
      if (print) fio::write_list(fio::kStdout, " smallest eigenvalue ", s);
      unpack(wk.ri, NTRAIT,
             [&](std::int32_t i, std::int32_t j, double x) { res.hetgr_cov_mat(g, i, j) = x; });
      if (print) fio::write_list(fio::kStdout, " Matrix bend to be positive definite!");
    }
  }
}

// The residual inverses: the overall matrix, every group, every pattern of
// missing traits.
void invert_residuals(Work& wk, RmatRecord& res, std::int32_t NTRAIT, double tolerance) {
  double det = 0.0;
  std::int32_t rank = 0;
  const std::int32_t ngrp = std::max(res.grp_nlev, 1);
  // Group 0 is refreshed from the overall residual matrix and padded with zeros: with n_rc 2 and
  // NTRAIT 3, row and column 3 are zero.
  for (std::int32_t i = 1; i <= NTRAIT; ++i)
    for (std::int32_t j = 1; j <= NTRAIT; ++j)
      res.hetgr_cov_mat(0, i, j) = i <= res.n_rc && j <= res.n_rc ? res.cov_mat(i, j) : 0.0;
  const std::int32_t packed = NTRAIT * (NTRAIT + 1) / 2;
  // Saves the latest pinv result under group g and pattern p. It captures det by reference, so it
  // has to run directly after the pinv call it belongs to.
  auto store = [&](std::int32_t g, std::int32_t p, const std::vector<bool>* missing) {
    if (missing != nullptr)
      for (std::int32_t t = 1; t <= NTRAIT; ++t)
        if ((*missing)[t]) wk.ri[IPOS_PACKED(t, t) - 1] = 0.0;
    for (std::int32_t q = 1; q <= packed; ++q) res.hetgr_rii(g, p, q) = wk.ri[q - 1];
    unpack(wk.ri, NTRAIT,
           [&](std::int32_t i, std::int32_t j, double x) { res.hetgr_riif(g, p, i, j) = x; });
    res.hetgr_rdet(g, p) = det;
  };
  for (std::int32_t g = 0; g <= ngrp; ++g) {
    pack(wk.ri, NTRAIT, [&](std::int32_t i, std::int32_t j) { return res.hetgr_cov_mat(g, i, j); });
    pinv(wk, NTRAIT, 0, 1e-12, tolerance, det, rank);
    store(g, 0, nullptr);
  }
  std::vector<bool> missing(static_cast<std::size_t>(NTRAIT) + 1);
  for (std::int32_t g = 0; g <= ngrp; ++g) {
    for (std::int32_t p = 1; p <= res.n_isit; ++p) {
      // Trait 1 is the highest of the NTRAIT bits. With NTRAIT 3 and code 5 (binary 101), the
      // shifts 2, 1 and 0 give 1, 0 and 1: traits 1 and 3 are present, trait 2 is missing. The
      // shift needs NTRAIT to be at most 32.
      const std::int32_t code = res.isit(p);
      for (std::int32_t t = 1; t <= NTRAIT; ++t)
        missing[t] = ((static_cast<std::uint32_t>(code) >> (NTRAIT - t)) & 1u) == 0;
      // Missing traits get a unit diagonal and zero off-diagonals. This separates them from the
      // present traits, whose block is inverted as if alone, and the ones leave its determinant
      // unchanged.
      pack(wk.ri, NTRAIT, [&](std::int32_t i, std::int32_t j) {
        if (!missing[i] && !missing[j]) return res.hetgr_cov_mat(g, i, j);
        return i == j ? 1.0 : 0.0;
      });
      pinv(wk, NTRAIT, 0, 0.0, tolerance, det, rank);
      store(g, p, &missing);
    }
  }
}

}  // namespace

void ZAVGRI(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM, std::int32_t NTRAIT,
            std::int32_t I_CODE, double tolerance, std::int32_t& ierr, std::int32_t print_flag) {
  if (I_CODE != 1 && I_CODE != 2) {
    fio::write_list(fio::kStdout, " ");
    fio::write_list(fio::kStdout, "ZAVGRI called with illegel I_CODE : ", I_CODE);
    fio::write_list(fio::kStdout, " ");
    fio::write_list(fio::kStdout, "Computations aborted");
    stop_run(16);
  }
  // The cast relies on the test above, which lets only the two enumerator values through. ierr is
  // overwritten, not accumulated over calls.
  ierr = ZAVGRI(run, RMAT, NRANDOM, NTRAIT,
                {static_cast<ZavgriCode>(I_CODE), tolerance, print_flag != 0});
}

std::int32_t ZAVGRI(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM, std::int32_t NTRAIT,
                    const ZavgriOptions& options) {
  const bool invert = options.code == ZavgriCode::invert;
  Work wk = work_for(run, RMAT, NRANDOM, NTRAIT);
  std::int32_t ierr = 0;
  // ierr starts at 0 and the bending steps only ever raise it to 1, so a later sound matrix cannot
  // clear an earlier failure. Inversion is not skipped when it is set; the caller must look at the
  // result.
  bend_random_effects(wk, RMAT, NRANDOM, options.tolerance, options.print, ierr);
  if (invert) invert_random_effects(wk, RMAT, NRANDOM, options.tolerance);
  RmatRecord& res = RMAT(NRANDOM + 1);
  // Needed before the residual groups are read, and done for a check without inversion too.
  ensure_residual_arrays(res, NTRAIT);
  bend_residual_groups(wk, res, NTRAIT, options.tolerance, options.print, ierr);
  if (!invert) return ierr;
  invert_residuals(wk, res, NTRAIT, options.tolerance);
  return ierr;
}

void stop_on_starting_values(RunContext& run) {
  for (const char* line : {" ", " Negative Eigenvalues found in start parameters", " ",
                           " GIVE BETTER STARTING VALUES", " "})
    fio::write_list(fio::kStdout, line);
  // Has to end the run, since this function is declared noreturn.
  fatal_stop(run, "Negative Eigenvalues found in start parameters", "GIVE BETTER STARTING VALUES",
             "");
}

void invert_starting_matrices(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM,
                              std::int32_t NTRAIT, const ZavgriOptions& options) {
  // The test comes after ZAVGRI has finished, so with printing on the listing already names each
  // failing matrix.
  if (ZAVGRI(run, RMAT, NRANDOM, NTRAIT, options) > 0) stop_on_starting_values(run);
}

// Stops at the first serious matrix. The tolerance 1e-18 equals the default in ZavgriOptions.
std::int32_t ZAVGRI_TEST(RunContext& run, const RmatArray& RMAT, std::int32_t NRANDOM,
                         std::int32_t NTRAIT) {
  Work wk = work_for(run, RMAT, NRANDOM, NTRAIT);
  double det = 0.0;
  std::int32_t rank = 0;
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    if (random_effect_check(wk, RMAT(k), 1e-18, det, rank) < kSerious) return 1;
  const RmatRecord& res = RMAT(NRANDOM + 1);
  // When the group matrices are not yet allocated in full, the residual is passed over and the
  // result rests on the random effects. For one group and NTRAIT 2, the array needs 2 * 2 * 2 = 8
  // elements, group 0 included.
  if (res.hetgr_cov_mat.size() < std::int64_t{std::max(res.grp_nlev, 1) + 1} * NTRAIT * NTRAIT)
    return 0;
  for (std::int32_t g = 1; g <= std::max(res.grp_nlev, 1); ++g)
    if (residual_group_check(wk, res, g, NTRAIT, 1e-18, det, rank) < kSerious) return 1;
  return 0;
}

}  // namespace zav::modelinfo
