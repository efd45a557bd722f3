// The equations that ZAV4 exported to COEF (method 100), read into the
// 1-based upper-triangle form of the package (rows by ascending number, the
// diagonal first); shared by the SPFAC benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

struct System {
  std::int32_t n = 0;
  std::vector<std::int32_t> ia, ja;  // 1-based upper triangle by rows, diagonal first
  std::vector<double> a, rhs;
};

// COEF lines: row, column, value (upper triangle); row 0 holds the
// right-hand side. Every row gets a stored diagonal.
bool read_coef(const char* path, System& s) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  struct Entry {
    std::int32_t i, j;
    double v;
  };
  std::vector<Entry> e;
  std::vector<std::pair<std::int32_t, double>> rhs;
  char line[256];
  std::int32_t n = 0;
  while (std::fgets(line, sizeof line, f)) {
    char* p = line;
    const auto i = static_cast<std::int32_t>(std::strtol(p, &p, 10));
    const auto j = static_cast<std::int32_t>(std::strtol(p, &p, 10));
    const double v = std::strtod(p, &p);
    n = std::max(n, std::max(i, j));
    if (i == 0)
      rhs.push_back({j, v});
    else
      e.push_back({std::min(i, j), std::max(i, j), v});
  }
  std::fclose(f);
  s.n = n;
  s.rhs.assign(static_cast<std::size_t>(n), 0.0);
  for (auto [j, v] : rhs) s.rhs[static_cast<std::size_t>(j - 1)] += v;
  std::vector<std::int32_t> count(static_cast<std::size_t>(n) + 1, 1);  // the diagonal
  for (const Entry& x : e)
    if (x.i != x.j) ++count[static_cast<std::size_t>(x.i)];
  s.ia.assign(static_cast<std::size_t>(n) + 1, 1);
  for (std::int32_t i = 1; i <= n; ++i)
    s.ia[static_cast<std::size_t>(i)] =
        s.ia[static_cast<std::size_t>(i - 1)] + count[static_cast<std::size_t>(i)];
  s.ja.assign(static_cast<std::size_t>(s.ia.back() - 1), 0);
  s.a.assign(s.ja.size(), 0.0);
  std::vector<std::int32_t> next(s.ia.begin(), s.ia.end() - 1);
  for (std::int32_t i = 1; i <= n; ++i) {
    s.ja[static_cast<std::size_t>(next[static_cast<std::size_t>(i - 1)] - 1)] = i;
    ++next[static_cast<std::size_t>(i - 1)];
  }
  for (const Entry& x : e) {
    if (x.i == x.j) {
      s.a[static_cast<std::size_t>(s.ia[static_cast<std::size_t>(x.i - 1)] - 1)] += x.v;
      continue;
    }
    const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(x.i - 1)]++ - 1);
    s.ja[at] = x.j;
    s.a[at] = x.v;
  }
  return true;
}

// The system of the COEF file a benchmark's first argument names: 0 when
// it is read, else the exit status, after the usage line when no file is
// named or a message when it cannot be read.
int read_coef_argument(int argc, char** argv, const char* usage, System& s) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  if (!read_coef(argv[1], s)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace
