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
// error number, or one of the read codes of the data files). A value that
// is NaN or infinite is an error. The status of the first record read
// after an open is returned to the caller, which reports it, and the reason
// goes to the listing; a later failure other than the end of the file (a
// value that does not read, NaN, a record cut short) ends the run with the
// file, the record and the reason, so that no file is taken as shorter
// than it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/run/run_services.h"
#include "prep/core/binary_input.h"
#include "prep/core/list_input.h"

namespace zav::prep::structures {

enum class FileKind { Text, Stream, Sequential };

// The kind by the file format (1 text) and the name (trailing blanks ignored).
FileKind file_kind(std::int32_t file_format, const std::string& name);

class StructureFileReader {
 public:
  explicit StructureFileReader(RunContext& run) : run_(run) {}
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
  // A value that is NaN or infinite reads as kReadBadValue.
  int finite_value(std::int32_t id1, std::int32_t id2, double value);
  // The status of read number reads_: see the statuses above.
  int checked(int status);

  RunContext& run_;
  FileKind kind_ = FileKind::Text;
  std::string path_;
  std::int64_t reads_ = 0;  // records read (or tried) since the open
  std::string reason_;      // why the last read failed, when the reader knows
  data::LineSource lines_;
  std::unique_ptr<data::ListRecordReader> text_;
  data::BinarySource binary_;
  std::int64_t ints_[2] = {0, 0};
  double real_ = 0.0;
};

}  // namespace zav::prep::structures
