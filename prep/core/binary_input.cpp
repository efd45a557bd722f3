/*
 * Serves reads of a fixed byte count from either a raw stream or length-framed records. Both paths
 * go through take, which drains the shared block buffer and calls fill only when that is empty.
 * The status kept by the block reader then tells a failed read from the end of the data.
 */
#include "prep/core/binary_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zav::prep::data {

bool BinarySource::take(void* dest, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dest);
  while (n > 0) {
    if (pos_ == len_ && !fill()) return false;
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
    const std::size_t len =
        static_cast<std::size_t>(head < 0 ? -static_cast<std::int64_t>(head) : head);
    const std::size_t used = std::min(len, wanted);
    // With a 12-byte record and 8 bytes wanted, 8 are copied, 4 skipped, and the trailing length
    // consumed so the next read starts at a frame.
    if (!take(out, used) || !take(nullptr, len - used) || !take(&tail, 4))
      return status_ != kReadOk ? status_ : kReadShortRecord;
    out += used;
    wanted -= used;
    if (head >= 0) break;  // the last (or only) subrecord
  }
  return wanted == 0 ? kReadOk : kReadShortRecord;
}

}  // namespace zav::prep::data
