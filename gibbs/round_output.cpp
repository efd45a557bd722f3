/*
 * Writes the progress and sample files of the rounds and adds stored rounds to the posterior sums.
 * The sample and py writes end in round_written, which flushes the unit and stops the run on a
 * failure, so a stored round that returns has its lines flushed. add_stored_round takes the sums
 * first, then the matrices, solutions and residuals, each file checked before the next is begun.
 * The status file is outside this check: its errors are dropped and the chain goes on.
 */
#include "gibbs/round_output.h"

#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/numeric/ipos_packed.h"
#include "common/run/run_services.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

// The flush is tried only after good writes, so the message names the first failure; an error that
// shows up only when buffers are emptied is still caught in this round.
void round_written(QornState& st, int unit, std::string_view file, fio::IoStatus s) {
  if (s.ok()) s = fio::flush(unit);
  if (s.ok()) return;
  const std::string text =
      "ERROR - writing the file " + std::string(file) + " in the rounds: " + s.message;
  free_line(" ");
  free_line(text);
  log_line(st.run, " " + text);
  qorn_terminates();
}

std::vector<std::int32_t> model_items(const QornState& st, const Array1<std::int32_t>& mv) {
  std::vector<std::int32_t> m(static_cast<std::size_t>(st.NRAMAT + 1));
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) m[static_cast<std::size_t>(k - 1)] = mv(k);
  return m;
}

// The file stays open through the chain and its one line is written over in
// place: the rewind after the write puts the line out in one write and cuts
// what is left of a longer line before it. Emptying and closing the file
// every round made the file system write it out every round, at many times
// the cost of the round itself on a small model.
void write_status_file(const QornState& st, std::int32_t round, const Array1<std::int32_t>& mv) {
  // Only the first call opens the file; later calls find it open and rewound to its start.
  if (!fio::is_open(unit::kQornStatus))
    (void)fio::open(unit::kQornStatus,
                    {.file = std::string(unit::file::kQornStatus), .status = fio::Status::Replace});
  (void)fio::write_list(unit::kQornStatus, "Current round is", round, "out of",
                        st.opt.burnin + st.opt.rounds, "in model", model_items(st, mv));
  (void)fio::rewind(unit::kQornStatus);
}

void write_py_line(QornState& st, std::int32_t round, const Array1<std::int32_t>& mv, double fit) {
  round_written(st, unit::kPy, unit::file::kPy,
                fio::write_list(unit::kPy, round, model_items(st, mv), fit));
}

void add_stored_round(QornState& st, std::int32_t round, std::int32_t type,
                      const Array1<std::int32_t>& mv, double& nsamp, StoredRoundOutput out) {
  nsamp += 1.0;
  for (std::int32_t i = 1; i <= st.NEQ; ++i) {
    st.solpostmean(i) += st.sol(i);
    // Sums of squares, not variances: solutions 1 and 3 in two stored rounds give sums 4 and 10,
    // hence mean 2 and variance 10/2 - 4 = 1.
    st.pev(i) += st.sol(i) * st.sol(i);
  }
  if (type > 2) {
    // A column of sscp is one matrix, its rows the packed elements: the random effects come first,
    // then the residual groups from column NRAMAT + 1.
    for (std::int64_t c = 1; c <= st.sscp.cols(); ++c)
      for (std::int64_t p = 1; p <= st.sscp.rows(); ++p) {
        st.PARPOSTMEAN(p, c) += st.sscp(p, c);
        st.PARVAR(p, c) += st.sscp(p, c) * st.sscp(p, c);
      }
    fio::IoStatus w;
    // Keeps the first failure while the remaining writes are still tried; a later success must not
    // hide it.
    const auto keep = [&](fio::IoStatus s) {
      if (w.ok() && !s.ok()) w = std::move(s);
    };
    for (std::int32_t k = 1; k <= st.NRAMAT; ++k)
      for (std::int32_t i = 1; i <= mv(k); ++i)
        for (std::int32_t j = 1; j <= i; ++j)
          keep(fio::write_formatted(unit::kGibSamples, "(I8,3I4,G15.6,I11)", round, k, i, j,
                                    st.sscp(IPOS_PACKED(i, j), k), 0));
    const modelinfo::RmatRecord& res = st.residual();
    // Residual groups number on from the random effects: with NRAMAT 2, group 1 is matrix 3. All
    // groups share the order mv(NRAMAT + 1), and the last item is the group's code where random
    // effects have 0.
    for (std::int32_t g = 1; g <= st.G; ++g)
      for (std::int32_t i = 1; i <= mv(st.NRAMAT + 1); ++i)
        for (std::int32_t j = 1; j <= i; ++j)
          keep(fio::write_formatted(unit::kGibSamples, "(I8,3I4,G15.6,I11)", round, st.NRAMAT + g,
                                    i, j, st.sscp(IPOS_PACKED(i, j), st.NRAMAT + g),
                                    res.hetgr_code(g)));
    round_written(st, unit::kGibSamples, unit::file::kGibSamples, std::move(w));
  }
  if (st.sol_samples) {
    fio::IoStatus w;
    const auto keep = [&](fio::IoStatus s) {
      if (w.ok() && !s.ok()) w = std::move(s);
    };
    const std::int32_t n = st.mi.NSPEC_SOL;
    // -1 puts all solutions into one record of the round; a positive n gives one record for each
    // listed equation; 0 writes none.
    if (n == -1) {
      keep(fio::write_record(unit::kSolSamples, round, st.sol));
    } else if (n > 0) {
      if (out.listed_solutions) free_line("iround,sol_cv%eq_no,sol)");
      for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t eqn = st.mi.SOL_CV_EQ_NO(i);
        keep(fio::write_record(unit::kSolSamples, round, eqn, st.sol(eqn)));
        if (out.listed_solutions) free_line(round, eqn, st.sol(eqn));
      }
    }
    round_written(st, unit::kSolSamples, unit::file::kSolSamples, std::move(w));
  }
  // The caller must ask for residuals, the run must keep them and the array must be filled in
  // size, or QORN_RES would be read without elements.
  if (out.residual_samples && st.res_samples && st.rec.QORN_RES.size() > 0) {
    fio::IoStatus w;
    std::vector<double> e(static_cast<std::size_t>(st.NT));
    for (std::int32_t v = 1; v <= st.NOBS; ++v) {
      for (std::int32_t t = 1; t <= st.NT; ++t)
        e[static_cast<std::size_t>(t - 1)] = st.rec.QORN_RES(t, v);
      fio::IoStatus s = fio::write_record(unit::kResSamples, round, st.rec.OBS_POS_M(v), e);
      if (w.ok() && !s.ok()) w = std::move(s);
    }
    round_written(st, unit::kResSamples, unit::file::kResSamples, std::move(w));
  }
}

}  // namespace zav::gibbs
