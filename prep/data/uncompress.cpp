/*
 * Collects pointers to the file names that may be compressed, then for each compressed one works
 * out the copy's name, checks it, runs the uncompress program and overwrites the name through the
 * pointer. The checks come first because a refused name must leave existing files untouched. A map
 * of finished copies lets a second entry with the same name reuse the first copy. Failures do not
 * come back to the caller: the helpers that report them end the run through fatal_stop.
 */
#include "prep/data/uncompress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/listing/listing.h"
#include "common/process/stop.h"

extern char** environ;

namespace zav::prep::data {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

// A file name of the data, with its place for the rewritten name.
struct Candidate {
  std::string* name;
  bool refusal_test;  // looked at by the refusal test on systems without uncompress programs
};

// The pointers refer into data_files and var_str, so neither may be resized while the result is in
// use. Types that merely begin with "PGMIX" have their files uncompressed too, but only the exact
// type takes part in the refusal test.
std::vector<Candidate> compressed_candidates(std::span<std::string> data_files,
                                             std::vector<VarStrSpec>& var_str) {
  std::vector<Candidate> out;
  for (auto& f : data_files) out.push_back({&f, true});
  for (auto& v : var_str) {
    const std::string_view type = trimmed(v.vs_type);
    const bool single =
        type == "PED" || type == "ABS_QTL" || type == "DOM" || type == "COR" || type == "GREL";
    if (single) {
      out.push_back({&v.vs_file1, true});
    } else if (starts_with(type, "PGMIX")) {
      const bool tested = type == "PGMIX";
      out.push_back({&v.vs_file1, tested});
      out.push_back({&v.vs_file2, tested});
      out.push_back({&v.vs_file3, tested});
    }
  }
  return out;
}

bool refuses_compressed(std::string_view os) {
  const std::string_view t = trimmed(os);
  return starts_with(t, "Win") || t == "WIN" || t == "win" || starts_with(t, "UNKNOWN");
}

// The uncompress program for a compressed name.
const char* program_for(std::string_view name) {
  // The suffix needs at least three characters; callers pass names that is_compressed_name has
  // accepted, which have four or more.
  const std::string_view t = trimmed(name);
  const std::string_view suffix = t.substr(t.size() - 3);
  if (suffix == ".gz") return "gzip";
  if (suffix == ".xz") return "xz";
  return "bzip2";
}

[[noreturn]] void refuse_copy(RunContext& run, const std::string& source, const std::string& copy,
                              const char* why) {
  fatal_stop(run, "Uncompressed copy of a compressed input file refused: " + copy,
             "Compressed file: " + source, why);
}

// status is an exit status, 128 plus a signal number, or the error number of a failed system call.
// The count of 3 matches the three lines printed.
[[noreturn]] void uncompress_failed(RunContext& run, const std::string& source,
                                    const std::string& copy, const char* program, int status) {
  std::printf(" Error %d\n Uncompress  %s Failed\n ZAV1 terminates\n", status, copy.c_str());
  Listing(run).count(3);
  fatal_stop(run, "Uncompressing of a compressed input file failed: " + source,
             std::string("Program: ") + program + " -dc, exit status or error number " +
                 std::to_string(status),
             "Copy removed: " + copy);
}

// Runs `program -dc source` with its output in the new file `copy`.
void run_uncompress(RunContext& run, const std::string& source, const std::string& copy) {
  const char* program = program_for(source);
  // O_EXCL makes creation fail if the name has appeared since the caller's lstat, so an existing
  // file is not truncated. O_CLOEXEC keeps this descriptor out of the program, which writes to the
  // duplicate on descriptor 1.
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) refuse_copy(run, source, copy, "A file of that name exists already");
    uncompress_failed(run, source, copy, program, errno);
  }
  // A name that begins with "-" would be read as an option.
  const std::string arg = source.front() == '-' ? "./" + source : source;
  std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>("-dc"),
                             const_cast<char*>(arg.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With empty standard input the program cannot consume input meant for this run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  std::fflush(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns the error number itself instead of setting errno, so rc
  // can serve directly as the reported status.
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = rc;
  if (rc == 0) {
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    // A program ended by signal 9 gives 128 + 9 = 137, so a killed program is not taken for a
    // success.
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
  }
  // A failed close counts as failure even with status 0, since a write error may surface only
  // there.
  const bool closed = ::close(fd) == 0;
  if (status != 0 || !closed) {
    ::unlink(copy.c_str());
    uncompress_failed(run, source, copy, program, status != 0 ? status : errno);
  }
}

}  // namespace

bool is_compressed_name(std::string_view name) {
  const std::string_view t = trimmed(name);
  if (t.size() < 4) return false;
  const std::string_view suffix = t.substr(t.size() - 3);
  return suffix == ".gz" || suffix == ".xz" || suffix == "bz2";
}

// "data/ped.txt.gz" gives "ped.txt" and "geno.bz2" gives "geno". A base that is nothing but a
// suffix, as in "data/.gz", gives an empty string, which the caller refuses.
std::string uncompressed_copy_name(std::string_view name) {
  const std::string_view t = trimmed(name);
  const auto slash = t.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? t : t.substr(slash + 1);
  const std::size_t cut = t.substr(t.size() - 3) == "bz2" ? 4 : 3;
  return std::string(base.substr(0, base.size() >= cut ? base.size() - cut : 0));
}

bool is_work_file_name(std::string_view name) {
  static constexpr std::string_view kFixed[] = {
      "MODINF",      "CODE_TABLE", "RCDATA_I", "RCDATA_R",   "RC_F_INFO", "oldsol",
      "PEDDATA",     "INBREED",    "PARIN",    "CVREST.DIR", "ZAV_LOG",   "ZAV1.dir",
      "ZAV1.reduce", "DUMMY",      "ZAV4.dir", "ZAV5.dir",   "ZAVAI.dir", "ZAVMGP.dir",
      "QORN.dir",    "ZAVDIM",     "ST_DIR",   "ZAV1.log",   "STOP"};
  for (auto f : kFixed)
    if (name == f) return true;
  // Per-effect files: a stem followed by the random-effect number.
  static constexpr std::string_view kNumbered[] = {"AINV_RAM",
                                                   "AINV",
                                                   "PGMIX",
                                                   "COR",
                                                   "DOM",
                                                   "IBD",
                                                   "GINV",
                                                   "HINV",
                                                   "PEDFILE",
                                                   "MISS_ID",
                                                   "Gw_A11_Inv_Stored",
                                                   "fort."};
  // At least one digit must follow the stem, and nothing else: "AINV3" and "fort.11" match, "AINV"
  // and "COR1a" do not.
  for (auto stem : kNumbered) {
    if (!starts_with(name, stem) || name.size() == stem.size()) continue;
    const std::string_view digits = name.substr(stem.size());
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  return false;
}

void UNCOMPRESS_FILES(RunContext& run, std::string_view os_name, std::span<std::string> data_files,
                      std::vector<VarStrSpec>& var_str) {
  std::vector<Candidate> files = compressed_candidates(data_files, var_str);

  // All names are tested before the first is uncompressed, so a refusal leaves no copies behind.
  if (refuses_compressed(os_name)) {
    for (const auto& c : files) {
      if (c.refusal_test && is_compressed_name(*c.name))
        fatal_stop(run, "Use of compressed files not implemented for",
                   "Operating system " + std::string(trimmed(os_name)), "");
    }
    // (RUN_LOG with code 16 does not return.)
  }

  std::map<std::string, std::string> made;  // compressed name -> copy made by this run
  for (const auto& c : files) {
    if (!is_compressed_name(*c.name)) continue;
    const std::string source(trimmed(*c.name));
    const std::string copy = uncompressed_copy_name(source);
    const auto done = made.find(source);
    if (done == made.end()) {
      // "..gz" and "...gz" would give "." and "..", which are directories.
      if (copy.empty() || copy == "." || copy == "..")
        refuse_copy(run, source, copy, "The name of the copy would be empty");
      if (is_work_file_name(copy))
        refuse_copy(run, source, copy, "The name of the copy is that of a work file of ZAV1");
      // "a/x.gz" and "b/x.gz" would both become "x"; this test reports the clash before the lstat
      // below can mistake the first copy for a file that was there already.
      for (const auto& [other, other_copy] : made)
        if (other_copy == copy)
          refuse_copy(run, source, copy, "Another compressed file has the same copy name");
      // lstat does not follow links, so a dangling symbolic link also counts as an existing name.
      struct stat st;
      if (::lstat(copy.c_str(), &st) == 0)
        refuse_copy(run, source, copy, "A file of that name exists already");
      run_uncompress(run, source, copy);
      made.emplace(source, copy);
    }
    *c.name = copy;
  }
}

}  // namespace zav::prep::data
