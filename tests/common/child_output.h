// Death-test helpers: the child enters its own scratch directory (so that
// log files of tests running in parallel never meet) and sends standard
// output to the file "screen" there, which the parent reads afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/fio/units.h"
#include "common/process/stop.h"
#include "test_util.h"

namespace zav_test {

// Exit status of a child whose routine returned instead of stopping.
inline constexpr int kReturned = 99;

inline void enter_child(const ScratchDir& dir) {
  if (chdir(dir.path().c_str()) != 0) _exit(125);
  std::fflush(stdout);
  const int fd = open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(125);
  dup2(fd, 1);
  close(fd);
}

}  // namespace zav_test

// Runs body in a death-test child inside dir; a body that returns ends the
// child with kReturned. Its files are closed first as at a normal end (a
// failing stop would remove the result files still open).
#define ZAV_CHILD(dir, ...)                 \
  {                                         \
    ::zav_test::enter_child(dir);           \
    __VA_ARGS__;                            \
    (void)::zav::fio::close_all_units();    \
    ::zav::stop_run(::zav_test::kReturned); \
  }
