// Listing lines of the in-core solver program, written through the file
// layer on standard output (unit 6):
//   free lines      list-directed: one blank, then the items
//   label lines     (1X,T1,A60,...): the label right-aligned in columns
//                   1-60, then the value (I11, F11.2, G15.7 or G16.9)
// Labels keep the trailing blanks they are stored with, which belong to the
// right-aligned field: label(text, 46) pads a label to its stored length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav::solve {

// The label blank-padded on the right to `width` characters (never cut).
std::string label(std::string_view text, std::size_t width);

template <class... T>
void free_line(const T&... items) {
  (void)fio::write_list(fio::kStdout, items...);
}

// A line holding the label alone (1X,T1,A60).
void label_line(std::string_view text);
// (1X,T1,A60,I11)
void label_int(std::string_view text, std::int64_t value);
// (1X,T1,A60,F11.2)
void label_seconds(std::string_view text, float seconds);
// (1X,T1,A60,G15.7)
void label_g15(std::string_view text, double value);
// (1X,T1,A60,G16.9)
void label_g16(std::string_view text, double value);

// The rank lines of a direct solve: "Rank of MME" (rank less the
// restricted equations), the restricted equations when there are any and
// the equations taken as dependent when there are any. Not counted.
void rank_lines(std::int32_t n, std::int32_t rank, std::int32_t n_restricted);

}  // namespace zav::solve
