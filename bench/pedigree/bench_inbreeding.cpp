// Times the inbreeding and inverse-relationship routines of ZAV1 on a
// pedigree file of the generator (lines "ID SIRE DAM BIRTH"):
//
//   bench_inbreeding PEDFILE METHOD [THREADS]
//
// The animals are numbered by birth (parents first), inbreeding is computed
// with METHOD (1 column-wise, 11 by generations on THREADS threads), the
// contributions of every animal are added into the sparse store and the
// store is written to AINV1 in the working directory. Prints the wall time
// of each step, the mean inbreeding, the share of inbred animals, ln|A| and
// the peak memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "common/run/run_services.h"
#include "prep/pedigree/ainv_contrib.h"
#include "prep/pedigree/inbreeding.h"
#include "prep/pedigree/sparse_store.h"
#include "prep/pedigree/zavwai.h"

using namespace zav::prep::pedigree;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_inbreeding PEDFILE METHOD [THREADS]\n");
    return 2;
  }
  const int method = std::atoi(argv[2]);
  const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  std::FILE* f = std::fopen(argv[1], "r");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  double t0 = now();
  std::vector<std::array<std::int32_t, 4>> lines;
  std::array<std::int32_t, 4> v{};
  while (std::fscanf(f, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4) lines.push_back(v);
  std::fclose(f);
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a[3] < b[3]; });
  const auto n = static_cast<std::int32_t>(lines.size());
  std::unordered_map<std::int32_t, std::int32_t> number;
  number.reserve(lines.size());
  for (std::int32_t i = 0; i < n; ++i) number[lines[static_cast<size_t>(i)][0]] = i + 1;
  ParentPairs ped{zav::Array1<std::int32_t>(n), zav::Array1<std::int32_t>(n)};
  ChainRows rows(static_cast<size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto& l = lines[static_cast<size_t>(i - 1)];
    const std::int32_t s = l[1] ? number.at(l[1]) : 0, d = l[2] ? number.at(l[2]) : 0;
    ped.first(i) = s;
    ped.second(i) = d;
    rows[static_cast<size_t>(i - 1)] = {l[0], i, s, d, false, false, 0};
  }
  lines.clear();
  lines.shrink_to_fit();
  std::printf("animals %d, read and numbered in %.2f s\n", n, now() - t0);

  zav::RunContext run("ZAV1");
  zav::Array1<double> AD(n, 0.0), LD(n, 0.0);
  double ln_sum = 0.0;
  t0 = now();
  INBREEDING(run, method, ped, {}, AD, LD, ln_sum, threads);
  const double t_inb = now() - t0;
  double f_sum = 0.0;
  std::int64_t inbred = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double fi = method == 1 ? AD(i) - 1.0 : AD(i);
    f_sum += fi;
    if (fi > 0.0) ++inbred;
  }
  std::printf(
      "inbreeding, method %d, %d threads: %.2f s  (mean F %.5f, inbred %.1f%%, ln|A| %.6f)\n",
      method, threads, t_inb, f_sum / n, 100.0 * static_cast<double>(inbred) / n, 2.0 * ln_sum);

  const std::int32_t capacity = 300000;
  zav::Array1<double> AI(capacity, 0.0);
  zav::Array1<std::int32_t> IV(capacity, 0), IN(capacity, 0), IFV(capacity, 0);
  std::int32_t count = 0;
  auto grow = [&] {
    const std::int64_t m = AI.size() + AI.size() / 2;
    AI.resize(m, 0.0);
    IV.resize(m, 0);
    IN.resize(m, 0);
    IFV.resize(m, 0);
  };
  SparseStore store{AI, IV, IN, IFV, count, grow, run};
  t0 = now();
  AINV_CONTRIB(store, rows, LD);
  const double t_contrib = now() - t0;
  t0 = now();
  ZAVWAI(store, 1, n, 1, {});
  const double t_write = now() - t0;
  std::printf("inverse: %d elements, assembled in %.2f s, written in %.2f s\n", count, t_contrib,
              t_write);
  std::printf("inbreeding + inverse: %.2f s\n", t_inb + t_contrib + t_write);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak memory: %.0f MB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
  return 0;
}
