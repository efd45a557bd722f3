// The input and output of the model interpretation, on the units of the
// runtime file layer: the model section (unit 15) and the reduced-rank
// section (unit 16) read as formatted sequential text (lines, list-directed
// reads of integers that may run on over lines, one step back, rewind),
// list-directed reads of one value from a stretch of text, and the directive
// listing ZAV_LOG (unit 21).
#pragma once

#include "common/fio/work_units.h"
#include "common/listing/listing.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zav::prep::model_io {

// A formatted sequential input unit. Read statuses are those of the file
// layer: 0 success, negative at the end of the file, positive for an error.
class SectionFile {
 public:
  explicit SectionFile(int unit) : unit_(unit) {}
  // Connects the unit to an existing file for reading; false when it fails.
  bool open(const std::string& name);
  int unit() const { return unit_; }

  // The next line, without its line end.
  int read_line(std::string& line);
  // A list-directed read of v.size() integers starting at the next line and
  // running on over further lines while values are missing; the rest of the
  // last line read is skipped.
  int read_ints(std::span<std::int32_t> v);
  void backspace();
  void rewind();

 private:
  int unit_;
};

// List-directed read of one value from the start of `text`.
int list_read(std::string_view text, std::int32_t& v);
int list_read(std::string_view text, float& v);

// A listing written on a formatted unit.
class ListingFile {
 public:
  explicit ListingFile(int unit) : unit_(unit) {}
  // Connects the unit to the file, created or emptied; false when it fails.
  bool open(const std::string& name);
  bool is_open() const;
  void close();

  // A list-directed record of one text: one blank, then the text.
  void list(std::string_view text);
  // A record written as it stands.
  void plain(std::string_view line);
  void flush();

 private:
  int unit_;
};

// List-directed form of a 4-byte integer item (right-aligned in 11 columns).
std::string list_int(std::int64_t v);

}  // namespace zav::prep::model_io
