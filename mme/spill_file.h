// Anonymous scratch file through which a growth of the MME store passes the
// old element arrays: raw bytes written in order, rewound, read back in the
// same order. The file has no name in any directory and vanishes when the
// object is destroyed or the process ends. A failed transfer (a full disk)
// is reported and ends the run with 16, so a growth never goes on with
// elements lost.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/run_services.h"
#include "common/stop.h"

namespace zav::mme {

class SpillFile {
 public:
  SpillFile() : f_(std::tmpfile()) {
    if (f_ == nullptr) fail("opened");
  }
  ~SpillFile() {
    if (f_ != nullptr) std::fclose(f_);
  }
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  template <class T>
  void write(const T* data, std::int64_t count) {
    if (std::fwrite(data, sizeof(T), static_cast<std::size_t>(count), f_) !=
        static_cast<std::size_t>(count))
      fail("written");
  }
  template <class T>
  void read(T* data, std::int64_t count) {
    if (std::fread(data, sizeof(T), static_cast<std::size_t>(count), f_) !=
        static_cast<std::size_t>(count))
      fail("read");
  }
  void rewind() {
    if (std::fflush(f_) != 0 || std::fseek(f_, 0, SEEK_SET) != 0) fail("rewound");
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    screen_line(" MME_ALLOC: the scratch file of the MME store growth could not be " +
                std::string(what));
    stop_run(16);
  }
  std::FILE* f_;
};

}  // namespace zav::mme
