#include "gibbs/chain_driver.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "gibbs/chain_output.h"
#include "gibbs/class_covariates.h"
#include "gibbs/dic_sums.h"
#include "gibbs/gibbs_round.h"
#include "gibbs/log_densities.h"
#include "gibbs/model_selection.h"
#include "gibbs/model_vector.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/round_start.h"
#include "gibbs/trait_deviations.h"

namespace zav::gibbs {

namespace {

bool stop_requested() {
  return fio::file_exists(unit::file::kStop);
}

void stop_lines(std::string_view text) {
  for (int i = 0; i < 3; ++i) free_line(std::string(text));
}

// The end of a chain; a result file it could not write ends the run (the
// stop names those that are complete).
void end_of_chain(QornState& st) {
  std::int32_t status = 0;
  GIBOUT(st, status);
  if (status != 0) qorn_terminates();
}

void round(QornState& st, std::int32_t r) {
  ChainState& c = st.chain;
  c.soldens.fill(0.0);
  if (st.ccov.active() && st.NOBS >= 1)
    gibscan2_rn(st, r, st.opt.type, c.mv[0], c.nsamp, c.fit, c.status);
  else
    GIBSCAN(st, r, st.opt.type, c.mv[0], c.nsamp, c.fit, c.status);
}

}  // namespace

bool next_model(QornState& st, Array1<std::int32_t>& mv) {
  for (std::int32_t k = st.NRAMAT; k >= 1; --k) {
    free_line("i", k);
    if (mv(k) < st.mi.RMAT(k).n_rc) {
      ++mv(k);
      SETMODEL(st, mv, k);
      for (std::int32_t j = k + 1; j <= st.NRAMAT; ++j) {
        free_line("j", j);
        mv(j) = 1;
        SETMODEL(st, mv, j);
      }
      return true;
    }
  }
  return false;
}

namespace {

// Analysis type 5: every model of the model space in turn.
void enumerate_models(QornState& st) {
  ChainState& c = st.chain;
  const Options& o = st.opt;
  std::int32_t status = 0;
  RJINFO_SETUP(st, 6, status);
  Array1<std::int32_t>& mv = c.mv[0];
  bool first = true;
  for (;;) {
    std::vector<std::int32_t> m;
    for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) m.push_back(mv(k));
    free_line(" ");
    free_line("Current model", m);
    if (!first) start_next_chain(st);
    first = false;
    for (c.round = 1; c.round <= o.burnin + o.rounds; ++c.round) {
      c.soldens.fill(0.0);
      GIBSCAN(st, c.round, o.type, mv, c.nsamp, c.fit, c.status);
      accumulate_dic(st, c.round);
    }
    end_of_chain(st);
    const bool more = next_model(st, mv);
    for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
      const std::int32_t n = mv(k);
      const modelinfo::RmatRecord& r = st.mi.RMAT(k);
      Array2<double> a(n, n, 0.0), ai(n, n, 0.0);
      for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t j = 1; j <= n; ++j) a(i, j) = r.cov_mat(i, j);
      double ld = 0;
      SPDINV_LDET(a, ai, n, ld, status);
      Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
      for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t j = 1; j <= n; ++j) gif(i, j) = ai(i, j);
    }
    if (!more) return;
  }
}

// Analysis types above 5: burn-in in the start model, then the moves.
void reversible_jump(QornState& st) {
  ChainState& c = st.chain;
  std::int32_t status = 0;
  RJINFO_SETUP(st, st.opt.type, status);
  // A restart has no burn-in: it goes on from the model and round of the
  // earlier chain.
  for (c.round = 1; c.round <= st.opt.burnin; ++c.round) {
    c.soldens.fill(0.0);
    GIBSCAN(st, c.round, st.opt.type, c.mv[0], c.nsamp, c.fit, c.status);
  }
  RJCHAIN(st, status);
  end_of_chain(st);
}

void end_of_run(QornState& st) {
  if (st.IPRINT > 1) free_line("Gibbs rounds concluded");
  if (st.opt.type > 3) (void)fio::close(unit::kRjinfo);
  free_line(" ");
  free_line(" End of ", st.run.program_id);
  // The status file says the run concluded only once every other file and
  // the listing are known to be written completely. A listing lost on the
  // way (a closed pipe) fails the run as at any check, naming the files.
  check_listing(st.run);
  close_outputs_or_stop();
  const fio::IoStatus opened =
      fio::open(unit::kQornStatus,
                {.file = std::string(unit::file::kQornStatus), .status = fio::Status::Replace});
  const fio::IoStatus written = fio::write_list(unit::kQornStatus, "Program QORN has concluded");
  const fio::IoStatus closed = fio::close(unit::kQornStatus);
  if (!opened.ok() || !written.ok() || !closed.ok()) {
    (void)fio::close(unit::kQornStatus, true);
    std::fprintf(stderr, " Error writing the file %s\n",
                 std::string(unit::file::kQornStatus).c_str());
    stop_run(16);
  }
}

}  // namespace

void CHAIN_DRIVER(QornState& st) {
  ChainState& c = st.chain;
  const Options& o = st.opt;
  register_stop_work(st);
  if (o.type >= 5) {
    if (o.type == 5)
      enumerate_models(st);
    else
      reversible_jump(st);
    end_of_run(st);
    return;
  }
  st.label_switch_count = 0;
  bool stopped = false;
  if (c.restart) {
    c.round = c.P_ROUND;
  } else {
    for (c.round = 1; o.burnin > 0; ++c.round) {
      round(st, c.round);
      if (c.status == kGsConverged) {
        free_line(" ");
        free_line("GS-solver converged");
        free_line(" ");
        break;
      }
      if (stop_requested()) {
        stop_lines("Stop signal received. Processing ends graceously");
        stopped = true;
        if (o.type == 0) break;  // the solutions of the iteration are its result
        // No round is stored yet: the chain has no statistics to write.
        const std::string text = "The STOP file ended the burn-in in round " +
                                 std::to_string(c.round) +
                                 ": no round is stored, no result file is written";
        free_line(" ");
        free_line(text);
        log_line(st.run, " " + text);
        qorn_terminates();
      }
      if (c.round >= o.burnin) break;
    }
    if (st.label_switch_count > 0) {
      label_line(" ");
      label_int("No of times that label switchning ocure (burnin)...", st.label_switch_count);
    }
    c.P_ROUND = o.burnin;
  }
  if (!stopped) {
    st.label_switch_count = 0;
    const std::int32_t interval = o.interval > 1 ? o.interval : 1;
    for (c.round = c.P_ROUND + 1; c.round <= c.P_ROUND + o.rounds; ++c.round) {
      const std::int32_t r = c.round;
      round(st, r);
      if (c.status == kGsConverged) {
        free_line(" ");
        free_line("GS-solver converged");
        free_line(" ");
        break;
      }
      if (st.IPRINT > 0 && r % 100 == 0) free_line("Gibbs:iround", r);
      // Trait deviations at the stored rounds, so that their sums divide
      // by the number of stored samples.
      if (st.mi.L_TD_PTD && o.type >= 0 && o.type <= 4 && st.stored_round(r)) {
        std::int32_t s = 0;
        PTD(st, r, o.type, s);
      }
      (void)interval;
      accumulate_dic(st, r);
      if (stop_requested() && st.stored_round(r)) {
        stop_lines("Stop signal received. Processing ends graciously");
        break;
      }
    }
    if (st.label_switch_count > 0) {
      label_line(" ");
      label_int("No of times that label switching occure (sampling).", st.label_switch_count);
    }
  }
  end_of_chain(st);
  end_of_run(st);
}

}  // namespace zav::gibbs
