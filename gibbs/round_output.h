// What every round routine writes besides its draws: the file status with
// the round and model in force, the py line of a stored round, and at a
// stored round the posterior sums of the solutions and (co)variance
// matrices with the sample files gib.samples, sol.samples and res.samples.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/fio/status.h"
#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

struct StoredRoundOutput {
  bool listed_solutions = true;  // listing lines of the listed equations
  bool residual_samples = true;  // res.samples records
};

// The writes of a round to one of its files, flushed and checked at once:
// a failed write (a full disk) stops the run at that round, named on the
// listing and in the run log; the stop cuts the file back to the rounds
// completed before (round_start.h). `s`: the first failed write of the
// round, if any.
void round_written(QornState& st, int unit, std::string_view file, fio::IoStatus s = {});

// The model vector mv(1..NRAMAT+1) as the items of a record.
std::vector<std::int32_t> model_items(const QornState& st, const Array1<std::int32_t>& mv);

void write_status_file(const QornState& st, std::int32_t round, const Array1<std::int32_t>& mv);
void write_py_line(QornState& st, std::int32_t round, const Array1<std::int32_t>& mv, double fit);
// nsamp += 1 and the sums and samples of the stored round.
void add_stored_round(QornState& st, std::int32_t round, std::int32_t type,
                      const Array1<std::int32_t>& mv, double& nsamp, StoredRoundOutput out);

}  // namespace zav::gibbs
