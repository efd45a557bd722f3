// Binary data records: an unformatted stream (raw little-endian 4-byte
// integers and reals, no framing) or unformatted sequential records (each
// framed by its byte length as a 4-byte integer before and after it; a
// negative leading length marks a subrecord that the next one continues).
// Read in large blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep/core/block_reader.h"
#include "prep/core/list_input.h"

namespace zav::prep::data {

class BinarySource : public BlockReader {
 public:
  bool open(const std::string& path, bool stream) {
    stream_ = stream;
    return BlockReader::open(path);
  }

  // One read of nbytes into dest. Stream: the next nbytes of the file (end
  // of file when fewer remain). Sequential: the next record, of which the
  // first nbytes are taken and the rest skipped; a record shorter than
  // nbytes is an error. Returns a read status.
  int read(void* dest, std::size_t nbytes);

 private:
  // Copies the next n bytes (or skips them when dest is null); false at end.
  bool take(void* dest, std::size_t n);
  bool stream_ = true;
};

}  // namespace zav::prep::data
