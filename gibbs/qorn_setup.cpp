/*
 * Prepares a run of the sampler: opens and checks the inputs, sizes and fills the shared state
 * object, and leaves it ready for the first round. QORN_SETUP calls the helpers in turn and they
 * pass results on through QornState, so the order matters: dimensions come before the option
 * lines, and equation counts and groups before the arrays sized by them. Starting matrices must be
 * in place before missing traits are drawn from them. Bad input is reported in the listing and
 * ends the run. The round files are replaced last, after the input checks.
 */
#include "gibbs/qorn_setup.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/list_input.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "common/run/library_threads.h"
#include "common/run/run_services.h"
#include "common/run/thread_count.h"
#include "gibbs/class_covariates.h"
#include "gibbs/covariance_sampling.h"
#include "gibbs/data_in_memory.h"
#include "gibbs/equation_groups.h"
#include "gibbs/gibbs_round.h"
#include "gibbs/mixture.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/qorn_options.h"
#include "gibbs/restart.h"
#include "gibbs/solution_output.h"
#include "gibbs/thresholds.h"
#include "gibbs/trait_deviations.h"
#include "mme/work_files.h"
#include "modelinfo/zavgri.h"
#include "modelinfo/zavmrd.h"

namespace zav::gibbs {

namespace {

// Serves both a work file that did not open and model information that could not be read. It
// relies on qorn_terminates not returning.
[[noreturn]] void open_error() {
  free_line("Error in opening files.");
  qorn_terminates();
}

// Loops over NT, so the dimensions must be set first. It stops at the first trait whose code is
// not handled: 1 to 5, 7 and 8 pass, while 0, 6 or 9 end the run before an option line is read.
void check_trait_types(const QornState& st) {
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const std::int32_t c = st.mi.MODEL(t).trait_type;
    if (c >= 1 && c <= 8 && c != 6) continue;
    free_line(" ");
    free_line("Trait ", t, " has type code ", c);
    free_line(
        "Only Gaussian, censored, categorical, binary, mixture and cure-model traits are sampled "
        "by QORN");
    qorn_terminates();
  }
}

// Called after COUNT_EQUATIONS, whose counts in st.eq it prints. The RMAT index runs to NRAMAT + 1
// because the residual matrix follows those of the random effects: with two random effects,
// RMAT(3) is the residual.
void print_test_level_1(const QornState& st) {
  free_line("nramat,nralev,nbegr", st.NRAMAT, st.mi.NRALEV.vec(), st.eq.neq_iran);
  free_line("nbega", st.eq.neq_pedran);
  std::vector<std::int32_t> nrc;
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) nrc.push_back(st.mi.RMAT(k).n_rc);
  free_line("rmat(:)%n_rc", nrc);
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      std::vector<double> row;
      for (std::int32_t j = 1; j <= r.n_rc; ++j) row.push_back(r.cov_mat(i, j));
      free_line("k,i,j,rmat(k)%cov_mat", k, r.n_rc, i, row);
    }
  }
  // iv_50: the number of covariables of random regressions in MODINF.
  free_line("iv_50", st.mi.N_RANDOM_COVARIABLES);
  std::vector<std::int32_t> nreg;
  for (std::int32_t t = 1; t <= st.NT; ++t) nreg.push_back(st.mi.MODEL(t).n_reg);
  free_line("model(:)%n_reg", nreg);
  free_line("nregt", st.mi.N_COVARIABLES);
  free_line("nt", st.NT);
  free_line("mnef", st.mi.MAX_N_EF);
}

// Whether the n x n matrix m(i, j) is positive definite (Cholesky on a copy).
template <class M>
bool positive_definite(std::int32_t n, const M& m) {
  // Works column by column on the lower triangle; the upper triangle of m plays no part. For [1 2;
  // 2 1] the first column gives c(1,1) = 1 and c(2,1) = 2, the second diagonal leaves s = 1 - 4 =
  // -3, and the result is false. An order of zero skips the loops and returns true.
  Array2<double> c(n, n, 0.0);
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int32_t i = j; i <= n; ++i) {
      double s = m(i, j);
      for (std::int32_t q = 1; q < j; ++q) s -= c(i, q) * c(j, q);
      if (i == j) {
        // Written as !(s > 0.0) so that a NaN is refused along with zero and negative values;
        // isfinite adds infinity. Returning here also keeps the square root and the later
        // divisions by c(j, j) on positive numbers.
        if (!(s > 0.0) || !std::isfinite(s)) return false;
        c(j, j) = std::sqrt(s);
      } else {
        c(i, j) = s / c(j, j);
      }
    }
  }
  return true;
}

// The prior (co)variance matrices of MODINF and their inverses, before any
// round uses them: a matrix that is not finite or not positive definite is
// named with its values (as the other analysis programs name it), exit 16.
void check_priors(QornState& st) {
  // bad counts the matrices refused, indefinite those among them whose values are all finite. The
  // loop goes on after a bad matrix, so one run names them all.
  std::int32_t bad = 0, indefinite = 0;
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t n = r.n_rc;
    const std::string name = k <= st.NRAMAT ? "random effect " + std::to_string(k) : "the residual";
    // For a random effect the inverse must be finite too, because gif supplies the start value of
    // GIF. For the residual, at k = NRAMAT + 1, the covariances alone are tested.
    bool finite = true;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= n; ++j)
        finite = finite && std::isfinite(r.cov_mat(i, j)) &&
                 (k > st.NRAMAT || std::isfinite(r.gif(i, j)));
    // A matrix with a non-finite value skips the factorisation, so it is reported as not finite
    // and not as indefinite.
    const bool pd = finite && positive_definite(n, [&](std::int32_t i, std::int32_t j) {
                      return r.cov_mat(i, j);
                    });
    if (pd) continue;
    ++bad;
    if (finite) ++indefinite;
    free_line(" ");
    free_line("ERROR - MODINF: the prior (co)variance matrix of " + name +
              (finite ? " is not positive definite" : " or its inverse is not finite"));
    for (std::int32_t i = 1; i <= n; ++i) {
      std::vector<double> row, inv;
      for (std::int32_t j = 1; j <= n; ++j) {
        row.push_back(r.cov_mat(i, j));
        if (k <= st.NRAMAT) inv.push_back(r.gif(i, j));
      }
      free_line("        row " + std::to_string(i) + ":", row);
      if (!finite && k <= st.NRAMAT)
        free_line("        row " + std::to_string(i) + " of the inverse:", inv);
    }
  }
  if (bad == 0) return;
  // One finite but indefinite matrix is enough to take this exit, even if others were not finite.
  // The plain termination below is for runs where each bad matrix held a non-finite value.
  if (indefinite > 0) modelinfo::stop_on_starting_values(st.run);
  qorn_terminates();
}

// Step 21 without a restart of type > 2: the matrices of the model information.
void initial_matrices(QornState& st) {
  const modelinfo::RmatRecord& res = st.residual();
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    // GIF entries have the extent A x A; the inverse goes into the leading n_rc x n_rc block, and
    // elements outside it are not written here.
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= r.n_rc; ++j)
        st.GIF[static_cast<std::size_t>(k - 1)](i, j) = r.gif(i, j);
    st.GDET(k) = r.gdet;
  }
  if (st.IPRINT > 1) {
    free_line(" ");
    free_line("Determinant of initial G-Matrice(s)");
    for (std::int32_t k = 1; k <= st.NRAMAT; ++k) formatted_line("(30X,I5,G25.15)", k, st.GDET(k));
    free_line(" ");
    free_line("Det. of all existing R-Matrices ");
    for (std::int32_t g = 1; g <= st.G; ++g) {
      if (st.G >= 2) {
        label_line(" ");
        label_int("Residual variance group ........", g);
      }
      // Pattern indices start at 0, so n_isit + 1 determinants are printed per group.
      for (std::int32_t p = 0; p <= res.n_isit; ++p)
        formatted_line("(30X,I5,G25.15)", p, res.hetgr_rdet(g, p));
    }
    if (st.NT > 1) {
      free_line("    All possible R-inverses from initial R");
      for (std::int32_t g = 1; g <= st.G; ++g) {
        if (st.G >= 2) {
          label_line(" ");
          label_int("   Residual variance group ..............", res.hetgr_code(g));
        }
        for (std::int32_t p = 0; p <= res.n_isit; ++p) {
          label_int("Missing data pattern ", res.isit(p));
          for (std::int32_t i = 1; i <= st.NT; ++i) {
            std::vector<double> row;
            for (std::int32_t j = 1; j <= i; ++j) row.push_back(res.hetgr_riif(g, p, i, j));
            formatted_line("(1X,(T10,6G18.8))", row);
          }
        }
      }
    }
  }
  const std::int32_t NT = st.NT;
  // Fills group g from the one residual matrix shared by the groups. Inverse and determinant come
  // ready-made from the tables of group 1 at their lowest pattern index, so nothing is inverted
  // here. IDET_RVAR gets the square root of the determinant of the inverse and LVDET the logarithm
  // of the determinant: d = 4 gives 0.5 and about 1.386.
  auto from_common = [&](std::int32_t g) {
    for (std::int32_t i = 1; i <= NT; ++i)
      for (std::int32_t j = 1; j <= NT; ++j) {
        st.RCOV[static_cast<std::size_t>(g - 1)](i, j) = res.cov_mat(i, j);
        st.RCOVI[static_cast<std::size_t>(g - 1)](i, j) =
            res.hetgr_riif(1, res.hetgr_riif.lo(1), i, j);
      }
    const double d = res.hetgr_rdet(1, res.hetgr_rdet.lo2());
    st.IDET_RVAR(st.NRAMAT + g) = std::sqrt(1.0 / d);
    st.LVDET(st.NRAMAT + g) = std::log(d);
  };
  if (!(res.type == "GROUP")) {
    from_common(1);
    return;
  }
  std::int32_t errors = 0;
  for (std::int32_t g = 1; g <= st.G; ++g) {
    // Without separate priors per group, the group starts from the common matrix and needs no
    // sweep.
    if (!res.l_grp_prior) {
      from_common(g);
      continue;
    }
    Array2<double>& rc = st.RCOV[static_cast<std::size_t>(g - 1)];
    Array1<double> parm(NT * (NT + 1) / 2, 0.0);
    Array1<std::uint8_t> logi(NT, 0);
    for (std::int32_t i = 1; i <= NT; ++i)
      for (std::int32_t j = 1; j <= NT; ++j) rc(i, j) = res.hetgr_cov_mat(g, i, j);
    // The sweep works on one triangle in packed storage, 6 values for NT = 3. rc keeps the unswept
    // matrix, whose diagonal the tolerance and the pivot test below still need.
    for (std::int32_t i = 1; i <= NT; ++i)
      for (std::int32_t j = 1; j <= i; ++j) parm(IPOS_PACKED(i, j)) = rc(i, j);
    st.IDET_RVAR(st.NRAMAT + g) = 1.0;
    st.LVDET(st.NRAMAT + g) = 0.0;
    // Sweeping trait after trait turns parm into the inverse, while the product of the pivots is
    // the determinant. For [4 2; 2 3] the pivots are 4 and 3 - 2*2/4 = 2, so the product is 8;
    // LVDET ends at ln 8, about 2.079, and IDET_RVAR at sqrt(1/8), about 0.354.
    for (std::int32_t p = 1; p <= NT; ++p) {
      double pivot = 0;
      std::int32_t ier = 0;
      SWEEP_PACKED(p, parm, NT, sweep_tolerance(rc(p, p)), logi, pivot, ier);
      // The limit is relative to the original diagonal element, so the scale of a trait does not
      // matter. A pivot this small means the trait is nearly a linear combination of those swept
      // before it. Errors are counted so that the remaining groups are checked as well; values
      // computed from a bad pivot go no further, since the run ends after the loop.
      if (pivot <= 1e-18 * std::fabs(rc(p, p))) {
        free_line("Residual co-variance matrix not P.D. in group", g);
        ++errors;
      }
      st.LVDET(st.NRAMAT + g) += std::log(pivot);
      st.IDET_RVAR(st.NRAMAT + g) *= pivot;
    }
    // As after a draw: the square root of the determinant of the inverse,
    // and the logarithm of the determinant of the matrix.
    st.IDET_RVAR(st.NRAMAT + g) = std::sqrt(1.0 / st.IDET_RVAR(st.NRAMAT + g));
    for (std::int32_t i = 1; i <= NT; ++i)
      for (std::int32_t j = 1; j <= NT; ++j)
        st.RCOVI[static_cast<std::size_t>(g - 1)](i, j) = parm(IPOS_PACKED(i, j));
  }
  if (errors > 0) qorn_terminates();
}

void records_to_predict(QornState& st) {
  // The file is optional: without it the function returns silently and YPRED is left as it was.
  if (!fio::file_exists(unit::file::kPredictIn)) return;
  const std::string name(unit::file::kPredictIn);
  // A file that is there but cannot be read is refused, not taken as no
  // records to predict.
  const auto unreadable = [&](std::int32_t record, const fio::IoStatus& s) {
    free_line(" ");
    if (record == 0)
      free_line("ERROR - the file with records to predict \"" + name +
                "\" cannot be opened: " + s.message);
    else
      free_line("ERROR - record " + std::to_string(record) +
                " of the file with records to predict \"" + name +
                "\" does not hold a record number and a trait: " + s.message);
    qorn_terminates();
  };
  if (const fio::IoStatus s =
          fio::open(unit::kPredictIn,
                    {.file = name, .status = fio::Status::Old, .action = fio::Action::Read});
      !s.ok())
    unreadable(0, s);
  std::int32_t count = 0, a = 0, b = 0;
  // The first pass counts the records to size YPRED and proves that each can be read. count holds
  // the records read so far, so count + 1 is the number of the one that failed.
  for (;;) {
    const fio::IoStatus s = fio::read_list(unit::kPredictIn, a, b);
    if (s.end_of_file()) break;
    if (!s.ok()) unreadable(count + 1, s);
    ++count;
  }
  label_line(" ");
  label_int("No of records to predict .......................", count);
  // New entries start with zero value and sums. The file is then read a second time from its
  // beginning to fill in record and trait.
  st.YPRED.assign(static_cast<std::size_t>(count), {});
  (void)fio::rewind(unit::kPredictIn);
  // Each pair out of range is listed before the run ends, so a user can correct the file in one
  // go. NOBS and NT must be set by now.
  std::int32_t bad = 0;
  for (PredictRecord& p : st.YPRED) {
    (void)fio::read_list(unit::kPredictIn, p.record, p.trait);
    if (p.record < 1 || p.record > st.NOBS || p.trait < 1 || p.trait > st.NT) {
      free_line("Illegal record to be predicted", p.record, p.trait);
      ++bad;
    }
  }
  (void)fio::close(unit::kPredictIn);
  if (bad > 0) qorn_terminates();
}

// Replace discards an existing file of the same name, so a call must wait until the run is sure to
// go ahead.
void open_output(int unit, std::string_view name, fio::Form form) {
  if (!fio::open(unit, {.file = std::string(name), .status = fio::Status::Replace, .form = form})
           .ok()) {
    free_line("ERROR - cannot open file " + std::string(name));
    qorn_terminates();
  }
}

// The set of files follows the analysis type and the trait types. Type 0 does not touch
// sol_samples and res_samples, which stay false from their initialisation; unit kScr31 is opened
// whatever the type.
void open_round_files(QornState& st) {
  const std::int32_t type = st.opt.type;
  if (type > 2) open_output(unit::kGibSamples, unit::file::kGibSamples, fio::Form::Formatted);
  if (st.has_type(5) || st.has_type(7) || st.has_type(8))
    open_output(unit::kMixPi, unit::file::kMixPi, fio::Form::Formatted);
  if (st.has_type(3)) open_output(unit::kThreshold, unit::file::kThreshold, fio::Form::Formatted);
  if (type > 0) {
    open_output(unit::kPy, unit::file::kPy, fio::Form::Formatted);
    open_output(unit::kLpm, unit::file::kLpm, fio::Form::Formatted);
    st.sol_samples = st.mi.NSPEC_SOL != 0;
    // The file opens with a record holding NEQ, ahead of the samples, so the equations must be
    // counted before this point.
    if (st.sol_samples) {
      open_output(unit::kSolSamples, unit::file::kSolSamples, fio::Form::Unformatted);
      (void)fio::write_record(unit::kSolSamples, st.NEQ);
    }
    st.res_samples = st.mi.L_RESIDUAL;
    if (st.res_samples)
      open_output(unit::kResSamples, unit::file::kResSamples, fio::Form::Unformatted);
  }
  open_output(unit::kScr31, unit::file::kScr31, fio::Form::Unformatted);
}

}  // namespace

void OPENWORK(std::int32_t& status) {
  status = 0;
  // Presence is tested for the whole set first, so one absent file means that none is opened. If
  // an open fails, the loop still tries the others and status stays 1.
  if (!mme::analysis_inputs_present()) {
    status = 1;
    return;
  }
  for (const mme::WorkFile& f : mme::kAnalysisInputs)
    if (!mme::open_work_file(f)) status = 1;
}

namespace {

// The model information, the run's thread count and the listing's first
// page.
void open_model(QornState& st) {
  std::int32_t status = 0;
  OPENWORK(status);
  if (status > 0) open_error();
  modelinfo::ZAVMRD(st.run, st.mi, status);
  if (status != 0) open_error();
  // The library's threads follow the run's count (one unless the thread
  // variables asked for more): its default of one a processor makes the
  // sampler's many small products far slower.
  const ThreadCount threads = take_thread_count(st.run, st.mi.NTHREADS);
  // The count settled on replaces the one from MODINF, so code that reads NTHREADS later sees the
  // number in force.
  st.mi.NTHREADS = threads.count;
  set_library_threads(st.run, st.mi.NTHREADS);
  BANNER(st.run);
  st.run.line_count = 0;
  Listing(st.run).line(thread_count_line(threads));
}

// The run's dimensions from the model information.
void set_dimensions(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  st.NT = mi.NTRAIT;
  st.NRAMAT = mi.NRANDOM;
  st.NOBS = mi.DATA_COUNTS[2];
  // Arrays are sized by NOBS below: a count the data files can't hold stops
  // here (a file without a first record is reported when it is read).
  (void)check_record_count(st);
  st.IPRINT = mi.IPRINT;
  // At least one residual group is assumed, so that arrays sized by G have an entry even when the
  // model lists no group levels.
  st.G = std::max(st.residual().grp_nlev, 1);
  st.hetgr_n_obs = st.residual().hetgr_n_obs;
  // A is the largest order among NT and all the matrices, the residual included, so one extent
  // fits each of them. With NT = 2 and orders 2, 4 and 2, A and P are 4 and a packed triangle
  // takes PP = 4 * 5 / 2 = 10 values.
  st.A = st.NT;
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) st.A = std::max(st.A, mi.RMAT(k).n_rc);
  st.P = st.A;
  st.PP = st.P * (st.P + 1) / 2;
}

// The trait pairs without a residual covariance, marked in LNCOV.
void residual_covariance_pairs(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  checked_alloc(st.run, "QORN", "LNCOV", st.LNCOV, st.NT * (st.NT + 1) / 2, std::uint8_t{0});
  // The traits are checked before they are packed, since a number out of range could give a
  // position outside LNCOV. A pair listed twice just sets the same flag again.
  for (std::int32_t h = 1; h <= mi.N_RCOV_ZERO; ++h) {
    const std::int32_t a = mi.NORCOV(h, 1), b = mi.NORCOV(h, 2);
    if (a < 1 || a > st.NT || b < 1 || b > st.NT) {
      free_line("ERROR - trait pair without residual covariance out of range: ", a, b);
      qorn_terminates();
    }
    st.LNCOV(IPOS_PACKED(a, b, st.NT)) = 1;
  }
}

// The first equation of every fixed effect of every trait (IFEQNO), the
// fixed effects numbered after the regressions, effect by effect.
void fixed_equation_numbers(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  st.F = mi.MAX_N_FIXED;
  for (std::int32_t t = 1; t <= st.NT; ++t) st.F = std::max(st.F, mi.MODEL(t).n_fixed);
  // At least one column is kept for a model without fixed effects. An effect that a trait does not
  // have keeps equation number 0.
  st.IFEQNO.assign(st.NT, std::max(st.F, 1), 0);
  std::int32_t eqn = mi.NEQ_REG + 1;
  // The effect is the outer loop, so the traits' blocks for one effect lie side by side. With
  // NEQ_REG = 2, two traits with 3 levels each for effect 1, and effect 2 in trait 1 alone, the
  // first equations are IFEQNO(1,1) = 3, IFEQNO(2,1) = 6 and IFEQNO(1,2) = 9.
  for (std::int32_t j = 1; j <= st.F; ++j)
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      if (j > mi.MODEL(t).n_fixed) continue;
      st.IFEQNO(t, j) = eqn;
      eqn += mi.NLEV(t, j);
    }
  if (st.IPRINT > 1) {
    free_line(" ");
    free_line("        Structure of the random effects in the model");
    for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) free_line(k, mi.RMAT(k).n_rc);
  }
}

// The (co)variance matrices of the chain, their posterior sums and the
// chain's densities and DIC sums.
void allocate_chain(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  // Arrays of this length hold the random effects first and then the residual groups, with group g
  // at NRAMAT + g. For two random effects and three groups that is 5 entries, group 1 being the
  // third.
  const std::int32_t nmat = st.nramat_g();
  constexpr std::string_view z = "ZAVGIB";
  // Sizes are formed in 64 bits because a product of two 32-bit counts can overflow: 40 traits by
  // 100 million records is 4e9, beyond the 32-bit limit of about 2.1e9.
  const std::int64_t nt2 = static_cast<std::int64_t>(st.NT) * st.NT;
  checked_alloc_with(st.run, z, "RCOV", nt2 * st.G, [&] {
    st.RCOV.assign(static_cast<std::size_t>(st.G), Array2<double>(st.NT, st.NT, 0.0));
    st.RCOVI = st.RCOV;
    st.SRCOV = st.RCOV;
    st.SRCOVI = st.RCOV;
  });
  checked_alloc(st.run, z, "IDET_RVAR", st.IDET_RVAR, nmat, 0.0);
  checked_alloc_with(st.run, z, "sscp", static_cast<std::int64_t>(st.PP) * nmat, [&] {
    st.sscp.assign(st.PP, nmat, 0.0);
    st.PARPOSTMEAN = st.sscp;
    st.PARVAR = st.sscp;
    st.pars = st.sscp;
  });
  checked_alloc(st.run, "QORN1", "LVDET", st.LVDET, nmat, 0.0);
  ChainState& c = st.chain;
  checked_alloc(st.run, "QORN1", "soldens", c.soldens, st.NGROUPS, 0.0);
  checked_alloc(st.run, "QORN1", "orddens", c.orddens, nmat, 0.0);
  checked_alloc(st.run, "QORN1", "gropd", c.gropd, st.NGROUPS, std::uint8_t{1});
  checked_alloc(st.run, "QORN1", "matopd", c.matopd, nmat + 1, std::uint8_t{1});
  // The flags of the groups and matrices start at 1; the extra last entry alone starts at 0.
  c.matopd(nmat + 1) = 0;
  checked_alloc_with(st.run, "QORN2", "dic%ressum", static_cast<std::int64_t>(st.NT) * st.NOBS,
                     [&] {
                       st.dic.ressum.assign(st.NT, st.NOBS, 0.0);
                       st.dic.dic_s.assign(st.NT, 0.0);
                       st.dic.dic_m.assign(st.NT, 0.0);
                       st.dic.rrsum.assign(st.NT, st.G, 0.0);
                     });
  // The four model vectors start alike, each holding the matrix orders with the residual at NRAMAT
  // + 1 and zeros in any spare entries. This has to precede QORNVAR_ALLOC, which is given the
  // first vector.
  for (Array1<std::int32_t>& mv : c.mv) {
    mv.assign(std::max(st.NRAMAT + 1, 5), 0);
    for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) mv(k) = mi.RMAT(k).n_rc;
  }
  std::int32_t status = 0;
  QORNVAR_ALLOC(st, c.mv[0], status);
  if (status != 0) {
    free_line(" ");
    free_line("ERROR allocating memory");
    qorn_terminates();
  }
}

// The prior (co)variance matrices and the residual ones, at print level 2.
void print_start_matrices(const QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  if (st.IPRINT <= 1) return;
  free_line("Prior co-variance matrices");
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) {
    free_line("Matrix no ", k);
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      std::vector<double> row;
      for (std::int32_t j = 1; j <= r.n_rc; ++j) row.push_back(r.cov_mat(i, j));
      free_line(i, row);
    }
  }
  // These are the matrices the chain starts from, which can differ from the priors printed above
  // when a restart supplied them.
  free_line("Residual dispersion parameters");
  for (const Array2<double>& r : st.RCOV) free_line("rcov ", r.vec());
  for (const Array2<double>& r : st.RCOVI) free_line("rcovi ", r.vec());
}

// Start values of the missing traits, drawn given the observed ones.
void draw_missing_traits(QornState& st, bool restart_parms) {
  ChainState& c = st.chain;
  // The lagged generator continues the saved sequence only when r_parm
  // gave it one; every other run seeds it from the option-line seeds.
  if (!restart_parms) st.rng.ranmar.RMARIN(c.seedA, c.seedB);
  Array1<double> e(st.NT, 0.0);
  double lpy = 0.0;
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    // The work vector is shared by all records and cleared so that no value carries over from the
    // previous one. The draw uses the matrix of the record's own residual group, so RCOV and
    // IRESG_M must be filled by now.
    e.fill(0.0);
    MISSIMPUTE(st, e, st.rec.ISIT_M(v), st.RCOV[static_cast<std::size_t>(st.rec.IRESG_M(v) - 1)],
               lpy);
    // Observed values stay as read. Trait 1 is the highest of the NT pattern bits: with NT = 3,
    // pattern 5 (binary 101) marks traits 1 and 3 as observed, so trait 2 alone receives its draw.
    for (std::int32_t t = 1; t <= st.NT; ++t)
      if (!st.observed(v, t)) st.rec.Y_M(t, v) = static_cast<float>(e(t));
  }
}

}  // namespace

void QORN_SETUP(QornState& st) {
  open_model(st);
  modelinfo::ModelInfo& mi = st.mi;
  set_dimensions(st);
  check_trait_types(st);

  decide_restart(st);

  residual_covariance_pairs(st);
  // One entry per random effect plus one more; both arrays must exist before read_options_first,
  // which fills them.
  checked_alloc(st.run, "QORN", "PDF", st.PDF, st.NRAMAT + 1, 0);
  checked_alloc(st.run, "QORN", "DDF", st.DDF, st.NRAMAT + 1, 0);
  read_options_first(st);

  std::int32_t status = 0;
  modelinfo::COUNT_EQUATIONS(st.run, mi, st.eq, status);
  st.NEQ = st.eq.neq;
  if (st.opt.test_level == 1) print_test_level_1(st);
  ZAVgib_ALLOC(st, status);

  constexpr std::string_view q = "QORN";
  checked_alloc(st.run, q, "RHS", st.RHS, st.NEQ, 0.0);
  checked_alloc(st.run, q, "sol", st.sol, st.NEQ, 0.0);
  checked_alloc(st.run, q, "solpostmean", st.solpostmean, st.NEQ, 0.0);
  checked_alloc(st.run, q, "pev", st.pev, st.NEQ, 0.0);
  checked_alloc(st.run, q, "sols", st.sols, st.NEQ, 0.0);
  fixed_equation_numbers(st);

  // Has to come before the later option lines, which are read once the groups exist, and before
  // allocate_chain, which sizes arrays by NGROUPS.
  SETGROUPS(st);
  read_options_later(st);

  label_line(" ");
  label_int("No of groups for residual variance ................", st.G);
  allocate_chain(st);

  // The priors are checked on a restart too, even when the starting matrices will then come from
  // the restart file.
  check_priors(st);
  ChainState& c = st.chain;
  // A restart with analysis type 2 or lower still reads the old solutions below, but takes its
  // matrices from the model information and seeds the lagged generator afresh. Above 2, matrices,
  // generator states and record values are all taken up from the saved chain.
  const bool restart_parms = c.restart && st.opt.type > 2;
  if (restart_parms)
    read_restart_parameters(st);
  else
    initial_matrices(st);
  print_start_matrices(st);

  // The residual draws start from the residual matrices in force.
  for (std::int32_t g = 1; g <= st.G; ++g)
    st.IW_STR[static_cast<std::size_t>(st.NRAMAT + g - 1)].W =
        st.RCOV[static_cast<std::size_t>(g - 1)];

  records_to_predict(st);
  if (c.restart) read_old_solutions(st);
  TD_ALLOC(st);
  READTOMXD(st, status);
  if (status == 1) {
    free_line("Data not found");
    free_line("QORN terminates.");
    qorn_stop(16);
  }
  check_class_covariate_records(st);

  // Copied before the start values are drawn, so that a restart can put both random streams back
  // to where the saved chain left them.
  const random::RandomState kept_rng = st.rng;
  if (st.opt.type > 0) draw_missing_traits(st, restart_parms);
  if (st.has_type(3)) CATSET(st);
  mixture_setup(st);
  if (restart_parms) {
    // The restart file holds the chain's missing residuals and liabilities:
    // the start values drawn above serve only a file of an earlier version,
    // which does not, and both generators go on from their saved states.
    st.rng = kept_rng;
    read_restart_records(st);
  }
  if (mi.L_TD_PTD && mi.L_TD_PTD_PED) read_pedigree(st);
  // A listing that cannot be written ends the run before the files of the
  // rounds replace those of an earlier chain.
  check_listing(st.run);
  open_round_files(st);
}

}  // namespace zav::gibbs
