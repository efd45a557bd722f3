/*
 * Owns one file descriptor and a buffer whose unread bytes lie in [pos_, len_). A successful open,
 * or rewind, clears the offsets, end flag and status, and fill then appends bytes. Once fill meets
 * the end or an error, it returns false until one of those resets it.
 */
#include "prep/core/block_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zav::prep::data {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
}

BlockReader::~BlockReader() {
  close();
}

bool BlockReader::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  buf_.resize(kBlockBytes);
  pos_ = len_ = 0;
  at_eof_ = false;
  status_ = 0;
  return true;
}

void BlockReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool BlockReader::rewind() {
  pos_ = len_ = 0;
  at_eof_ = false;
  status_ = 0;
  return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool BlockReader::fill() {
  if (at_eof_ || fd_ < 0) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  // Still full after compaction means the unread bytes take the whole buffer; without growth the
  // zero-length read would pass for end of file.
  if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
  for (;;) {
    const ssize_t got = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
    if (got > 0) {
      len_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0 || errno != EINTR) {
      at_eof_ = true;
      if (got < 0) status_ = errno;
      return false;
    }
  }
}

}  // namespace zav::prep::data
