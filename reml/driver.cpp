#include "reml/driver.h"
#include "reml/boundary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/fio/unformatted.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/numeric/ipos_packed.h"
#include "common/run/cpu_time.h"
#include "common/run/run_services.h"
#include "mme/ll_to_csr.h"
#include "mme/setup_dense.h"
#include "mme/setup_ll.h"
#include "reml/dense_solver.h"
#include "reml/derivatives.h"
#include "reml/em_info.h"
#include "reml/kept_files.h"
#include "reml/reports.h"
#include "reml/sparse_solver.h"
#include "reml/theta.h"
#include "reml/update.h"

namespace zav::reml {

void restrict_equations(ZavaiState& st, modelinfo::RestrictionStep step) {
  mme::MmeStore& s = st.store;
  const auto n = static_cast<std::size_t>(s.neq);
  modelinfo::MmeForRestrictions m;
  m.rhs = std::span<double>(s.rhs.data(), n);
  if (st.dense()) {
    if (s.l_eq_rest.size() != s.neq) s.l_eq_rest.assign(s.neq, 0);
    m.zhz_f = std::span<double>(s.zhz_f.data(), n * n);
    m.l_eq_rest = std::span<std::uint8_t>(s.l_eq_rest.data(), n);
  } else {
    m.IA =
        std::span<const std::int32_t>(s.ifirst.data(), static_cast<std::size_t>(s.ifirst.size()));
    m.JA = std::span<const std::int32_t>(s.ivcol.data(), static_cast<std::size_t>(s.ivcol.size()));
    m.A = std::span<double>(s.zhz.data(), static_cast<std::size_t>(s.zhz.size()));
  }
  modelinfo::SET_EQ_RESTRICTIONS(st.run, st.mi, st.eq, st.rest, step, m);
}

namespace {

std::int32_t msec() {
  std::int32_t t = 0;
  return CPU_MSEC(t);
}

void first_listing(ZavaiState& st) {
  const WorkArrays& w = st.w;
  label_line("");
  label_line("");
  label_line("No. of parameters in Likelihood Function (L) .", st.ncv_parm, 11);
  const std::int32_t r = st.restricted_count();
  if (r > 0) label_line("There off restricted .........................", r, 11);
  label_line("");
  label_line("Initial Parameter vector for L  ");
  label_line("");
  label_line("     No         Parameter       ");
  for (std::int32_t k = 1; k <= st.ncv_parm; ++k) {
    if (!w.L_CV_RESTRICT(k))
      format_line("(30X,I5,G25.15)", k, w.THETA(k));
    else if (w.L_CV_USERREST(k))
      format_line(
          "(30X,I5,G25.15,A)", k, w.THETA(k),
          w.L_CV_REST_ZERO(k) ? " User restricted to zero" : " User restricted non-zero value");
    else if (w.L_CV_NOINFO(k))
      format_line("(30X,I5,G25.15,A)", k, w.THETA(k), " No information in data");
  }
  label_line("");
}

void determinant_listing(ZavaiState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  label_line("");
  label_line("Determinant of initial G-Matrice(s)");
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) format_line("(30X,I5,G25.15)", k, mi.RMAT(k).gdet);
  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  label_line("");
  label_line(" Det. of R-Matrices for all pattern of recorded traits");
  for (std::int32_t l = 1; l <= res.grp_nlev; ++l) {
    if (res.grp_nlev >= 2) {
      label_line("");
      label_line(" Residual CV group: ", res.hetgr_code(l), 11);
    }
    for (std::int32_t m = 1; m <= res.n_isit; ++m)
      format_line("(30X,I5,G25.15)", res.isit(m), res.hetgr_rdet(l, m));
  }
  if (mi.NTRAIT <= 1) return;
  label_line(" R-inverse from initial R for all existing pattern of missing traits");
  for (std::int32_t l = 1; l <= res.grp_nlev; ++l) {
    if (res.grp_nlev >= 2) {
      label_line("");
      label_line(" Heterogen residual CV group: ", res.hetgr_code(l), 11);
    }
    for (std::int32_t m = 1; m <= res.n_isit; ++m) {
      label_line("");
      free_line("ISIT: ", res.isit(m));
      for (std::int32_t i = 1; i <= mi.NTRAIT; ++i) {
        std::vector<double> v;
        for (std::int32_t j = 1; j <= i; ++j) v.push_back(res.hetgr_riif(l, m, i, j));
        format_line("(3X,I3,(T8,6G13.6))", i, v);
      }
    }
  }
}

struct Geometry {
  std::int32_t blanks, lines, dashes;
};

void summary_header(const Geometry& g) {
  free_line("Eval Criterion    !!Delta!!   !!Gradient!! " + std::string(g.blanks, ' ') +
            "Parameters");
  free_line("---- ---------     ---------  ------------ |" + std::string(g.dashes, '-'));
}

void glmm_summary_header(const Geometry& g) {
  free_line("GLMM   # of");
  free_line("round  Eval  Criterion   !!Delta!! !!Gradient!! " + std::string(g.blanks, ' ') +
            "Parameters");
  free_line("-----  ----  ---------   --------- ------------  " + std::string(g.dashes, '-'));
}

void glmm_summary_row(const ZavaiState& st, std::int32_t glmm_round, std::int32_t iround) {
  format_line("(I5,2X,I4,2X,G13.6,G9.2,3X,G9.2,T49,'|',4G14.5,:,/,(T49,'|',4G14.5))", glmm_round,
              iround, st.crit.llh, st.delta_norm, st.gradient_norm, st.w.THETA);
}

struct RoundTimes {
  std::int32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
};

// The first part of a round: the MME of the stored matrices set up, put in
// the solver's form, factorised and solved, and the criterion formed.
// `structure` asks for the listing of the size and structure of the MME.
RoundTimes evaluate_criterion(ZavaiState& st, std::int32_t iround, std::int32_t flag,
                              bool structure) {
  modelinfo::ModelInfo& mi = st.mi;
  const bool sparse = !st.dense();
  RoundTimes t;
  t.t0 = msec();
  st.crit.gdetl = 0.0;
  st.solve_unsound = false;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k)
    st.crit.gdetl += (st.tab.NRALEV(k) - mi.RMAT(k).n_phg) * std::log(st.w.GDET(k));
  mme::SetupContext cx = st.setup();
  if (sparse) {
    mme::ZAVBMM(cx, flag);
    t.t1 = msec();
    (void)mme::MME_TO_CSR(st.store);
    restrict_equations(st, modelinfo::RestrictionStep::impose);
    t.t2 = msec();
  } else {
    st.store.zhz_f.fill(0.0);
    st.store.rhs.fill(0.0);
    mme::ZAVBMMD(cx, flag);
    restrict_equations(st, modelinfo::RestrictionStep::build);
    restrict_equations(st, modelinfo::RestrictionStep::impose);
    t.t1 = t.t2 = msec();
  }
  st.crit.slnrd = st.counters.LOGDET_R;
  st.crit.ypy = st.counters.YRY;

  if (structure) {
    label_line("");
    if (st.ncv_parm > 30) st.out.page();
    label_line("SIZE AND STRUCTURE OF MIXED MODEL EQUATIONS   ");
    label_line("");
    label_line("");
    label_line("No of equations in system ....................", st.eq.neq, 11);
    label_line("No of fixed equations ........................", st.eq.neq_fixed, 11);
    label_line("No of random equations .......................", st.eq.neq_random, 11);
    if (sparse)
      label_line("No of non-zero elements in MME................", st.counters.NZE_MME, 11);
    if (st.counters.NEL_AINV > 0)
      label_line("No of non-zero elements in A-inverse .........", st.counters.NEL_AINV, 11);
    if (st.rest.NREST != 0)
      label_line("No of restriction assumed ....................", st.rest.NREST, 11);
  }

  // A stop signal ends the run between the steps of a round, which keeps
  // the files of the round before.
  check_stop_signal(st.run);
  if (st.store.neq > 0) {
    if (sparse) {
      AISOLV(st, iround, 1);
    } else {
      if (iround == 1) AISOLVD(st, iround, 0);
      AISOLVD(st, iround, 1);
    }
  }
  t.t3 = msec();
  Criterion& c = st.crit;
  c.llh = c.gdetl + c.slnrd + c.detcl + c.ypy + c.dia1 + c.ldet_A;
  // A solve that failed its check has no criterion.
  if (st.solve_unsound) c.llh = std::nan("");
  if (st.IPRINT >= 2)
    free_line("llh,slnrd,gdetl,detcl,ypy,dia1,ldet_A: ", c.llh, c.slnrd, c.gdetl, c.detcl, c.ypy,
              c.dia1, c.ldet_A);
  return t;
}

// The second part: the inverse, the derivatives and the information
// matrices the method needs. t4 and t5 the readings after the inverse and
// after the derivatives.
void evaluate_derivatives(ZavaiState& st, std::int32_t iround, std::int32_t& t4, std::int32_t& t5) {
  const std::int32_t ncv = st.ncv_parm, variant = st.variant(), r = st.restricted_count();
  if (!st.dense()) {
    AISOLV(st, iround, 2);
    // One column index of the inverse for the derivatives below.
    st.sparse.columns.emplace(st.store);
  } else {
    AISOLVD(st, iround, 2);
  }
  t4 = msec();
  check_stop_signal(st.run);
  SETUP_AIPF(st, iround);
  if ((variant == 1 || variant == 4) && r < ncv) AI_INFO(st, iround);
  std::int32_t status = 0;
  emFDRA(st, iround, status);
  if ((variant == 1 || variant == 2) && r < ncv) EM_INFO_MATRIX(st, st.records);
  if (variant == 3) EM_INFO_SOLVE(st, status);
  st.sparse.columns.reset();
  t5 = msec();
}

// A criterion that is not a finite number in round 1: nothing to iterate
// from. The run ends naming it and its terms.
[[noreturn]] void stop_on_criterion(ZavaiState& st, std::int32_t iround) {
  const Criterion& c = st.crit;
  const std::string what = "The REML criterion -2logL of round " + std::to_string(iround) +
                           " is not a finite number: " + value_text(c.llh, 12);
  const std::string terms = "terms: log det G " + value_text(c.gdetl) + ", log det R " +
                            value_text(c.slnrd) + ", log det C " + value_text(c.detcl) +
                            ", y'R-1y " + value_text(c.ypy) + ", -rhs'sol " + value_text(c.dia1) +
                            ", log det A " + value_text(c.ldet_A);
  const std::string check = "Check the starting (co)variances: a matrix on the boundary?";
  free_line(" ");
  free_line(what);
  free_line(terms);
  free_line(check);
  fatal_stop(st.run, what, terms, check);
}

// The rounding of a criterion: the sum of the magnitudes of its terms,
// which cancel in the sum.
double criterion_magnitude(const Criterion& c) {
  return std::fabs(c.gdetl) + std::fabs(c.slnrd) + std::fabs(c.detcl) + std::fabs(c.ypy) +
         std::fabs(c.dia1) + std::fabs(c.ldet_A);
}

// The criterion c lies clearly above the best: beyond kCriterionRounding
// times the magnitude of the terms of either, or is not a finite number.
bool clearly_above(const Criterion& c, const Criterion& best) {
  if (!std::isfinite(c.llh)) return true;
  const double scale = std::max(criterion_magnitude(c), criterion_magnitude(best));
  return c.llh - best.llh > kCriterionRounding * scale;
}

RoundStart round_start(const ZavaiState& st) {
  return {st.mi.RMAT, st.w.THETA, st.w.L_VAR_LOCKED, st.w.GDET, st.leval_bytes};
}

void restore_start(ZavaiState& st, const RoundStart& s) {
  st.mi.RMAT = s.RMAT;
  st.w.THETA = s.THETA;
  st.w.L_VAR_LOCKED = s.L_VAR_LOCKED;
  st.w.GDET = s.GDET;
}

// The derivatives and information of the best round, from which the
// update takes its next trial.
void restore_update_input(ZavaiState& st, const BestRound& b) {
  st.w.AI = b.AI;
  st.w.EMI = b.EMI;
  st.w.FDEV = b.FDEV;
  st.fnormai = b.fnormai;
  st.fnormem = b.fnormem;
}

// The trial after `used`: variant 1 the next weight toward EM (past the
// pure EM step, that step halved), variant 4 the step halved.
std::int32_t next_trial(const ZavaiState& st, std::int32_t used) {
  const std::int64_t next = st.variant() == 4 ? std::int64_t{2} * used : std::int64_t{used} + 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(next, kMaxTrial));
}

// No shorter step is left: the step would be below 2^-kMaxHalvings of
// the first one.
bool trial_exhausted(const ZavaiState& st, std::int32_t trial) {
  if (st.variant() == 4) return trial > kMaxDivisor || trial <= 0;
  return trial > std::int64_t{std::max(st.set.EM_STEP_SIZE, 1)} + kMaxHalvings;
}

void remember_best(ZavaiState& st, std::int32_t iround, RoundStart&& start) {
  BestRound& b = st.best;
  const WorkArrays& w = st.w;
  b.round = iround;
  b.crit = st.crit;
  b.start = std::move(start);
  b.delta_norm = st.delta_norm;
  b.gradient_norm = st.gradient_norm;
  b.CONVH = st.CONVH;
  b.ASD = w.ASD;
  b.AI = w.AI;
  b.EMI = w.EMI;
  b.FDEV = w.FDEV;
  b.fnormai = st.fnormai;
  b.fnormem = st.fnormem;
  b.next_trial = next_trial(st, st.update_trial);
  b.next_em_trial = st.update_em_trial + 1;
}

// The line under the summary row of a recovered round.
void recovery_line(const ZavaiState& st, const BestRound& b, bool exhausted) {
  if (!std::isfinite(st.crit.llh) && st.variant() != 1 && st.variant() != 4) {
    format_line("(3X,A,I5,A)", "(  -2logL not a finite number: the iteration ends at round",
                b.round, " )");
    return;
  }
  if (exhausted) {
    format_line("(3X,A,I5,A)", "(  -2logL above that of round", b.round,
                ": no shorter step is left )");
    return;
  }
  const std::int32_t s = std::max(st.set.EM_STEP_SIZE, 1);
  const std::int32_t u = st.update_em_trial > 0 ? st.update_em_trial : st.update_trial;
  if (st.variant() == 4 && st.update_em_trial == 0)
    format_line("(3X,A,I5,A,I11,A)", "(  -2logL above that of round", b.round,
                ": its step divided by", u, " )");
  else if (u <= s)
    format_line("(3X,A,I5,A,I3,A)", "(  -2logL above that of round", b.round, ": its step,", u,
                " steps towards EM )");
  else
    format_line("(3X,A,I5,A,I3,A)", "(  -2logL above that of round", b.round,
                ": its EM step halved", u - s, " times )");
}

// EM's own stopping tests say little where a variance is small (its step
// is small there, far from the optimum too): they are confirmed by the
// Newton decrement g' AI^-1 g of the round, free of units, with the
// derivatives of the round and its AI matrix (formed from the round's
// factorisation, as after an EM run). Twice -2 log L's distance from the
// optimum where the quadratic model holds. AI, AI_I and fnormai stay as
// the update left them.
double ai_decrement(ZavaiState& st, std::int32_t iround) {
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  const Array1<double> ai = w.AI, ai_i = w.AI_I, aicor = w.AICOR;
  const double fnormai = st.fnormai;
  // The AI methods have the round's AI matrix already.
  const bool em = st.variant() == 2 || st.variant() == 3;
  if (em) AI_INFO(st, iround);
  Array1<double> inverse = w.AI, g = w.GRAD;
  chain_correlation_restrictions(st, g, inverse);
  double smallest = 0.0;
  std::int32_t rank = 0;
  Array1<double> eigen;
  Array1<double> units = parameter_scales(st, w.THETA);
  for (std::int32_t k = 1; k <= ncv; ++k) units(k) = 1.0 / units(k);
  invert_over_free(inverse, ncv, w.L_CV_RESTRICT, 1e-12, smallest, rank, eigen, false, &units);
  double d = 0.0;
  for (std::int32_t k = 1; k <= ncv; ++k)
    for (std::int32_t l = 1; l <= ncv; ++l)
      if (!w.L_CV_RESTRICT(k) && !w.L_CV_RESTRICT(l)) d += g(k) * inverse(IPOS_PACKED(k, l)) * g(l);
  w.AI = ai;
  w.AI_I = ai_i;
  w.AICOR = aicor;
  st.fnormai = fnormai;
  return d;
}

// Ends the listing of the iteration with `text`.
void end_line(Listing& out, const char* text) {
  out.page();
  free_line(" ");
  label_line(text);
  flush_listing();
}

// After the stopping tests: an update that kept the parameters leaves
// nothing to iterate on (the next round would be this one again).
DriverEnd stalled_end(ZavaiState& st, std::int32_t iround) {
  end_line(st.out, "Iteration stopped: no acceptable update step ");
  run_log_message(st.run, LogMessage::Warning, "No acceptable step of the parameter update",
                  "iteration stopped after round " + std::to_string(iround), "");
  return DriverEnd::stalled;
}

// What the update of a round did: e steps towards EM, a failed round
// recovered from the best one (exhausted: no shorter step is left), and
// the times after the derivatives (t4) and the update (t5).
struct RoundUpdate {
  std::int32_t e = 0;
  bool exhausted = false, recovered = false;
  std::int32_t t4 = 0, t5 = 0;
};

// The update of round iround, whose criterion is clearly above the best
// round's when `failed`: families x1 and x4 take a shorter step from the
// best round's parameters with its derivatives; the EM families go their
// own way. A round that becomes the best keeps what it started from.
RoundUpdate update_round(ZavaiState& st, std::int32_t iround, bool failed, bool linear,
                         std::int32_t r, const RoundTimes& t, RoundStart& start) {
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  BestRound& best = st.best;
  const Criterion& c = st.crit;
  RoundUpdate u;
  u.t4 = u.t5 = t.t3;
  if (failed && (variant == 1 || variant == 4) && r < ncv) {
    u.recovered = true;
    restore_start(st, best.start);
    restore_update_input(st, best);
    const std::int32_t trial = best.next_trial;
    const bool exhausted = trial_exhausted(st, trial);
    // Variant 4 from a round near the boundary: first the next step
    // towards EM (the AI step there points out of the space).
    const std::int32_t em_last = std::max(st.set.EM_STEP_SIZE, 1) + kMaxHalvings;
    const std::int32_t em_trial =
        variant == 4 && best.next_em_trial <= em_last && random_matrix_near_singular(st)
            ? best.next_em_trial
            : 0;
    u.exhausted = exhausted && em_trial == 0;
    if (!u.exhausted) {
      EMPUPD1(st, iround, u.e, exhausted ? kMaxTrial : trial, em_trial);
      if (st.update_em_trial > 0) {
        best.next_em_trial = st.update_em_trial + 1;
      } else {
        if (em_trial > 0) best.next_em_trial = kMaxTrial;
        best.next_trial = next_trial(st, st.update_trial);
      }
    } else {
      st.update_stalled = true;
    }
    u.t4 = u.t5 = msec();
  } else if (failed && !std::isfinite(c.llh) && r < ncv) {
    // The EM families have no shorter step: a criterion that is not a
    // number ends the iteration, which keeps the best round.
    u.recovered = u.exhausted = true;
    restore_start(st, best.start);
    st.update_stalled = true;
    u.t4 = u.t5 = msec();
  } else {
    evaluate_derivatives(st, iround, u.t4, u.t5);
    if (r < ncv) EMPUPD1(st, iround, u.e);
    if (linear && !failed && (best.round == 0 || c.llh < best.crit.llh))
      remember_best(st, iround, std::move(start));
  }
  return u;
}

// The rank of the MME and the size of the solver's work, listed after the
// first round.
void rank_listing(ZavaiState& st, bool sparse) {
  // The dense path counts the fixed equations it took as dependent, as
  // the sparse factorisations do.
  std::int32_t rank = sparse ? st.mme_rank : st.store.neq;
  if (!sparse) {
    st.rank = rank;
    for (std::int32_t e = 1; e <= st.l_ldep.size(); ++e) rank -= st.l_ldep(e) != 0;
  }
  label_line("Rank of MME ..................................", rank - st.rest.NREST, 11);
  // The random equations are of full rank: the rest is the fixed part's,
  // the p of the constant the criterion leaves out.
  st.fixed_rank = rank - st.rest.NREST - st.eq.neq_random;
  label_line("Rank of fixed part ...........................", st.fixed_rank, 11);
  if (st.store.neq != rank)
    label_line("Extra restriction imposed due to dependencies.", st.store.neq - rank, 11);
  if (st.mi.IMETHOD <= 4 && st.store.neq > 0)
    label_line("No of elements needed in SPFAC work-vector ...", st.sparse.NAVAIL, 11);
  // The state goes to a scratch file in the temporary folder (TMPDIR).
  if (st.sparse.snldl_state_bytes > 0)
    label_line("Bytes of the SNLDL state on the scratch file .", st.sparse.snldl_state_bytes, 11);
  label_line("");
}

// The times of the first evaluation, t6 its end.
void timing_listing(bool sparse, const RoundTimes& t, const RoundUpdate& u, std::int32_t t6) {
  const std::int32_t t0 = t.t0, t1 = t.t1, t2 = t.t2, t3 = t.t3, t4 = u.t4, t5 = u.t5;
  label_line("");
  label_line("TIMING (IN SEC.) FOR FIRST EVALUATION         ");
  label_line("");
  label_line("Time to set up MME ...........................", (t1 - t0) / 1000, 11);
  if (sparse) {
    label_line("Time to organize MME in IA, JA, A form .......", (t2 - t1) / 1000, 11);
    label_line("Time to solve MME ............................", (t3 - t2) / 1000, 11);
    label_line("Time to calculate sparse inverse of LHS ......", (t4 - t3) / 1000, 11);
  } else {
    label_line("Time to solve MME ............................", (t3 - t2) / 1000, 11);
    label_line("Time to calculate inverse of LHS .............", (t4 - t3) / 1000, 11);
  }
  label_line("Time to setup first and second Derivative ....", (t5 - t4) / 1000, 11);
  label_line("Total time for current evaluation ............", (t6 - t0) / 1000, 11);
}

// The end of a round of a generalised model, which lists only the last
// row of the call; its iteration ends on the gradient or the update norm
// for every method. Empty: the iteration goes on.
std::optional<DriverEnd> glmm_round_end(ZavaiState& st, const Geometry& geo, std::int32_t max_round,
                                        std::int32_t iround, std::int32_t glmm_round,
                                        bool first_list, std::int32_t r) {
  Listing& out = st.out;
  if (fio::file_exists(unit::file::kStop)) {
    end_line(out, "MINIMIZATION PROCESS TERMINATED BY USER    ");
    return DriverEnd::stop_file;
  }
  if (iround >= max_round) {
    out.page();
    free_line(" ");
    glmm_summary_row(st, glmm_round, iround);
    out.count(geo.lines);
    flush_listing();
    return DriverEnd::round_limit;
  }
  if (glmm_round == 1 && iround == 1 && first_list) {
    out.count(7);
    out.page();
    label_line("");
    label_line("SUMMARY OF MINIMIZATION PROCESS");
    label_line("");
    glmm_summary_header(geo);
    out.count(6);
  }
  if (st.gradient_norm < st.set.CRIT_GRADIENT || st.delta_norm < st.set.CRIT_UPDATE ||
      r == st.ncv_parm) {
    if (out.lines() + geo.lines > 78) {
      out.page();
      label_line("");
      glmm_summary_header(geo);
      out.count(4);
    }
    glmm_summary_row(st, glmm_round, iround);
    out.count(geo.lines);
    flush_listing();
    return DriverEnd::converged;
  }
  if (st.update_stalled) return stalled_end(st, iround);
  return std::nullopt;
}

// The summary row of a round of a linear model.
void summary_row(ZavaiState& st, const Geometry& geo, std::int32_t iround, const RoundUpdate& u) {
  Listing& out = st.out;
  if (iround == 1) {
    out.page();
    label_line("");
    label_line("SUMMARY OF MINIMIZATION PROCESS");
    label_line("");
    summary_header(geo);
    out.count(5);
  } else if (out.lines() + geo.lines > 78) {
    out.page();
    label_line("");
    summary_header(geo);
    out.count(3);
  }
  format_line("(I4,1X,G13.6,G11.4,2X,G11.4,T45,'|',4G14.5,:,/,(T45,'|',4G14.5))", iround,
              st.crit.llh, st.delta_norm, st.gradient_norm, st.w.THETA);
  out.count(geo.lines);
  if (u.recovered) {
    recovery_line(st, st.best, u.exhausted);
    out.count(1);
  } else if (st.variant() == 1 && u.e >= 2 && !st.update_stalled) {
    format_line("(3X,A,I3,A)", "(  # of steps towards EM : ", u.e - 1,
                u.e > st.set.EM_STEP_SIZE ? " -> A pure EM update )" : " )");
    out.count(1);
  }
  free_line("CONVH= ", st.CONVH);
  free_line(" ");
  out.count(2);
}

// The stopping tests of a round of a linear model. The measures of a
// recovered round are those of the best round and of a shortened step:
// they say nothing of convergence. Empty: the iteration goes on.
std::optional<DriverEnd> linear_round_end(ZavaiState& st, std::int32_t max_round,
                                          std::int32_t iround, const RoundUpdate& u,
                                          bool& em_noted) {
  const std::int32_t variant = st.variant();
  if (!u.recovered && (variant == 1 || variant == 4) && std::fabs(st.CONVH) < st.set.CRIT_HESSIAN) {
    free_line(" ");
    label_line("Converged on Hessian convergence criterion");
    flush_listing();
    return DriverEnd::converged;
  }
  if (fio::file_exists(unit::file::kStop)) {
    end_line(st.out, "MINIMIZATION PROCESS TERMINATED BY USER    ");
    return DriverEnd::stop_file;
  }
  if (iround >= max_round) {
    st.out.page();
    free_line(" ");
    label_line("Maximum number of iteration rounds reached :", max_round, 11);
    flush_listing();
    return DriverEnd::round_limit;
  }
  if (u.recovered) {
    if (u.exhausted) return stalled_end(st, iround);
    return std::nullopt;
  }
  // The Hessian test of Kelden's EM reads g' EMI^-1 g, without units;
  // Tervik's CONVH is a sum of squared EM estimates (units of theta^2),
  // no test. The update norm is taken relative to the parameters' scales.
  const bool ai = variant == 1 || variant == 4;
  const bool first_test =
      ai ? st.gradient_norm < st.set.CRIT_GRADIENT : variant == 2 && st.CONVH < st.set.CRIT_HESSIAN;
  const bool step_test = st.relative_step < st.set.CRIT_UPDATE;
  bool confirmed = ai && first_test;
  if ((!ai && first_test) || (step_test && !confirmed)) {
    const double d = ai_decrement(st, iround);
    confirmed = d < (ai ? kAiStepDecrementBound : kEmDecrementBound);
    if (!confirmed && !em_noted) {
      free_line("Stopping test met in round ", iround, " with g'AI^-1g = ", d,
                ": far from the optimum, the iteration goes on");
      em_noted = true;
    }
  }
  if (first_test && confirmed) {
    end_line(st.out, ai ? "Converged on norm of gradient vector        "
                        : "Converged on the Hessian criteria          ");
    return DriverEnd::converged;
  }
  if (step_test && confirmed) {
    end_line(st.out, "Converged on norm of update vector          ");
    return DriverEnd::converged;
  }
  if (st.update_stalled) return stalled_end(st, iround);
  return std::nullopt;
}

}  // namespace

DriverEnd REML_DRIVER(ZavaiState& st, std::int32_t max_round, std::int32_t& iround,
                      std::int32_t& glmm_round) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  const std::int32_t ncv = st.ncv_parm;
  bool linear = true;
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t) linear = linear && !mi.MODEL(t).l_glmm;
  bool first_list = true;
  if (!linear) {
    const std::int32_t g = glmm_round;
    glmm_round = g + 1;
    if (g != 0 || iround > 1) {
      st.IPRINT = 0;
      first_list = false;
    }
  }
  const Geometry geo{ncv == 1   ? 4
                     : ncv == 2 ? 9
                     : ncv == 3 ? 18
                                : 23,
                     (ncv + 3) / 4 + 1, std::min(14 * ncv, 56)};
  st.crit.llh = 0.0;
  st.update_stalled = false;
  w.OTHETA.fill(0.0);
  if (linear) first_listing(st);
  st.crit.ldet_A = 0.0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k)
    st.crit.ldet_A += mi.RMAT(k).n_rc * mi.RMAT(k).ldet;
  w.L_DIAG.fill(0);
  for (std::int32_t k = 1; k <= ncv; ++k) w.L_DIAG(k * (k + 1) / 2) = 1;
  label_parameters(st);
  if (st.IPRINT > 0) determinant_listing(st);
  const bool sparse = !st.dense();
  if (sparse) restrict_equations(st, modelinfo::RestrictionStep::build);

  const std::int32_t r = st.restricted_count();
  BestRound& best = st.best;
  best = BestRound{};
  st.round_failed = false;
  bool em_noted = false;
  std::int32_t first_rank = 0;
  for (;;) {
    ++iround;
    // What the round starts from, kept when it becomes the best round.
    RoundStart start;
    if (linear) start = round_start(st);
    const std::int32_t flag = st.IPRINT > 0 && iround <= 2 ? 1 : iround <= 2 ? st.IPRINT : 0;
    st.tab.IPRINT = iround <= 2 ? st.IPRINT : 0;
    const RoundTimes t = evaluate_criterion(st, iround, flag, linear && first_list && iround == 1);
    Criterion& c = st.crit;
    if (iround == 1 && !std::isfinite(c.llh)) stop_on_criterion(st, iround);
    // The dependencies of the MME lie among the fixed effects and do not
    // change with the parameters: a sparse solve that takes more equations
    // as dependent than the first round's lost the pivots of its random
    // equations to rounding, and its criterion lacks their terms.
    if (iround == 1) first_rank = st.mme_rank;
    if (sparse && linear && best.round > 0 && st.mme_rank < first_rank) {
      free_line(" ");
      free_line("The solve of round ", iround, " took ", first_rank - st.mme_rank,
                " more equations as dependent than round 1: the round is a failed step");
      st.solve_unsound = true;
      c.llh = std::nan("");
    }
    // A round clearly above the best so far is a failed step of the update.
    const bool failed = linear && best.round > 0 && clearly_above(c, best.crit);
    st.round_failed = failed;
    const RoundUpdate u = update_round(st, iround, failed, linear, r, t, start);
    const std::int32_t t6 = msec();

    if (linear && first_list && iround == 1) rank_listing(st, sparse);
    if ((first_list && iround == 1) || (st.IPRINT > 0 && iround <= 2))
      timing_listing(sparse, t, u, t6);

    std::optional<DriverEnd> end;
    if (!linear) {
      end = glmm_round_end(st, geo, max_round, iround, glmm_round, first_list, r);
    } else {
      summary_row(st, geo, iround, u);
      WRITE_ROUND_FILES(st, iround);
      end = linear_round_end(st, max_round, iround, u, em_noted);
    }
    if (end) return *end;
  }
}

bool KEEP_BEST_ROUND(ZavaiState& st) {
  BestRound& b = st.best;
  if (!st.round_failed || b.round == 0) return false;
  const std::int32_t last = st.iround;
  restore_start(st, b.start);
  // Once more, without prints: the solutions, the inverse and the
  // information that the end of the run uses are then those of the kept
  // parameters.
  const std::int32_t print = st.IPRINT;
  st.IPRINT = 0;
  st.tab.IPRINT = 0;
  (void)evaluate_criterion(st, last + 1, 0, false);
  std::int32_t t4 = 0, t5 = 0;
  evaluate_derivatives(st, last + 1, t4, t5);
  st.IPRINT = print;
  st.crit = b.crit;
  st.delta_norm = b.delta_norm;
  st.gradient_norm = b.gradient_norm;
  st.CONVH = b.CONVH;
  st.w.ASD = b.ASD;
  st.iround = b.round;
  st.round_failed = false;
  WRITE_KEPT_ROUND_FILES(st, b.round, b.start.leval_bytes);
  const std::string what = "-2logL of round " + std::to_string(last) +
                           " lies above that of round " + std::to_string(b.round) +
                           ", the best round";
  const std::string kept = "the estimates of round " + std::to_string(b.round) +
                           " are kept (-2logL " + value_text(b.crit.llh, 12) + ")";
  free_line(" ");
  free_line(what);
  free_line(kept);
  free_line(" ");
  flush_listing();
  run_log_message(st.run, LogMessage::Warning, what, kept, "");
  return true;
}

}  // namespace zav::reml
