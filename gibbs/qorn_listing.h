// The listing lines of QORN, all written through these few helpers so that
// the program's listing can be moved to another writer in one place:
//   free lines    list-directed: one blank, then the items
//   label lines   (1X,T1,A60,I11) and (1X,T1,A60,F18.8): the label
//                 right-aligned in columns 1-60, then the value
//   formatted     any other fixed layout of the program
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"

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
// (1X,T1,A50,F18.8) and (1X,T1,A60,I8) of the end-of-chain statistics.
void text50(std::string_view text);
void text50_real(std::string_view text, double value);
void count60(std::string_view text, std::int64_t value);
void empty_line();

// The fatal end of a run: " ", "QORN terminates." and exit 16.
[[noreturn]] void qorn_terminates();
// Lines already written; exit 16.
[[noreturn]] void stop16();

}  // namespace zav::gibbs
