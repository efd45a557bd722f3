/*
 * Ends a run on an unusable input value, printing the reason before fatal_stop takes over, and
 * edits a real number as text.
 */
#include "common/input_refusal.h"

#include <cmath>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav {

void refuse_input(RunContext& run, const std::string& what, const std::string& where) {
  (void)fio::write_list(fio::kStdout, " ");
  (void)fio::write_list(fio::kStdout, "ERROR - " + what);
  (void)fio::write_list(fio::kStdout, "        " + where);
  (void)fio::write_list(fio::kStdout, " ");
  fatal_stop(run, what, where, "");
}

// Non-finite values are named before the format is reached; the others keep the blanks of their
// 16-character field.
std::string input_value_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Infinity" : "-Infinity";
  return fio::format_text("(G16.8)", v);
}

}  // namespace zav
