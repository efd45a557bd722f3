// The model interpretation of ZAV1. ZAVINT reads the model section of the
// directive file (trait-count line, absorbed effects, model lines, random
// lines, regression lines, zero residual covariances) and the reduced-rank
// section, fills the model records, the variance-structure records and the
// model's counts in `out`, and writes every line it reads, with headings,
// tables and diagnostics, into the directive listing ZAV_LOG.
//
// Every error of the model ends the run: its lines go to ZAV_LOG, its three
// texts to the run log, and the program stops with exit code 16.
#pragma once

#include "common/run/run_services.h"
#include "prep/directives/info.h"
#include "prep/model/model_io.h"
#include "prep/model/model_state.h"

namespace zav::prep {

// Files of the model interpretation: the model section (unit 15, positioned
// at its first line), the reduced-rank section (unit 16; null when
// dir.REDUCE_FILE is blank) and the directive listing (unit 21), which ZAVINT
// opens as "ZAV_LOG" in the working directory when it is not open yet and
// leaves open.
struct ModelFiles {
  model_io::SectionFile& model;
  model_io::SectionFile* reduce = nullptr;
  model_io::ListingFile& zav_log;
};

void ZAVINT(RunContext& run, const DirectiveInfo& dir, ModelState& out, ModelFiles& files);

}  // namespace zav::prep
