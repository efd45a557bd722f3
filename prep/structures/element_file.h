// Readers of the files a variance structure names on its $VAR_STR line:
// element files (4-byte identity, 4-byte identity, 8-byte value per record)
// and identity lists (one 4-byte identity per record).
//
// The kind of file follows from the structure's file format and the name:
//   format 1             text, free format: a record starts on a new line,
//                        its values separated by blanks or commas, continuing
//                        over lines when it needs to; the rest of its last
//                        line is ignored
//   other, name ends     unformatted stream, records back to back without
//   in "BIN"             markers (16 or 4 bytes)
//   other                unformatted sequential, one framed record each
// A text integer outside the 4-byte range is a read error, as a 4-byte
// integer item of a free-format read makes it.
//
// Statuses: 0 success, -1 end of file, positive an error (the system's
// error number, or one of the read codes of the data files).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "prep/core/binary_input.h"
#include "prep/core/list_input.h"

namespace zav::prep::structures {

enum class FileKind { Text, Stream, Sequential };

// The kind by the file format (1 text) and the name (trailing blanks ignored).
FileKind file_kind(std::int32_t file_format, const std::string& name);

class StructureFileReader {
 public:
  StructureFileReader() = default;
  StructureFileReader(const StructureFileReader&) = delete;
  StructureFileReader& operator=(const StructureFileReader&) = delete;

  // Opens the file (name without trailing blanks); 0 or the open's error number.
  int open(const std::string& name, FileKind kind);
  void close();

  // One element record. A null text value keeps the item's earlier value.
  int read_element(std::int32_t& id1, std::int32_t& id2, double& value);
  // One identity record.
  int read_identity(std::int32_t& id);

 private:
  // A value that is NaN or infinite is reported with the file, the element
  // and the value, and read as kReadBadValue.
  int finite_value(std::int32_t id1, std::int32_t id2, double value);

  FileKind kind_ = FileKind::Text;
  std::string path_;
  std::int64_t elements_ = 0;  // elements read since the open
  data::LineSource lines_;
  std::unique_ptr<data::ListRecordReader> text_;
  data::BinarySource binary_;
  std::int64_t ints_[2] = {0, 0};
  double real_ = 0.0;
};

}  // namespace zav::prep::structures
