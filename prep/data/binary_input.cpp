/*
 * Reads binary files through a block buffer, either as a plain byte stream or as records framed by
 * 4-byte length markers. open or rewind resets the buffer state, read interprets the framing, and
 * take supplies the bytes, refilling the buffer as needed. End of file and system errors stay in
 * the object, so later reads keep failing until rewind or open.
 */
#include "prep/data/binary_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zav::prep::data {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
}

BinarySource::~BinarySource() { close(); }

bool BinarySource::open(const std::string& path, bool stream) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  stream_ = stream;
  buf_.resize(kBlockBytes);
  pos_ = len_ = 0;
  at_eof_ = false;
  status_ = kReadOk;
  return true;
}

void BinarySource::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool BinarySource::rewind() {
  pos_ = len_ = 0;
  at_eof_ = false;
  status_ = kReadOk;
  return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

// A request may span several refills. A null dest skips bytes. On failure, part of dest may
// already be filled.
bool BinarySource::take(void* dest, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dest);
  while (n > 0) {
    if (pos_ == len_) {
      if (at_eof_) return false;
      pos_ = len_ = 0;
      ssize_t got;
      do {
        // A read interrupted by a signal is repeated, not taken as an error.
        got = ::read(fd_, buf_.data(), buf_.size());
      } while (got < 0 && errno == EINTR);
      if (got < 0) status_ = errno;
      if (got <= 0) {
        at_eof_ = true;
        return false;
      }
      len_ = static_cast<std::size_t>(got);
    }
    const std::size_t m = std::min(n, len_ - pos_);
    if (out != nullptr) {
      std::memcpy(out, buf_.data() + pos_, m);
      out += m;
    }
    pos_ += m;
    n -= m;
  }
  return true;
}

int BinarySource::read(void* dest, std::size_t nbytes) {
  if (fd_ < 0) return EBADF;
  if (stream_) {
    if (take(dest, nbytes)) return kReadOk;
    return status_ != kReadOk ? status_ : kReadEnd;
  }
  auto* out = static_cast<unsigned char*>(dest);
  std::size_t wanted = nbytes;
  bool first = true;
  for (;;) {
    std::int32_t head = 0, tail = 0;
    if (!take(&head, 4)) {
      if (status_ != kReadOk) return status_;
      return first ? kReadEnd : kReadShortRecord;
    }
    first = false;
    // A negative marker means that another subrecord follows. Widening first keeps the negation of
    // the smallest 32-bit value from overflowing.
    const std::size_t len = static_cast<std::size_t>(head < 0 ? -static_cast<std::int64_t>(head)
                                                              : head);
    const std::size_t used = std::min(len, wanted);
    // Surplus bytes are skipped so that the next read starts on a record. With 100 bytes wanted,
    // markers -60 and 50 give 60, then 40 with 10 skipped.
    if (!take(out, used) || !take(nullptr, len - used) || !take(&tail, 4))
      return status_ != kReadOk ? status_ : kReadShortRecord;
    out += used;
    wanted -= used;
    if (head >= 0) break;  // the last (or only) subrecord
  }
  return wanted == 0 ? kReadOk : kReadShortRecord;
}

}  // namespace zav::prep::data
