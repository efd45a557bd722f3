// The memory-bandwidth bounds of one ZAV5 round: the records it reads in
// every round, held in memory, summed by one plain parallel pass cut into
// as many contiguous slices as threads. Two sets: the data records
// (RCDATA_I and RCDATA_R of the working directory) alone, and the data
// records with the relationship records (the inverse-structure files
// named, 16 bytes per element), which every product reads too. Prints the
// bytes of each set and, for each thread count given, the best of REPEATS
// passes over each in seconds: the plain pass (a scalar loop built like the
// package, -O2), and the bound, the same bytes read at the machine's
// bandwidth (bandwidth.cpp, -O3 with vector instructions).
//
//   sum_pass REPEATS THREADS[,THREADS...] [STRUCTURE_FILE...]
//   e.g. sum_pass 5 1,8 AINV1
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bandwidth.h"

namespace {

using Words = std::vector<std::uint32_t>;

Words load(const char* name) {
  std::ifstream f(name, std::ios::binary | std::ios::ate);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", name);
    std::exit(1);
  }
  const auto bytes = static_cast<std::size_t>(f.tellg());
  Words v(bytes / 4);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return v;
}

// One pass over the arrays, each cut into `threads` slices.
double pass(const std::vector<const Words*>& arrays, int threads, std::uint64_t& sum) {
  const double t0 = omp_get_wtime();
  std::uint64_t s = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : s)
  for (int t = 0; t < threads; ++t) {
    for (const Words* v : arrays) {
      const std::size_t n = v->size(), lo = n * t / threads, hi = n * (t + 1) / threads;
      const std::uint32_t* p = v->data();
      std::uint64_t x = 0;
      for (std::size_t i = lo; i < hi; ++i) x += p[i];
      s += x;
    }
  }
  sum = s;
  return omp_get_wtime() - t0;
}

double bytes_of(const std::vector<const Words*>& arrays) {
  double b = 0;
  for (const Words* v : arrays) b += 4.0 * static_cast<double>(v->size());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sum_pass REPEATS THREADS[,THREADS...] [STRUCTURE_FILE...]\n");
    return 2;
  }
  const int repeats = std::atoi(argv[1]);
  std::vector<int> counts;
  std::stringstream list(argv[2]);
  for (std::string item; std::getline(list, item, ',');) counts.push_back(std::atoi(item.c_str()));
  std::vector<Words> files;
  files.push_back(load("RCDATA_I"));
  files.push_back(load("RCDATA_R"));
  for (int i = 3; i < argc; ++i) files.push_back(load(argv[i]));
  const std::vector<const Words*> data{&files[0], &files[1]};
  std::vector<const Words*> all;
  for (const Words& f : files) all.push_back(&f);
  std::printf("bytes data %.0f all %.0f\n", bytes_of(data), bytes_of(all));
  for (const int threads : counts) {
    double best[4] = {1e30, 1e30, 1e30, 1e30};
    std::uint64_t sum = 0, bsum = 0;
    for (int r = 0; r < repeats; ++r) {
      best[0] = std::min(best[0], pass(data, threads, sum));
      best[1] = std::min(best[1], pass(all, threads, sum));
      best[2] = std::min(best[2], bandwidth_pass(data, threads, bsum));
      best[3] = std::min(best[3], bandwidth_pass(all, threads, bsum));
    }
    std::printf("threads %d data %.6f all %.6f GB/s %.2f %.2f (sum %llu)\n", threads, best[0],
                best[1], bytes_of(data) / best[0] / 1e9, bytes_of(all) / best[1] / 1e9,
                static_cast<unsigned long long>(sum));
    std::printf("bound %d data %.6f all %.6f GB/s %.2f %.2f (sum %llu)\n", threads, best[2],
                best[3], bytes_of(data) / best[2] / 1e9, bytes_of(all) / best[3] / 1e9,
                static_cast<unsigned long long>(bsum));
  }
  return 0;
}
