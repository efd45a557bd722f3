// Runs a command and reports its elapsed time and peak resident memory
// (from the kernel's resource usage of the child), for systems without
// /usr/bin/time -v.
//
//   measure STDIN_FILE COMMAND [ARGS...]     (STDIN_FILE "-" for none)
// Prints "elapsed_s <seconds>" and "max_rss_kb <kB>" on standard error and
// ends with the command's exit status.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure STDIN_FILE COMMAND [ARGS...]\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (argv[1][0] != '-' || argv[1][1] != '\0') {
      const int fd = open(argv[1], O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
    }
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 2;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "elapsed_s %.3f\nmax_rss_kb %ld\n", s, ru.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
