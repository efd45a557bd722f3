/*
 * Takes the run's time stamp from the local clock and converts reals to text that must fit a given
 * length. A value that does not fit is reported and ends the run, so callers never receive a cut
 * number.
 */
#include "prep/core/value_helpers.h"

#include <ctime>

#include "common/process/stop.h"
#include "prep/directives/io.h"
#include "prep/directives/text.h"

namespace zav::prep {

void DATE_STAMP(std::array<std::int32_t, 6>& stamp) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The C library counts months from 0 and years from 1900: 6 and 131 become 7 and 2031.
  stamp = {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string REAL_TO_TEXT(float value, std::size_t length) {
  const std::string buffer = text::trimmed(dio::free_form_real(value));
  // Blanks are trimmed before the test, and a text of exactly `length` characters still fits.
  if (buffer.size() > length) {
    dio::out(" ERROR - Converting real value to text");
    dio::out("         Value to convert: " + dio::free_form_real(value));
    dio::out("         Length of character variable to hold the result is:" +
             dio::free_form_int(static_cast<std::int64_t>(length)));
    dio::out(" ");
    dio::out(" Program terminates");
    zav::stop_run(16);
  }
  return buffer;
}

}  // namespace zav::prep
