/*
 * Runs the built programs in scratch directories for the tests and prepares or reads back their
 * files. A ScratchDir owns a fresh directory; run_program forks, redirects the child's streams,
 * applies the limits asked for and gathers output and exit state in a RunResult. The child works
 * inside the scratch directory, so input files must be written there before the run and results
 * read before the ScratchDir is destroyed.
 */
#include "test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zav_test {

namespace fs = std::filesystem;

// create_directory returns false for a name that already exists, so an existing directory is not
// shared; another random name is tried, up to 100 times.
ScratchDir::ScratchDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("zav_test_" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory");
}

// Setting ZAV_KEEP_TEST_DIRS to any value, even an empty one, keeps the directory for inspection.
// The error_code form keeps a failed removal from throwing out of the destructor.
ScratchDir::~ScratchDir() {
  if (std::getenv("ZAV_KEEP_TEST_DIRS") == nullptr) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
}

// The current directory belongs to the whole process, so nested objects must end in reverse order.
// The old path is saved before the change; if the change throws, there is nothing to restore.
WorkingDir::WorkingDir(const fs::path& dir) : old_(fs::current_path()) {
  fs::current_path(dir);
}

WorkingDir::~WorkingDir() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
  f << text;
  // Also catches a failed open, which leaves the stream in a failed state.
  if (!f) throw std::runtime_error("cannot write " + name);
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream f(path_ / name, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + name);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool ScratchDir::exists(const std::string& name) const {
  return fs::exists(path_ / name);
}

// Unlike ScratchDir::read, gives an empty string for a file that cannot be opened.
static std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// An entry "NAME=value" sets a variable and a bare "NAME" removes it. With changes {"A=1", "B"}
// the result starts with A=1, followed by the current environment without its own A and B.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  for (char** e = ::environ; *e != nullptr; ++e) {
    const std::string v(*e);
    const std::string name = v.substr(0, v.find('='));
    bool changed = false;
    for (const std::string& c : changes) changed = changed || c.substr(0, c.find('=')) == name;
    if (!changed) env.push_back(v);
  }
  return env;
}

RunResult run_program(const std::string& program, const ScratchDir& dir,
                      const std::string& stdin_file) {
  return run_program(program, dir, stdin_file, RunOptions{});
}

RunResult run_program(const std::string& program, const ScratchDir& dir,
                      const std::string& stdin_file, const RunOptions& options) {
  const fs::path exe = fs::path(ZAV_BIN_DIR) / program;
  const fs::path out = dir / ".stdout";
  const fs::path err = dir / ".stderr";
  // Without an input file the program meets the end of its input at once.
  const fs::path in = stdin_file.empty() ? fs::path("/dev/null") : dir / stdin_file;
  // Under a file-size limit the output is taken through pipes, which the
  // limit does not touch; otherwise through files.
  const bool piped = options.file_size_limit >= 0;
  // The environment is built before the fork: the child only calls what is
  // safe between fork and exec.
  std::vector<std::string> env_text = child_environment(options.environment);
  // The pointers refer to the strings in env_text, which must stay unchanged until the exec.
  // execve needs the closing null pointer.
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pout[2] = {-1, -1}, perr[2] = {-1, -1}, pfirst[2] = {-1, -1}, pin[2] = {-1, -1};
  if (piped && (pipe(pout) != 0 || pipe(perr) != 0)) throw std::runtime_error("pipe failed");
  if (options.stdin_held_open && pipe(pin) != 0) throw std::runtime_error("pipe failed");
  if (options.first_line_only && pipe(pfirst) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Done in the child, so the test's own directory does not change. Exit status 126 marks a
    // failed set-up and 127 a failed exec.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    int fi = options.stdin_held_open ? pin[0] : open(in.c_str(), O_RDONLY);
    if (options.stdin_held_open) close(pin[1]);
    int fo = -1, fe = -1;
    // A given stdout_path takes precedence over first_line_only and over the pipes.
    if (!options.stdout_path.empty()) {
      fo = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (options.first_line_only) {
      fo = pfirst[1];
      close(pfirst[0]);
    } else {
      fo = piped ? pout[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    fe = piped ? perr[1] : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || fe < 0) _exit(126);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    // Closed after the dup2 calls, so the program starts with no descriptor 1 at all.
    if (options.close_stdout) close(1);
    // The program starts with the default actions whatever this process
    // was given (a background job's shell ignores SIGINT).
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (piped) {
      close(pout[0]);
      close(perr[0]);
      // A write past the limit fails with EFBIG instead of a signal.
      signal(SIGXFSZ, SIG_IGN);
      // Resource limits and ignored signals survive the exec, so setting them here covers the
      // program.
      const rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
#ifndef __SANITIZE_ADDRESS__
    // Left out under AddressSanitizer, which reserves far more address space than such a limit
    // would allow.
    if (options.address_space_limit >= 0) {
      const rlimit lim{static_cast<rlim_t>(options.address_space_limit),
                       static_cast<rlim_t>(options.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
    }
#endif
    // The launcher gets the program's path as its one argument. execve does not search PATH, so
    // the launcher must be given as a path.
    if (!options.launcher.empty()) {
      char* argv[] = {const_cast<char*>(options.launcher.c_str()), const_cast<char*>(exe.c_str()),
                      nullptr};
      execve(options.launcher.c_str(), argv, envp.data());
      _exit(127);
    }
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    execve(exe.c_str(), argv, envp.data());
    _exit(127);
  }
  if (options.stdin_held_open) close(pin[0]);
  RunResult r;
  std::chrono::steady_clock::time_point signalled{};
  if (options.first_line_only) {
    // The parent's write end must go first, or read would not see the end of the output when the
    // program exits without a newline. Closing the read end afterwards makes the program's further
    // writes fail as on a broken pipe.
    close(pfirst[1]);
    char c = 0;
    while (read(pfirst[0], &c, 1) == 1 && c != '\n') r.out += c;
    close(pfirst[0]);
  }
  if (piped) {
    close(pout[1]);
    close(perr[1]);
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    pollfd fds[2] = {{pout[0], POLLIN, 0}, {perr[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          into[i]->append(buf, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          // poll skips negative descriptors, so a finished pipe drops out while the other is still
          // read.
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
  }
  int status = 0;
  // Piped runs take the plain wait below, so the timeout and the signal options do not apply to
  // them. The deadline counts from here, after any first line has been read.
  if ((options.timeout_seconds > 0 || options.signal != 0) && !piped) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    int sent = 0;
    std::chrono::steady_clock::time_point seen{};
    while (waitpid(pid, &status, WNOHANG) == 0) {
      std::error_code ec;
      // The wait for the signal starts once signal_after has content. For a missing file file_size
      // returns a huge value and sets ec, hence the check of ec after the comparison.
      if (options.signal != 0 && sent == 0 && seen == std::chrono::steady_clock::time_point{} &&
          fs::file_size(dir / options.signal_after, ec) > 0 && !ec)
        seen = std::chrono::steady_clock::now();
      // The first signal goes out signal_delay_seconds after the file was seen, later ones at
      // least 20 ms apart. With signals = 3 the `continue` leads back to waitpid between them, so
      // a child already reaped is not signalled.
      if (options.signal != 0 && sent < options.signals &&
          (sent > 0 || (seen != std::chrono::steady_clock::time_point{} &&
                        std::chrono::steady_clock::now() - seen >=
                            std::chrono::duration<double>(options.signal_delay_seconds)))) {
        if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, options.signal);
        if (sent == 0) signalled = std::chrono::steady_clock::now();
        ++sent;
        continue;
      }
      if (options.timeout_seconds > 0 && std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        // Reaps the killed child, so the result shows SIGKILL in killed_by and -1 as exit_status.
        waitpid(pid, &status, 0);
        r.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    waitpid(pid, &status, 0);
  }
  // Measured from the first signal, to about the length of the sleeps in the loop.
  if (signalled != std::chrono::steady_clock::time_point{})
    r.seconds_after_signal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  // Held until the program has ended, so it never saw the end of its input.
  if (options.stdin_held_open) close(pin[1]);
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!piped) {
    // With stdout_path set no .stdout was made, so r.out is empty; with first_line_only r.out
    // already holds the line, without its newline.
    if (!options.first_line_only) r.out = fs::exists(out) ? slurp(out) : std::string();
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
  }
  return r;
}

bool programs_built(std::initializer_list<const char*> programs) {
  for (const char* p : programs)
    if (!fs::exists(fs::path(ZAV_BIN_DIR) / p)) return false;
  return true;
}

// The file is a run of 16-byte entries: two 4-byte indices and an 8-byte value. With diagonal 2
// and other 4, entry (2, 2, 1.5) becomes 3 and (3, 2, -0.5) becomes -2. A tail shorter than 16
// bytes is kept as it is.
void scale_structure(const ScratchDir& dir, const std::string& file, double diagonal,
                     double other) {
  std::string bytes = dir.read(file);
  for (std::size_t p = 0; p + 16 <= bytes.size(); p += 16) {
    std::int32_t i = 0, j = 0;
    double v = 0;
    std::memcpy(&i, bytes.data() + p, 4);
    std::memcpy(&j, bytes.data() + p + 4, 4);
    std::memcpy(&v, bytes.data() + p + 8, 8);
    v *= i == j ? diagonal : other;
    std::memcpy(bytes.data() + p + 8, &v, 8);
  }
  dir.write(file, bytes);
}

void replace_in_file(const ScratchDir& dir, const std::string& file, const std::string& from,
                     const std::string& to) {
  std::string text = dir.read(file);
  const std::size_t at = text.find(from);
  // On failure ASSERT_NE returns from this function alone: the file stays unchanged and the
  // calling test goes on, marked as failed.
  ASSERT_NE(at, std::string::npos) << file << ": " << from;
  text.replace(at, from.size(), to);
  dir.write(file, text);
}

// Steps over a 4-byte length, the payload and a closing 4-byte word, so a payload of 12 bytes
// advances p by 20. Lengths must not be negative; split records are not joined here.
std::vector<std::string> sequential_records(const std::string& bytes) {
  std::vector<std::string> r;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + p, 4);
    r.push_back(bytes.substr(p + 4, static_cast<std::size_t>(n)));
    p += 8 + static_cast<std::size_t>(n);
  }
  return r;
}

// A newline at the very end adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

std::string data_file(const std::string& relative) {
  return std::string(ZAV_TEST_DATA) + "/" + relative;
}

RunResult run_after_zav1(const std::string& program, const ScratchDir& dir) {
  RunResult z = run_program("ZAV1", dir, "model.dir");
  if (z.exit_status != 0) {
    // Tells a failure of ZAV1 from one of the program under test: its exit status 2 becomes 1002,
    // and a death by signal, -1, becomes 999.
    z.exit_status += 1000;
    return z;
  }
  return run_program(program, dir);
}

// A missing file gives an empty string, not an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zav_test
