// The state of one run of the Gibbs sampler QORN: the model read from
// MODINF, the option values, the chain state, the records in memory, the
// equation groups, the (co)variance matrices and their sampling arrays, the
// running sums and the random-number streams. One object per run, owned by
// the main program and passed to every step.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/listing/listing.h"
#include "common/memory/array1.h"
#include "common/process/stop.h"
#include "common/random/random_state.h"
#include "common/run/run_services.h"
#include "gibbs/class_covariate_tables.h"
#include "gibbs/record_buffers.h"
#include "mme/td_ptd.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/model_info.h"

namespace zav::gibbs {

// Status of a round of analysis type 0 whose Gauss-Seidel iteration converged.
inline constexpr std::int32_t kGsConverged = -987654321;

struct Options {
  std::string file;             // the file of the option lines
  std::int32_t lines = 0;       // lines read from it so far
  std::int32_t type = 0;        // analysis type (line 1)
  std::int32_t test_level = 0;  // replaces IPRINT of MODINF
  std::int32_t burnin = 0;
  std::int32_t rounds = 0;
  std::int32_t interval = 0;
  // Proposal settings of the model-selection chain; defined defaults when
  // the lines are absent.
  std::int32_t proposal_df = 0;
  double proposal_var = 0.0;
  double conversion_coeff = 0.0;
  std::int32_t n_censored = 0;
  std::vector<std::int32_t> censored;  // at most 32 traits
  std::int32_t n_covariates = 0;       // class-effect solutions as covariates
  std::int32_t restriction_switch = 0;
  std::int32_t n_restrictions = 0;
};

struct ChainState {
  bool restart = false;
  std::int32_t P_ROUND = 0;
  std::int32_t seedA = 0, seedB = 0;
  std::int32_t round = 0;
  double nsamp = 0.0;
  double fit = 0.0;
  std::int32_t status = 0;
  std::array<Array1<std::int32_t>, 4> mv;  // model vectors, max(NRAMAT+1, 5) entries
  Array1<double> soldens;                  // per group
  Array1<std::uint8_t> gropd;              // per group
  Array1<std::uint8_t> matopd;             // NRAMAT+G+1
  Array1<double> orddens;                  // NRAMAT+G
  std::int32_t Np = 0;                     // predictive samples (never advanced)
  std::int32_t chain_status = 0;
  // Model selection: the conversion vector of a move (per level of the
  // moved effect a block of n_rc values), one deviate per level, and the
  // residual quadratic forms of the larger and the smaller model.
  Array1<double> SOLU, deviates;
  double QL = 0.0, QS = 0.0;
  double log_jacobian = 0.0;    // of the solution conversion of the move
  bool rjinfo_started = false;  // rjinfo holds only its "starting" record
};

// Work record of one (co)variance draw.
struct IwEntry {
  Array2<double> sscp_f, W, W_INV;
  Array1<double> SCALE;  // residual groups only
};

// One stored off-diagonal element of an inverse relationship matrix.
struct AiNode {
  std::int32_t index;
  double value;
};
// Level v of a structure: diagonal element and the off-diagonal nodes,
// the most recently read first.
struct AiLevel {
  std::int32_t index = 0;
  double diag = 0.0;
  std::vector<AiNode> nodes;
};

struct Dic {
  Array2<double> ressum;  // (NT, NOBS)
  Array1<double> dic_s, dic_m;
  Array2<double> rrsum;  // (NT, G)
};

struct PredictRecord {
  std::int32_t record = 0, trait = 0;
  float value = 0.0f;
  double sum = 0.0, ss = 0.0;
};

// One categorical trait: its categories 1..ncat, thresholds thr(0..ncat)
// (thr(0) and thr(ncat) stand for minus and plus infinity), their running
// sums and sums of squares over the stored rounds, and per category the
// smallest and largest current liability (work of the threshold draw).
struct CatTrait {
  std::int32_t ncat = 0;
  std::int32_t trait = 0;
  std::vector<double> thr, thrpostm, thrpostsd;  // index 0..ncat
  std::vector<double> minu, maxu;                // index 1..ncat, stored at [c]
};

// Running sums of the membership probability of every record (mixture
// indicator traits).
struct TauStat {
  Array1<double> SUM, SS;
};

// Everything a round of the chain changes that outlives the round: the
// chain state, the generator streams, the solutions, the (co)variance
// matrices with their sampling records, the thresholds, the mixture
// states, the running sums of the end-of-run statistics and the record
// counts of the residual groups (the mixture rounds move records between
// groups). The parts of the records that the rounds draw are in
// RecordValues (record_buffers.h). A stop inside a round takes the chain
// back to a whole copy of both, taken when the round started (RoundStart),
// so a member added here is taken back with the others.
struct ChainValues {
  ChainState chain;
  random::RandomState rng;
  std::int32_t label_switch_count = 0;

  Array1<double> sol, solpostmean, pev;
  std::vector<Array2<double>> GIF;  // per random effect A x A
  Array1<double> GDET;
  Array1<double> RDET;                      // 2^NT - 1
  std::vector<Array2<double>> RCOV, RCOVI;  // per residual group NT x NT
  Array1<double> IDET_RVAR, LVDET;          // NRAMAT+G
  Array2<double> PARPOSTMEAN, PARVAR;       // (PP, NRAMAT+G)
  std::vector<IwEntry> IW_STR;              // NRAMAT+G
  Array1<std::int32_t> hetgr_n_obs;         // records of each residual group
  Dic dic;

  std::vector<CatTrait> catstr;
  Array1<double> m_pi, m_pi_s, m_pi_ss;        // mixing proportions of the round, their sums
  std::vector<TauStat> TAU_STAT;               // NT entries; sized for mixture indicator traits
  Array2<std::int32_t> MIXZ_COUNT, MIXZ_LAST;  // (NT, NOBS)
  std::int32_t mixz_rounds = 0;                // stored rounds of this run that counted MIXZ_COUNT

  // Class-effect solutions used as covariates (the rounds update their
  // running statistics).
  ClassCovariates ccov;
};

// The values a round started from and the sizes of the per-round files
// then (see round_start.h).
struct RoundStart {
  bool in_round = false;       // a round of a chain that keeps its files is under way
  std::int32_t round = 0;      // its number
  std::int32_t completed = 0;  // rounds of this run completed before it
  bool sized = false;          // records_drawn is set
  bool records_drawn = false;  // the rounds change RecordValues: it is kept too
  ChainValues values;
  RecordValues records;
  std::vector<std::pair<int, std::int64_t>> file_sizes;  // unit, size in bytes
};

struct QornState : ChainValues {
  QornState() = default;
  QornState(const QornState&) = delete;
  QornState& operator=(const QornState&) = delete;
  // The stop work of the rounds points at the state: a state that ends
  // (the fuzz targets, the tests) withdraws it.
  ~QornState() { set_failure_note(nullptr, nullptr); }

  RunContext run{"QORN    "};
  Listing out{run};  // page count of the listing
  modelinfo::ModelInfo mi;
  modelinfo::EquationCounts eq;
  Options opt;

  // Sizes.
  std::int32_t NT = 0, NRAMAT = 0, NOBS = 0, NEQ = 0, G = 1;
  std::int32_t P = 0, PP = 0;  // largest matrix order, its packed size
  std::int32_t A = 0;          // max(NT, largest n_rc): extent of GIF
  std::int32_t IPRINT = 0;     // the test level of the option lines
  std::int32_t F = 0;          // largest n_fixed
  bool mixture = false;        // a trait of type code 5 or 8
  std::int64_t listing_lines = 0;

  Array1<std::uint8_t> LNCOV;
  Array1<std::int32_t> PDF, DDF;
  Array1<double> RHS, sols;
  Array2<std::int32_t> IFEQNO;

  // Equation groups.
  std::int32_t NREG_PLAIN = 0, NREG_NESTED = 0, NGROUPS = 0;
  Array2<std::int32_t> GRP;  // (NGROUPS, 2)
  std::vector<Array2<double>>
      DI;  // per group (b(b+1)/2, levels): column L the packed block of level L
  std::vector<Array2<double>> CDI;
  std::vector<std::int32_t> IREST;

  // (Co)variance matrices of the model-selection moves and round work.
  std::vector<Array2<double>> SRCOV, SRCOVI;  // per residual group NT x NT
  Array2<double> sscp, pars;                  // (PP, NRAMAT+G)
  std::vector<std::int32_t> lc, cc, ccu;
  std::vector<PredictRecord> YPRED;

  // Records and structures in memory.
  RecordBuffersGibbs rec;
  std::vector<std::vector<AiLevel>> CV_STR, CV_STR_RAM;  // per random effect

  // Latent traits. BIN_OBS(t, v): the observed outcome (1) of a binary
  // trait in record v, kept from the data so that every redraw of the
  // liability stays on the observed side.
  Array2<std::uint8_t> BIN_OBS;
  Array2<std::int32_t> catobs;   // (C, NOBS): observed category, -1 missing
  Array1<std::uint8_t> l_mix_z;  // NT

  // Trait deviations of the levels of one random effect.
  Array1<std::int32_t> TD_REC_ID;  // NOBS: the record's level of that effect
  mme::TdPtd td;

  // Round work.
  Array2<double> riff;   // (NT, NT)
  Array2<double> ZDRII;  // (NE, NT)
  Array1<double> ZMATLOW;

  // The state the current sampling round started from (see round_start.h).
  RoundStart round_start;

  // Files of the run.
  bool sol_samples = false, res_samples = false;
  // The result files the end of the chain has written completely, and those
  // it could not write, once it has begun to write them (a failed run says
  // which they are).
  bool results_begun = false;
  std::vector<std::string> complete_results, failed_results;

  std::int32_t nramat_g() const { return NRAMAT + G; }
  const modelinfo::RmatRecord& residual() const { return mi.RMAT(NRAMAT + 1); }
  bool stored_round(std::int32_t r) const {
    const std::int32_t i = opt.interval > 1 ? opt.interval : 1;
    return r > opt.burnin && (r - opt.burnin) % i == 0;
  }
  bool weighted() const {
    for (std::int32_t t = 1; t <= NT; ++t)
      if (mi.MODEL(t).wgt_rci > 0) return true;
    return false;
  }
  bool has_type(std::int32_t code) const {
    for (std::int32_t t = 1; t <= NT; ++t)
      if (mi.MODEL(t).trait_type == code) return true;
    return false;
  }
  std::int32_t type_of(std::int32_t t) const { return mi.MODEL(t).trait_type; }
  bool observed(std::int32_t v, std::int32_t t) const {
    return ((static_cast<std::uint32_t>(rec.ISIT_M(v)) >> (NT - t)) & 1u) != 0;
  }
};

}  // namespace zav::gibbs
