// What the fuzz targets share: a working directory of their own, standard
// output discarded, and stop_run turned into an exception so that one
// process runs a program many times.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/process/stop.h"

namespace zav_fuzz {

struct Stopped {
  int status;
};

[[noreturn]] inline void throw_stop(int status) {
  throw Stopped{status};
}

// Once per process: a fresh directory (under TMPDIR) as the working
// directory, the listing to /dev/null, stop_run throwing Stopped.
inline void setup() {
  static const bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zav_fuzz_XXXXXX";
    const char* dir = mkdtemp(templ.data());
    if (dir == nullptr || chdir(dir) != 0) std::abort();
    // ZAV_FUZZ_LISTING keeps the listing, for looking into one input.
    if (std::getenv("ZAV_FUZZ_LISTING") == nullptr &&
        std::freopen("/dev/null", "w", stdout) == nullptr)
      std::abort();
    zav::set_stop_handler(throw_stop);
    return true;
  }();
  (void)done;
}

inline void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void write_file(const std::string& name, const std::string& text) {
  write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Standard input from a file of the working directory.
inline void stdin_from(const std::string& name) {
  if (std::freopen(name.c_str(), "r", stdin) == nullptr) std::abort();
}

}  // namespace zav_fuzz
