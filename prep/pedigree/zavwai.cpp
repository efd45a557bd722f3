/*
 * Names the file of a relationship matrix and writes the sparse store to it by following each
 * row's list. ZAVWAI passes the elements to a SparseMatrixWriter, prints the first ones when the
 * print level asks for it, and at the end compares the number written with the store's count for
 * PED factors. Any failure removes the file before the error is logged, so no partial matrix stays
 * behind.
 */
#include "prep/pedigree/zavwai.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"
#include "common/run/run_services.h"
#include "prep/pedigree/sparse_matrix_file.h"

namespace zav::prep::pedigree {

namespace {
constexpr std::array<std::string_view, 6> kStems = {"AINV", "AINV_RAM", "PGMIX",
                                                    "COR",  "DOM",      "IBD"};
// The stem and the number share this width: AINV_RAM takes 8 characters and leaves 4 for k, while
// AINV leaves 8.
constexpr std::size_t kNameLength = 12;
constexpr std::int64_t kListedElements = 250;
}  // namespace

std::string relationship_file_stem(RunContext& run, std::int32_t code) {
  if (code < 1 || code > static_cast<std::int32_t>(kStems.size())) {
    screen_line(" ");
    fio::write_list(fio::kStdout, "ERROR - zavwai called with illegal argument for i_code", code);
    DIRECTIVE_ERROR_STOP(run, false);
  }
  return std::string(kStems[static_cast<std::size_t>(code - 1)]);
}

std::string relationship_file_name(RunContext& run, std::int32_t code, std::int32_t k) {
  const std::string stem = relationship_file_stem(run, code);
  return stem + INT_TO_TEXT(k, kNameLength - stem.size());
}

std::int64_t ZAVWAI(SparseStore& s, std::int32_t k, std::int32_t n, std::int32_t code,
                    const ZavwaiTarget& target) {
  RunContext& run = s.run;
  const std::string name = relationship_file_name(run, code, k);

  const bool listing = target.iprint > 1;
  if (listing) {
    BANNER(run);
    screen_line(" ");
    fio::write_formatted(fio::kStdout, "(1X,T18,A,A,A,A,I4)", "Max first 250 elements",
                         " in Varinace structure ", relationship_file_stem(run, code),
                         " for random factor ", k);
    screen_line(" ");
    screen_line(std::string("                              Row     Col ") + "          Element");
    Listing(run).count(4);
  }

  SparseMatrixWriter out;
  std::int64_t written = 0;
  bool io_ok = out.open(name);
  // A row number above the end of IFV has no list, so the loop stops at the smaller of the two
  // limits.
  const std::int32_t last_row = static_cast<std::int32_t>(std::min<std::int64_t>(n, s.IFV.hi()));
  for (std::int32_t r = 1; io_ok && r <= last_row; ++r) {
    for (std::int32_t e = s.IFV(r); e != 0; e = s.IN(e)) {
      // The break leaves only the row's list; io_ok in the outer condition then ends the loop over
      // the rows.
      if (!out.put(r, s.IV(e), s.AI(e))) {
        io_ok = false;
        break;
      }
      // Counted only after a successful put, as this number is compared with the store's count
      // below.
      ++written;
      if (listing && written <= kListedElements) {
        fio::write_formatted(fio::kStdout, "(26X,2I8,G21.8)", r, s.IV(e), s.AI(e));
        Listing(run).count();
      }
    }
  }
  // Closing writes out the buffer, so it can still fail after every put has succeeded. After an
  // earlier failure the file is left to discard().
  if (io_ok) io_ok = out.close();

  if (listing) {
    screen_line(" ");
    screen_line(" ");
    Listing(run).count(2);
  }
  if (target.is_ped && target.n_elem) (*target.n_elem)(code == 1 ? 1 : 2) = written;

  // Elements in rows above n are in s.count but are not written, so for a PED factor they show up
  // here as a difference. Other types are not compared.
  const bool count_differs = target.is_ped && written != s.count;
  if (!io_ok || count_differs) {
    out.discard();
    // The writer's own code is passed on when it is positive; a mere difference in counts has none
    // and gets 16.
    const std::int32_t status = (!io_ok && out.status() > 0) ? out.status() : 16;
    RUN_LOG(run, "ERROR writing A**(-1) for random factor: " + INT_TO_TEXT(k),
            "Elements written: " + INT8_TO_TEXT(written),
            "Elements in A**(-1): " + INT_TO_TEXT(s.count), status);
  }
  return written;
}

}  // namespace zav::prep::pedigree
