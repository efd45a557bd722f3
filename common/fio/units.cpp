/*
 * Maps unit numbers to open connections and carries out the operations that open, close, position
 * or describe them. A single table, built at first use with the standard streams connected, owns
 * every connection; other code gets plain pointers that hold until the unit is closed or opened
 * again. Transfers reach the table through acquire(), which opens an unconnected unit under its
 * default file name. At the end of the run the table closes what is still open and reports files
 * whose last writes failed, either through close_all_units() or from the exit handler.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/fio/connection.h"
#include "common/fio/units.h"

namespace zav::fio {

namespace {

using detail::Connection;

// Units below kFast live in a fixed array that is read without the lock, so
// transfers on different units from different threads need no locking.
constexpr int kFast = 4096;

// Owns the connections. The mutex guards changes and walks over the table, but find() on the array
// part does not take it, so a unit must not be opened or closed in one thread while another is
// using it.
class UnitTable {
 public:
  UnitTable() {
    connect_std(kStdin);
    connect_std(kStdout);
    connect_std(kStderr);
  }

  Connection* find(int unit) {
    if (unit >= 0 && unit < kFast) return fast_[static_cast<std::size_t>(unit)].get();
    std::lock_guard<std::mutex> lock(mu_);
    auto it = slow_.find(unit);
    return it == slow_.end() ? nullptr : it->second.get();
  }

  // Hands ownership to the caller and leaves the unit unconnected; null if it already was.
  std::unique_ptr<Connection> take(int unit) {
    std::lock_guard<std::mutex> lock(mu_);
    if (unit >= 0 && unit < kFast) return std::move(fast_[static_cast<std::size_t>(unit)]);
    auto it = slow_.find(unit);
    if (it == slow_.end()) return nullptr;
    auto c = std::move(it->second);
    slow_.erase(it);
    return c;
  }

  void put(int unit, std::unique_ptr<Connection> c) {
    std::lock_guard<std::mutex> lock(mu_);
    if (unit >= 0 && unit < kFast) {
      fast_[static_cast<std::size_t>(unit)] = std::move(c);
    } else {
      slow_[unit] = std::move(c);
    }
  }

  // The unit (other than `except`) connected to the file with this id.
  std::optional<int> unit_with_file(dev_t dev, ino_t ino, int except) {
    // Compares device and inode rather than names, so "a.dat", "./a.dat" and a link to it count as
    // the same file.
    std::lock_guard<std::mutex> lock(mu_);
    for (int u = 0; u < kFast; ++u) {
      const auto& c = fast_[static_cast<std::size_t>(u)];
      if (u != except && c && c->same_file(dev, ino)) return u;
    }
    for (const auto& [u, c] : slow_) {
      if (u != except && c && c->same_file(dev, ino)) return u;
    }
    return std::nullopt;
  }

  // The lock is held while f runs, so f must not call anything that locks the table again; the
  // mutex is not recursive and the thread would wait for itself.
  template <class F>
  void for_each(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : fast_) {
      if (c) f(*c);
    }
    for (auto& [u, c] : slow_) {
      if (c) f(*c);
    }
  }

  void connect_std(int unit) {
    OpenSpec spec;
    std::FILE* f = unit == kStdin ? stdin : unit == kStdout ? stdout : stderr;
    spec.action = unit == kStdin ? Action::Read : Action::Write;
    const char* name = unit == kStdin ? "stdin" : unit == kStdout ? "stdout" : "stderr";
    put(unit, std::make_unique<Connection>(unit, f, false, name, spec));
  }

  // At the end of a run: files are flushed, cut and closed (scratch files
  // vanish); the standard streams are flushed and stay usable for later exit
  // handlers. A file whose last writes fail is removed, since what is left of
  // it is incomplete; the failures are returned, one message per file.
  std::vector<std::string> close_all(bool run_failed) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> failures;
    const auto close_one = [&failures, run_failed](std::unique_ptr<Connection>& c) {
      // These are read before the close because the connection is gone by the time they are
      // needed. A result file of a failed run is discarded on purpose, so a failure to close it is
      // not reported.
      const std::string name = c->name();
      const bool scratch = c->scratch();
      const bool discard = run_failed && c->result();
      const IoStatus st = c->close(discard);
      c.reset();
      if (st.ok() || discard) return;
      if (!scratch && !name.empty()) std::remove(name.c_str());
      failures.push_back(st.message);
    };
    for (auto& c : fast_) {
      if (!c) continue;
      // Standard streams stay in their slots, while closed units leave theirs empty. A second
      // call, as from the exit handler after close_all_units(), therefore reports no file twice.
      if (c->is_std_stream()) {
        (void)c->flush();
      } else {
        close_one(c);
      }
    }
    for (auto& [u, c] : slow_) {
      if (c) close_one(c);
    }
    slow_.clear();
    return failures;
  }

 private:
  std::mutex mu_;
  std::array<std::unique_ptr<Connection>, kFast> fast_{};
  std::map<int, std::unique_ptr<Connection>> slow_;
};

void close_all_at_exit();

UnitTable& table() {
  static UnitTable t;
  // Registered after t is built, so it runs before t's destructor.
  static const bool registered = (std::atexit(close_all_at_exit), true);
  (void)registered;
  return t;
}

// A run that ends without stop_run (main returning) still reports a file
// that could not be written, and then never ends with status 0.
void close_all_at_exit() {
  // False because an ordinary exit is not a failed run: files marked as results are kept.
  const std::vector<std::string> failures = table().close_all(false);
  if (failures.empty()) return;
  std::fflush(stdout);
  for (const std::string& m : failures) std::fprintf(stderr, " %s\n", m.c_str());
  std::fprintf(stderr, " Program terminates with exit code 16\n");
  std::fflush(stderr);
  // Calling exit() again from an exit handler is undefined, so the process ends directly. That
  // skips the flushing of C streams, which is why stdout and stderr are flushed above.
  std::_Exit(16);
}

std::atomic<std::int64_t> g_subrecord_limit{kDefaultSubrecordLimit};

IoStatus errno_status(const std::string& what, const std::string& file) {
  // Taken first, since building the message may change errno. A zero errno becomes EIO, because
  // code 0 would read as success.
  const int e = errno != 0 ? errno : EIO;
  return IoStatus(e, "Cannot " + what + " file '" + file + "': " + std::strerror(e));
}

bool is_std_unit(int unit) {
  return unit == kStdin || unit == kStdout || unit == kStderr;
}

// Opens an anonymous file: created in TMPDIR (or /tmp) and unlinked at once.
int open_scratch() {
  const char* dir = std::getenv("TMPDIR");
  // mkstemp replaces the X's in place, so the text must be writable. Once unlinked, the file lives
  // only as long as its descriptor and leaves nothing behind even after a crash.
  std::string templ =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zav_scratch_XXXXXX";
  const int fd = mkstemp(templ.data());
  if (fd >= 0) unlink(templ.c_str());
  return fd;
}

}  // namespace

// The new connection enters the table only after every step has succeeded, so a failed open leaves
// the unit unconnected, its former connection included.
IoStatus open(int unit, const OpenSpec& spec_in) {
  if (unit < 0) return IoStatus(kBadUnit, "Bad unit number " + std::to_string(unit));
  OpenSpec spec = spec_in;
  UnitTable& t = table();

  // Opening a connected unit closes the old connection first.
  if (auto old = t.take(unit)) {
    // If the old file cannot be closed cleanly, its error is returned and the new file is not
    // touched.
    IoStatus st = old->close(false);
    if (!st.ok()) return st;
  }

  if (spec.status == Status::Scratch) {
    const int fd = open_scratch();
    if (fd < 0) return errno_status("create scratch", "");
    std::FILE* f = fdopen(fd, "w+");
    if (f == nullptr) {
      ::close(fd);
      return errno_status("create scratch", "");
    }
    // Scratch files are opened for both directions whatever the caller asked for, and a file name
    // in the spec is ignored.
    spec.action = Action::ReadWrite;
    auto c = std::make_unique<Connection>(unit, f, true, "", spec);
    c->set_scratch();
    t.put(unit, std::move(c));
    return {};
  }

  const std::string name = spec.file.empty() ? default_file_name(unit) : spec.file;

  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  // Checked here because the system would let a directory be opened for reading.
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return errno_status("open", name);
  }
  if (exists) {
    if (auto other = t.unit_with_file(st.st_dev, st.st_ino, unit)) {
      return IoStatus(kAlreadyOpen, "File '" + name + "' already opened in another unit (" +
                                        std::to_string(*other) + ")");
    }
  }

  // Old adds no creation flag, so a missing file fails with ENOENT; New fails if the file exists;
  // Replace empties it. Unknown creates a missing file and keeps the contents of an existing one
  // unless anew is set.
  int flags = 0;
  switch (spec.status) {
    case Status::Old:
      break;
    case Status::New:
      flags |= O_CREAT | O_EXCL;
      break;
    case Status::Replace:
      flags |= O_CREAT | O_TRUNC;
      break;
    case Status::Unknown:
      flags |= O_CREAT | (spec.anew ? O_TRUNC : 0);
      break;
    case Status::Scratch:
      break;
  }
  const int access = spec.action == Action::Read    ? O_RDONLY
                     : spec.action == Action::Write ? O_WRONLY
                                                    : O_RDWR;
  int fd = ::open(name.c_str(), flags | access | O_CLOEXEC, 0666);
  // The second attempt is limited to existing files refused for lack of write permission or on a
  // read-only file system. A file that was to be emptied is left out, since reading its old
  // contents would not be what was asked.
  if (fd < 0 && spec.action == Action::ReadWrite && (errno == EACCES || errno == EROFS) && exists &&
      (flags & O_TRUNC) == 0) {
    // A file that may only be read is connected for reading.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) spec.action = Action::Read;
  }
  if (fd < 0) return errno_status("open", name);

  // fdopen does not truncate, even with "w"; whether the contents survive was settled by the flags
  // above.
  const char* mode = spec.action == Action::Read ? "r" : spec.action == Action::Write ? "w" : "r+";
  std::FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    ::close(fd);
    return errno_status("open", name);
  }
  auto c = std::make_unique<Connection>(unit, f, true, name, spec);
  struct stat opened {};
  // Asked of the descriptor, since the file may only just have been created and the earlier stat
  // would then know nothing of it.
  if (fstat(fd, &opened) == 0) c->set_file_id(opened.st_dev, opened.st_ino);
  if (spec.position == Position::Append && fseeko(f, 0, SEEK_END) != 0) {
    return errno_status("position", name);
  }
  t.put(unit, std::move(c));
  return {};
}

IoStatus open_scratch(int unit, Form form, Access access) {
  OpenSpec spec;
  spec.status = Status::Scratch;
  spec.form = form;
  spec.access = access;
  return open(unit, spec);
}

// Closing an unconnected unit succeeds. The deletion request is ignored for a standard stream, and
// a standard unit gets its stream back afterwards, even if it had been opened on a file in
// between.
IoStatus close(int unit, bool delete_file) {
  if (unit < 0) return IoStatus(kBadUnit, "Bad unit number " + std::to_string(unit));
  UnitTable& t = table();
  auto c = t.take(unit);
  IoStatus st;
  if (c) st = c->close(delete_file && !c->is_std_stream());
  if (is_std_unit(unit)) t.connect_std(unit);
  return st;
}

// An unconnected unit is left alone with success and is not opened; backspace() and flush() do the
// same.
IoStatus rewind(int unit) {
  if (unit < 0) return IoStatus(kBadUnit, "Bad unit number " + std::to_string(unit));
  Connection* c = detail::find(unit);
  return c == nullptr ? IoStatus() : c->rewind();
}

IoStatus backspace(int unit) {
  if (unit < 0) return IoStatus(kBadUnit, "Bad unit number " + std::to_string(unit));
  Connection* c = detail::find(unit);
  return c == nullptr ? IoStatus() : c->backspace();
}

// Marks the file for deletion by close_all_units(true). It has no effect on an unconnected unit.
void set_result(int unit, bool result) {
  if (Connection* c = detail::find(unit)) c->set_result(result);
}

// Unlike rewind(), this fails on an unconnected unit, since there is no file to cut.
IoStatus cut_to(int unit, std::int64_t size) {
  Connection* c = detail::find(unit);
  return c == nullptr ? IoStatus(kBadUnit, "Unit " + std::to_string(unit) + " is not connected")
                      : c->cut_to(size);
}

IoStatus flush(int unit) {
  Connection* c = detail::find(unit);
  return c == nullptr ? IoStatus() : c->flush();
}

std::mutex g_removals_mu;
std::vector<std::string> g_removals;  // remove_if_run_fails

// Units are closed before the listed files are removed. After a good run the list is kept, and a
// listed file that does not exist is passed over silently.
std::vector<std::string> close_all_units(bool run_failed) {
  std::vector<std::string> failures = table().close_all(run_failed);
  if (run_failed) {
    std::lock_guard<std::mutex> lock(g_removals_mu);
    for (const std::string& f : g_removals) std::remove(f.c_str());
    g_removals.clear();
  }
  return failures;
}

void remove_if_run_fails(std::string_view file) {
  std::lock_guard<std::mutex> lock(g_removals_mu);
  g_removals.emplace_back(file);
}

void flush_all() {
  table().for_each([](Connection& c) { (void)c.flush(); });
}

UnitInfo inquire(int unit) {
  UnitInfo info;
  Connection* c = detail::find(unit);
  if (c == nullptr) return info;
  info.opened = true;
  info.name = c->name();
  info.form = c->form();
  info.access = c->access();
  info.action = c->action();
  info.scratch = c->scratch();
  return info;
}

bool is_open(int unit) {
  return detail::find(unit) != nullptr;
}

// True for directories as well; false whenever stat fails, so also for a path that cannot be
// searched.
bool file_exists(std::string_view file) {
  struct stat st {};
  return ::stat(std::string(file).c_str(), &st) == 0;
}

std::optional<int> unit_of(std::string_view file) {
  struct stat st {};
  if (::stat(std::string(file).c_str(), &st) != 0) return std::nullopt;
  // No unit has the number -1, so none is left out of the search.
  return table().unit_with_file(st.st_dev, st.st_ino, -1);
}

std::string default_file_name(int unit) {
  return "fort." + std::to_string(unit);
}

// Counts from 1 as seek_stream() does, so the start of the file is 1 and 0 means the unit is not
// connected.
std::int64_t stream_position(int unit) {
  Connection* c = detail::find(unit);
  return c == nullptr ? 0 : c->tell() + 1;
}

std::int64_t file_size(int unit) {
  Connection* c = detail::find(unit);
  return c == nullptr ? 0 : c->size();
}

void set_subrecord_limit(std::int64_t bytes) {
  // A value out of range selects the default instead of the nearest bound: 0 and -5 both give
  // kDefaultSubrecordLimit.
  g_subrecord_limit = bytes > 0 && bytes <= kDefaultSubrecordLimit ? bytes : kDefaultSubrecordLimit;
}
std::int64_t subrecord_limit() {
  return g_subrecord_limit;
}

namespace detail {

Connection* find(int unit) {
  return unit < 0 ? nullptr : table().find(unit);
}

// An existing connection is returned whatever its form, and status is then left as it was; form
// matters here only for a unit that must be opened. The second lookup is needed because open()
// stores the connection in the table and returns just a status.
Connection* acquire(int unit, Form form, IoStatus& status) {
  if (unit < 0) {
    status = IoStatus(kBadUnit, "Bad unit number " + std::to_string(unit));
    return nullptr;
  }
  Connection* c = table().find(unit);
  if (c != nullptr) return c;
  OpenSpec spec;
  spec.form = form;
  status = open(unit, spec);
  if (!status.ok()) return nullptr;
  return table().find(unit);
}

}  // namespace detail

}  // namespace zav::fio
