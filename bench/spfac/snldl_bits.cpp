// SNLDL alone on the equations that ZAV4 exported to COEF: the times of the
// numeric factorisation (task 40), the solve (task 50) and the selected
// inverse (task 61), with a checksum of the bits of the factor, of the
// solution and of the inverse elements, so that two builds can be compared
// bit for bit.
//   snldl_bits COEF [REPEATS] [BLAS threads] [ordering method, default 0 METIS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/memory/array1.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_state.h"

#include "snldl_system.h"

extern "C" void openblas_set_num_threads(int);

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// FNV-1a over the bytes of n doubles.
std::uint64_t checksum(const double* v, std::int64_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::int64_t i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, v + i, sizeof bits);
    for (int b = 0; b < 8; ++b) {
      h ^= (bits >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  openblas_set_num_threads(argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
  System s;
  if (const int rc =
          read_coef_argument(argc, argv, "snldl_bits COEF [REPEATS] [BLAS threads] [ORDERING]", s))
    return rc;
  using namespace zav::snldl;
  SnldlSystem sys(s, argc > 4 ? std::atoi(argv[4]) : 0);
  auto& [ia, ja, a, rhs, x, st, status, rank, m] = sys;
  const auto check = [&sys](const char* what) { sys.check(what); };
  auto t0 = std::chrono::steady_clock::now();
  DUVERER(st, task::kOrder, m);
  check("ordering");
  std::printf("ordering %.3f s\n", since(t0));
  DUVERER(st, task::kSymfac, m);
  check("symbolic factorisation");
  double tf = 1e300, ti = 1e300;
  for (int r = 0; r < repeats; ++r) {
    std::copy(s.a.begin(), s.a.end(), a.data());
    t0 = std::chrono::steady_clock::now();
    DUVERER(st, task::kNumfac, m);
    tf = std::min(tf, since(t0));
    check("factorisation");
    if (r == 0) {
      std::printf("factor   %016llx  (rank %d, %lld entries, %d supernodes)\n",
                  static_cast<unsigned long long>(checksum(st.lnz.data(), st.lnz.size())), rank,
                  static_cast<long long>(st.lnz.size()), st.ipar(ip::kNsuper));
      DUVERER(st, task::kSolve, {.rhs = &rhs, .sol = &x, .verb = 0, .status = &status});
      check("solve");
      std::printf("solution %016llx\n", static_cast<unsigned long long>(checksum(x.data(), s.n)));
    }
    t0 = std::chrono::steady_clock::now();
    DUVERER(st, task::kSpinv, m);
    ti = std::min(ti, since(t0));
    check("selected inverse");
    if (r == 0)
      std::printf("inverse  %016llx  (factor storage %016llx)\n",
                  static_cast<unsigned long long>(checksum(a.data(), a.size())),
                  static_cast<unsigned long long>(checksum(st.lnz.data(), st.lnz.size())));
  }
  std::printf("factorise %.3f s, selected inverse %.3f s (shortest of %d)\n", tf, ti, repeats);
  return 0;
}
