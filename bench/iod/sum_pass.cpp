// The memory-bandwidth bound of one ZAV5 product: the recoded records
// (RCDATA_I and RCDATA_R of the working directory) held in memory as ZAV5
// holds them, and one plain parallel pass that sums all their bytes, cut
// into as many contiguous slices as threads. Prints the bytes and the best
// of REPEATS passes in seconds for each thread count given.
//
//   sum_pass REPEATS THREADS...      e.g. sum_pass 5 1 8
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

std::vector<std::uint32_t> load(const char* name) {
  std::ifstream f(name, std::ios::binary | std::ios::ate);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", name);
    std::exit(1);
  }
  const auto bytes = static_cast<std::size_t>(f.tellg());
  std::vector<std::uint32_t> v(bytes / 4);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return v;
}

double pass(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int threads,
            std::uint64_t& sum) {
  const double t0 = omp_get_wtime();
  std::uint64_t s = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : s)
  for (int t = 0; t < threads; ++t) {
    for (const auto* v : {&a, &b}) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sum_pass REPEATS THREADS...\n");
    return 2;
  }
  const int repeats = std::atoi(argv[1]);
  const std::vector<std::uint32_t> a = load("RCDATA_I"), b = load("RCDATA_R");
  const double bytes = 4.0 * static_cast<double>(a.size() + b.size());
  std::printf("bytes %.0f\n", bytes);
  for (int i = 2; i < argc; ++i) {
    const int threads = std::atoi(argv[i]);
    double best = 1e30;
    std::uint64_t sum = 0;
    for (int r = 0; r < repeats; ++r) best = std::min(best, pass(a, b, threads, sum));
    std::printf("threads %d seconds %.6f GB/s %.2f (sum %llu)\n", threads, best, bytes / best / 1e9,
                static_cast<unsigned long long>(sum));
  }
  return 0;
}
