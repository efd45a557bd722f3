/*
 * Follows the linked lists of levels and animals held in the work arrays and writes their rows
 * out, fixed effects by trait first, then random effects by number. No record says which effect it
 * belongs to and an empty list leaves no trace, so the loop order here is part of the file format.
 * One helper does all the writing and ends the run on a failure.
 */
#include "prep/workfiles/code_table.h"

#include <array>
#include <span>
#include <string>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "prep/workfiles/work_file_failure.h"

namespace zav::prep {

namespace {

constexpr std::string_view kWhat = "the code table CODE_TABLE";

void put(RunContext& run, std::span<const std::int32_t> items) {
  const fio::IoStatus st = fio::write_record(unit::kCodeTable, items);
  if (!st.ok())
    work_file_failed(run, unit::kCodeTable, fio::inquire(unit::kCodeTable).name, kWhat, st);
}

// Level records of an ascending-code list of IFL.
void level_list(RunContext& run, const data::WorkArrays& w, std::int32_t row) {
  // The six elements go out as one span, so they must lie next to each other in memory. A starting
  // row of 0 writes nothing.
  for (std::int32_t r = row; r != 0; r = w.IFL(1, r)) put(run, {&w.IFL(1, r), 6});
}

// Identity records of the chain that starts at element 8 of the head row.
void identity_chain(RunContext& run, const data::WorkArrays& w, std::int32_t head) {
  if (head == 0) return;
  std::array<std::int32_t, 13> rec{};
  for (std::int32_t r = w.IDL(8, head); r != 0; r = w.IDL(8, r)) {
    // The row number takes the place of element 1; elements 2 to 13 follow in order.
    rec[0] = r;
    for (int e = 2; e <= 13; ++e) rec[static_cast<std::size_t>(e - 1)] = w.IDL(e, r);
    put(run, rec);
  }
}

}  // namespace

void WRITE_CODE_TABLE(RunContext& run, const ModelState& ms, const ModelDims& dims,
                      const data::WorkArrays& w) {
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t)
    for (std::int32_t j = 1; j <= ms.MODEL(t).n_fixed; ++j) level_list(run, w, dims.IFTS(t, j));

  for (std::int32_t k = 1; k <= ms.N_RANDOM_NO_QTL; ++k) {
    const modelinfo::RmatRecord& r = ms.RMAT(k);
    if (r.type == "I" || r.type == "SNP" || r.type == "COR" || r.type == "GREL") {
      level_list(run, w, dims.ITOPRS(k));
    } else if (r.type == "DOM") {
      // Checked first because the number is then used as an index of ITOPAS.
      if (r.ass_rf < 1 || r.ass_rf > ms.NRANDOM) {
        fatal_stop(run, "CODE_TABLE: random effect " + INT_TO_TEXT(k) + " of type DOM",
                   "is tied to random effect " + INT_TO_TEXT(r.ass_rf) + ", which does not exist",
                   "");
      }
      identity_chain(run, w, dims.ITOPAS(r.ass_rf));
    } else if (r.type == "PED" || r.type == "PGMIX") {
      identity_chain(run, w, dims.ITOPAS(k));
    }
  }
  // The name is taken while the unit is still connected, for use if the close fails.
  const std::string file = fio::inquire(unit::kCodeTable).name;
  const fio::IoStatus st = fio::close(unit::kCodeTable);
  if (!st.ok()) work_file_failed(run, unit::kCodeTable, file, kWhat, st);
}

}  // namespace zav::prep
