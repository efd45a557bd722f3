// End-to-end set-up of the structure tests: a one-trait model y = herd +
// random factors on the animal column, written with its data, the
// structure files and the directive file into a scratch directory, and
// ZAV1 run there; readers of the element files it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "modelinfo/zavmrd.h"
#include "test_util.h"

namespace zav_test {

struct Element {
  std::int32_t a = 0, b = 0;
  double v = 0.0;
  bool operator==(const Element&) const = default;
};

inline std::vector<Element> elements_of(const std::string& bytes) {
  std::vector<Element> e(bytes.size() / 16);
  for (std::size_t i = 0; i < e.size(); ++i) {
    std::memcpy(&e[i].a, bytes.data() + 16 * i, 4);
    std::memcpy(&e[i].b, bytes.data() + 16 * i + 4, 4);
    std::memcpy(&e[i].v, bytes.data() + 16 * i + 8, 8);
  }
  return e;
}

// The bytes of element records (4-byte identity, 4-byte identity, 8-byte value).
inline std::string element_bytes(const std::vector<Element>& e) {
  std::string s;
  for (const Element& x : e) {
    s.append(reinterpret_cast<const char*>(&x.a), 4);
    s.append(reinterpret_cast<const char*>(&x.b), 4);
    s.append(reinterpret_cast<const char*>(&x.v), 8);
  }
  return s;
}

// The same framed as unformatted sequential records, one per element.
inline std::string element_records(const std::vector<Element>& e) {
  std::string s;
  const std::int32_t len = 16;
  const std::string marker(reinterpret_cast<const char*>(&len), 4);
  for (const Element& x : e) s += marker + element_bytes({x}) + marker;
  return s;
}

inline std::string element_text(const std::vector<Element>& e) {
  std::string s;
  for (const Element& x : e)
    s += std::to_string(x.a) + " " + std::to_string(x.b) + " " + std::to_string(x.v) + "\n";
  return s;
}

// A symmetric matrix of order n (1-based) from a file's elements, each the
// symmetric pair; a pair given twice is an error of the file.
inline std::vector<std::vector<double>> dense_of(const std::vector<Element>& e, int n) {
  std::vector<std::vector<double>> m(n + 1, std::vector<double>(n + 1, 0.0));
  std::map<std::pair<int, int>, int> seen;
  for (const Element& x : e) {
    EXPECT_TRUE(x.a >= 1 && x.a <= n && x.b >= 1 && x.b <= n) << x.a << " " << x.b;
    if (!(x.a >= 1 && x.a <= n && x.b >= 1 && x.b <= n)) continue;
    const std::pair<int, int> pair(std::min(x.a, x.b), std::max(x.a, x.b));
    EXPECT_EQ(++seen[pair], 1) << x.a << " " << x.b;
    m[x.a][x.b] = m[x.b][x.a] = x.v;
  }
  return m;
}

// One trait y on herd and the animal column; `random` names the CV-matrix
// numbers of the random factors on the animal column (all of them), and
// `var_str` the $VAR_STR lines. Records: (herd, animal, y).
struct OneTraitModel {
  std::vector<int> random = {1};
  std::vector<std::string> var_str;
  std::vector<std::tuple<int, int, double>> records;
  std::string analyse = "$ANALYSE 11 1 0 0";

  std::string data() const {
    std::string s;
    for (const auto& [h, a, y] : records)
      s += std::to_string(h) + " " + std::to_string(a) + " " + std::to_string(y) + "\n";
    return s;
  }
  std::string directive() const {
    std::string d =
        analyse + "\n$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nherd animal\ny\n$MODEL\n1\n";
    d += "1 0 " + std::to_string(1 + random.size()) + " 1";
    for (std::size_t i = 0; i < random.size(); ++i) d += " 2";
    d += "\n" + std::to_string(random.size());
    for (int r : random) d += " " + std::to_string(r);
    d += "\n0\n0\n";
    for (const auto& v : var_str) d += v + "\n";
    d += "$PRIOR\n";
    for (std::size_t i = 0; i <= random.size(); ++i)
      d += std::to_string(i + 1) + " 1 1 " + std::to_string(1.0 + i) + "\n";
    return d;
  }
};

inline RunResult run_zav1(const ScratchDir& dir, const OneTraitModel& m) {
  dir.write("data.txt", m.data());
  dir.write("run.dir", m.directive());
  return run_program("ZAV1", dir, "run.dir");
}

inline bool finished(const RunResult& r) {
  return r.exit_status == 0;
}

// What the model-information file of a run holds for random factor k, as
// an analysis program reads it back (in a child process).
struct StructureInfo {
  bool read = false;
  double ldet = 0.0;
  bool l_ldet = false;
  long long n_elem = -1, n_anim3 = -1, nralev = -1;
};

inline StructureInfo structure_info(const ScratchDir& dir, int k) {
  const pid_t pid = fork();
  if (pid == 0) {
    enter_child(dir);
    zav::RunContext run("ZAV4V6");
    zav::modelinfo::ModelInfo mi;
    if (!zav::fio::open(zav::unit::kModinf, {.file = "MODINF",
                                             .status = zav::fio::Status::Old,
                                             .form = zav::fio::Form::Unformatted})
             .ok())
      _exit(125);
    std::int32_t status = -1;
    zav::modelinfo::ZAVMRD(run, mi, status);
    std::FILE* f = std::fopen("structure_info", "w");
    if (status != 0 || f == nullptr) _exit(124);
    const auto& r = mi.RMAT(k);
    std::fprintf(f, "%.17g %d %lld %lld %d\n", r.ldet, r.l_ldet ? 1 : 0,
                 static_cast<long long>(r.n_elem(1)), static_cast<long long>(r.n_anim(3)),
                 mi.NRALEV(k));
    std::fclose(f);
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  StructureInfo info;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return info;
  std::FILE* f = std::fopen((dir / "structure_info").c_str(), "r");
  if (f == nullptr) return info;
  int l = 0;
  info.read = std::fscanf(f, "%lg %d %lld %lld %lld", &info.ldet, &l, &info.n_elem, &info.n_anim3,
                          &info.nralev) == 5;
  info.l_ldet = l != 0;
  std::fclose(f);
  return info;
}

inline bool has(const std::string& out, const std::string& text) {
  return out.find(text) != std::string::npos;
}

// The first listing line that holds `label`, without its trailing blanks
// ("" when there is none).
inline std::string line_with(const std::string& out, const std::string& label) {
  for (const std::string& l : lines_of(out))
    if (l.find(label) != std::string::npos) return l.substr(0, l.find_last_not_of(' ') + 1);
  return "";
}

// The number at the end of the line that holds `label`, or -1.
inline long long value_after(const std::string& out, const std::string& label) {
  const std::string l = line_with(out, label);
  const auto b = l.find_last_of(' ');
  if (l.empty() || b == std::string::npos) return -1;
  return std::stoll(l.substr(b + 1));
}

}  // namespace zav_test
