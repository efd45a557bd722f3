/*
 * Carries bytes, text records and positioning for one unit over a stdio stream. A transfer first
 * calls begin_read or begin_write, which check form and action and note the direction in last_;
 * the read, write and skip calls then work at the stream position. Sequential writes only set
 * written_, and the file is cut behind them when reading, rewinding, backspacing or closing
 * follows. after_end_ remembers a read that met the end, so that backspace knows whether there is
 * a record to step over.
 */
#include "common/fio/connection.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zav::fio::detail {

namespace {

constexpr std::size_t kBufferSize = 1 << 18;

#if defined(__GLIBC__)
// The unlocked glibc calls take no stream lock, so two threads must not transfer on one connection
// at the same time.
std::size_t raw_read(void* p, std::size_t n, std::FILE* f) {
  return fread_unlocked(p, 1, n, f);
}
std::size_t raw_write(const void* p, std::size_t n, std::FILE* f) {
  return fwrite_unlocked(p, 1, n, f);
}
#else
std::size_t raw_read(void* p, std::size_t n, std::FILE* f) {
  return std::fread(p, 1, n, f);
}
std::size_t raw_write(const void* p, std::size_t n, std::FILE* f) {
  return std::fwrite(p, 1, n, f);
}
#endif

const char* form_name(Form f) {
  return f == Form::Formatted ? "formatted" : "unformatted";
}

}  // namespace

Connection::Connection(int unit, std::FILE* file, bool owns, std::string name, const OpenSpec& spec)
    : unit_(unit),
      f_(file),
      owns_(owns),
      name_(std::move(name)),
      form_(spec.form),
      access_(spec.access),
      action_(spec.action),
      recl_(spec.recl),
      result_(spec.result) {
  // setvbuf has to come before any other operation on the stream, and buffer_ must outlive it: the
  // destructor body closes f_ before the members go. For a stream that is not owned, regular_
  // stays false, so it is neither cut nor skipped by seeking.
  if (owns_) {
    buffer_ = std::make_unique<char[]>(kBufferSize);
    std::setvbuf(f_, buffer_.get(), _IOFBF, kBufferSize);
    struct stat st {};
    regular_ = fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode);
  }
}

Connection::~Connection() {
  if (f_ != nullptr) (void)close(false);
  std::free(line_);
}

IoStatus Connection::os_error(const char* what) const {
  // Taken before the string work below can change errno. A zero errno becomes EIO, so the status
  // does not carry 0 as its code.
  const int e = errno != 0 ? errno : EIO;
  return IoStatus(e, std::string(what) + " unit " + std::to_string(unit_) + " (file '" + name_ +
                         "'): " + std::strerror(e));
}

IoStatus Connection::begin_read(Form form) {
  if (form != form_) {
    return IoStatus(kOptionConflict, std::string(form_name(form)) + " read on " + form_name(form_) +
                                         " unit " + std::to_string(unit_));
  }
  if (action_ == Action::Write) {
    return IoStatus(kBadAction,
                    "Cannot read from file opened for WRITE, unit " + std::to_string(unit_));
  }
  // The C library demands a flush or a positioning call between writing and reading one stream.
  // The cut comes first, while the position still marks the end of the last sequential write, so
  // the read finds the end of the file there.
  if (last_ == Op::Write) {
    IoStatus st = cut_after_writes();
    if (!st.ok()) return st;
    if (owns_ && fseeko(f_, 0, SEEK_CUR) != 0) return os_error("Cannot position");
  }
  last_ = Op::Read;
  return {};
}

IoStatus Connection::begin_write(Form form) {
  if (form != form_) {
    return IoStatus(kOptionConflict, std::string(form_name(form)) + " write on " +
                                         form_name(form_) + " unit " + std::to_string(unit_));
  }
  if (action_ == Action::Read) {
    return IoStatus(kBadAction,
                    "Cannot write to file opened for READ, unit " + std::to_string(unit_));
  }
  if (last_ == Op::Read && owns_) {
    if (fseeko(f_, 0, SEEK_CUR) != 0) return os_error("Cannot position");
  }
  last_ = Op::Write;
  after_end_ = false;
  // Other access modes keep what lies behind a write, so only sequential ones ask for a cut.
  if (access_ == Access::Sequential) written_ = true;
  return {};
}

std::size_t Connection::read_bytes(void* p, std::size_t n) {
  if (n == 0) return 0;
  const std::size_t got = raw_read(p, n, f_);
  // An error and the end of the file both show up as a short count; only the end sets after_end_.
  // Clearing the flags lets a later read try the stream again.
  if (got < n) {
    if (std::feof(f_)) after_end_ = true;
    std::clearerr(f_);
  }
  return got;
}

bool Connection::write_bytes(const void* p, std::size_t n) {
  return n == 0 || raw_write(p, n, f_) == n;
}

bool Connection::skip_bytes(std::int64_t n) {
  if (n <= 0) return true;
  // Seeking past the end of a regular file succeeds, so true does not prove that n bytes were
  // there. Other streams are read through instead: 10000 bytes go as 4096, 4096 and 1808.
  if (regular_ && fseeko(f_, n, SEEK_CUR) == 0) return true;
  char scratch[4096];
  while (n > 0) {
    const std::size_t step = n < 4096 ? static_cast<std::size_t>(n) : 4096;
    if (read_bytes(scratch, step) != step) return false;
    n -= static_cast<std::int64_t>(step);
  }
  return true;
}

IoStatus Connection::read_text_record(std::string_view& record) {
  errno = 0;
  const ssize_t n = getline(&line_, &line_cap_, f_);
  if (n < 0) {
    const bool err = std::ferror(f_) != 0;
    std::clearerr(f_);
    if (err) return os_error("Cannot read from");
    after_end_ = true;
    return end_of_file_status();
  }
  std::size_t len = static_cast<std::size_t>(n);
  // "ab\r\n" gives length 2. A last line without '\n' is still a record, and keeps a '\r' at its
  // end.
  if (len > 0 && line_[len - 1] == '\n') {
    --len;
    if (len > 0 && line_[len - 1] == '\r') --len;
  }
  record = std::string_view(line_, len);
  return {};
}

IoStatus Connection::write_text_record(std::string_view record) {
  if (!write_bytes(record.data(), record.size()) || !write_bytes("\n", 1)) {
    return os_error("Cannot write to");
  }
  return {};
}

std::int64_t Connection::tell() {
  const off_t p = ftello(f_);
  return p < 0 ? 0 : static_cast<std::int64_t>(p);
}

// The fseeko also serves as the switch between reading and writing, hence Op::None. written_ stays
// set, so sequential writes must be cut before a seek, as backspace() does; a later cut would fall
// at the new position.
bool Connection::seek(std::int64_t offset) {
  after_end_ = false;
  last_ = Op::None;
  return fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t Connection::size() {
  std::fflush(f_);
  struct stat st {};
  if (fstat(fileno(f_), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

IoStatus Connection::cut_after_writes() {
  if (!written_) return {};
  written_ = false;
  if (!regular_) return {};
  // ftruncate works on the descriptor and knows nothing of buffered bytes, so they go out first. A
  // file of 100 bytes that is rewound and gets 30 new bytes is 30 bytes long after the cut.
  if (std::fflush(f_) != 0) return os_error("Cannot write to");
  const off_t here = ftello(f_);
  if (here >= 0 && ftruncate(fileno(f_), here) != 0) return os_error("Cannot truncate");
  return {};
}

IoStatus Connection::rewind() {
  if (!owns_) return {};
  IoStatus st = cut_after_writes();
  if (!st.ok()) return st;
  if (fseeko(f_, 0, SEEK_SET) != 0) return os_error("Cannot rewind");
  std::clearerr(f_);
  last_ = Op::None;
  after_end_ = false;
  return {};
}

IoStatus Connection::backspace() {
  if (!owns_ || !regular_) {
    return IoStatus(kBadOption, "Cannot BACKSPACE unit " + std::to_string(unit_));
  }
  if (access_ == Access::Stream) {
    return IoStatus(kOptionConflict,
                    "Cannot BACKSPACE a stream file, unit " + std::to_string(unit_));
  }
  IoStatus st = cut_after_writes();
  if (!st.ok()) return st;
  // Lets reading or writing follow even on the paths below that return without another seek, as
  // last_ no longer asks for one.
  if (fseeko(f_, 0, SEEK_CUR) != 0) return os_error("Cannot position");
  last_ = Op::None;
  std::clearerr(f_);
  if (after_end_) {
    // Back over the end of the file only: the unit stands after its last
    // record, so a second BACKSPACE reaches that record.
    after_end_ = false;
    return {};
  }
  return form_ == Form::Formatted ? backspace_formatted() : backspace_unformatted();
}

IoStatus Connection::backspace_formatted() {
  std::int64_t pos = tell();
  if (pos == 0) return {};
  // The record before pos ends at pos-1 with its line end (the last record
  // of a file may lack one); its start follows the line end before that.
  std::int64_t scan = pos;
  // In "ab\ncd\n" at pos 6, scan becomes 5, and the search over bytes 0 to 4 finds the line end at
  // 2, so start is 3. When no line end is found, start stays 0, the first record.
  char c = 0;
  if (!seek(pos - 1) || read_bytes(&c, 1) != 1) return os_error("Cannot BACKSPACE");
  if (c == '\n') scan = pos - 1;
  std::int64_t start = 0;
  char block[4096];
  while (scan > 0) {
    const std::int64_t from = scan > 4096 ? scan - 4096 : 0;
    const auto len = static_cast<std::size_t>(scan - from);
    if (!seek(from) || read_bytes(block, len) != len) return os_error("Cannot BACKSPACE");
    bool found = false;
    for (std::size_t i = len; i > 0; --i) {
      if (block[i - 1] == '\n') {
        start = from + static_cast<std::int64_t>(i);
        found = true;
        break;
      }
    }
    if (found) break;
    scan = from;
  }
  if (!seek(start)) return os_error("Cannot BACKSPACE");
  return {};
}

IoStatus Connection::backspace_unformatted() {
  std::int64_t pos = tell();
  // Step back over the subrecords of one record, last to first: a negative
  // trailing marker says that the subrecord continues an earlier one.
  while (pos > 0) {
    std::int32_t tail = 0;
    // The smallest subrecord is 8 bytes: two 4-byte markers around no data. A record split into 8
    // and 4 data bytes fills 28 bytes: from 28 the marker -4 leads to 16, and the marker 8 before
    // that leads to 0, where the loop stops.
    if (pos < 8 || !seek(pos - 4) || read_bytes(&tail, 4) != 4) {
      return IoStatus(kCorruptFile, "Unformatted file structure has been corrupted, unit " +
                                        std::to_string(unit_));
    }
    // Widened before the negation, since the lowest 32-bit value has no positive counterpart.
    const std::int64_t len = tail < 0 ? -static_cast<std::int64_t>(tail) : tail;
    pos -= len + 8;
    if (pos < 0) {
      return IoStatus(kCorruptFile, "Unformatted file structure has been corrupted, unit " +
                                        std::to_string(unit_));
    }
    if (tail >= 0) break;
  }
  if (!seek(pos)) return os_error("Cannot BACKSPACE");
  return {};
}

IoStatus Connection::cut_to(std::int64_t size) {
  if (!owns_ || !regular_) {
    return IoStatus(kBadOption, "Cannot cut the file of unit " + std::to_string(unit_));
  }
  // What the stream cannot write out (a full disk, a file-size limit) is
  // dropped, not kept for a later flush: the cut keeps the bytes the file
  // holds, when they reach `size`.
  if (std::fflush(f_) != 0) {
    __fpurge(f_);
    struct stat st {};
    if (fstat(fileno(f_), &st) != 0 || st.st_size < size) return os_error("Cannot write to");
  }
  if (ftruncate(fileno(f_), static_cast<off_t>(size)) != 0) return os_error("Cannot truncate");
  if (fseeko(f_, static_cast<off_t>(size), SEEK_SET) != 0) return os_error("Cannot position");
  // Also drops the error flag of a failed flush above, which close() would otherwise report as an
  // earlier failed write.
  std::clearerr(f_);
  last_ = Op::None;
  written_ = false;
  after_end_ = false;
  return {};
}

IoStatus Connection::flush() {
  if (std::fflush(f_) != 0) return os_error("Cannot write to");
  return {};
}

IoStatus Connection::close(bool remove) {
  if (f_ == nullptr) return {};
  IoStatus st = cut_after_writes();
  if (!owns_) {
    std::fflush(f_);
    f_ = nullptr;
    return st;
  }
  // An earlier failed write leaves the error flag set even when the last
  // flush succeeds: the file is incomplete all the same.
  if (std::ferror(f_) != 0 && st.ok()) {
    st = IoStatus(EIO, "Cannot write to file '" + name_ + "': an earlier write failed");
  }
  // fclose ends the stream even when it fails, so f_ is cleared in either case. The first failure
  // is the one returned.
  if (std::fclose(f_) != 0 && st.ok()) st = os_error("Cannot close");
  f_ = nullptr;
  if (remove && !scratch_ && !name_.empty()) {
    if (std::remove(name_.c_str()) != 0 && st.ok()) st = os_error("Cannot delete");
  }
  return st;
}

}  // namespace zav::fio::detail
