// The listing writer of the package and its field helpers.
//
// The listing is standard output, written through the file layer. Its pages
// are counted in RunContext::line_count: BANNER starts a page and sets the
// count to 2; every listing line adds 1. A Listing is a light view on the
// run's counter: it writes a line and counts it, counts lines written by
// other means (multi-line formats), and starts a new page through BANNER
// when the page is full. Where a page is "full" is the caller's limit:
// the historical listings break their pages at different line counts, and
// those breaks are kept.
//
// The field helpers edit one value as the format edit descriptors do
// (right-aligned, asterisks when it does not fit) for lines built from
// pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/run/banner.h"

namespace zav {

// Iw.
std::string i_field(std::int64_t v, int w);
// Gw.d.
std::string g_field(double v, int w, int d);
// Fw.d.
std::string f_field(double v, int w, int d);
// A real in general notation with `digits` significant digits, without the
// blanks of its field, for message texts (NaN, +Infinity and -Infinity by
// name).
std::string value_text(double v, int digits = 9);
// Aw: a shorter text right-aligned, a longer one cut to w.
std::string a_field(std::string_view text, int w);
// The list-directed text of one value (no leading blank).
std::string list_value(float v);
std::string list_value(std::int64_t v);

class Listing {
 public:
  explicit Listing(RunContext& run) : run_(run) {}

  // Lines on the current page.
  std::int32_t lines() const { return run_.line_count; }

  // One line as it stands, counted.
  void line(std::string_view text);
  // One list-directed line of the items (one leading blank), counted.
  template <class... T>
  void list(const T&... items) {
    (void)fio::write_list(fio::kStdout, items...);
    count(1);
  }
  // One line as it stands that the page's count leaves out (a historical
  // listing that counts fewer lines than it writes keeps its page breaks).
  void uncounted(std::string_view text);
  // Counts n lines that the caller wrote on the listing by other means.
  void count(std::int32_t n = 1) { run_.line_count += n; }

  // A new page (BANNER).
  void page() { BANNER(run_); }
  // A new page when `full`; true when one was started.
  bool page_if(bool full) {
    if (full) page();
    return full;
  }
  // A new page when more than `limit` lines stand on the page.
  bool page_after(std::int32_t limit) { return page_if(run_.line_count > limit); }

 private:
  RunContext& run_;
};

}  // namespace zav
