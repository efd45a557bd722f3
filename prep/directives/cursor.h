// Walks the blank-separated tokens of a directive line, keeping the offset
// of each token in the line (the number of characters before it) for the
// numeric-value report.
#pragma once

#include <cstddef>
#include <string_view>

namespace zav::prep {

class LineCursor {
 public:
  explicit LineCursor(std::string_view line, std::size_t start = 0) : line_(line), pos_(start) {}

  // The next token (empty at the end of the line) and its offset.
  std::string_view token(std::size_t* offset = nullptr) {
    skip();
    if (offset) *offset = pos_;
    const std::size_t b = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    return line_.substr(b, pos_ - b);
  }
  // The whole remaining text, left-adjusted (not consumed).
  std::string_view rest(std::size_t* offset = nullptr) {
    skip();
    if (offset) *offset = pos_;
    return line_.substr(pos_);
  }
  bool at_end() {
    skip();
    return pos_ >= line_.size();
  }
  // Drops n characters of the remaining text.
  void drop(std::size_t n) {
    skip();
    pos_ = pos_ + n < line_.size() ? pos_ + n : line_.size();
  }

 private:
  void skip() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  std::string_view line_;
  std::size_t pos_;
};

}  // namespace zav::prep
