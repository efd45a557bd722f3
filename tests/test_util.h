// Helpers shared by the test programs: a scratch directory per test, running
// a program of the package with a file on standard input, reading files.
#pragma once

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace zav_test {

// A fresh directory under the system's temporary folder, removed on
// destruction unless the environment variable ZAV_KEEP_TEST_DIRS is set.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes text into a file of the directory.
  void write(const std::string& name, const std::string& text) const;
  // Reads a file of the directory whole.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// The current directory changed to `dir` for this object's lifetime (back to
// the earlier one on destruction, also when a test ends on a failed
// assertion).
class WorkingDir {
 public:
  explicit WorkingDir(const std::filesystem::path& dir);
  ~WorkingDir();
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;

 private:
  std::filesystem::path old_;
};

struct RunResult {
  int exit_status = -1;              // exit status of the program, or -1 when it died on a signal
  int killed_by = 0;                 // the signal that ended it, 0 when it exited
  bool timed_out = false;            // killed at RunOptions::timeout_seconds
  std::string out;                   // standard output
  std::string err;                   // standard error
  double seconds_after_signal = -1;  // from the first signal sent to the end; -1: none sent
};

// Runs one of the package's programs (ZAV1, ZAV4, ...) in `dir` with the file
// `stdin_file` (relative to dir, may be empty for /dev/null) on standard input.
RunResult run_program(const std::string& program, const ScratchDir& dir,
                      const std::string& stdin_file = "");

// ZAV1 on the directives of model.dir, then `program` when ZAV1 ends with
// 0: the program's result, or ZAV1's with 1000 added to its exit status.
RunResult run_after_zav1(const std::string& program, const ScratchDir& dir);

// True when every one of the named programs is built (end-to-end tests skip
// otherwise).
bool programs_built(std::initializer_list<const char*> programs);

// How a program is run under hostile conditions.
struct RunOptions {
  std::string stdout_path;  // standard output to this path (e.g. "/dev/full"); empty: captured
  long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
  // RLIMIT_AS in bytes; -1: none. Not set under AddressSanitizer, whose
  // shadow memory takes far more address space.
  long long address_space_limit = -1;
  // Killed (SIGKILL) when still running after this many seconds; 0: no
  // limit. Not with file_size_limit (whose output is read through pipes).
  int timeout_seconds = 0;
  // Changes to the program's environment (see child_environment).
  std::vector<std::string> environment;
  // Started through this program (the dynamic loader) with the program's
  // path as its argument; empty: the program itself.
  std::string launcher;
  // Started with standard output closed (`PROGRAM >&-`).
  bool close_stdout = false;
  // Standard output into a pipe of which the first line is read and then
  // closed (`PROGRAM | head -1`); RunResult::out holds that line.
  bool first_line_only = false;
  // `signal` sent `signals` times, 20 ms apart, once the file `signal_after`
  // of the directory exists and is not empty (not with file_size_limit).
  int signal = 0;
  int signals = 1;
  std::string signal_after;
  double signal_delay_seconds = 0;  // after signal_after has bytes, before the first signal
  // Standard input a pipe that stays open and empty while the program runs
  // (a directive file that never comes); stdin_file is then not read.
  bool stdin_held_open = false;
};

// This process's environment with `changes`: "NAME=value" sets a variable,
// "NAME" alone removes it.
std::vector<std::string> child_environment(const std::vector<std::string>& changes);
RunResult run_program(const std::string& program, const ScratchDir& dir,
                      const std::string& stdin_file, const RunOptions& options);

// Splits text into lines without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The records of an unformatted sequential file's bytes (each framed by
// 4-byte length words).
std::vector<std::string> sequential_records(const std::string& bytes);

// The bytes of a binary file read as values of type T (a trailing part
// shorter than one value is left out).
template <class T>
std::vector<T> values_of(const std::string& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// Every element of a relationship file written by ZAV1 (such as AINV1:
// 16-byte elements of row, column and value) times `diagonal` on the
// diagonal and `other` off it.
void scale_structure(const ScratchDir& dir, const std::string& file, double diagonal, double other);
// Every off-diagonal element times `factor`; the diagonal stays as it is.
inline void scale_off_diagonals(const ScratchDir& dir, const std::string& file, double factor) {
  scale_structure(dir, file, 1.0, factor);
}

// The first `from` in the text file `file` of dir replaced by `to` (a test
// failure when there is none).
void replace_in_file(const ScratchDir& dir, const std::string& file, const std::string& from,
                     const std::string& to);

// Path of a file under tests/data.
std::string data_file(const std::string& relative);

// The whole text of the file at `path` (empty when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace zav_test
