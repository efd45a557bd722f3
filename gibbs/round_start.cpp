#include "gibbs/round_start.h"

#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/random/truncated_normal.h"
#include "gibbs/chain_output.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/restart.h"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
}

namespace zav::gibbs {

namespace {

// Which parts of the records the rounds of the model change: the values
// drawn for latent, censored and missing traits, and the components of a
// mixture.
void size_round_start(QornState& st) {
  RoundStart& s = st.round_start;
  s.sized = true;
  for (std::int32_t t = 1; t <= st.NT; ++t)
    if (restart_values_record(st, t) || restart_drawn_values(st, t)) s.records = true;
  s.mixture = st.MIXZ_LAST.size() > 0;
}

}  // namespace

void keep_round_start(QornState& st, std::int32_t round) {
  RoundStart& s = st.round_start;
  if (!s.sized) size_round_start(st);
  if (s.in_round) ++s.completed;  // the round before ended without end_of_round
  s.in_round = true;
  s.round = round;
  s.sol = st.sol;
  s.rng = st.rng;
  s.GIF = st.GIF;
  s.RCOV = st.RCOV;
  s.RCOVI = st.RCOVI;
  s.GDET = st.GDET;
  s.RDET = st.RDET;
  s.LVDET = st.LVDET;
  s.IDET_RVAR = st.IDET_RVAR;
  s.SCALE.resize(st.IW_STR.size());
  for (std::size_t k = 0; k < st.IW_STR.size(); ++k) s.SCALE[k] = st.IW_STR[k].SCALE;
  s.thr.resize(st.catstr.size());
  for (std::size_t c = 0; c < st.catstr.size(); ++c) s.thr[c] = st.catstr[c].thr;
  if (s.records) s.Y_M = st.rec.Y_M;
  if (s.mixture) {
    s.ZD_M = st.rec.ZD_M;
    s.IRESG_M = st.rec.IRESG_M;
    s.hetgr_n_obs = st.mi.RMAT(st.NRAMAT + 1).hetgr_n_obs;
    s.m_pi = st.m_pi;
    s.TAU_STAT = st.TAU_STAT;
    s.MIXZ_COUNT = st.MIXZ_COUNT;
    s.MIXZ_LAST = st.MIXZ_LAST;
    s.mixz_rounds = st.mixz_rounds;
  }
  // The residual sums of the deviance grow in the stored rounds only.
  s.ressum_kept = st.opt.type > 2 && st.stored_round(round);
  if (s.ressum_kept) s.ressum = st.dic.ressum;
}

void end_of_round(QornState& st) {
  RoundStart& s = st.round_start;
  if (!s.in_round) return;
  s.in_round = false;
  ++s.completed;
}

namespace {

void take_back(QornState& st) {
  RoundStart& s = st.round_start;
  st.sol = s.sol;
  st.rng = s.rng;
  st.GIF = s.GIF;
  st.RCOV = s.RCOV;
  st.RCOVI = s.RCOVI;
  st.GDET = s.GDET;
  st.RDET = s.RDET;
  st.LVDET = s.LVDET;
  st.IDET_RVAR = s.IDET_RVAR;
  for (std::size_t k = 0; k < st.IW_STR.size() && k < s.SCALE.size(); ++k)
    st.IW_STR[k].SCALE = s.SCALE[k];
  for (std::size_t c = 0; c < st.catstr.size() && c < s.thr.size(); ++c)
    st.catstr[c].thr = s.thr[c];
  if (s.records) st.rec.Y_M = s.Y_M;
  if (s.mixture) {
    st.rec.ZD_M = s.ZD_M;
    st.rec.IRESG_M = s.IRESG_M;
    st.mi.RMAT(st.NRAMAT + 1).hetgr_n_obs = s.hetgr_n_obs;
    st.m_pi = s.m_pi;
    st.TAU_STAT = s.TAU_STAT;
    st.MIXZ_COUNT = s.MIXZ_COUNT;
    st.MIXZ_LAST = s.MIXZ_LAST;
    st.mixz_rounds = s.mixz_rounds;
  }
  if (s.ressum_kept) st.dic.ressum = s.ressum;
}

}  // namespace

void round_stop(QornState& st, int code) {
  RoundStart& s = st.round_start;
  const bool keep = s.in_round && s.completed >= 1 && st.opt.type >= 2;
  s.in_round = false;  // a stop while the files are written only stops
  if (keep) {
    const std::int32_t round = s.round;
    take_back(st);
    st.chain.round = round;
    free_line(" ");
    free_line("The results and restart files of rounds 1 to " + std::to_string(round - 1) +
              " are written");
    if (st.opt.type <= 4) {
      std::int32_t status = 0;
      GIBOUT(st, status);
    } else {
      write_restart_files(st);
    }
  }
  qorn_stop(code);
}

void round_terminates(QornState& st) {
  free_line(" ");
  free_line("QORN terminates.");
  round_stop(st, 16);
}

Array2<double> round_inverse(QornState& st, const Array2<double>& a, std::string_view what) {
  // The solve of dense::MAT_INV_DF, with the identity as right-hand side,
  // done here so that a singular matrix stops through round_stop.
  const int n = static_cast<int>(a.rows());
  Array2<double> lu(n, n, 0.0), x(n, n, 0.0);
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = 1; i <= n; ++i) lu(i, j) = a(i, j);
    x(j, j) = 1.0;
  }
  if (n == 0) return x;
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  const int nrhs = n;
  int info = 0;
  dgesv_(&n, &nrhs, lu.data(), &n, ipiv.data(), x.data(), &n, &info);
  if (info != 0) {
    (void)fio::write_list(fio::kStdout, "Program terminated in LAPACK_90 subroutine ", "LA_GESV");
    (void)fio::write_list(fio::kStdout, "Error indicator, INFO = ", std::int32_t{info});
    free_line("The matrix inverted in the draw of " + std::string(what) + " is singular");
    round_stop(st, 16);
  }
  return x;
}

double round_trunc_normal(QornState& st, random::CombinedGenerator& gen, random::NormalKept& kept,
                          double a, double b, double mean, double var) {
  if (b < a) {
    (void)fio::write_list(fio::kStdout, "GEN_TRUNC_NORMAL: bound b =", b, " < bound a =", a);
    round_stop(st, 16);
  }
  if (var <= 0.0) {
    (void)fio::write_list(fio::kStdout, "GEN_TRUNC_NORMAL: variance =", var, " <= 0");
    round_stop(st, 16);
  }
  return random::GEN_TRUNC_NORMAL(gen, kept, a, b, mean, var);
}

}  // namespace zav::gibbs
