/*
 * Adds rows to the identity table IDL and prepares the sparse store for the pedigree steps. Rows
 * come from a tree insertion or as cleared rows outside the tree; both ways share the counter
 * IDL_USED and the limit MDL, and go through grow_idl when the table is full.
 */
#include "prep/pedigree/pedigree_run.h"

#include "common/process/stop.h"
#include "prep/core/code_tree.h"

namespace zav::prep::pedigree {

namespace {

void grow_idl(PedigreeRun& p) {
  std::int32_t status = 0;
  data::ALLOC_MDL(p.w, p.run, 1, status);
  if (status != 0) {
    screen_line(" ");
    screen_line(" Error in ALLOC_MDL");
    screen_line(" ");
    screen_line(" Program terminates");
    stop_run(16);
  }
}

}  // namespace

std::int32_t idl_insert(PedigreeRun& p, std::int32_t code, std::int32_t& root, std::int32_t incr,
                        std::int32_t& flag) {
  // The limit p.w.MDL is read at each call, so the second try works with the table as grown.
  auto insert = [&] {
    return data::CODE_TREE(code, root, incr, p.w.IDL, data::kIdlLinkOffset, p.w.MDL,
                           data::kIdlRowLength, data::kTreeInsert, p.w.IDL_USED, flag);
  };
  std::int32_t row = insert();
  if (row == data::kTableFull) {
    grow_idl(p);
    row = insert();
  }
  return row;
}

std::int32_t idl_insert(PedigreeRun& p, data::TreeIndex& index, std::int32_t code,
                        std::int32_t& root, std::int32_t incr, std::int32_t& flag) {
  if (const std::int32_t row = index.find(code); row != 0) {
    flag = 0;
    p.w.IDL(3, row) += incr;
    return row;
  }
  const std::int32_t row = idl_insert(p, code, root, incr, flag);
  index.add(code, row);
  return row;
}

std::int32_t idl_new_row(PedigreeRun& p) {
  // The test precedes the increment: with 500 rows used of 500, the table grows before row 501 is
  // cleared.
  if (p.w.IDL_USED >= p.w.MDL) grow_idl(p);
  const std::int32_t row = ++p.w.IDL_USED;
  for (std::int32_t e = 1; e <= data::kIdlRowLength; ++e) p.w.IDL(e, row) = 0;
  return row;
}

SparseStore sparse_store(PedigreeRun& p) {
  // The growth callback holds p by reference, so the store must not outlive p.
  return SparseStore{p.w.AI,  p.w.IV,       p.w.IN,
                     p.w.IFV, p.w.NRM_USED, [&p] { data::ALLOC_MAXNRM(p.w, p.run, 1); },
                     p.run};
}

void clear_sparse_store(PedigreeRun& p) {
  p.w.NRM_USED = 0;
  p.w.IFV.fill(0);
  p.w.IN.fill(0);
  p.w.AI.fill(0.0);
}

}  // namespace zav::prep::pedigree
