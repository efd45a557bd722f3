/*
 * Reads element and identity records one at a time, text through a list reader over a line source
 * and both binary kinds through a binary source. Opening picks the source and resets the state.
 * Each read then counts itself in reads_ and hands its failures to checked, which decides between
 * returning the status and ending the run. A caller therefore opens, tests the first read, and can
 * take a nonzero status from a later read as the end of the file.
 */
#include "prep/structures/element_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/run/run_services.h"

namespace zav::prep::structures {

namespace {

std::string trimmed(const std::string& s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

// Tested on the 64-bit value before the cast: 2147483647 passes, 2147483648 does not. Without the
// test the cast would yield a different identity.
bool fits_int32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Format 1 wins over the name. The ending is compared with its case: "G.BIN  " is trimmed and
// gives Stream, "g.bin" gives Sequential.
FileKind file_kind(std::int32_t file_format, const std::string& name) {
  if (file_format == 1) return FileKind::Text;
  const std::string t = trimmed(name);
  return t.size() >= 3 && t.compare(t.size() - 3, 3, "BIN") == 0 ? FileKind::Stream
                                                                 : FileKind::Sequential;
}

int StructureFileReader::open(const std::string& name, FileKind kind) {
  close();
  kind_ = kind;
  // A null text item keeps the earlier value, so these are cleared to keep values of the previous
  // file out of this one.
  ints_[0] = ints_[1] = 0;
  real_ = 0.0;
  const std::string path = trimmed(name);
  path_ = path;
  reads_ = 0;
  // Cleared so that an old error is not returned for this open. A failure that sets no errno
  // becomes ENOENT, which keeps the result nonzero.
  errno = 0;
  bool ok = false;
  if (kind == FileKind::Text) {
    ok = lines_.open(path);
    if (ok) text_ = std::make_unique<data::ListRecordReader>(lines_);
  } else {
    ok = binary_.open(path, kind == FileKind::Stream);
  }
  if (ok) return 0;
  return errno != 0 ? errno : ENOENT;
}

void StructureFileReader::close() {
  // text_ was built on lines_, so it goes first. With text_ empty, a later text read gives EBADF.
  text_.reset();
  lines_.close();
  binary_.close();
}

int StructureFileReader::read_element(std::int32_t& id1, std::int32_t& id2, double& value) {
  ++reads_;
  reason_.clear();
  if (kind_ == FileKind::Text) {
    if (!text_) return checked(EBADF);
    const int s = text_->read(ints_, 2, &real_, 1);
    if (s != data::kReadOk) return checked(s);
    if (!fits_int32(ints_[0]) || !fits_int32(ints_[1])) {
      reason_ = "an identity outside the range of a 4-byte integer";
      return checked(data::kReadBadValue);
    }
    id1 = static_cast<std::int32_t>(ints_[0]);
    id2 = static_cast<std::int32_t>(ints_[1]);
    value = real_;
    return checked(finite_value(id1, id2, value));
  }
  unsigned char b[16];
  const int s = binary_.read(b, sizeof b);
  if (s != data::kReadOk) return checked(s);
  // Bytes 0-3, 4-7 and 8-15 are copied as they stand, so the file must have the byte order of the
  // machine.
  std::memcpy(&id1, b, 4);
  std::memcpy(&id2, b + 4, 4);
  std::memcpy(&value, b + 8, 8);
  return checked(finite_value(id1, id2, value));
}

// Sets reason_ before checked sees the status, so the message names the element and not just an
// unreadable value.
int StructureFileReader::finite_value(std::int32_t id1, std::int32_t id2, double value) {
  if (std::isfinite(value)) return 0;
  reason_ =
      "element (" + std::to_string(id1) + ", " + std::to_string(id2) + "): the value " +
      (std::isnan(value) ? std::string("NaN") : std::string(value > 0 ? "Infinity" : "-Infinity")) +
      " is not a finite number";
  return data::kReadBadValue;
}

int StructureFileReader::read_identity(std::int32_t& id) {
  ++reads_;
  reason_.clear();
  if (kind_ == FileKind::Text) {
    if (!text_) return checked(EBADF);
    const int s = text_->read(ints_, 1, nullptr, 0);
    if (s != data::kReadOk) return checked(s);
    if (!fits_int32(ints_[0])) {
      reason_ = "an identity outside the range of a 4-byte integer";
      return checked(data::kReadBadValue);
    }
    id = static_cast<std::int32_t>(ints_[0]);
    return 0;
  }
  return checked(binary_.read(&id, 4));
}

// A positive status other than the two read codes is worded as a system error number. NaN in
// record 1 is shown on the screen and returned; in record 7 it ends the run, so callers need no
// test for it inside their loops.
int StructureFileReader::checked(int status) {
  if (status <= 0) return status;
  if (reason_.empty()) {
    reason_ = status == data::kReadBadValue      ? std::string("a value that cannot be read")
              : status == data::kReadShortRecord ? std::string("a record shorter than its items")
                                                 : std::string(std::strerror(status));
  }
  const std::string where = "ERROR - file " + path_ + ", record " + std::to_string(reads_);
  if (reads_ == 1) {
    zav::screen_line(" " + where + ": " + reason_);
    return status;
  }
  fatal_stop(run_, where, reason_, "", status);
}

}  // namespace zav::prep::structures
