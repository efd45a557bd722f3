// Lines of the data passes' listing (standard output, through the file
// layer): free-form lines, and rows built column by column from fields
// edited as I, A and G with column moves (a later field may overwrite an
// earlier one, as T moves backwards allow). Every line adds 1 to the page's
// line counter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/listing/listing.h"
#include "common/run/run_services.h"

namespace zav::prep::data {

// " text" and the optional integer, counted on the page.
void listing_line(RunContext& run, std::string_view text);
void listing_line(RunContext& run, std::string_view text, std::int64_t n);
// " text" followed by the values, each after one blank.
void listing_values(RunContext& run, std::string_view text, const std::int32_t* v, std::int64_t n);
void listing_values(RunContext& run, std::string_view text, const float* v, std::int64_t n);
// A page header first when the line counter has passed `limit`.
void page_check(RunContext& run, std::int32_t limit);

class ListingRow {
 public:
  // Text placed from column `col` (1-based), overwriting what stands there.
  ListingRow& at(int col, std::string_view text);
  // Iw from column col.
  ListingRow& int_field(int col, int w, std::int64_t v) { return at(col, zav::i_field(v, w)); }
  // Aw from column col: a shorter text right-aligned, a longer one cut.
  ListingRow& text_field(int col, int w, std::string_view text);
  // Gw.d from column col.
  ListingRow& g_field(int col, int w, int d, double v) { return at(col, zav::g_field(v, w, d)); }
  const std::string& str() const { return s_; }
  // Prints the row (trailing blanks kept as placed) and counts the line.
  void print(RunContext& run) const;

 private:
  std::string s_;
};

}  // namespace zav::prep::data
