/*
 * Holds both ends of the check for levels without a diagonal element, joined by the in-file mark
 * in IFL. Registration reads the structure file and sets the mark. The report, run after the
 * levels have been numbered, walks the list and takes a zero mark as a missing level.
 */
#include "prep/structures/missing_levels.h"

#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "prep/core/listing.h"

namespace zav::prep::structures {

namespace {
// The closing message spells out this number, so the two have to change together.
constexpr std::int32_t kListed = 50;
}

void blank_line() {
  fio::write_list(kListing);
}

// MISS_IDk is opened at the first missing level, so a complete factor leaves the file untouched. A
// head of 0 is an empty list and gives 0.
std::int32_t REPORT_MISSING_LEVELS(StructureRun& s, std::int32_t k, std::int32_t head) {
  RunContext& run = s.run;
  const auto& IFL = s.w.IFL;
  const std::string name = "MISS_ID" + INT_TO_TEXT(k);
  std::int32_t missing = 0;
  for (std::int32_t row = head; row != 0; row = IFL(ifl::kNext, row)) {
    if (IFL(ifl::kInFile, row) != 0) continue;
    const std::int32_t id = IFL(ifl::kCode, row);
    ++missing;
    if (missing == 1) {
      data::page_check(run, 67);
      fio::write_formatted(kListing, "(T18,A)", "ERROR ERROR ERROR");
      fio::write_formatted(kListing, "(T18,A)",
                           "ID's in data, but not in the variance structure file");
      fio::write_formatted(kListing, "(T18,A)",
                           "The missing ID's are stored in a file named " + name);
      blank_line();
      fio::write_formatted(kListing, "(T18,I18)", id);
      // Four heading lines and the first identity; later identities count one line each.
      Listing(run).count(5);
      const fio::IoStatus st =
          fio::open(unit::kMissId, {.file = name, .status = fio::Status::Replace});
      if (!st.ok())
        fatal_stop(run, "ERROR opening the file " + name, st.message, "", fatal_code(st.code));
    } else if (missing <= kListed) {
      data::page_check(run, 77);
      fio::write_formatted(kListing, "(T18,I18)", id);
      Listing(run).count();
    }
    // Outside the branches above, so it runs for every missing level: with 120 missing, 50 are
    // listed and 120 are in the file.
    const fio::IoStatus st = fio::write_list(unit::kMissId, id);
    if (!st.ok())
      fatal_stop(run, "ERROR writing the file " + name, st.message, "", fatal_code(st.code));
  }
  if (missing > 0) {
    blank_line();
    fio::write_formatted(kListing, "(T18,A,T56,I18)", "No. of missing ID's: ", missing);
    if (missing > kListed)
      fio::write_formatted(kListing, "(T18,A)", "Only the first 50 printed above");
    // The close is tested as well, since buffered output may fail only then.
    const fio::IoStatus st = fio::close(unit::kMissId);
    if (!st.ok())
      fatal_stop(run, "ERROR writing the file " + name, st.message, "", fatal_code(st.code));
  }
  return missing;
}

// Only a diagonal element sets the mark. For the records (5, 5) and (7, 5), both identities enter
// the tree but only 5 is marked, giving 2 records and 1 diagonal; 7 stays unmarked until a record
// (7, 7) comes.
void REGISTER_FILE_IDS(StructureRun& s, StructureFileReader& in, int st, std::int32_t id1,
                       std::int32_t id2, double value, std::int32_t& root, std::int64_t& records,
                       std::int64_t& diagonal) {
  RunContext& run = s.run;
  auto& IFL = s.w.IFL;
  for (; st == 0; st = in.read_element(id1, id2, value)) {
    ++records;
    std::int32_t flag = 0;
    if (id1 == id2) {
      const std::int32_t row = data::ifl_insert(s.w, run, id1, root, 0, flag);
      IFL(ifl::kInFile, row) = 1;
      ++diagonal;
    } else {
      data::ifl_insert(s.w, run, id1, root, 0, flag);
      data::ifl_insert(s.w, run, id2, root, 0, flag);
    }
  }
}

}  // namespace zav::prep::structures
