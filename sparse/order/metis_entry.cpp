/*
 * Copies the caller's graph into the 0-based form METIS works on here, runs nested dissection and
 * shifts both resulting permutations back to the caller's numbering. The 4-byte solver entry goes
 * the same way with numbering fixed at 1. A graph without edges, a METIS error or a failed
 * allocation gives the natural order instead, so for n of at least 1 both arrays are filled. The
 * 8-byte entry ignores its graph.
 */
#include "sparse/order/metis_entry.h"

#include <metis.h>

#include <limits>
#include <new>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav::order {

namespace {

void natural_order(std::int32_t n, std::int32_t base, Array1<std::int32_t>& perm,
                   Array1<std::int32_t>& iperm) {
  for (std::int32_t i = 1; i <= n; ++i) perm(i) = iperm(i) = i - 1 + base;
}

// The classic option codes as this library's settings (-1: keep default).
idx_t ctype_of(std::int32_t v) {
  // Codes 2 and 3 select the same scheme, sorted heavy-edge matching.
  return v == 1 ? METIS_CTYPE_RM : (v == 2 || v == 3) ? METIS_CTYPE_SHEM : -1;
}
idx_t iptype_of(std::int32_t v) {
  return v == 1 ? METIS_IPTYPE_EDGE : v == 2 ? METIS_IPTYPE_NODE : -1;
}
idx_t rtype_of(std::int32_t v) {
  return v == 1 ? METIS_RTYPE_SEP2SIDED : v == 2 ? METIS_RTYPE_SEP1SIDED : -1;
}

void set_options(const MetisOptions& o, idx_t* opt) {
  METIS_SetDefaultOptions(opt);
  // Set ahead of the early return: the graph built below is 0-based whatever the caller's
  // numbering or options.
  opt[METIS_OPTION_NUMBERING] = 0;
  if (o[0] == 0) return;
  auto put = [&](int which, idx_t v) {
    // Negative values are dropped, so a code mapped to -1 leaves the METIS default in place.
    if (v >= 0) opt[which] = v;
  };
  put(METIS_OPTION_CTYPE, ctype_of(o[1]));
  put(METIS_OPTION_IPTYPE, iptype_of(o[2]));
  put(METIS_OPTION_RTYPE, rtype_of(o[3]));
  put(METIS_OPTION_DBGLVL, o[4] >= 0 ? o[4] : -1);
  // Two independent bits: 2 gives COMPRESS 0 and CCORDER 1, 3 sets both. Outside 0..3 neither
  // default changes.
  if (o[5] >= 0 && o[5] <= 3) {
    opt[METIS_OPTION_COMPRESS] = (o[5] & 1) != 0;
    opt[METIS_OPTION_CCORDER] = (o[5] & 2) != 0;
  }
  put(METIS_OPTION_PFACTOR, o[6] >= 0 ? o[6] : -1);
  put(METIS_OPTION_NSEPS, o[7] >= 1 ? o[7] : -1);
}

}  // namespace

OrderStatus METIS_NodeND(std::int32_t n, const Array1<std::int32_t>& xadj,
                         const Array1<std::int32_t>& adjncy, std::int32_t numflag,
                         const MetisOptions& options, Array1<std::int32_t>& perm,
                         Array1<std::int32_t>& iperm) {
  if (n < 1) return OrderStatus::ok;
  const std::int32_t base = numflag == 1 ? 1 : 0;
  try {
    // 0-based simple graph: no self loops, each neighbour once.
    std::vector<idx_t> gx(static_cast<std::size_t>(n) + 1, 0);
    std::vector<idx_t> ga;
    ga.reserve(static_cast<std::size_t>(std::max<std::int64_t>(xadj(n + 1) - xadj(1), 0)));
    std::vector<std::int32_t> seen(static_cast<std::size_t>(n), -1);
    for (std::int32_t v = 0; v < n; ++v) {
      for (std::int64_t p = xadj(v + 1); p < xadj(v + 2); ++p) {
        // p counts from base while adjncy is indexed from 1. With base 1, p = 1 reads adjncy(1);
        // with base 0, p = 0 reads the same entry.
        const std::int32_t u = adjncy(p - base + 1) - base;
        // seen[u] holds the last row that took u, so it needs no clearing between rows. In vertex
        // 0's row, neighbours 0, 2, 2 leave a single 2. Out-of-range neighbours are skipped before
        // they could index seen.
        if (u < 0 || u >= n || u == v || seen[u] == v) continue;
        seen[u] = v;
        ga.push_back(u);
      }
      gx[v + 1] = static_cast<idx_t>(ga.size());
    }
    if (ga.empty()) {
      natural_order(n, base, perm, iperm);
      return OrderStatus::ok;
    }
    idx_t opt[METIS_NOPTIONS];
    set_options(options, opt);
    idx_t nv = n;
    std::vector<idx_t> p0(static_cast<std::size_t>(n)), ip0(static_cast<std::size_t>(n));
    // The leading :: picks the library routine; the plain name would find this function's own name
    // first. The null argument means unit vertex weights.
    const int rc = ::METIS_NodeND(&nv, gx.data(), ga.data(), nullptr, opt, p0.data(), ip0.data());
    if (rc != METIS_OK) {
      natural_order(n, base, perm, iperm);
      return OrderStatus::external_failed;
    }
    for (std::int32_t k = 0; k < n; ++k) {
      perm(k + 1) = static_cast<std::int32_t>(p0[k]) + base;
      iperm(k + 1) = static_cast<std::int32_t>(ip0[k]) + base;
    }
    return OrderStatus::ok;
  } catch (const std::bad_alloc&) {
    natural_order(n, base, perm, iperm);
    return OrderStatus::external_failed;
  }
}

OrderStatus snldl_order_metis(std::int32_t n, const Array1<std::int32_t>& xadj,
                              const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                              Array1<std::int32_t>& iperm, const MetisOptions* options) {
  const MetisOptions none{};
  return METIS_NodeND(n, xadj, adjncy, 1, options ? *options : none, perm, iperm);
}

OrderStatus snldl_order_metis8(std::int64_t n, const Array1<std::int64_t>&,
                               const Array1<std::int64_t>&, Array1<std::int64_t>& perm,
                               Array1<std::int64_t>& iperm, const std::array<std::int64_t, 8>*) {
  fio::write_list(fio::kStdout, "ERROR: METIS_NodeND8 is not implemented yet.");
  for (std::int64_t i = 1; i <= n; ++i) perm(i) = iperm(i) = i;
  return OrderStatus::not_available;
}

}  // namespace zav::order
