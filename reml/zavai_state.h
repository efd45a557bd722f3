// The state of one run of the REML program ZAVAI: the model read from
// MODINF, the equation counts and restrictions, the MME store with the
// set-up's tables and buffers, the run settings, the REML criterion and its
// terms, and the named work arrays that every step of the estimation
// shares. One object per run, passed to every routine.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "common/memory/array1.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "mme/setup_input.h"
#include "mme/setup_records.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/eq_restrictions.h"
#include "modelinfo/model_info.h"
#include "reml/listing.h"
#include "reml/random_scaling_state.h"
#include "reml/sparse_state.h"

namespace zav::reml {

inline constexpr double kHuge = std::numeric_limits<double>::max();

// Run settings (defaults, then the optional-input file).
struct Settings {
  std::int32_t EM_STEP_SIZE = 10;
  double CRIT_UPDATE = 1e-7;
  double CRIT_GRADIENT = 1e-6;
  double CRIT_HESSIAN = 1e-10;
  std::int32_t PRINT_SOLUTIONS = 0;
  std::int32_t SPFAC_INV_OPTION = 0;
  std::int32_t max_round = 200;
  bool L_SPFAC = false;
  bool L_SNLDL = false;
};

// The REML criterion -2 log L + constant and its terms. With no equations
// the determinant and trace terms stay 0.
struct Criterion {
  double llh = 0.0, gdetl = 0.0, ldet_A = 0.0, slnrd = 0.0, ypy = 0.0, detcl = 0.0, dia1 = 0.0;
};

// The work arrays of ZAVAI_ALLOC; packed matrices of parameter order hold
// element (p, q), q <= p, at p(p-1)/2 + q.
struct WorkArrays {
  Array2<std::int32_t> XD;  // NX x 5: equation, trait, block, random effect, CV row
  Array1<double> ZD;        // NX
  Array2<double> riif;      // NTRAIT x NTRAIT
  Array1<double> weight_vec, weight_vec_sqrt, INV_W_VEC, INV_W_VEC_SQRT;  // NTRAIT
  Array1<std::uint8_t> LNCOV;                                             // NTP
  Array1<double> ASD;                                                     // ncv_parm
  Array1<double> ACORR;                                                   // (ncv+1)(ncv+2)/2
  Array2<std::int32_t> IPG0;                                              // (NRANDOM+1) x MAXP
  Array1<std::int32_t> IPR0;                                              // NTP
  Array2<double> G, GI;                                                   // MAXP x NRANDOM
  Array1<double> GDET;                                                    // NRANDOM
  modelinfo::Array3<double> RIIF1;                                        // NTRAIT x NTRAIT x NTP
  Array1<double> RDET;                                                    // NPAT
  Array1<double> WE, EHAT;                                                // NTRAIT
  Array2<double> FPAR;                                                    // ncv_parm x NTRAIT
  Array1<double> FDWK, FDWK1, FDWK2;                                      // ncv_parm
  Array1<double> WV;                                                      // MAXP^2
  Array1<double> FDEV;                                                    // ncv_parm
  Array1<double> GRAD;                   // ncv_parm: first derivatives of -2 log L, every variant
  Array1<double> THETA;                  // ncv_parm
  Array2<std::int32_t> THETA_TRAIT;      // 2 x ncv_parm
  Array2<std::int32_t> THETA_RIJ;        // 3 x ncv_parm
  Array1<double> OTHETA, GTHETA, DELTA;  // ncv_parm
  Array1<std::uint8_t> L_DIAG, L_VAR_LOCKED;                                       // ncv(ncv+1)/2
  Array1<std::uint8_t> L_CV_NOINFO, L_CV_USERREST, L_CV_RESTRICT, L_CV_REST_ZERO;  // ncv_parm
  Array1<double> AI;                                                               // ncv(ncv+1)/2
  Array1<double> AI_I;                  // (ncv+1)(ncv+2)/2
  Array2<double> AIF, AIF_I;            // ncv x ncv
  Array1<double> EMI, EMI_I, ACT_INFO;  // ncv(ncv+1)/2
  Array1<double> RHS1;                  // ncv_parm
  Array1<std::int32_t> ITRT;            // ncv_parm
  Array1<double> AICOR;                 // (ncv+1)(ncv+2)/2
  Array1<double> RTR1, RTR2, RYPY;      // g NTP
  Array1<Array1<double>> FRHS, FSOL;    // per parameter, neq each (unrestricted only)
  Array2<double> RTR3;                  // g NTP x g NTP
  Array1<std::int32_t> IW10, IW20;      // neq
  Array1<double> A;                     // neq
  Array1<std::int32_t> IW1, IW2;        // NX: entry sort of the record pass
  // Kept between calls of the update.
  Array1<double> FDEV1, AII;
  Array1<double> eigenvalues;  // of the last EM inversion
};

// A round clearly above the best: its criterion higher by more than this
// times the magnitude of the criterion's terms (their rounding cancels in
// the sum), or not a finite number.
inline constexpr double kCriterionRounding = 1e-11;
// A failed step is shortened at most this many times by halving.
inline constexpr std::int32_t kMaxHalvings = 30;
// The largest trial number of the update (a bound for the sums above).
inline constexpr std::int32_t kMaxTrial = std::numeric_limits<std::int32_t>::max() - 1;

// What a round of a linear model starts from: the matrices stored from
// THETA with their inverses, THETA, the locks, the determinants, and the
// size of LEVAL before the round's record.
struct RoundStart {
  modelinfo::RmatArray RMAT;
  Array1<double> THETA;
  Array1<std::uint8_t> L_VAR_LOCKED;
  Array1<double> GDET;
  std::int64_t leval_bytes = 0;
};

// The round of the lowest criterion so far: what it started from, its
// criterion and measures, and what a new step from its parameters needs
// (its derivatives and information, and the next trial of the update).
struct BestRound {
  std::int32_t round = 0;  // 0: none yet
  Criterion crit;
  RoundStart start;
  double delta_norm = 0.0, gradient_norm = 0.0, CONVH = 0.0;
  Array1<double> ASD, AI, EMI, FDEV;
  double fnormai = 0.0, fnormem = 0.0;
  std::int32_t next_trial = 0;
  // Variant 4 near the boundary: the next step towards EM from this round.
  std::int32_t next_em_trial = 1;
};

struct ZavaiState {
  ZavaiState() = default;
  ZavaiState(const ZavaiState&) = delete;
  ZavaiState& operator=(const ZavaiState&) = delete;
  // The failure note of a run points at its state: a state that ends
  // withdraws it, so that a later run in the same process (the fuzz
  // targets, the tests) never gives a note of a state that is gone.
  ~ZavaiState() { withdraw_failure_note(this); }

  RunContext run{"ZAVAI   "};
  Listing out{run};
  modelinfo::ModelInfo mi;
  modelinfo::EquationCounts eq;
  modelinfo::EqRestrictions rest;

  mme::SetupTables tab;
  mme::RecordBuffers buf;
  mme::SetupWork work;
  mme::SetupCounters counters;
  mme::MmeStore store;
  float memory_mb = 0.0f;
  SparseSolverState sparse;  // the sparse methods' factorisations
  RandomScaling scaling;     // the dense equations of this round on the scale of G

  Settings set;
  Criterion crit;
  WorkArrays w;

  std::int32_t ncv_parm = 0;
  std::int32_t IPRINT = 0;
  std::int32_t iround = 0;
  double delta_norm = kHuge;     // ||Delta||
  double gradient_norm = kHuge;  // ||Gradient||
  double CONVH = 0.0;
  // ||Delta|| with each step divided by its parameter's scale (the
  // stopping test on the update norm; ||Delta|| itself is what is listed).
  double relative_step = kHuge;
  // The last update found no acceptable step (variant 4 up to its divisor
  // bound) and kept the parameters: the next round would repeat this one.
  bool update_stalled = false;
  // The trial of the last update that was taken (variant 1: the number of
  // steps toward EM, past the pure EM step its halvings; variant 4: the
  // divisor of the step).
  std::int32_t update_trial = 0;
  // Variant 4: the step towards EM the last update took near the boundary
  // (0: none, the divided AI step).
  std::int32_t update_em_trial = 0;
  BestRound best;
  bool round_failed = false;  // the last round lay clearly above the best
  // The round's solve took equations as dependent that are not, after a
  // best round: the round is a failed step, not the end of the run.
  bool solve_unsound = false;
  // The last round whose LEVAL record and PAROUT are written (0: none yet),
  // and whether SPFACWK holds the whole ordering: what a failed run keeps.
  // leval_bytes: the size of LEVAL with the records of those rounds.
  std::int32_t files_round = 0;
  std::int64_t leval_bytes = 0;
  bool spfacwk_whole = false;
  // PAROUT, PAROUT_STD and SOL once the end of the run has written them whole.
  bool parout_whole = false, parout_std_whole = false, sol_whole = false;
  bool glmm = false;  // a generalised model: its rounds write no files
  double fnormai = 0.0, fnormem = 0.0;
  double smallest_eigenvalue = 0.0;  // of the last generalised inverse of the update
  std::int32_t rank = 0;             // of the MME (dense: neq) and of the update
  std::int32_t mme_rank = 0;         // of the MME as the sparse factorisation found it
  std::int32_t fixed_rank = -1;      // p, the rank of the fixed part (round 1); -1 not known
  double em_smallest = 0.0;
  std::int32_t em_rank = 0;
  double r_prev = 0.0, f_prev = 0.0;  // kept by the EM extrapolation for the run
  std::int64_t records = 0;           // records of the last pass
  Array1<std::uint8_t> l_ldep;        // fixed equations restricted for dependency
  // Per random factor k and row i of its matrix (row_units[k][i]), the
  // factor that takes the row's (co)variances into the units of its trait:
  // a random regression's covariable variance among its trait's records, 1
  // for an intercept's row (modelinfo/covariable_units.h). Empty until the
  // first pass over the data has found them.
  std::vector<std::vector<double>> row_units;
  // The diagonal of the round's coefficient matrix (element i - 1 of
  // equation i) as it was factorised: the scales of the sign test of the
  // inverse's diagonal (mme/pev_sign.h).
  std::vector<double> pev_scale;

  mme::SetupContext setup() { return {run, store, mi.MODEL, mi.RMAT, tab, buf, work, counters}; }
  std::int32_t variant() const { return mi.IMETHOD % 10; }
  bool dense() const {
    return (mi.IMETHOD >= 31 && mi.IMETHOD <= 34) || (mi.IMETHOD >= 41 && mi.IMETHOD <= 44);
  }
  bool cholesky() const { return mi.IMETHOD >= 31 && mi.IMETHOD <= 34; }
  modelinfo::RmatRecord& residual() { return mi.RMAT(mi.NRANDOM + 1); }
  std::int32_t restricted_count() const {
    std::int32_t r = 0;
    for (std::int32_t k = 1; k <= ncv_parm; ++k) r += w.L_CV_RESTRICT(k) != 0;
    return r;
  }
  // Parameters of one residual group: the packed elements without the
  // non-existent covariances.
  std::int32_t nres() const {
    const std::int32_t nt = mi.NTRAIT;
    std::int32_t z = 0;
    for (std::int32_t p = 1; p <= w.LNCOV.size(); ++p) z += w.LNCOV(p) != 0;
    return nt * (nt + 1) / 2 - z;
  }
  std::int32_t random_parameters() const {
    std::int32_t n = 0;
    for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) n += mi.RMAT(k).n_rc * (mi.RMAT(k).n_rc + 1) / 2;
    return n;
  }
};

// sqrt(sum / m_free), 0 when no parameter is free (the measure of a round
// in which nothing could move).
double rms_over_free(double sum, std::int32_t m_free);

}  // namespace zav::reml
