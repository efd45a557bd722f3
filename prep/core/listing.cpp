#include "prep/core/listing.h"

#include <cstdio>
#include <span>

#include "common/fio/format.h"
#include "common/fio/list_output.h"

namespace zav::prep::data {

namespace {
constexpr int kListing = 6;

std::int32_t as_int32(std::int64_t n) {
  return n > 2147483647 ? 2147483647 : n < -2147483647 - 1 ? -2147483647 - 1
                                                            : static_cast<std::int32_t>(n);
}
}  // namespace

void listing_line(RunContext& run, std::string_view text) {
  fio::write_list(kListing, text);
  ++run.line_count;
}

void listing_line(RunContext& run, std::string_view text, std::int64_t n) {
  fio::write_list(kListing, text, as_int32(n));
  ++run.line_count;
}

void listing_values(RunContext& run, std::string_view text, const std::int32_t* v,
                    std::int64_t n) {
  fio::write_list(kListing, text,
                  std::span<const std::int32_t>(v, static_cast<std::size_t>(n < 0 ? 0 : n)));
  ++run.line_count;
}

void listing_values(RunContext& run, std::string_view text, const float* v, std::int64_t n) {
  fio::write_list(kListing, text,
                  std::span<const float>(v, static_cast<std::size_t>(n < 0 ? 0 : n)));
  ++run.line_count;
}

void page_check(RunContext& run, std::int32_t limit) {
  if (run.line_count > limit) BANNER(run);
}

std::string fortran_I(std::int64_t v, int w) {
  return fio::format_text("(I" + std::to_string(w) + ")", v);
}

std::string fortran_G(double x, int w, int d) {
  return fio::format_text("(G" + std::to_string(w) + "." + std::to_string(d) + ")", x);
}

ListingRow& ListingRow::at(int col, std::string_view text) {
  const std::size_t start = static_cast<std::size_t>(col - 1);
  if (s_.size() < start + text.size()) s_.resize(start + text.size(), ' ');
  s_.replace(start, text.size(), text);
  return *this;
}

ListingRow& ListingRow::text_field(int col, int w, std::string_view text) {
  const std::size_t n = static_cast<std::size_t>(w);
  if (text.size() >= n) return at(col, text.substr(0, n));
  return at(col, std::string(n - text.size(), ' ') + std::string(text));
}

void ListingRow::print(RunContext& run) const {
  fio::write_line(kListing, s_);
  ++run.line_count;
}

}  // namespace zav::prep::data
