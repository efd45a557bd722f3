// A file read in large blocks through one buffer: the common part of the
// text and binary readers of the data files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zav::prep::data {

class BlockReader {
 public:
  BlockReader() = default;
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Opens the file; false (with errno set) when it cannot be opened.
  bool open(const std::string& path);
  void close();
  // Back to the first byte.
  bool rewind();
  // 0, or the system's error number of a failed read.
  int status() const { return status_; }

 protected:
  // Moves the unread bytes [pos_, len_) to the front and reads more behind
  // them (the buffer doubles when it is full); false at the end of the file
  // or on a read error.
  bool fill();
  int fd_ = -1;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool at_eof_ = false;
  int status_ = 0;
};

}  // namespace zav::prep::data
