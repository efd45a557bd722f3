#include "gibbs/chain_driver.h"

#include <cmath>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "gibbs/chain_output.h"
#include "gibbs/gibbs_round.h"
#include "common/fio/work_units.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/trait_deviations.h"

namespace zav::gibbs {

namespace {

bool stop_requested() { return fio::file_exists(unit::file::kStop); }

void stop_lines(std::string_view text) {
  for (int i = 0; i < 3; ++i) free_line(std::string(text));
}

void round(QornState& st, std::int32_t r) {
  ChainState& c = st.chain;
  c.soldens.fill(0.0);
  GIBSCAN(st, r, st.opt.type, c.mv[0], c.nsamp, c.fit, c.status);
}

}  // namespace

void CHAIN_DRIVER(QornState& st) {
  ChainState& c = st.chain;
  const Options& o = st.opt;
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
        break;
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
      if (st.stored_round(r)) {
        const modelinfo::RmatRecord& res = st.residual();
        for (std::int32_t g = 1; g <= st.G; ++g)
          for (std::int32_t t = 1; t <= st.NT; ++t) {
            const double rtt = st.RCOV[static_cast<std::size_t>(g - 1)](t, t);
            st.dic.dic_s(t) += st.dic.rrsum(t, g) / rtt + res.hetgr_n_obs(g) * std::log(rtt);
          }
      }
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
  std::int32_t status = 0;
  GIBOUT(st, status);

  if (st.IPRINT > 1) free_line("Gibbs rounds concluded");
  (void)fio::open(unit::kQornStatus, {.file = std::string(unit::file::kQornStatus), .status = fio::Status::Replace});
  (void)fio::write_list(unit::kQornStatus, "Program QORN has concluded");
  (void)fio::close(unit::kQornStatus);
  free_line(" ");
  free_line(" End of ", st.run.program_id);
}

}  // namespace zav::gibbs
