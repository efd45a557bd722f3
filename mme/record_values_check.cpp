/*
 * Scans the real record file from its start and refuses the input at the first infinite or NaN
 * value among the chosen variables, before later passes compute with them.
 */
#include "mme/record_values_check.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/input_refusal.h"
#include "common/listing/listing.h"

namespace zav::mme {

void check_record_values(RunContext& run, std::int32_t nr,
                         std::span<const std::int32_t> variables) {
  if (nr <= 0) return;
  // Declared outside the branch because variables becomes a view of it and is used until the end
  // of the scan.
  std::vector<std::int32_t> all;
  if (variables.empty()) {
    for (std::int32_t v = 1; v <= nr; ++v) all.push_back(v);
    variables = all;
  }
  // The division counts whole records: 40 bytes at nr = 3 give 40 / 12 = 3, and the last 4 bytes
  // stay unread.
  const std::int64_t records = fio::file_size(unit::kRcdataR) / (4LL * nr);
  std::vector<float> rinp(static_cast<std::size_t>(nr));
  (void)fio::rewind(unit::kRcdataR);
  for (std::int64_t n = 1; n <= records; ++n) {
    if (!fio::read_stream(unit::kRcdataR, rinp).ok()) break;
    for (const std::int32_t v : variables) {
      if (v < 1 || v > nr) continue;
      const float x = rinp[static_cast<std::size_t>(v) - 1];
      if (!std::isfinite(x))
        refuse_input(run, "RCDATA_R holds a value that is not a finite number",
                     "record " + std::to_string(n) + ", real variable " + std::to_string(v) + ": " +
                         value_text(x));
    }
  }
  (void)fio::rewind(unit::kRcdataR);
}

}  // namespace zav::mme
