// Binary data records: an unformatted stream (raw little-endian 4-byte
// integers and reals, no framing) or unformatted sequential records (each
// framed by its byte length as a 4-byte integer before and after it; a
// negative leading length marks a subrecord that the next one continues).
// Read in large blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep/data/list_input.h"

namespace zav::prep::data {

class BinarySource {
 public:
  BinarySource() = default;
  ~BinarySource();
  BinarySource(const BinarySource&) = delete;
  BinarySource& operator=(const BinarySource&) = delete;

  bool open(const std::string& path, bool stream);
  void close();
  bool rewind();

  // One read of nbytes into dest. Stream: the next nbytes of the file (end
  // of file when fewer remain). Sequential: the next record, of which the
  // first nbytes are taken and the rest skipped; a record shorter than
  // nbytes is an error. Returns a read status.
  int read(void* dest, std::size_t nbytes);

 private:
  // Copies the next n bytes (or skips them when dest is null); false at end.
  bool take(void* dest, std::size_t n);
  int fd_ = -1;
  bool stream_ = true;
  std::vector<unsigned char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool at_eof_ = false;
  int status_ = kReadOk;
};

}  // namespace zav::prep::data
