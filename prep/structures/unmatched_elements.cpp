/*
 * Counts the elements of a structure file that have to be left out and limits what is printed
 * about them. A reader calls add() for each such element and finish() once after the last, so the
 * user sees many errors before the run ends.
 */
#include "prep/structures/unmatched_elements.h"

#include "common/fio/list_output.h"
#include "common/listing/listing.h"
#include "prep/core/listing.h"

namespace zav::prep::structures {

namespace {
constexpr std::int64_t kListed = 50;
}

void UnmatchedElements::add(RunContext& run, std::int32_t id1, bool found1, std::int32_t id2,
                            bool found2) {
  ++count_;
  if (count_ == 1) {
    data::page_check(run, 67);
    fio::write_list(kListing, "ERROR in VAR_STR matrix for random effect", k_);
    blank_line();
    fio::write_list(kListing, reason_);
    blank_line();
    Listing(run).count(5);
  } else if (count_ <= kListed) {
    data::page_check(run, 76);
  }
  if (count_ <= kListed) {
    fio::write_list(kListing, id1, found1 ? " " : "x", id2, found2 ? " " : "x");
    Listing(run).count();
  } else if (count_ == kListed + 1) {
    // Reached once, at element 51, so the notice and the log warning are not repeated; later
    // elements only raise the count, which finish() reports in full.
    blank_line();
    fio::write_list(kListing, "More than 50 errors in this DOM/COR/IBD matrix");
    blank_line();
    run_log_message(run, LogMessage::Warning,
                    "ERROR in VAR_STR matrix for random factor " + INT_TO_TEXT(k_), "", "");
  }
}

void UnmatchedElements::finish(RunContext& run) const {
  if (count_ == 0) return;
  fatal_stop(run, "ERROR in VAR_STR matrix for random factor " + INT_TO_TEXT(k_),
             "Elements with ID's that have no level: " + INT8_TO_TEXT(count_),
             "No matrix file is written for the random factor");
}

}  // namespace zav::prep::structures
