// Inside the file layer: the scanner of list-directed values (separators,
// null values, r*v repeats, quoted texts over line ends, "/"), shared by
// list-directed and namelist input, and the storing of a scanned value into
// its target.
#pragma once

#include <string>
#include <string_view>

#include "common/fio/item_cursor.h"
#include "common/fio/record_feed.h"
#include "common/fio/status.h"

namespace zav::fio::detail {

class ListScanner {
 public:
  enum class Token { Value, Null, Slash, EndOfValues, End, Error };

  // In namelist mode "!" starts a comment, "&" and "$" end the values like
  // "/", and a name followed by "=" ends the values of the member before it.
  ListScanner(RecordFeed& feed, bool namelist) : feed_(feed), namelist_(namelist) {}

  // Reads the first record of the transfer.
  IoStatus start();
  // The next value. For Value, text() and quoted() describe it.
  Token next();
  std::string_view text() const { return text_; }
  bool quoted() const { return quoted_; }
  const IoStatus& status() const { return status_; }

  // Character cursor for the namelist reader.
  bool at_end_of_record() const { return pos_ >= rec_.size(); }
  char peek() const { return rec_[pos_]; }
  void advance(std::size_t n = 1) { pos_ += n; }
  std::string_view rest() const { return rec_.substr(pos_); }
  IoStatus next_record();
  void skip_blanks();
  // Forgets a repeat still pending and the separator after the last value.
  void reset_values() {
    repeat_left_ = 0;
    sep_pending_ = false;
  }

 private:
  bool name_follows() const;
  bool read_quoted(char q);

  RecordFeed& feed_;
  bool namelist_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  bool sep_pending_ = false;
  long long repeat_left_ = 0;
  bool repeat_null_ = false;
  std::string repeat_text_;
  bool repeat_quoted_ = false;
  std::string_view text_;
  std::string owned_;
  bool quoted_ = false;
  IoStatus status_;
};

// Stores a scanned value into an element; false (with status) when the value
// does not suit the element's type.
bool store_value(const InElement& e, std::string_view text, bool quoted, std::size_t item,
                 IoStatus& status);

}  // namespace zav::fio::detail
