// Adapter to the shared solution-file writer (mme/solution_file.h): builds
// the set-up and post-analysis context that SOLWRITE reads from the model
// information of QORN, which keeps no MME store of its own. Kept to this
// one place so that the writer's context can change without touching the
// sampler.
#pragma once

#include <cstdint>

#include "common/fio/status.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// Writes gibsol (unit 8, opened anew and closed here) with SOLWRITE's
// option and the listing tables; status as SOLWRITE returns it. Returns the
// failure of the open or of the writes (the caller removes the file).
fio::IoStatus write_gibsol(QornState& st, std::int32_t option, Array1<double>& mean,
                           Array1<double>& var, std::int32_t samples, std::int32_t& status);

// The pedigree of the one PED effect into st.td.PEDMAT, with the progeny
// counts N_PTD of the trait-deviation subjects (READ_PEDFILE).
void read_pedigree(QornState& st);

// The posterior trait deviations of the chain (TD_PTD_WRITE): gib.td_ptd
// for analysis types 2 and above, TD_PTD otherwise; N stored samples.
void write_trait_deviations(QornState& st, double N, std::int32_t& status);

}  // namespace zav::gibbs
