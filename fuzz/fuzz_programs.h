// Runs an analysis program in the fuzz process on the work files of a small
// model that ZAV1 prepared once: each input replaces one file of the
// directory (chosen by its first byte) and the program runs on the rest as
// ZAV1 left them.
//
// Seeds: with ZAV_FUZZ_SEEDS naming a directory, the target writes one seed
// per file it can replace (the selector byte and the prepared contents)
// into it and ends (LLVMFuzzerInitialize, before any fuzzing).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/units.h"
#include "fuzz/fuzz_zav1.h"

namespace zav_fuzz {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every regular file of the working directory.
inline Files snapshot() {
  Files files;
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
  return files;
}

// The working directory holding exactly `files` (logs and results of the
// run before are removed, so nothing grows over a long fuzzing run).
inline void restore(const Files& files) {
  for (const auto& e : fs::directory_iterator(fs::current_path())) fs::remove_all(e.path());
  for (const auto& [name, text] : files) write_file(name, text);
}

// The run stamp of a MODINF (the six numbers after the record length, the
// version and the release of its first record) set to 1 January 2000,
// 00:00:00: the inputs of a target then do not depend on when it started,
// so a run from a fixed seed repeats.
inline void fix_run_stamp(std::string& modinf) {
  const std::int32_t stamp[6] = {1, 1, 2000, 0, 0, 0};
  if (modinf.size() >= 8 + sizeof stamp) std::memcpy(modinf.data() + 8, stamp, sizeof stamp);
}

// The work files ZAV1 writes for `directives` on `inputs`, with the inputs;
// aborts when ZAV1 fails (a harness fault, not a finding).
inline Files prepare(const std::string& directives, const Files& inputs) {
  setup();
  Files start = inputs;
  start["model.dir"] = directives;
  restore(start);
  run_zav1("model.dir");
  (void)zav::fio::close_all_units();
  Files files = snapshot();
  if (files.count("MODINF") == 0) std::abort();
  for (const char* log : {"ZAV1.log", "model.lst"}) files.erase(log);
  fix_run_stamp(files["MODINF"]);
  return files;
}

// The directives of the animal model (kAnimalDirectives) with the task and
// method `analyse` (14 characters in place of "$ANALYSE 11 21").
inline std::string animal_directives(const char* analyse) {
  std::string dir = kAnimalDirectives;
  dir.replace(dir.find("$ANALYSE 11 21"), 14, analyse);
  return dir;
}

// The work files of the animal model (kAnimalData, kPedigree) under
// `directives` followed by the program's option lines `program`, with a
// ZAVDIM that holds its equations.
inline Files animal_model_files(const std::string& directives, const std::string& program) {
  Files f = prepare(directives + program, {{"data.txt", kAnimalData}, {"ped.txt", kPedigree}});
  f["ZAVDIM"] = "&ZAVDIM MAXZHZ=100000, IFSPWSP=0 /\n";
  return f;
}

// The input: byte 0 picks one of `names`, the rest is that file's new
// contents. False for an empty input.
inline bool apply_input(const Files& base, const std::vector<std::string>& names,
                        const std::uint8_t* data, std::size_t size) {
  if (size == 0 || names.empty()) return false;
  Files files = base;
  files[names[data[0] % names.size()]] =
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  restore(files);
  return true;
}

// Writes the seeds into the directory ZAV_FUZZ_SEEDS names and ends the
// process; does nothing without it. `extra` are further seeds, selector
// byte included.
inline void write_seeds_if_asked(const std::function<Files()>& base,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& extra = {}) {
  const char* dir = std::getenv("ZAV_FUZZ_SEEDS");
  if (dir == nullptr) return;
  const fs::path out = fs::absolute(dir);
  const Files files = base();
  fs::create_directories(out);
  int i = 0;
  auto put = [&](const std::string& seed) {
    std::ofstream(out / ("seed" + std::to_string(++i)), std::ios::binary) << seed;
  };
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto it = files.find(names[k]);
    if (it != files.end()) put(std::string(1, static_cast<char>(k)) + it->second);
  }
  for (const std::string& s : extra) put(s);
  std::exit(0);
}

// Runs `program` (which may stop through stop_run) and closes the units.
inline void run_program(const std::function<void()>& program) {
  try {
    program();
    zav::stop_run(0);
  } catch (const Stopped&) {
  }
  (void)zav::fio::close_all_units();
}

// One input of a program's target: applied to the files of `base`
// (apply_input), then the program `run` on a fresh state of its own.
// Always 0, the answer libFuzzer takes.
template <class State>
int run_on_input(const Files& base, const std::vector<std::string>& names, const std::uint8_t* data,
                 std::size_t size, void (*run)(State&)) {
  if (!apply_input(base, names, data, size)) return 0;
  run_program([run] {
    auto st = std::make_unique<State>();
    run(*st);
  });
  return 0;
}

}  // namespace zav_fuzz
