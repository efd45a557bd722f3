/*
 * Looks for the one random effect of type PED, reads two parent codes per level from its PEDFILE
 * into td.PEDMAT, and checks their range before anything indexes with them. When progeny
 * deviations are requested for that same effect, it then adds to each parent's N_PTD the progeny
 * that have own records. Those counts rest on N_TD, so td.SUBJ must be filled before the call.
 * Without a pedigree effect the routine prints a message and returns with td.ped_effect untouched.
 */
#include <cstdlib>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "mme/td_ptd.h"

namespace zav::mme {

namespace {

constexpr std::int64_t kBlock = 100000;  // elements per read, as the file is written

[[noreturn]] void read_failure(const fio::IoStatus& st) {
  fio::write_list(fio::kStdout, "Error reading pedigree info", st.code);
  stop_run(16);
}

}  // namespace

void READ_PEDFILE(PostContext& cx, TdPtd& td, std::int32_t& status) {
  const SetupContext& s = cx.setup;
  status = 0;
  std::int32_t k = 0;
  for (std::int32_t f = 1; f <= s.tab.NRANDOM; ++f) {
    if (!(s.RMAT(f).type == "PED")) continue;
    if (k != 0) {
      fio::write_list(fio::kStdout, "More than one pedigree file found");
      fio::write_list(fio::kStdout, "Not currently supported in QORN");
      stop_run(16);
    }
    k = f;
  }
  if (k == 0) {
    fio::write_list(fio::kStdout, "No pedigree file found");
    return;
  }
  const std::int32_t m = s.tab.NRALEV(k);
  try {
    td.PEDMAT.assign(2, m, 0);
  } catch (const std::bad_alloc&) {
    fio::write_list(fio::kStdout, "Allocation of pedmat failed");
    stop_run(16);
  } catch (const std::length_error&) {
    fio::write_list(fio::kStdout, "Allocation of pedmat failed");
    stop_run(16);
  }
  const std::string name = "PEDFILE" + std::to_string(k);
  // An existing file only: a missing pedigree is a failed read, and no
  // empty file is left behind.
  fio::IoStatus st = fio::open(unit::kPedfile, {.file = name,
                                                .status = fio::Status::Old,
                                                .form = fio::Form::Unformatted,
                                                .access = fio::Access::Stream,
                                                .action = fio::Action::Read});
  if (!st.ok()) read_failure(st);
  // The file is read as one array of 2 x m integers in slices: with m = 250000 the reads cover
  // 100000, 100000 and 50000 levels, and the offset 2 * first steps over both codes of every level
  // already read.
  for (std::int64_t first = 0; first < m; first += kBlock) {
    const std::int64_t n = std::min<std::int64_t>(kBlock, m - first);
    std::span<std::int32_t> block(td.PEDMAT.data() + 2 * first, static_cast<std::size_t>(2 * n));
    st = fio::read_stream(unit::kPedfile, block);
    if (!st.ok()) read_failure(st);
  }
  fio::close(unit::kPedfile);
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t p = 1; p <= 2; ++p) {
      const std::int32_t v = td.PEDMAT(p, i);
      // Negative codes are accepted down to -m because the count below turns them into level
      // numbers with -p; a code of 0 credits no parent there.
      if (v >= -m && v <= m) continue;
      work_file_error(
          "ERROR - parent level out of range in " + name + ", element " + std::to_string(i),
          "        parent " + std::to_string(v) + ", levels 1 .. " + std::to_string(m));
    }
  td.ped_effect = k;

  // Progeny with own records per parent and trait. A parent with a negative
  // code counts when the other parent is known, as it then receives the
  // progeny's share of the sums.
  const std::int32_t e = cx.post.td_effect;
  if (!cx.post.ptd || e != k || td.SUBJ.size() != m) return;
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t a = td.PEDMAT(1, j), b = td.PEDMAT(2, j);
    // Each code is judged with the other at its side: codes 5 and -7 credit levels 5 and 7, while
    // -7 and 0 credit none.
    for (const auto& [p, other] : {std::pair{a, b}, std::pair{b, a}}) {
      std::int32_t parent = 0;
      if (p > 0)
        parent = p;
      else if (p < 0 && other > 0)
        parent = -p;
      if (parent == 0) continue;
      for (std::int32_t t = 1; t <= s.tab.NTRAIT; ++t)
        if (td.SUBJ(j).N_TD(t) > 0) td.SUBJ(parent).N_PTD(t) += 1;
    }
  }
}

}  // namespace zav::mme
