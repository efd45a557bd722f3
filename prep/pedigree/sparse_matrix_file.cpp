#include "prep/pedigree/sparse_matrix_file.h"

#include <cerrno>
#include <cstring>

namespace zav::prep::pedigree {

namespace {
constexpr std::size_t kElementBytes = 16;
constexpr std::size_t kBufferBytes = kElementBytes * 65536;
}  // namespace

SparseMatrixWriter::~SparseMatrixWriter() {
  if (f_) std::fclose(f_);
}

bool SparseMatrixWriter::open(const std::string& path) {
  path_ = path;
  status_ = 0;
  used_ = 0;
  errno = 0;
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) {
    status_ = errno ? errno : EIO;
    return false;
  }
  buf_.resize(kBufferBytes);
  return true;
}

bool SparseMatrixWriter::flush() {
  if (used_ == 0) return status_ == 0;
  errno = 0;
  if (std::fwrite(buf_.data(), 1, used_, f_) != used_) status_ = errno ? errno : EIO;
  used_ = 0;
  return status_ == 0;
}

bool SparseMatrixWriter::put(std::int32_t row, std::int32_t column, double value) {
  if (!f_ || status_ != 0) return false;
  if (used_ + kElementBytes > buf_.size() && !flush()) return false;
  unsigned char* p = buf_.data() + used_;
  std::memcpy(p, &row, 4);
  std::memcpy(p + 4, &column, 4);
  std::memcpy(p + 8, &value, 8);
  used_ += kElementBytes;
  return true;
}

bool SparseMatrixWriter::close() {
  if (!f_) return status_ == 0;
  flush();
  errno = 0;
  if (std::fclose(f_) != 0 && status_ == 0) status_ = errno ? errno : EIO;
  f_ = nullptr;
  return status_ == 0;
}

void SparseMatrixWriter::discard() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  if (!path_.empty()) std::remove(path_.c_str());
}

bool read_sparse_matrix_file(const std::string& path, std::vector<SparseElement>& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char e[kElementBytes];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(e, 1, kElementBytes, f);
    if (got == 0) break;
    if (got != kElementBytes) {
      ok = false;
      break;
    }
    SparseElement x{};
    std::memcpy(&x.row, e, 4);
    std::memcpy(&x.column, e + 4, 4);
    std::memcpy(&x.value, e + 8, 8);
    out.push_back(x);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

}  // namespace zav::prep::pedigree
