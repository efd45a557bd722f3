// The listing of ZAVAI (standard output, unit 6) and its page control.
// Every listing line of the program is written through these helpers, so
// that moving to a common listing writer is a change in this file only.
//
//   list(items...)          list-directed line (one blank, then the items)
//   label(text)             the text right-justified in columns 1-60
//   label(text, v, w)       ... then the integer v as Iw
//   label_real(text, v)     ... then v as ES18.10, and an optional text
//   fmt(format, items...)   a line under an explicit format
// Page control: lines() is the run's LINE_COUNT; page() prints the page
// header (BANNER), which sets it to 2; add(n) counts n more lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/run_services.h"

namespace zav::reml {

class Listing {
 public:
  explicit Listing(RunContext& run) : run_(run) {}

  template <class... T>
  void list(const T&... items) const {
    (void)fio::write_list(fio::kStdout, items...);
  }
  template <class F, class... T>
  void fmt(const F& format, const T&... items) const {
    (void)fio::write_formatted(fio::kStdout, format, items...);
  }
  void label(std::string_view text) const { fmt("(1X,T1,A60)", text); }
  void label(std::string_view text, std::int64_t value, int width = 12) const {
    fmt("(1X,T1,A60,I" + std::to_string(width) + ")", text, value);
  }
  void label_real(std::string_view text, double value, std::string_view after = "") const {
    fmt("(1X,T1,A60,ES18.10,A)", text, value, after);
  }
  void blank_label() const { label(""); }

  std::int32_t lines() const { return run_.line_count; }
  void add(std::int32_t n) const { run_.line_count += n; }
  void page() const { BANNER(run_); }
  void flush() const { (void)fio::flush(fio::kStdout); }
  RunContext& run() const { return run_; }

 private:
  RunContext& run_;
};

}  // namespace zav::reml
