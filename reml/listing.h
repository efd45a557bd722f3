// The listing lines of ZAVAI on standard output (unit 6). Its pages are
// counted through zav::Listing (ZavaiState::out): the lines below are
// written as they stand, and the program counts them where its historical
// listing did, so its page breaks stay where they were.
//
//   free_line(items...)        list-directed line (one blank, then the items)
//   format_line(fmt, items...) a line under an explicit format
//   label_line(text)           the text right-justified in columns 1-60
//   label_line(text, v, w)     ... then the integer v as Iw
//   label_real(text, v)        ... then v as ES18.10, and an optional text
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"

namespace zav::reml {

template <class... T>
void free_line(const T&... items) {
  (void)fio::write_list(fio::kStdout, items...);
}
template <class F, class... T>
void format_line(const F& format, const T&... items) {
  (void)fio::write_formatted(fio::kStdout, format, items...);
}
inline void label_line(std::string_view text) {
  (void)fio::write_line(fio::kStdout, a_field(text, 60));
}
inline void label_line(std::string_view text, std::int64_t value, int width = 12) {
  (void)fio::write_line(fio::kStdout, a_field(text, 60) + i_field(value, width));
}
inline void label_real(std::string_view text, double value, std::string_view after = "") {
  format_line("(1X,T1,A60,ES18.10,A)", text, value, after);
}
inline void flush_listing() {
  (void)fio::flush(fio::kStdout);
}

}  // namespace zav::reml
