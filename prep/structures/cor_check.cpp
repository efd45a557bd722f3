/*
 * Reads a user-supplied matrix file once to learn its identities, before any element is stored.
 * COR_CHECK takes a leading log-determinant, lets REGISTER_FILE_IDS enter the remaining records in
 * the level tree of the factor found by matrix_owner, and then reports levels the file does not
 * cover. COR_RECODE reads the same file again later to build the matrix.
 */
#include "prep/structures/cor_check.h"

#include <string>

#include "common/fio/format.h"
#include "common/listing/listing.h"
#include "prep/core/listing.h"
#include "prep/core/number_levels.h"
#include "prep/structures/element_file.h"
#include "prep/structures/missing_levels.h"

namespace zav::prep::structures {

namespace {

const char* heading(const modelinfo::RmatRecord& r) {
  if (r.type == "COR") return "Processing C**(-1) for random factor";
  if (r.type == "DOM") return "Processing D**(-1) for random factor";
  return "Processing IBD for random factor";
}

}  // namespace

std::int32_t matrix_owner(StructureRun& s, std::int32_t k) {
  const modelinfo::RmatRecord& r = s.RMAT(k);
  if (r.type == "COR") return k;
  const std::int32_t a = r.ass_rf;
  // ass_rf comes from the model, so its range is checked here before callers use it as an index
  // into the dimension arrays.
  if (a < 1 || a > s.NRANDOM)
    fatal_stop(s.run,
               "Variance structure " + std::string(r.type.trimmed()) + " of random factor " +
                   INT_TO_TEXT(k),
               "names the associated random factor " + INT_TO_TEXT(a),
               "Legal values are from 1 to " + INT_TO_TEXT(s.NRANDOM));
  return a;
}

void COR_CHECK(StructureRun& s, std::int32_t k, std::int32_t& ierr) {
  RunContext& run = s.run;
  modelinfo::RmatRecord& r = s.RMAT(k);
  if (!(r.type == "COR" || r.type == "DOM" || r.type == "ABS_QTL"))
    fatal_stop(run, "COR_CHECK only works for VAR_STR types: COR, DOM and ABS_QTL",
               "Here called with type: " + type12(r), "");

  data::page_check(run, 67);
  blank_line();
  fio::write_formatted(kListing, "(T18,A,T60,I9)", heading(r), k);
  blank_line();
  Listing(run).count(3);

  const std::int32_t owner = matrix_owner(s, k);
  const std::string file = r.file_name.str();
  StructureFileReader in(run);
  if (const int st = in.open(file, file_kind(r.file_format, file)); st != 0)
    fatal_stop(run, "ERROR opening the internal file contaning the " + type12(r),
               "VAR_STR matrix for random factor " + INT_TO_TEXT(k), "", fatal_code(st));

  std::int32_t id1 = 0, id2 = 0;
  double value = 0.0;
  // The first read must succeed, so a file without any record ends the run here.
  int st = in.read_element(id1, id2, value);
  if (st != 0)
    fatal_stop(run, "ERROR reading first record in the internal file contaning the " + type12(r),
               "VAR_STR matrix for random factor " + INT_TO_TEXT(k), "", fatal_code(st));
  // Two zero identities mark the log-determinant. It is kept in the record and replaced by the
  // next element, so it is not registered as identity 0. When nothing follows, st carries that
  // result into REGISTER_FILE_IDS.
  if (id1 == 0 && id2 == 0) {
    r.ldet = value;
    r.l_ldet = true;
    st = in.read_element(id1, id2, value);
  }

  std::int64_t records = 0, diagonal = 0;
  // A reference, because the insertion of identities can change the root of the owner's tree, and
  // that change must reach ITOPR.
  std::int32_t& root = s.dims.ITOPR(owner);
  REGISTER_FILE_IDS(s, in, st, id1, id2, value, root, records, diagonal);
  in.close();
  // A count of file records for now; COR_RECODE replaces it by the number of elements it writes.
  r.n_elem(1) = records;

  fio::write_formatted(kListing, "(T18,A,T60,I9)", "No. of records processed", records);
  fio::write_formatted(kListing, "(T18,A,T60,I9)", "No. of diagonal elements", diagonal);
  blank_line();
  Listing(run).count(3);

  std::int32_t head = 0;
  // A COR factor owns its tree and numbers it here. DOM and ABS_QTL borrow the level count and the
  // sorted list of the associated factor.
  if (r.type == "COR") {
    data::NUMBER_LEVELS(s.w, run, s.dims.ITOPR(k), s.dims.ITOPRS(k), 0, s.dims.NRALEV(k));
    // For an empty tree the head is set to 0 explicitly instead of relying on what ITOPRS holds.
    head = s.dims.ITOPR(k) == 0 ? 0 : s.dims.ITOPRS(k);
  } else {
    s.dims.NRALEV(k) = s.dims.NRALEV(owner);
    head = s.dims.ITOPRS(owner);
  }
  if (head == 0) return;

  if (REPORT_MISSING_LEVELS(s, k, head) > 0) {
    // ierr is set but never cleared, so a finding for an earlier factor survives;
    // RANDOM_FACTOR_PHASE ends the run only after all factors are checked.
    ierr = 1;
    run_log_message(run, LogMessage::Warning,
                    "ID's in data, but not in the variance structure file",
                    "The missing ID's are stored in a file named MISS_ID" + INT_TO_TEXT(k), "");
  }
}

}  // namespace zav::prep::structures
