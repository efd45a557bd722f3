// The listing of ZAV5 (standard output, unit 6). Every line of the program
// goes through these helpers, so that moving to the package-wide listing
// writer later is a change of this file alone.
//   free_line(items...)      list-directed: one blank, then the items
//   fmt_line(format, items)  a formatted line, e.g. "(1X,T1,A64,I10)"
//   label_line(text, value)  (1X,T1,A64,I10): the label right-aligned in 64
// The page counter is the run's line_count; new_page_above(run, n) prints a
// page header when the counter exceeds n.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/run_services.h"

namespace zav::iod {

template <class... T>
void free_line(const T&... items) {
  (void)fio::write_list(fio::kStdout, items...);
}

template <class... T>
void fmt_line(std::string_view format, const T&... items) {
  (void)fio::write_formatted(fio::kStdout, format, items...);
}

inline void label_line(std::string_view text, std::int64_t value) {
  fmt_line("(1X,T1,A64,I10)", text, value);
}

inline void new_page_above(RunContext& run, std::int32_t n) {
  if (run.line_count > n) BANNER(run);
}

inline void flush_listing() { (void)fio::flush(fio::kStdout); }

}  // namespace zav::iod
