// The lines of a pedigree file (ID, first parent, second parent, sort
// variable), read as its file-format code and name require:
//   format 1                   text, list-directed, four integers a line
//   other, name ends in "BIN"  unformatted stream, four 4-byte integers a line
//   other                      unformatted sequential, one record of four
//                              4-byte integers a line
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fio/status.h"
#include "common/fio/work_units.h"

namespace zav::prep::pedigree {

enum class PedigreeFileKind { Text, Stream, Records };

// The kind by the file-format code and the name: the name's last three
// non-blank characters "BIN" (upper case) make a binary file a stream.
PedigreeFileKind pedigree_file_kind(std::int32_t file_format, std::string_view name);

// Unit of the pedigree file while it is read.

class PedigreeLines {
 public:
  explicit PedigreeLines(int unit = unit::kPedigree) : unit_(unit) {}
  ~PedigreeLines();
  PedigreeLines(const PedigreeLines&) = delete;
  PedigreeLines& operator=(const PedigreeLines&) = delete;

  fio::IoStatus open(std::string_view name, PedigreeFileKind kind);
  // The next line as 8-byte values (text values may exceed 4 bytes). End of
  // file: kEndOfFile. A stream whose length is no multiple of 16 bytes ends
  // with an error at its incomplete last line.
  fio::IoStatus next(std::array<std::int64_t, 4>& line);
  void close();
  PedigreeFileKind kind() const { return kind_; }

 private:
  int unit_;
  bool open_ = false;
  PedigreeFileKind kind_ = PedigreeFileKind::Text;
  std::int64_t stream_lines_ = 0;  // complete lines of a stream file
  std::int64_t lines_read_ = 0;
  bool stream_tail_ = false;  // bytes beyond the last complete line
};

}  // namespace zav::prep::pedigree
