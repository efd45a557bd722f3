/*
 * Sends each random factor to the routine for its structure type, read from RMAT(k). The return
 * value tells the caller whether the type belongs here; failures inside a check travel separately
 * through ierr.
 */
#include "prep/structures/structure_phase.h"

#include "prep/core/number_levels.h"
#include "prep/structures/cor_check.h"
#include "prep/structures/cor_recode.h"
#include "prep/structures/grel_check.h"
#include "prep/structures/grel_recode.h"

namespace zav::prep::structures {

bool is_user_matrix(const modelinfo::RmatRecord& r) {
  return r.type == "COR" || r.type == "DOM" || r.type == "ABS_QTL" || r.type == "GREL";
}

bool CHECK_STRUCTURE_FILE(StructureRun& s, std::int32_t k, std::int32_t& ierr) {
  const modelinfo::RmatRecord& r = s.RMAT(k);
  // GREL has to be tested first, since is_user_matrix accepts it as well and would send it to
  // COR_CHECK.
  if (r.type == "GREL")
    GREL_CHECK(s, k, ierr);
  else if (is_user_matrix(r))
    COR_CHECK(s, k, ierr);
  else
    return false;
  return true;
}

bool RECODE_STRUCTURE_FILE(StructureRun& s, pedigree::PedigreeRun& p, std::int32_t k) {
  const modelinfo::RmatRecord& r = s.RMAT(k);
  if (r.type == "GREL") {
    std::int32_t status = 0;
    GREL_RECODE(s, k, status);
  } else if (is_user_matrix(r)) {
    COR_RECODE(s, p, k);
  } else {
    return false;
  }
  return true;
}

bool STRUCTURE_LEVELS(StructureRun& s, std::int32_t k) {
  const modelinfo::RmatRecord& r = s.RMAT(k);
  if (r.type == "DOM") {
    // Copies the owner's count as it stands now, so that count must be settled before this call.
    s.dims.NRALEV(k) = s.dims.NRALEV(matrix_owner(s, k));
  } else if (r.type == "COR" || r.type == "GREL") {
    data::NUMBER_LEVELS(s.w, s.run, s.dims.ITOPR(k), s.dims.ITOPRS(k), 0, s.dims.NRALEV(k));
  } else {
    // ABS_QTL counts as handled although its level count is left untouched.
    return r.type == "ABS_QTL";
  }
  return true;
}

}  // namespace zav::prep::structures
