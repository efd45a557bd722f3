// The input and output the directive reader needs from the runtime: lines of
// standard input, list-directed reads of values from a text field, the
// listing on standard output and the copy files it writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zav::prep::dio {

// One listing line on standard output.
void out(std::string_view line);
// Listing line of nine blanks and `text` (the text starts in column 10).
void out10(std::string_view text);

// Free (list-directed) form of a number, as the listing writes it.
std::string free_form_real(float value);
std::string free_form_int(std::int64_t value);

// Next line of standard input into `line` (without its line end). Returns 0,
// -1 at end of file, or a positive input/output status.
int read_stdin_line(std::string& line);

// List-directed read of values from `text` into the targets, in order.
// Returns 0 when every target was read (or a "/" ended the list), a positive
// status for a value that does not read as its type, and -1 when the text
// ended before the last target. Targets read before a failure keep their
// new values; the others are unchanged.
int list_read(std::string_view text, std::int32_t& a);
int list_read(std::string_view text, float& a);
int list_read(std::string_view text, double& a);
int list_read(std::string_view text, std::int32_t& a, std::int32_t& b, std::int32_t& c,
              std::int32_t& d);
int list_read(std::string_view text, std::int32_t& a, double& b, std::int32_t& c, double& d);

// A text file of the working directory written anew (truncated) on a unit.
class CopyFile {
 public:
  // recl: the record length (0 none); a list-directed record longer than
  // it would be split over lines.
  CopyFile(int unit, const std::string& name, std::int64_t recl = 0);
  ~CopyFile();
  CopyFile(const CopyFile&) = delete;
  CopyFile& operator=(const CopyFile&) = delete;

  // A list-directed record of one text: one blank, then the text.
  void write_list(std::string_view text);
  // A record holding the text as it stands.
  void write_plain(std::string_view text);
  void close();

 private:
  int unit_;
  std::string name_;
  bool open_ = false;
};

// True when a file of that name exists.
bool file_exists(const std::string& name);
// Opens a file on the unit and closes it again, so that it exists; an
// existing file is left as it is.
void touch(int unit, const std::string& name);

}  // namespace zav::prep::dio
