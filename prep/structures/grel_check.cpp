/*
 * Collects the identities that the files of a GREL factor cover and compares them with the levels
 * already in the factor's tree. Identities come either from the identity list or from the matrix
 * file, and the covered ones get the in-file mark. The tree is numbered only after all insertions,
 * and the report then follows the list from ITOPRS(k) looking for rows without the mark.
 */
#include "prep/structures/grel_check.h"

#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "prep/core/listing.h"
#include "prep/core/number_levels.h"
#include "prep/structures/element_file.h"
#include "prep/structures/missing_levels.h"

namespace zav::prep::structures {

// Callers rely on this not returning: they go on to use the reader without testing the status
// again.
void grel_file_error(const std::string& text, std::int32_t k, const std::string& extra) {
  blank_line();
  fio::write_formatted(kListing, "(A,I4)", text, k);
  if (!extra.empty()) fio::write_formatted(kListing, "(A)", extra);
  blank_line();
  stop_run(16);
}

void GREL_CHECK(StructureRun& s, std::int32_t k, std::int32_t& ierr) {
  RunContext& run = s.run;
  modelinfo::RmatRecord& r = s.RMAT(k);
  if (!(r.type == "GREL")) {
    blank_line();
    fio::write_list(kListing,
                    "ERROR - Subroutine grel_check called with VAR_STR type " + type12(r));
    blank_line();
    fio::write_list(kListing, "The subroutine only works for VAR_STR type = GREL");
    blank_line();
    fio::write_list(kListing, "Program terminates");
    stop_run(16);
  }
  data::page_check(run, 67);
  blank_line();
  fio::write_formatted(kListing, "(T18,A,T70,I4)", "Processing G**(-1) for random factor", k);
  blank_line();
  Listing(run).count(3);

  const std::string open_error =
      "ERROR opening file with the " + type12(r) + " matrix for random effect";
  const std::string read_error = "ERROR reading the first record of the file with the " +
                                 type12(r) + " matrix for random effect";
  auto& IFL = s.w.IFL;
  // A reference, so a root changed by the insertions is at once the root in ITOPR(k).
  std::int32_t& root = s.dims.ITOPR(k);
  StructureFileReader in(run);

  if (!r.file_name2.blank()) {
    // The identity list names the identities of the matrix; the matrix file
    // itself is read only in the recoding pass.
    const std::string list = r.file_name2.str();
    if (in.open(list, file_kind(r.file_format, list)) != 0) grel_file_error(open_error, k);
    std::int32_t id = 0;
    int st = in.read_identity(id);
    // An empty list ends the run here too, because the end of the file is also a nonzero status.
    if (st != 0)
      grel_file_error(read_error, k, "      file name: " + std::string(r.file_name2.trimmed()));
    for (; st == 0; st = in.read_identity(id)) {
      std::int32_t flag = 0;
      const std::int32_t row = data::ifl_insert(s.w, run, id, root, 0, flag);
      // With a list, being named is enough for the mark; whether the matrix has a diagonal element
      // for the identity is not looked at here.
      IFL(ifl::kInFile, row) = 1;
    }
    in.close();
  } else {
    const std::string file = r.file_name.str();
    if (in.open(file, file_kind(r.file_format, file)) != 0) grel_file_error(open_error, k);
    std::int32_t id1 = 0, id2 = 0;
    double value = 0.0;
    int st = in.read_element(id1, id2, value);
    if (st != 0) grel_file_error(read_error, k);
    // A leading record with both identities 0 carries ldet and is no element: "0 0 -12.5" sets
    // ldet to -12.5 and is not counted. Only the first record is tested. If nothing follows, st is
    // -1 and no identity is registered.
    if (id1 == 0 && id2 == 0) {
      r.ldet = value;
      r.l_ldet = true;
      st = in.read_element(id1, id2, value);
    }
    fio::write_list(kListing, "id1,id2,e: ", id1, id2, value);
    std::int64_t records = 0, diagonal = 0;
    // The first element is already in id1, id2 and value, so it is passed along with its status to
    // be registered as well.
    REGISTER_FILE_IDS(s, in, st, id1, id2, value, root, records, diagonal);
    in.close();
    fio::write_formatted(kListing, "(T18,A,T56,I18)", "No. of records processed", records);
    fio::write_formatted(kListing, "(T18,A,T56,I18)", "No. of diagonal elements", diagonal);
    blank_line();
    Listing(run).count(3);
  }

  data::NUMBER_LEVELS(s.w, run, root, s.dims.ITOPRS(k), 0, s.dims.NRALEV(k));
  if (root == 0) return;
  // ierr is only ever raised to 1 here and not reset, so the caller sets it beforehand and can
  // collect the result over several factors.
  if (REPORT_MISSING_LEVELS(s, k, s.dims.ITOPRS(k)) > 0) ierr = 1;
}

}  // namespace zav::prep::structures
