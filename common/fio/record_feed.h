// Inside the file layer: the text records a read takes its input from, the
// lines of a formatted unit or of a text (an internal read).
#pragma once

#include <string_view>

#include "common/fio/connection.h"
#include "common/fio/status.h"

namespace zav::fio::detail {

class RecordFeed {
 public:
  explicit RecordFeed(Connection* c) : c_(c) {}
  explicit RecordFeed(std::string_view text) : text_(text), internal_(true) {}

  // The next record; the view stays valid until the next call.
  IoStatus next(std::string_view& rec) {
    if (!internal_) return c_->read_text_record(rec);
    if (done_) return end_of_file_status();
    const std::size_t nl = text_.find('\n');
    if (nl == std::string_view::npos) {
      rec = text_;
      done_ = true;
    } else {
      rec = text_.substr(0, nl);
      text_.remove_prefix(nl + 1);
    }
    return {};
  }

 private:
  Connection* c_ = nullptr;
  std::string_view text_;
  bool internal_ = false;
  bool done_ = false;
};

}  // namespace zav::fio::detail
