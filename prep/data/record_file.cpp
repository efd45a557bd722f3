/*
 * Writes a binary file through a 1 MiB stream buffer; a short write or failed close keeps ok_
 * false until the next open, so checking close() alone covers all writes before it.
 */
#include "prep/data/data_pass_state.h"

namespace zav::prep::data {

RecordFile::~RecordFile() {
  if (f_ != nullptr) std::fclose(f_);
}

bool RecordFile::open(const std::string& path) {
  if (f_ != nullptr) close();
  f_ = std::fopen(path.c_str(), "wb");
  ok_ = f_ != nullptr;
  if (ok_) std::setvbuf(f_, nullptr, _IOFBF, std::size_t{1} << 20);
  return ok_;
}

bool RecordFile::write(const void* p, std::size_t n) {
  if (f_ == nullptr) return false;
  if (n > 0 && std::fwrite(p, 1, n, f_) != n) ok_ = false;
  return ok_;
}

bool RecordFile::close() {
  if (f_ == nullptr) return ok_;
  if (std::fclose(f_) != 0) ok_ = false;
  f_ = nullptr;
  return ok_;
}

}  // namespace zav::prep::data
