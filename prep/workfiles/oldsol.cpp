/*
 * Turns the user's old solutions into the work file oldsol by looking up each code or ID in the
 * trees that the data passes have filled. Records go through one at a time: read into ivar and e,
 * checked, completed with the level in place, and written from the same two vectors. The header
 * line fixes the lengths of both vectors for the whole run. Both units must be open and the trees
 * complete before the call. Input faults end the run through bad_input, output faults through
 * write_failed, which also removes oldsol.
 */
#include "prep/workfiles/oldsol.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "prep/core/code_tree.h"
#include "prep/core/listing.h"
#include "prep/workfiles/work_file_failure.h"

namespace zav::prep {

namespace {

// Marks an integer field that the list read has not reached; it is the lowest 32-bit value, which
// a class number does not use.
constexpr std::int32_t kUnread = std::numeric_limits<std::int32_t>::min();

[[noreturn]] void bad_input(RunContext& run, const std::string& where, const std::string& what) {
  fatal_stop(run, "Error in the old solution file ($OLDSOL), " + where, what.substr(0, 100), "");
}

[[noreturn]] void write_failed(RunContext& run, const std::string& file, const fio::IoStatus& st) {
  work_file_failed(run, unit::kOldsol, file, "the work file oldsol", st);
}

// Guards the array and tree lookups that follow, whose indexes start at 1: with hi = 3 the values
// 1 to 3 pass, while 0 and 4 end the run.
void check_number(RunContext& run, const std::string& where, std::string_view what,
                  std::int32_t value, std::int32_t hi) {
  if (value >= 1 && value <= hi) return;
  bad_input(run, where,
            std::string(what) + " " + std::to_string(value) + " is not between 1 and " +
                std::to_string(hi));
}

// The row of `code` in the ID tree of `root`, inserted (count 0) when absent;
// `found` tells which. A full table grows and the insertion is repeated.
std::int32_t id_row(RunContext& run, data::WorkArrays& w, std::int32_t code, std::int32_t& root,
                    bool& found) {
  // Repeats only after a full table. The root is passed by reference, so the insertion goes on in
  // the same tree once the table has grown.
  for (;;) {
    std::int32_t flag = 0;
    const std::int32_t row =
        data::CODE_TREE(code, root, 0, w.IDL, data::kIdlLinkOffset, w.MDL, data::kIdlRowLength,
                        data::kTreeInsert, w.IDL_USED, flag);
    if (row != data::kTableFull) {
      // CODE_TREE leaves the flag at 0 for an ID that was already there; another value means that
      // the row is new and carries no recoded ID.
      found = flag == 0;
      return row;
    }
    std::int32_t status = 0;
    data::ALLOC_MDL(w, run, 1, status);
  }
}

}  // namespace

void PREPARE_OLDSOL(Zav1State& st, std::int32_t& status) {
  status = 0;
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  data::WorkArrays& w = st.data.work;
  (void)fio::rewind(unit::kOldsol);
  const std::string file = fio::inquire(unit::kOldsol).name;

  std::int32_t lead1 = 0, lead2 = 0, NI = 0, NR = 0;
  const fio::IoStatus head = fio::read_list(unit::kOldsolIn, lead1, lead2, NI, NR);
  if (!head.ok()) {
    bad_input(run, "line 1", head.end_of_file() ? "the file is empty" : head.message);
  }
  // The loop below uses fields up to ivar[6], so fewer than 7 integers would index past the
  // vector. NR = 0 is accepted and gives records without reals.
  if (NI < 7 || NR < 0) {
    bad_input(run, "line 1",
              "records of " + std::to_string(NI) + " integers and " + std::to_string(NR) +
                  " reals: at least 7 integers and no negative count are needed");
  }
  std::vector<std::int32_t> ivar;
  std::vector<double> e;
  modelinfo::alloc_or_report(run, "oldsol", "ivar", NI,
                             [&] { ivar.assign(static_cast<std::size_t>(NI), 0); });
  modelinfo::alloc_or_report(run, "oldsol", "e", NR,
                             [&] { e.assign(static_cast<std::size_t>(NR), 0.0); });

  // The header gets the same shape as the solution records, so both have one record length. As NI
  // is at least 7, the resize only adds zeros: NI = 7 gives lead1, lead2, 7, NR, 0, 0, 0.
  std::vector<std::int32_t> header = {lead1, lead2, NI, NR};
  modelinfo::alloc_or_report(run, "oldsol", "ivar", NI,
                             [&] { header.resize(static_cast<std::size_t>(NI), 0); });
  if (const fio::IoStatus s = fio::write_record(unit::kOldsol, header, e); !s.ok())
    write_failed(run, file, s);

  std::int32_t n_read = 0, n_unused = 0;
  for (;;) {
    // Reset before each read, so that a value left from the previous record cannot pass for one
    // just read.
    ivar.assign(ivar.size(), kUnread);
    const fio::IoStatus s = fio::read_list(unit::kOldsolIn, ivar, e);
    const std::string where = "old solution " + std::to_string(n_read + 1);
    if (s.end_of_file()) {
      // End of file with the first field still unread is the normal end of the input; with that
      // field filled, the file stopped inside a record.
      if (ivar[0] != kUnread) bad_input(run, where, "the record has too few values");
      break;
    }
    if (!s.ok()) bad_input(run, where, s.message);
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (std::isfinite(e[i])) continue;
      bad_input(run, where,
                "real " + std::to_string(i + 1) + " is " +
                    (std::isnan(e[i]) ? "NaN"
                     : e[i] > 0       ? "Infinity"
                                      : "-Infinity") +
                    ", not a finite number");
    }
    ++n_read;

    // The class decides which fields have a meaning. The two references point into ivar, so
    // setting level_field changes the record that is written below.
    const std::int32_t cls = ivar[0];
    std::int32_t& code_field = ivar[4];
    std::int32_t& level_field = ivar[6];
    // Class 5 counts as read but not as unused. Of 10 records with 2 of class 5 and 3 with absent
    // codes, 5 are written and the listing shows 10 and 3.
    if (cls == 5) continue;
    if (cls == 2 || cls == 3) {
      std::int32_t* root = nullptr;
      if (cls == 2) {
        // The trait is checked first, because the limit for the fixed effect comes from that
        // trait's own MODEL record.
        check_number(run, where, "trait", ivar[1], ms.NTRAIT);
        check_number(run, where, "fixed effect", ivar[3], ms.MODEL(ivar[1]).n_fixed);
        root = &st.dims.IFT(ivar[1], ivar[3]);
      } else {
        check_number(run, where, "random effect", ivar[3], ms.NRANDOM);
        root = &st.dims.ITOPR(ivar[3]);
      }
      std::int32_t flag = 0;
      const std::int32_t row = data::ifl_insert(w, run, code_field, *root, 0, flag);
      if (flag != 0) {
        ++n_unused;
        continue;
      }
      level_field = w.IFL(4, row);
    } else if (cls == 4) {
      check_number(run, where, "random effect", ivar[3], ms.NRANDOM);
      bool found = false;
      const std::int32_t row = id_row(run, w, code_field, st.dims.ITOPA(ivar[3]), found);
      if (!found) {
        ++n_unused;
        continue;
      }
      level_field = w.IDL(4, row);
    }
    if (const fio::IoStatus ws = fio::write_record(unit::kOldsol, ivar, e); !ws.ok())
      write_failed(run, file, ws);
  }
  // Buffered output may fail only at the close, so its status counts as much as that of a write.
  if (const fio::IoStatus c = fio::close(unit::kOldsol); !c.ok()) write_failed(run, file, c);

  data::page_check(run, 75);
  data::listing_line(run, "");
  fio::write_line(
      fio::kStdout,
      fio::format_text("(A60,I8)", "No of old solutions read ........................", n_read));
  fio::write_line(
      fio::kStdout,
      fio::format_text("(A60,I8)", "No of old solutions not used ....................", n_unused));
  // The two lines above went straight to standard output, so they are added to the page's line
  // count here.
  Listing(run).count(2);
  data::listing_line(run, "");
}

}  // namespace zav::prep
