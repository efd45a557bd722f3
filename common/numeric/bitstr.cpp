#include "common/numeric/bitstr.h"

#include <limits>
#include <string>

#include "common/process/stop.h"
#include "common/run/run_log.h"

namespace zav {

void BITSTR(std::int32_t k, std::array<std::int32_t, 32>& flags, std::int32_t& n) {
  flags.fill(0);
  n = 0;
  // The absolute value of the most negative 4-byte integer wraps to itself;
  // that remainder matches no digit and is left over below.
  std::int32_t rest = k == std::numeric_limits<std::int32_t>::min() ? k : (k < 0 ? -k : k);
  for (int i = 30; i >= 0; --i) {
    const std::int32_t weight = std::int32_t{1} << i;
    if (rest >= weight) {
      flags[static_cast<std::size_t>(i)] = 1;
      rest -= weight;
    }
  }
  if (rest != 0) {
    std::string line = " BITSTR ERROR " + std::to_string(k) + " " + std::to_string(rest);
    for (const std::int32_t f : flags) line += " " + std::to_string(f);
    line += " " + std::to_string(n);
    screen_line(line);
    stop_run(16);
  }
}

}  // namespace zav
