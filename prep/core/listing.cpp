/*
 * Prints the data passes' lines through the file layer and adds each one to the page's line count.
 * Free-form lines are written first and counted after, while a row is built up in a string by
 * chained calls and reaches the listing at print.
 */
#include "prep/core/listing.h"

#include <cstdio>
#include <span>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/listing/listing.h"

namespace zav::prep::data {

namespace {
constexpr int kListing = fio::kStdout;

// Clamps instead of wrapping: 3000000000 is printed as 2147483647.
std::int32_t as_int32(std::int64_t n) {
  return n > 2147483647        ? 2147483647
         : n < -2147483647 - 1 ? -2147483647 - 1
                               : static_cast<std::int32_t>(n);
}
}  // namespace

void listing_line(RunContext& run, std::string_view text) {
  fio::write_list(kListing, text);
  Listing(run).count();
}

void listing_line(RunContext& run, std::string_view text, std::int64_t n) {
  fio::write_list(kListing, text, as_int32(n));
  Listing(run).count();
}

void listing_values(RunContext& run, std::string_view text, const std::int32_t* v, std::int64_t n) {
  // A negative n must become 0 before the cast, which would turn -1 into a huge length.
  fio::write_list(kListing, text,
                  std::span<const std::int32_t>(v, static_cast<std::size_t>(n < 0 ? 0 : n)));
  Listing(run).count();
}

void listing_values(RunContext& run, std::string_view text, const float* v, std::int64_t n) {
  fio::write_list(kListing, text,
                  std::span<const float>(v, static_cast<std::size_t>(n < 0 ? 0 : n)));
  Listing(run).count();
}

void page_check(RunContext& run, std::int32_t limit) {
  Listing(run).page_after(limit);
}

ListingRow& ListingRow::at(int col, std::string_view text) {
  // col must be at least 1. "ab" at column 5 of an empty row gives start 4, pads the row to 6
  // characters and fills columns 5 and 6.
  const std::size_t start = static_cast<std::size_t>(col - 1);
  if (s_.size() < start + text.size()) s_.resize(start + text.size(), ' ');
  s_.replace(start, text.size(), text);
  return *this;
}

ListingRow& ListingRow::text_field(int col, int w, std::string_view text) {
  return at(col, zav::a_field(text, w));
}

void ListingRow::print(RunContext& run) const {
  Listing(run).line(s_);
}

}  // namespace zav::prep::data
