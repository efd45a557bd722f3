/*
 * Gives the directive reader its line input, value reads, listing lines and copy files on top of C
 * stdio and the fio layer. Value and line reads hand back a plain status for the caller to judge,
 * whereas a CopyFile that fails to open, write or close prints the reason and ends the run with
 * 16. A CopyFile holds its unit from construction until close(), which the destructor calls too.
 */
#include "prep/directives/io.h"
#include "common/listing/listing.h"

#include <cmath>

#include <cerrno>
#include <cstdio>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "common/fio/text_fields.h"
#include "common/fio/units.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "prep/directives/text.h"

namespace zav::prep::dio {

void out(std::string_view line) {
  zav::screen_line(line);
}

void out10(std::string_view text) {
  std::string s(text::kIndent);
  s += text;
  out(text::trim_right(s));
}

std::string free_form_real(float value) {
  return fio::list_text(value);
}
std::string free_form_int(std::int64_t value) {
  return fio::list_text(value);
}

// Standard input is read byte by byte through C stdio, not as formatted
// records: a line that ends in a carriage return must stay visible to the
// reader, which refuses such files.
int read_stdin_line(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  // Cleared so that an errno left by an earlier call is not taken for the cause of a read failure
  // here.
  errno = 0;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') return 0;
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(stdin)) return errno != 0 ? errno : 5;
  // A last line without a newline still counts as a line: "abc" before the end returns 0, and the
  // next call returns -1.
  return any ? 0 : -1;
}

int list_read(std::string_view text, std::int32_t& a) {
  return fio::read_list_text(text, a).code;
}
// A real of the directives must be a number: NaN and infinity read as
// errors, so that the directive's own error reports them.
template <class... T>
int finite_or_error(const fio::IoStatus& st, const T&... reals) {
  // The read status comes first: after a failed read a target may still hold its old value, so
  // testing it would say nothing.
  if (st.code != 0) return st.code;
  return ((std::isfinite(reals)) && ...) ? 0 : fio::kReadValue;
}

int list_read(std::string_view text, float& a) {
  return finite_or_error(fio::read_list_text(text, a), a);
}
int list_read(std::string_view text, double& a) {
  return finite_or_error(fio::read_list_text(text, a), a);
}
int list_read(std::string_view text, std::int32_t& a, std::int32_t& b, std::int32_t& c,
              std::int32_t& d) {
  return fio::read_list_text(text, a, b, c, d).code;
}
int list_read(std::string_view text, std::int32_t& a, double& b, std::int32_t& c, double& d) {
  // The two integers are left out of the test, as they cannot hold NaN or infinity.
  return finite_or_error(fio::read_list_text(text, a, b, c, d), b, d);
}

namespace {
[[noreturn]] void io_failure(const fio::IoStatus& s, const std::string& name) {
  zav::screen_line(" " + (s.message.empty() ? "Input/output error on file " + name : s.message));
  zav::stop_run(16);
}
}  // namespace

CopyFile::CopyFile(int unit, const std::string& name, std::int64_t recl)
    : unit_(unit), name_(name) {
  const fio::IoStatus s =
      fio::open(unit, {.file = name, .status = fio::Status::Replace, .recl = recl});
  if (!s.ok()) io_failure(s, name);
  open_ = true;
}
CopyFile::~CopyFile() {
  close();
}
void CopyFile::write_list(std::string_view text) {
  const fio::IoStatus s = fio::write_list(unit_, text);
  if (!s.ok()) io_failure(s, name_);
}
void CopyFile::write_plain(std::string_view text) {
  const fio::IoStatus s = fio::write_line(unit_, text);
  if (!s.ok()) io_failure(s, name_);
}
void CopyFile::close() {
  if (!open_) return;
  // Cleared before the unit is closed, so that a second call, such as the destructor's after an
  // explicit close(), does nothing.
  open_ = false;
  const fio::IoStatus s = fio::close(unit_);
  if (!s.ok()) io_failure(s, name_);
}

bool file_exists(const std::string& name) {
  return fio::file_exists(name);
}

void touch(int unit, const std::string& name) {
  const fio::IoStatus s = fio::open(unit, {.file = name, .status = fio::Status::Unknown});
  if (!s.ok()) io_failure(s, name);
  fio::close(unit);
}

}  // namespace zav::prep::dio
