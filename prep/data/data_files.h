// The data files of the $DATA section as both data passes read them: one
// file holding integers and reals of each record, or two files, the integers
// from the first and the reals from the second. Text data are read
// list-directed into 8-byte buffers and then range-checked; binary data are
// read as 4-byte values, from an unformatted stream when the first file's
// name ends in "BIN", else from unformatted sequential records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "prep/core/binary_input.h"
#include "prep/core/list_input.h"

namespace zav::prep::data {

// The values of the current record and of the one the recoding pass writes.
struct RecordBuffers {
  Array1<std::int32_t> IINP;       // 0..NI; IINP(0) is always 1
  Array1<std::int32_t> IINP_PREV;  // 0..NI
  Array1<std::int64_t> l_IINP;     // 0..NI; text input of the integers, l_IINP(0) = 1
  Array1<float> FINP;              // 1..NR
  Array1<float> FINP_PREV;         // 1..NR
  Array1<double> L_FINP;           // 1..NR; text input of the reals

  // With a run, exhausted memory is reported under the name of the array
  // (the copies under IINP and FINP) and ends the run with exit code 16.
  void allocate(std::int32_t ni, std::int32_t nr, RunContext* run = nullptr);
  // Every value 0 (IINP(0), l_IINP(0) 1): a pass starts from the same values,
  // whatever null items its first record holds.
  void clear();
};

// How a text record fills the lines it was read from.
struct RecordFit {
  enum class Kind {
    exact,       // one line, all its values
    short_line,  // its first line held fewer values: it went on on the next
    long_line,   // its line held more values: those beyond the record were skipped
    incomplete,  // the file ended inside it: the record is not read
  };
  Kind kind = Kind::exact;
  int held = 0;   // the values its (first) line held; all its values when incomplete
  int takes = 0;  // the values a record takes from that file
  int file = 0;   // 0 the first data file, 1 the second
};

class DataFiles {
 public:
  // Opens the files (data_format 1: text, otherwise binary). Returns 0 or
  // the system's error number of the first open that failed.
  int open(const std::vector<std::string>& names, std::int32_t data_format);
  bool is_open() const { return n_files_ > 0; }
  bool ascii() const { return ascii_; }
  bool two_files() const { return n_files_ == 2; }
  // Back to the first record of every file; false when a file cannot be
  // positioned.
  bool rewind();
  // Reads one record: text data into l_IINP(1..NI) and L_FINP(1..NR),
  // binary data into IINP(1..NI) and FINP(1..NR). With two files the reals
  // are not read when the integers could not be. Returns a read status.
  int read(RecordBuffers& r, std::int32_t ni, std::int32_t nr);
  // Text data: how the record just read filled its lines; after a read that
  // met the end of the file, whether a record was left incomplete there.
  const RecordFit& fit() const { return fit_; }

 private:
  // The fit of one file's read of `takes` values.
  static RecordFit fit_of(const ListRecordReader& in, int status, int takes, int file);

  int n_files_ = 0;
  RecordFit fit_;
  bool ascii_ = true;
  LineSource text_[2];
  BinarySource bin_[2];
  std::vector<unsigned char> bytes_;
};

// Range replacement of a text record: an integer outside the 4-byte range
// counts in NI_OOR(m) and is read as 0; a real beyond the single-precision
// range counts in NR_OOR(m) and is read as the missing-value code. Then
// IINP(0..NI) and FINP(1..NR) take the values.
// NaN, as a value that is no number, counts as out of range like infinity.
void convert_text_record(RecordBuffers& r, std::int32_t ni, std::int32_t nr, float missing_code,
                         Array1<std::int32_t>& NI_OOR, Array1<std::int32_t>& NR_OOR);

// The same for the reals of a binary record: a NaN or infinite FINP(m)
// counts in NR_OOR(m) and is read as the missing-value code.
void check_binary_reals(RecordBuffers& r, std::int32_t nr, float missing_code,
                        Array1<std::int32_t>& NR_OOR);

}  // namespace zav::prep::data
