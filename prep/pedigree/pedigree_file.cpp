/*
 * Writes the recoded parent numbers of one factor to a binary stream and relinks the factor's rows
 * in recoded order. The chain is first turned into a table from number to row, which proves the
 * numbering complete before the file is opened. One loop then fills the output buffer and rewrites
 * the links, taking the order from that table and not from the links it overwrites.
 */
#include "prep/pedigree/pedigree_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"

namespace zav::prep::pedigree {

namespace {

// Counted in animals: a full buffer is 200000 integers, or 800000 bytes.
constexpr std::size_t kEntriesPerWrite = 100000;

// Takes the size from the recoded number and the sign from the parent's code in the pedigree:
// number 17 with code -3 gives -17, with code 5 it gives 17. A number of 0 stays 0 whatever the
// code.
std::int32_t signed_number(std::int32_t number, std::int32_t code) {
  const std::int32_t a = number < 0 ? -number : number;
  return code < 0 ? -a : a;
}

[[noreturn]] void file_error(RunContext& run, const std::string& name, const fio::IoStatus& st) {
  // A positive status code becomes the exit code of the run; otherwise it is 16.
  fatal_stop(run, "ERROR writing the recoded pedigree file " + name, st.message.substr(0, 100), "",
             st.code > 0 ? st.code : 16);
}

}  // namespace

void ZAVPFL(PedigreeRun& p, std::int32_t k) {
  RunContext& run = p.run;
  if (k < 1 || k > 999)
    fatal_stop(run, "ERROR in subroutine ZAVPFL", "Called with CV-matrix no: " + INT_TO_TEXT(k),
               "Legal values for i_raf is between 1 and 999");
  auto& IDL = p.w.IDL;
  const std::int32_t n = p.dims.NRALEV(k);
  const std::int32_t head = p.dims.ITOPAS(k);

  // The factor's own rows, placed by their recoded numbers.
  std::vector<std::int32_t> row_of;
  // Subscript 0 is unused, and 0 marks a free slot. That is unambiguous because a link of 0 ends
  // the chain, so no row in it has index 0.
  checked_alloc(run, "ZAVPFL", "IW1", row_of, static_cast<std::int64_t>(n) + 1, 0);
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    const std::int32_t r = IDL(idl::kNumber, row);
    if (r < 1 || r > n || row_of[static_cast<std::size_t>(r)] != 0)
      fatal_stop(
          run, "ERROR in subroutine ZAVPFL",
          "Recoded number " + INT_TO_TEXT(r) + " of ID " + INT_TO_TEXT(IDL(idl::kId, row)),
          "Numbers of random factor " + INT_TO_TEXT(k) + " do not run 1 to " + INT_TO_TEXT(n));
    row_of[static_cast<std::size_t>(r)] = row;
  }
  // The loop above excludes numbers out of range and duplicates; this one finds gaps.
  for (std::int32_t r = 1; r <= n; ++r)
    if (row_of[static_cast<std::size_t>(r)] == 0)
      fatal_stop(run, "ERROR in subroutine ZAVPFL",
                 "No animal with recoded number " + INT_TO_TEXT(r),
                 "Random factor: " + INT_TO_TEXT(k));

  const std::string name = "PEDFILE" + INT_TO_TEXT(k, 3);
  if (const fio::IoStatus st = fio::open(unit::kPedfile, {.file = name,
                                                          .status = fio::Status::Replace,
                                                          .form = fio::Form::Unformatted,
                                                          .access = fio::Access::Stream});
      !st.ok())
    file_error(run, name, st);

  std::vector<std::int32_t> pedmat;
  // Small factors get a buffer of their own size. With n = 250000 the buffer holds 100000 animals
  // and is written three times, the last time with 50000.
  checked_alloc(run, "ZAVPFL", "PEDMAT", pedmat,
                2 * static_cast<std::int64_t>(
                        std::min<std::size_t>(static_cast<std::size_t>(n), kEntriesPerWrite)),
                0);
  std::size_t used = 0;
  auto flush = [&] {
    if (used == 0) return;
    const fio::IoStatus st =
        fio::write_stream(unit::kPedfile, std::span<const std::int32_t>(pedmat.data(), 2 * used));
    if (!st.ok()) {
      fio::close(unit::kPedfile, true);
      file_error(run, name, st);
    }
    used = 0;
  };
  for (std::int32_t r = 1; r <= n; ++r) {
    const std::int32_t row = row_of[static_cast<std::size_t>(r)];
    // Safe to overwrite while looping, as the next row comes from row_of. The last animal gets
    // link 0, which ends the chain.
    IDL(idl::kNext, row) = r < n ? row_of[static_cast<std::size_t>(r) + 1] : 0;
    pedmat[2 * used] =
        signed_number(IDL(idl::kNumber, IDL(idl::kSireRow, row)), IDL(idl::kSire, row));
    pedmat[2 * used + 1] =
        signed_number(IDL(idl::kNumber, IDL(idl::kDamRow, row)), IDL(idl::kDam, row));
    if (++used == kEntriesPerWrite) flush();
  }
  flush();
  // From here on ITOPAS(k) is the row of animal 1 itself, no longer a head before it. Walks that
  // start at the row after ITOPAS(k) would skip that animal, so they must be done before this
  // call; a second call for the same factor would stop for lack of number 1.
  if (n > 0) p.dims.ITOPAS(k) = row_of[1];
  // Closing can reveal a write that failed late, so the file is removed rather than left behind as
  // if complete.
  if (const fio::IoStatus st = fio::close(unit::kPedfile); !st.ok()) {
    std::remove(name.c_str());
    file_error(run, name, st);
  }
}

}  // namespace zav::prep::pedigree
