// Test structures of the supernodal factor built directly from a dense
// matrix in pivot order (identity ordering): the pattern of L by dense
// symbolic elimination, fundamental supernodes (a column joins its
// predecessor's supernode when it is that column's parent and its count is
// one less), optionally cut to a largest width for non-roots. Roots are
// stored in panels of min(t, columns) as the symbolic phase lays them out,
// or with `full_panels` in panels of t whatever their width (the layout of
// factors saved by earlier builds).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/memory/array1.h"
#include "sparse/snldl/factor/factor_ref.h"
#include "support/dense_reference.h"

namespace zav::snldl::test {

struct Layout {
  std::int32_t n = 0, nsuper = 0, t = 256;
  Array1<std::int32_t> xsuper, snode, xlindx, lindx, xlnz, eqflag, perm, iperm;
  ZeroedArray1<double> lnz;
  std::int32_t maxcol = 1;

  FactorRef ref() { return {n, nsuper, t, xsuper, snode, xlindx, lindx, xlnz, lnz, eqflag}; }
};

inline std::unique_ptr<Layout> make_layout(const zav::test::Dense& m, std::int32_t t,
                                           std::int32_t max_width = 1 << 30,
                                           bool full_panels = false) {
  auto lay = std::make_unique<Layout>();
  Layout& L = *lay;
  const int n = m.n;
  L.n = n;
  L.t = t;
  std::vector<std::vector<char>> fill(n, std::vector<char>(n, 0));
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) {
      bool nz = m(i, j) != 0.0;
      for (int k = 0; k < j && !nz; ++k) nz = fill[i][k] && fill[j][k];
      fill[i][j] = nz;
    }
  std::vector<int> count(n, 1), parent(n, -1);
  for (int j = 0; j < n; ++j)
    for (int i = n - 1; i > j; --i)
      if (fill[i][j]) {
        ++count[j];
        parent[j] = i;
      }
  std::vector<int> starts;
  for (int f = 0; f < n;) {
    int w = 1;
    while (f + w < n && parent[f + w - 1] == f + w && count[f + w] == count[f] - w) ++w;
    const bool root = count[f] == w;
    if (!root && w > max_width) w = max_width;
    starts.push_back(f);
    f += w;
  }
  L.nsuper = static_cast<std::int32_t>(starts.size());
  starts.push_back(n);
  L.xsuper.assign(L.nsuper + 1);
  L.xlindx.assign(L.nsuper + 1);
  L.xlnz.assign(L.nsuper + 1);
  L.snode.assign(n);
  std::vector<std::int32_t> rows;
  std::int64_t place = 1;
  L.xlindx(1) = 1;
  for (int s = 0; s < L.nsuper; ++s) {
    const int f = starts[s], e = starts[s + 1], c = e - f;
    L.xsuper(s + 1) = f + 1;
    L.xlnz(s + 1) = static_cast<std::int32_t>(place);
    for (int j = f; j < e; ++j) L.snode(j + 1) = s + 1;
    int b = 0;
    for (int i = e; i < n; ++i)
      if (fill[i][f]) {
        rows.push_back(i + 1);
        ++b;
      }
    L.xlindx(s + 2) = L.xlindx(s + 1) + b;
    if (b == 0 && c >= 2) {
      const std::int64_t w = full_panels ? t : std::min(t, c);
      const std::int64_t h = (c + w - 1) / w;
      place += w * w * h * (h + 1) / 2;
    } else {
      place += static_cast<std::int64_t>(c) * (c + b);
    }
    L.maxcol = std::max(L.maxcol, c + b);
  }
  L.xsuper(L.nsuper + 1) = n + 1;
  L.xlnz(L.nsuper + 1) = static_cast<std::int32_t>(place);
  L.lindx.assign(static_cast<std::int64_t>(rows.size()));
  for (std::size_t k = 0; k < rows.size(); ++k) L.lindx(static_cast<std::int64_t>(k) + 1) = rows[k];
  L.lnz.assign(place - 1);
  L.eqflag.assign(n, 0);
  L.perm.assign(n);
  L.iperm.assign(n);
  for (int i = 1; i <= n; ++i) L.perm(i) = L.iperm(i) = i;
  return lay;
}

// Random sparse symmetric positive definite matrix with a denser trailing
// block (as the fixed effects of an MME), rows scaled to diagonal dominance.
inline zav::test::Dense mme_like(int n, unsigned seed, double density = 0.25, int dense_tail = 0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
  zav::test::Dense m(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      if (p(gen) < density || (i >= n - dense_tail && j >= n - dense_tail)) m.set_sym(i, j, u(gen));
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j)
      if (j != i) s += std::fabs(m(i, j));
    m(i, i) = s + 0.5 + p(gen);
  }
  return m;
}

}  // namespace zav::snldl::test
