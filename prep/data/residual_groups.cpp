/*
 * Numbers the two linked lists of residual-group and pattern codes and copies them into the
 * residual entry's arrays, which are allocated in between because the list lengths are known only
 * then.
 */
#include "prep/data/residual_groups.h"

#include "common/process/stop.h"
#include "prep/core/number_levels.h"

namespace zav::prep::data {

void RESIDUAL_GROUPS(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims,
                     DataPassState& dp) {
  modelinfo::RmatRecord& r = ms.RMAT(ms.NRANDOM + 1);
  std::int32_t head = 0;
  if (r.type == "GROUP") {
    NUMBER_LEVELS(w, run, dp.ITOPGRP, head, 0, r.grp_nlev);
  } else {
    // Without groups a one-row list with code 1 and level 1 is built, so the copy loop below
    // serves both cases.
    r.grp_nlev = 1;
    std::int32_t flag = 0;
    const std::int32_t row = ifl_insert(w, run, 1, dp.ITOPGRP, 0, flag);
    w.IFL(4, row) = 1;
    head = dp.ITOPGRP;
  }
  r.n_isit = 0;
  NUMBER_LEVELS(w, run, dims.ITOPRES(1), dims.ITPORESS(1), 0, r.n_isit);
  std::int32_t status = 0;
  modelinfo::RMAT_ALLOC7(run, r, ms.NTRAIT, status);
  std::int32_t i = 0;
  // IFL(1, row) is the next row, and 0 ends the list.
  for (std::int32_t row = r.n_isit > 0 ? dims.ITPORESS(1) : 0; row != 0; row = w.IFL(1, row)) {
    ++i;
    r.isit(i) = w.IFL(2, row);
    r.isit_c_num(i) = w.IFL(4, row);
    r.isit_n_obs(i) = w.IFL(3, row);
  }
  i = 0;
  for (std::int32_t row = head; row != 0 && i < r.grp_nlev; row = w.IFL(1, row)) {
    ++i;
    r.hetgr_code(i) = w.IFL(2, row);
    r.hetgr_c_num(i) = w.IFL(4, row);
    r.hetgr_n_obs(i) = w.IFL(3, row);
  }
}

}  // namespace zav::prep::data
