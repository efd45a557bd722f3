/*
 * Turns file sizes into upper bounds on level counts and ends the run at the first count above its
 * bound. The record count comes from the size of the recoded integer file; a random effect with a
 * structure file also gets that file's element count on top. Only sizes are read, so a count that
 * passes is possible, not proven right.
 */
#include "modelinfo/level_counts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/fio/work_units.h"
#include "common/process/stop.h"

namespace zav::modelinfo {

namespace {

constexpr std::int64_t kStructureElementBytes = 16;  // level, level, 8-byte value

// The size of a file of the working directory; -1 when there is none.
std::int64_t size_of(const std::string& name) {
  // With an error code the size query does not throw; any failure, not just a missing file, gives
  // -1, and callers then skip their check.
  std::error_code ec;
  const auto n = std::filesystem::file_size(name, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

[[noreturn]] void too_many(RunContext& run, const std::string& what, std::int64_t levels,
                           const std::string& held) {
  fatal_stop(
      run, "Model information file MODINF: " + what + " has " + std::to_string(levels) + " levels",
      held, "");
}

}  // namespace

std::string structure_file_name(const Text12& type, std::int32_t k) {
  std::string stem;
  if (type == "PED")
    stem = "AINV";
  else if (type == "PGMIX" || type == "PGMIX_S" || type == "PGMIX_R")
    stem = "HINV";
  else if (type == "DOM")
    stem = "DOM";
  else if (type == "COR")
    stem = "COR";
  else if (type == "GREL")
    stem = "GINV";
  else
    return {};
  return stem + INT_TO_TEXT(k);
}

void check_level_counts(RunContext& run, const ModelInfo& mi) {
  const std::int64_t bytes = size_of(unit::file::kRcdataI);
  if (bytes < 0 || mi.NI_RC < 1) return;
  // Each record holds NI_RC four-byte integers: 2000 bytes with NI_RC = 5 give 100 records. The
  // 64-bit factor keeps the product from overflowing.
  const std::int64_t records = bytes / (4LL * mi.NI_RC);
  if (records == 0) return;  // no data: each program says so in its own words
  const std::string in_records =
      "more than the " + std::to_string(records) + " records of " + unit::file::kRcdataI;
  for (std::int32_t i = 1; i <= mi.NTRAIT; ++i)
    for (std::int32_t j = 1; j <= mi.MODEL(i).n_fixed; ++j)
      if (mi.NLEV(i, j) > records)
        too_many(run, "fixed effect " + std::to_string(j) + " of trait " + std::to_string(i),
                 mi.NLEV(i, j), in_records + " can hold");
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const RmatRecord& r = mi.RMAT(k);
    // One record can bring in a new level through each identifier column, so 100 records with 2
    // columns allow 200 levels; a column count of 0 is taken as 1.
    const std::int64_t from_records = records * std::max<std::int64_t>(r.n_random_id, 1);
    const std::string file = structure_file_name(r.type, k);
    std::int64_t from_file = 0;
    if (!file.empty()) {
      const std::int64_t n = size_of(file);
      if (n < 0) continue;
      from_file = n / kStructureElementBytes;
    } else if (!(r.type == "I")) {
      continue;
    }
    if (mi.NRALEV(k) <= from_records + from_file) continue;
    too_many(
        run, "random effect " + std::to_string(k), mi.NRALEV(k),
        in_records +
            (file.empty() ? "" : " and the " + std::to_string(from_file) + " elements of " + file) +
            " can hold");
  }
}

}  // namespace zav::modelinfo
