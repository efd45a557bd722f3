// The listing lines of ZAV5 on standard output (unit 6). Its pages are
// counted through zav::Listing (Zav5State::out): the lines below are
// written as they stand, and the program counts them where its historical
// listing did, so its page breaks stay where they were.
//
//   free_line(items...)      list-directed: one blank, then the items
//   fmt_line(format, items)  a formatted line, e.g. "(1X,T1,A64,I10)"
//   label_line(text, value)  (1X,T1,A64,I10): the label right-aligned in 64
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"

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
  (void)fio::write_line(fio::kStdout, a_field(text, 64) + i_field(value, 10));
}

}  // namespace zav::iod
