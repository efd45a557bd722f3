// The input and output the model interpretation needs from the runtime: the
// model section and the reduced-rank section read as formatted sequential
// text (lines, list-directed reads of integers that may run on over lines,
// one step back, rewind), list-directed reads of one value from a stretch of
// text, and the directive listing ZAV_LOG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav::prep::model_io {

// Read status as the runtime gives it: 0 success, -1 end of file, positive
// for an input error.
inline constexpr int kEnd = -1;
inline constexpr int kBadValue = 1;

// A text file read line by line. The whole file is held, so that stepping
// back and rewinding are exact.
class SectionFile {
 public:
  SectionFile() = default;
  // Opens an existing file; false when it cannot be read.
  bool open(const std::string& name);
  bool is_open() const { return open_; }

  // The next line, without its line end.
  int read_line(std::string& line);
  // A list-directed read of v.size() integers starting at the next line and
  // running on over further lines while values are missing; the rest of the
  // last line read is skipped. A "/" ends the read and leaves the remaining
  // targets unchanged.
  int read_ints(std::span<std::int32_t> v);
  // One line back (nothing at the start of the file).
  void backspace();
  void rewind() { next_ = 0; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  bool open_ = false;
};

// List-directed read of one value from the start of `text`.
int list_read(std::string_view text, std::int32_t& v);
int list_read(std::string_view text, float& v);

// The directive listing, a text file written anew.
class ListingFile {
 public:
  ListingFile() = default;
  ~ListingFile();
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  // Creates or truncates the file; false when that fails.
  bool open(const std::string& name);
  bool is_open() const { return f_ != nullptr; }
  void close();

  // A list-directed record: one blank, then the text.
  void list(std::string_view text);
  // A formatted record written as it stands.
  void plain(std::string_view line);
  void flush();

 private:
  std::FILE* f_ = nullptr;
};

// List-directed form of an integer item: right-aligned in 11 columns.
std::string list_int(std::int64_t v);
// Gw.d: fixed notation followed by four blanks for magnitudes from 0.1 to
// below 10**d (and for zero), otherwise 0.ddddE+ee (0.dddd+eee when the
// exponent needs three digits); asterisks when it does not fit.
std::string g_field(double v, int w, int d);

}  // namespace zav::prep::model_io
