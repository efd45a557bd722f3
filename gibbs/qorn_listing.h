// The listing lines of QORN on standard output, written through the
// package's listing writer (common/listing/listing.h) and its field helpers:
//   free lines    list-directed: one blank, then the items
//   label lines   the label right-aligned in columns 1-60, then the value
//                 as I11 or F18.8 (the layouts (1X,T1,A60,I11), (1X,T1,A60,F18.8))
//   formatted     any other fixed layout of the program
// QORN starts one page at the start of the run; the few lines it counts
// afterwards go through QornState::out (zav::Listing).
//
// The stops of QORN write their lines on the listing only (no stop but the
// allocation report writes to the run log) and end through qorn_stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"

namespace zav::gibbs {

template <class... T>
void free_line(const T&... items) {
  (void)fio::write_list(fio::kStdout, items...);
}

template <class... T>
void formatted_line(std::string_view format, const T&... items) {
  (void)fio::write_formatted(fio::kStdout, format, items...);
}

void label_line(std::string_view text);
void label_int(std::string_view text, std::int64_t value);
void label_real(std::string_view text, double value);
// The 50-column label of the end-of-chain statistics, alone and with F18.8;
// the 60-column label with I8. A label held in a text of `stored`
// characters is padded with blanks to that length before it is
// right-aligned in its field (so it starts `field - stored` columns in).
void text50(std::string_view text, std::size_t stored = 0);
void text50_real(std::string_view text, double value, std::size_t stored = 0);
void count60(std::string_view text, std::int64_t value, std::size_t stored = 0);
void empty_line();

// The one end of a stopped run: the lines are already written; the
// program ends with `code` (16, or 27 for a failed block factorisation).
[[noreturn]] void qorn_stop(int code = 16);
// The common fatal end: " ", "QORN terminates." and exit 16.
[[noreturn]] void qorn_terminates();

}  // namespace zav::gibbs
