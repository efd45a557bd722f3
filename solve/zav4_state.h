// The state of one run of the in-core solver program ZAV4: the model read
// from MODINF, the equation counts and restrictions, the MME store with the
// set-up's tables, buffers and counters, the front ends' kept state and the
// run's own values. One object per run, passed to every step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "mme/post_context.h"
#include "mme/setup_input.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/eq_restrictions.h"
#include "modelinfo/model_info.h"
#include "solve/abs_qtl.h"
#include "solve/front_end.h"
#include "solve/method_table.h"
#include "solve/zav4_files.h"

namespace zav::solve {

struct Zav4State {
  RunContext run{"ZAV4V6  "};
  modelinfo::ModelInfo mi;
  modelinfo::EquationCounts eq;
  modelinfo::EqRestrictions rest;

  mme::SetupTables tab;
  mme::PostTables post;
  mme::RecordBuffers buf;
  mme::SetupWork work;
  mme::SetupCounters counters;
  mme::MmeStore store;

  FrontEndState front;
  AbsQtlState qtl;  // absorbed QTL effects (NQTL 0: none)
  Zavdim dims;
  const SolutionMethod* method = nullptr;

  std::int32_t status = 0;                // the run's status word
  std::int32_t spfac_workspace_copy = 0;  // SPFAC workspace length (methods 8-13)
  float memory_mb = 0;                    // megabytes allocated for the MME store
  std::int32_t oldsol_open = 0;
  Array1<std::int32_t> specified;             // equations of the specified solutions
  std::vector<std::string> complete_results;  // result files written and closed whole

  mme::SetupContext setup() { return {run, store, mi.MODEL, mi.RMAT, tab, buf, work, counters}; }
};

}  // namespace zav::solve
