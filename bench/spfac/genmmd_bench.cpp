// GENMMD alone on the equations that ZAV4 exported to COEF, beside
// CHOLMOD's AMD ordering of the same matrix:
//   genmmd_bench COEF [REPEATS] [both|noamd|amdonly]
// Builds the graph as option 10 does, orders it REPEATS times (default 3)
// and prints the shortest wall-clock time, NOFSUB and a hash of PERM (to
// check that a change of the routine keeps the order), then the shortest
// time of cholmod_amd.
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "sparse/spfac/genmmd.h"
#include "sparse/spfac/symbolic.h"

#include "coef_system.h"

int main(int argc, char** argv) {
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string_view mode = argc > 3 ? argv[3] : "both";
  const bool amd = mode != "noamd", mmd = mode != "amdonly";
  System s;
  if (const int rc =
          read_coef_argument(argc, argv, "genmmd_bench COEF [REPEATS] [both|noamd|amdonly]", s))
    return rc;
  const std::int32_t n = s.n;
  const auto un = static_cast<std::size_t>(n);
  const std::int64_t z = s.ia.back() - 1;
  std::vector<std::int32_t> ia = s.ia, ja = s.ja, xadj(un + 1),
                            adj0(static_cast<std::size_t>(2 * z)), count(un);
  using zav::spfac::Ints1;
  zav::spfac::SPFAC_ADJACENCY(n, Ints1(ia.data(), n + 1), Ints1(ja.data(), z),
                              Ints1(xadj.data(), n + 1), Ints1(adj0.data(), 2 * z),
                              Ints1(count.data(), n));
  std::printf("equations %d, graph entries %d\n", n, xadj[un] - 1);
  double best = 1e300;
  std::uint64_t hash = 0;
  std::int64_t nofsub = 0;
  for (int r = 0; r < repeats && mmd; ++r) {
    std::vector<std::int32_t> adj = adj0, perm(un), iperm(un), a(un), b(un), c(un), d(un);
    const auto t0 = std::chrono::steady_clock::now();
    zav::spfac::GENMMD(n, xadj, adj, iperm, perm, 0, a, b, c, d, 9999999, nofsub);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    hash = 1469598103934665603ull;
    for (std::int32_t p : perm) hash = (hash ^ static_cast<std::uint32_t>(p)) * 1099511628211ull;
  }
  if (mmd)
    std::printf("GENMMD %.3f s, nofsub %lld, perm hash %016llx\n", best,
                static_cast<long long>(nofsub), static_cast<unsigned long long>(hash));
  if (!amd) return 0;
  cholmod_common cc;
  cholmod_start(&cc);
  cholmod_sparse* A = cholmod_allocate_sparse(un, un, s.ja.size(), 1, 1, -1, CHOLMOD_PATTERN, &cc);
  auto* p = static_cast<int*>(A->p);
  auto* i = static_cast<int*>(A->i);
  for (std::int32_t k = 0; k <= n; ++k) p[k] = s.ia[static_cast<std::size_t>(k)] - 1;
  for (std::size_t k = 0; k < s.ja.size(); ++k) i[k] = s.ja[k] - 1;
  std::vector<int> perm(un);
  double amd_best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    cholmod_amd(A, nullptr, 0, perm.data(), &cc);
    amd_best = std::min(
        amd_best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf("CHOLMOD AMD %.3f s", amd_best);
  if (mmd) std::printf("; ratio GENMMD / AMD %.2f (target below 2)", best / amd_best);
  std::printf("\n");
  cholmod_free_sparse(&A, &cc);
  cholmod_finish(&cc);
  return 0;
}
