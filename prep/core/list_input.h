// Fast list-directed input of the data records of a text data file.
//
// A record read fills a list of integer items and then a list of real items
// from the values of the file, continuing over as many lines as it needs and
// skipping the rest of its last line. Values are separated by blanks (tabs
// and carriage returns count as blanks), commas or line ends; "/" ends the
// read and leaves the items not yet filled unchanged; r*v stands for r copies
// of v and r* for r null values; a null value (nothing between two commas,
// or a comma first in the read) leaves its item unchanged.
//
// Integers are read into 8-byte items (a value beyond the 8-byte range is
// kept as the nearest 8-byte bound, so the caller's range test catches it);
// reals are read as correctly rounded 8-byte values, with E, D or Q before
// the exponent (or its sign alone), Inf and NaN accepted.
//
// The file is read in large blocks; nothing is parsed through iostreams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep/core/block_reader.h"

namespace zav::prep::data {

// Read statuses, as the file layer gives them: 0 success, -1 end of file,
// positive an error (the system's error number when the file could not be
// read).
inline constexpr int kReadOk = 0;
inline constexpr int kReadEnd = -1;
inline constexpr int kReadBadValue = 5010;     // a value that is not a number of its item's type
inline constexpr int kReadShortRecord = 5016;  // an unformatted record shorter than the read

// A file read by lines through one large buffer.
class LineSource : public BlockReader {
 public:
  // Next line [begin, end) without its line feed; false at end of file or
  // on a read error (status() then tells which).
  bool next_line(const char*& begin, const char*& end);
};

class ListRecordReader {
 public:
  explicit ListRecordReader(LineSource& src) : src_(src) {}

  // One read of n_int integers into ints[0..n_int-1] and n_real reals into
  // reals[0..n_real-1]. Returns a read status.
  int read(std::int64_t* ints, int n_int, double* reals, int n_real);
  // The number of lines the last read took values (or null values) from;
  // blank lines between them are not counted.
  int lines_with_values() const { return lines_with_values_; }
  // The items the first of these lines filled; the items filled in all (also
  // by a read that met the end of the file); the values left on the last
  // line beyond the read, which it skipped.
  int first_line_values() const { return first_line_values_; }
  int values_read() const { return values_read_; }
  int values_left() const { return values_left_; }

 private:
  LineSource& src_;
  int lines_with_values_ = 0;
  int first_line_values_ = 0;
  int values_read_ = 0;
  int values_left_ = 0;
};

// Parses one complete token as an integer or a real of the list-directed
// forms above; false when the token is not such a number.
bool parse_list_integer(const char* b, const char* e, std::int64_t& v);
bool parse_list_real(const char* b, const char* e, double& v);

}  // namespace zav::prep::data
