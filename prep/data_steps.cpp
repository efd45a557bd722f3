/*
 * Runs the data part of the preparation on one shared Zav1State. Each step works on what earlier
 * ones left in the model, the work arrays, the dimensions and the pass state, so the calls in
 * RUN_DATA_STEPS depend on their order. The data are read twice: first to collect codes and counts
 * and, once levels and equations are numbered, again to write the recoded records. Compressed
 * inputs must be replaced before that, because the data files are opened under the names then in
 * DATA_FILE.
 */
#include "prep/data_steps.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "modelinfo/covariance_report.h"
#include "modelinfo/scale_theta.h"
#include "modelinfo/zavgri.h"
#include "prep/core/listing.h"
#include "prep/data/cvrest_reader.h"
#include "prep/data/data_summary.h"
#include "prep/data/first_pass.h"
#include "prep/data/recode_pass.h"
#include "prep/data/residual_groups.h"
#include "prep/data/uncompress.h"
#include "prep/random/random_phase.h"

namespace zav::prep::data {

namespace {

// The prior (co)variance matrices and, with scaling option 1, the same
// matrices divided by the prior residual standard deviations.
void starting_parameters(Zav1State& st) {
  RunContext& run = st.run;
  ModelState& ms = st.model;
  const std::int32_t n = ms.RMAT(1).n_rc;
  std::int32_t g = n / 6;
  for (std::int32_t i = 1; i <= n; ++i) g += i / 6;
  if (run.line_count >= 63 - g) BANNER(run);
  listing_line(run, "");
  listing_line(run, "");
  ListingRow().at(6, "  Starting parameters for model").print(run);
  listing_line(run, "");
  modelinfo::ZAVGR(run, ms.RMAT, ms.NRANDOM, ms.NTRAIT, fio::kStdout, "");
  if (st.dv.ISCALE != 1) return;

  Listing out(run);
  auto line = [](std::string_view text) { (void)fio::write_list(fio::kStdout, text); };
  if (run.line_count >= 78 - (g + 15)) out.page();
  line("");
  line("  Scaling by prior residual variances performed");
  line("");
  out.count(2);
  if (ms.RMAT(ms.NRANDOM + 1).type == "GROUP") {
    line("  This is a model with heterogen residual variance in groups");
    line("  Scaling is by residual variances for the first group");
    line("");
    out.count(4);
  }
  std::int32_t status = 0;
  // SCALE_THETA works on the same RMAT that was listed above, so the unscaled values have to be
  // printed before this call.
  modelinfo::SCALE_THETA(run, ms.RMAT, ms.NRANDOM, ms.SPRE, 1, status);
  if (status != 0) fatal_stop(run, "Error scaling VC-matrices", "", "", status);
  if (run.line_count >= 77 - (g + 15)) out.page();
  line("  Scaled parameters for model");
  out.count(1);
  modelinfo::ZAVGR(run, ms.RMAT, ms.NRANDOM, ms.NTRAIT, fio::kStdout, "");
}

}  // namespace

void UNCOMPRESS_INPUTS(Zav1State& st) {
  // At most two names are used; a count of 0 or less gives an empty span, and only the structure
  // files are then looked at.
  const std::size_t n = static_cast<std::size_t>(std::clamp(st.dv.N_DATA_FILES, 0, 2));
  UNCOMPRESS_FILES(st.run, st.OS_NAME, std::span<std::string>(st.dv.DATA_FILE.data(), n),
                   st.info.VAR_STR_TABLE);
}

void AFTER_MODEL_INTERPRETATION(Zav1State& st) {
  place_after_absorbed_codes(st.model);
}

void RUN_DATA_STEPS(Zav1State& st) {
  DataStage& ds = st.data;
  RunContext& run = st.run;
  ModelState& ms = st.model;
  DataPassState& dp = ds.pass;
  WorkArrays& w = ds.work;
  // Restrictions on (co)variance components.
  std::error_code ec;
  // The restriction file is optional; with ec, an error in this test counts as an absent file
  // instead of throwing.
  if (std::filesystem::exists(unit::file::kCvrest, ec)) {
    std::int32_t count = 0;
    READ_CVREST(run, ms, count);
    if (count != 0)
      RUN_LOG(run, "Error(s) in specification of restriction on CV-components", "", "", count);
  }

  // Work arrays, model dimensions, the first pass.
  w.MFL = st.caps.MFL;
  w.MDL = st.caps.MDL;
  w.MAXNRM = st.caps.MAXNRM;
  // The loop runs to NRANDOM + 1 to take in the residual entry, and the prefix test accepts every
  // type beginning with PGMIX.
  w.has_pgmix = false;
  for (std::int32_t k = 1; k <= ms.NRANDOM + 1; ++k)
    w.has_pgmix = w.has_pgmix || ms.RMAT(k).type.str().compare(0, 5, "PGMIX") == 0;
  std::int32_t status = 0;
  // The capacities and has_pgmix have to be in w before these calls.
  ALLOC_MFL(w, run, 0);
  ALLOC_MDL(w, run, 0, status);
  ALLOC_MAXNRM(w, run, 0);
  ModelExtents extents{ms.NTRAIT, ms.MAX_N_EF, ms.MAX_N_FIXED, ms.MAX_N_REG, ms.NRANDOM, {}};
  // One n_cont for each random factor in order, with the residual's last.
  for (std::int32_t k = 1; k <= ms.NRANDOM + 1; ++k) extents.n_cont.push_back(ms.RMAT(k).n_cont);
  ALLOC_MODEL_DIMS(run, extents, st.dims);
  dp.NI = st.info.N_INT_INP;
  dp.NR = st.info.N_REAL_INP;
  dp.MISSING_CODE = st.dv.MISSING_CODE;
  std::vector<std::string> names(st.dv.DATA_FILE.begin(),
                                 st.dv.DATA_FILE.begin() + std::clamp(st.dv.N_DATA_FILES, 1, 2));
  if (const int err = dp.files.open(names, st.dv.DATA_FORMAT); err != 0) {
    fatal_stop(run, "ZAV1", "Error opening data file(s)", " ", err);
  }
  ZAVFP1(run, ms, w, st.dims, dp);
  STEP_TIMING(run, st.timer, 1, 1, "First pass throuhg data");

  RESIDUAL_GROUPS(run, ms, w, st.dims, dp);
  // The priors are read before they are scaled, and the inverses come after the scaling so that
  // they belong to the matrices used from here on.
  READ_PRIORS(run, ms, w, dp, st.info.ITASK, st.dv.PRIOR_FILE, ds.priors);
  starting_parameters(st);
  (void)modelinfo::ZAVGRI(run, ms.RMAT, ms.NRANDOM, ms.NTRAIT);
  DATA_SUMMARY(run, ms, st.info, st.dv.IPRINT, dp);

  RANDOM_FACTOR_PHASE(run, st.timer, ms, w, st.dims, ds.equations,
                      {st.info.ITASK, st.dv.IMETHOD, st.dv.IPRINT, st.NTHREADS});
  NUMBER_EQUATIONS(run, ms, w, st.dims, ds.equations);
  STEP_TIMING(run, st.timer, 1, 1, "Colleting model structure");
  // Recoding comes last because it replaces the codes by the levels and recoded IDs settled above.
  ZAVWDF(run, ms, w, st.dims, dp, st.dv.ISCALE, st.dv.IPRINT);
  STEP_TIMING(run, st.timer, 1, 1, "Recoding data file");
}

}  // namespace zav::prep::data
