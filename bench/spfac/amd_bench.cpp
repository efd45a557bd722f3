// SNLDL's quotient-graph orderings alone on the equations that ZAV4
// exported to COEF:
//   amd_bench COEF [REPEATS] [METHODS]
// Builds the graph as the SNLDL ordering driver does, runs ordering
// methods 1 (approximate minimum degree), 2 (quasi-dense) and 3
// (approximate minimum fill) -- or those listed in METHODS, e.g. "13" --
// REPEATS times each (default 1) and prints the shortest wall-clock time
// and a hash of PERM (to check that a change of a kernel keeps the order).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/memory/array1.h"
#include "sparse/order/amd.h"
#include "sparse/order/amf.h"
#include "sparse/order/qamd.h"
#include "sparse/snldl/symbolic/snldl_ordering.h"

#include "coef_system.h"

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const std::string_view methods = argc > 3 ? argv[3] : "123";
  System s;
  if (const int rc = read_coef_argument(argc, argv, "amd_bench COEF [REPEATS] [METHODS]", s))
    return rc;
  const std::int32_t n = s.n;
  zav::Array1<std::int32_t> ia(n + 1), ja(static_cast<std::int64_t>(s.ja.size()));
  std::copy(s.ia.begin(), s.ia.end(), ia.data());
  std::copy(s.ja.begin(), s.ja.end(), ja.data());
  zav::Array1<std::int32_t> xadj0, adjncy;
  zav::snldl::snldl_build_graph(n, ia, ja, xadj0, adjncy);
  std::printf("equations %d, graph entries %d\n", n, xadj0(n + 1) - 1);
  for (const char m : methods) {
    double best = 1e300;
    std::uint64_t hash = 0;
    bool ok = true;
    for (int r = 0; r < repeats; ++r) {
      zav::Array1<std::int32_t> xadj = xadj0, perm(n), iperm(n);
      const auto t0 = std::chrono::steady_clock::now();
      zav::order::OrderStatus st;
      if (m == '2')
        st = zav::order::snldl_order_qamd(n, xadj, adjncy, perm, iperm);
      else if (m == '3')
        st = zav::order::snldl_order_amf(n, xadj, adjncy, perm, iperm);
      else
        st = zav::order::snldl_order_amd(n, xadj, adjncy, perm, iperm);
      best = std::min(best,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      ok = ok && st == zav::order::OrderStatus::ok;
      hash = 1469598103934665603ull;
      for (std::int32_t k = 1; k <= n; ++k)
        hash = (hash ^ static_cast<std::uint32_t>(perm(k))) * 1099511628211ull;
    }
    std::printf("method %c: %.3f s, perm hash %016llx%s\n", m, best,
                static_cast<unsigned long long>(hash), ok ? "" : " (status not ok)");
    std::fflush(stdout);
  }
  return 0;
}
