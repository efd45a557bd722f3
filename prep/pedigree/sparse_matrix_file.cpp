/*
 * Writes sparse matrix elements to a binary stream file through a memory buffer. After a
 * successful open, put collects elements and passes a full buffer on, and close writes the
 * remainder. The first error code stays in status_ until the next open, makes further puts fail
 * and shows in the result of close.
 */
#include "prep/pedigree/sparse_matrix_file.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "common/fio/stream.h"
#include "common/fio/units.h"

namespace zav::prep::pedigree {

namespace {
// Row and column take 4 bytes each and the value 8. The buffer holds a whole number of elements,
// so none is split between two writes.
constexpr std::size_t kElementBytes = 16;
constexpr std::size_t kBufferBytes = kElementBytes * 65536;
}  // namespace

SparseMatrixWriter::~SparseMatrixWriter() {
  if (open_) fio::close(unit_);
}

bool SparseMatrixWriter::open(const std::string& path) {
  path_ = path;
  used_ = 0;
  const fio::IoStatus st = fio::open(unit_, {.file = path,
                                             .status = fio::Status::Replace,
                                             .form = fio::Form::Unformatted,
                                             .access = fio::Access::Stream,
                                             .action = fio::Action::Write,
                                             .result = true});
  status_ = st.code;
  open_ = st.ok();
  created_ = open_;
  if (open_) buf_.resize(kBufferBytes);
  return open_;
}

bool SparseMatrixWriter::flush() {
  if (used_ > 0 && status_ == 0) {
    const fio::IoStatus st =
        fio::write_stream(unit_, std::span<const std::int8_t>(buf_.data(), used_));
    if (!st.ok()) status_ = st.code;
  }
  // Emptied even when the write failed; status_ keeps the failure.
  used_ = 0;
  return status_ == 0;
}

bool SparseMatrixWriter::put(std::int32_t row, std::int32_t column, double value) {
  if (!open_ || status_ != 0) return false;
  if (used_ + kElementBytes > buf_.size() && !flush()) return false;
  std::int8_t* p = buf_.data() + used_;
  std::memcpy(p, &row, 4);
  std::memcpy(p + 4, &column, 4);
  std::memcpy(p + 8, &value, 8);
  used_ += kElementBytes;
  return true;
}

bool SparseMatrixWriter::close() {
  if (!open_) return status_ == 0;
  flush();
  const fio::IoStatus st = fio::close(unit_);
  open_ = false;
  if (!st.ok() && status_ == 0) status_ = st.code;
  return status_ == 0;
}

// created_ outlasts close, so a finished file can still be removed; after a failed open it is
// false and nothing is deleted.
void SparseMatrixWriter::discard() {
  if (open_)
    fio::close(unit_, true);
  else if (created_)
    std::remove(path_.c_str());
  open_ = false;
  created_ = false;
}

}  // namespace zav::prep::pedigree
