/*
 * Runs the data preparation as one straight sequence over a single Zav1State, in which each step
 * finds what the earlier ones left. The directives come first because they name the files opened
 * after them; the model text is then interpreted and checked, the data passes run, and the
 * statistics and work files follow from their results. Steps can end the run themselves through
 * RUN_LOG, so there is no unwinding here, and success ends in stop_run(0).
 */
#include "prep/zav1_run.h"

#include "common/fio/text_fields.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/listing/run_environment.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "common/run/step_timing.h"
#include "prep/core/value_helpers.h"
#include "prep/data_steps.h"
#include "prep/directives/io.h"
#include "prep/directives/reader.h"
#include "prep/model/model_checks.h"
#include "prep/model/model_summary.h"
#include "prep/model/print_model_struct.h"
#include "prep/model/reduced_rank_summary.h"
#include "prep/model/zavint.h"
#include "prep/pedigree_state.h"
#include "prep/workfiles/foreign_info.h"
#include "prep/workfiles/model_statistics.h"
#include "prep/workfiles/oldsol.h"
#include "prep/workfiles/write_modinf.h"
#include "prep/zav1_files.h"
#include "prep/zav1_setup.h"

namespace zav::prep {

namespace {

// The foreign information of random effect k, with its status.
std::int32_t foreign_information(Zav1State& st, std::int32_t k) {
  // Adapts ZAV_FINFO2, which reports through a reference, to the PedigreeFileSteps slot, which
  // wants the status returned.
  std::int32_t status = 0;
  ZAV_FINFO2(st, k, status);
  return status;
}

}  // namespace

void ZAV1_MAIN(Zav1State& st) {
  RunContext& run = st.run;
  run_log_message(run, LogMessage::Starting);
  remove_earlier_work_files();
  DATE_STAMP(run.run_stamp);
  run.line_count = 0;
  BANNER(run);
  STEP_TIMING(run, st.timer, 0, 1, run.program_id);
  st.OS_NAME = "Linux";
  SET_THREADS(st);
  PRINT_PACKAGE_BANNER(st);
  READ_ZAVDIM(st);
  PRINT_RUN_ENVIRONMENT(run);
  const std::int32_t status = READ_DIRECTIVES(st);
  if (status != 0) RUN_LOG(run, "Error(s) detected in the directive file", "", "", status);
  STEP_TIMING(run, st.timer, 1, 1, "Process DIR file");
  data::UNCOMPRESS_INPUTS(st);

  PEDIGREE_FILE_CHECK(run, st.info);
  STEP_TIMING(run, st.timer, 1, 1, "Checking data files");
  std::int32_t open_status = 0;
  ZAV1_OPEN_FILES(st, open_status);

  // These objects work on unit numbers, so ZAV1_OPEN_FILES must have connected the units before
  // ZAVINT reads through them.
  model_io::SectionFile model_text(unit::kModel), reduce_text(unit::kReduce);
  model_io::ListingFile zav_log(zav::unit::kListing);
  // A null pointer tells ZAVINT that there is no reduce text; a name of blanks only counts as no
  // name.
  ModelFiles files{model_text, trim_right(st.info.REDUCE_FILE).empty() ? nullptr : &reduce_text,
                   zav_log};
  ZAVINT(run, st.info, st.model, files);
  data::AFTER_MODEL_INTERPRETATION(st);
  MODEL_CHECKS(run, st.info, st.dv, st.model);
  STEP_TIMING(run, st.timer, 1, 1, "Process model info.");
  COMPLETE_MODEL(st.info, st.model, st.dv);
  MODEL_SUMMARY(run, st.info, st.model);
  REDUCED_RANK_SUMMARY(run, st.info, st.model, st.dv);

  data::RUN_DATA_STEPS(st);

  // Must come before WRITE_MODINF: it can change IMETHOD to 2, and MODINF has to carry the changed
  // value.
  MODEL_STATISTICS(st);
  if (st.info.ITASK >= 11 && !trim_right(st.dv.OLDSOL_FILE).empty()) {
    std::int32_t oldsol_status = 0;
    PREPARE_OLDSOL(st, oldsol_status);
  }
  dio::out(" ");
  Listing(run).count();
  STEP_TIMING(run, st.timer, 1, 1, "Printing model summary");

  WRITE_MODINF(st, {.ZAVPFL = pedigree::write_pedigree_file, .ZAV_FINFO2 = foreign_information});
  // Sums NBAFT over its whole range, so counts of 0, 3 and 2 give 5. Only a total of zero lets
  // ZAV1_CLOSE_FILES delete PEDDATA.
  std::int32_t n_late = 0;
  for (std::int64_t k = 1; k <= st.dims.NBAFT.hi(); ++k) n_late += st.dims.NBAFT(k);
  std::int32_t close_status = 0;
  ZAV1_CLOSE_FILES(st.data.equations.n_ids, n_late, close_status);
  if (st.dv.IPRINT > 0) PRINT_MODEL_STRUCT(st.model, 0);
  STEP_TIMING(run, st.timer, 1, 1, "Storing model info on disk");
  STEP_TIMING(run, st.timer, 2, 1, "ZAV1");

  for (int i = 0; i < 3; ++i) dio::out("");
  dio::out(" END OF " + run.program_id);
  run_log_message(run, LogMessage::Finished);
  zav::stop_run(0);
}

}  // namespace zav::prep
