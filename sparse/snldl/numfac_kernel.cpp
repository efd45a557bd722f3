/*
 * Left-looking supernodal factorisation of a sparse symmetric matrix. The load scatters the
 * caller's entries into the factor storage in permuted order. A dry run then walks the supernodes
 * without arithmetic to size the work array. The kernel repeats that walk, subtracting the updates
 * of finished supernodes before it factors the next one. Both walks depend on the same UpdateLists
 * steps, so a change to the list or buffer rules in one must be made in the other.
 */
#include "sparse/snldl/numfac_kernel.h"

#include <algorithm>
#include <vector>

#include "sparse/snldl/blas.h"
#include "sparse/snldl/diag_block.h"
#include "sparse/snldl/panel_index.h"

namespace zav::snldl {

// Returns 1 at the first entry that is out of range or has no place in the factor structure;
// entries loaded before it stay. Places that no entry reaches keep 0, and of two entries for one
// place the last wins.
std::int32_t snldl_load_matrix(const FactorRef& f, std::span<const std::int32_t> ia,
                               std::span<const std::int32_t> ja, std::span<const double> a,
                               const Array1<std::int32_t>& iperm, std::span<std::int64_t> posmap,
                               bool raw) {
  const std::int32_t n = f.n;
  std::fill(posmap.begin(), posmap.end(), 0);
  f.lnz.fill(0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!row_in_range(ia, ja.size(), a.size(), i)) return 1;
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
      const std::int32_t col = ja[k - 1];
      if (col < 1 || col > n) return 1;
      const std::int32_t p = iperm(i), q = iperm(col);
      // The factor holds the lower triangle, so either triangle is accepted: p = 3, q = 7 gives
      // row 7 of column 3.
      const std::int32_t r = std::max(p, q), s = std::min(p, q);
      if (r > n || s < 1) return 1;
      double value = a[k - 1];
      // A flagged equation is decoupled: its stored diagonal loads as 1 and its stored
      // off-diagonal entries as 0.
      if (!raw && (f.flagged(p) || f.flagged(q))) value = p == q ? 1.0 : 0.0;
      const std::int32_t sn = f.snode(s);
      const std::int32_t first = f.first(sn), c = f.ncols(sn);
      std::int64_t local = r - first;
      // A row past the diagonal block is searched in the supernode's row list and numbered after
      // the block: with c = 3 the second listed row gets 3 + 1 = 4.
      if (!f.panel(sn) && local >= c) {
        std::int64_t x = f.xlindx(sn), end = f.xlindx(sn + 1);
        while (x < end && f.lindx(x) != r) ++x;
        if (x == end) return 1;
        local = c + (x - f.xlindx(sn));
      }
      const std::int64_t place = (f.xlnz(sn) - 1) + local_place(f, sn, local, s - first);
      f.lnz.data()[place] = value;
      if (!posmap.empty()) posmap[k - 1] = place + 1;
    }
  }
  return 0;
}

namespace {

// The list bookkeeping shared by the dry run and the kernel: updlist holds,
// for a supernode not yet processed, the head of the finished supernodes
// that still update it, and for a waiting supernode the next member;
// remain(K) the rows below K not yet used.
struct UpdateLists {
  std::vector<std::int32_t> updlist, remain, rowpos, relrow;
  explicit UpdateLists(const FactorRef& f, std::int64_t maxcol)
      : updlist(static_cast<std::size_t>(f.nsuper) + 1, 0),
        remain(static_cast<std::size_t>(f.nsuper) + 1, 0),
        rowpos(static_cast<std::size_t>(f.n) + 1, 0),
        relrow(static_cast<std::size_t>(std::max<std::int64_t>(maxcol, 1)) + 1, 0) {}

  // Stores distances from the last row of J: with c = 2 and b = 3 the block rows get 4, 3 and the
  // rows below 2, 1, 0. Other rows keep stale values, so this must run before gather for the same
  // J.
  void set_rowpos(const FactorRef& f, std::int32_t j) {
    const std::int32_t c = f.ncols(j), b = f.nbelow(j), m = c + b;
    for (std::int32_t k = 0; k < c; ++k) rowpos[f.first(j) + k] = m - 1 - k;
    for (std::int32_t k = 0; k < b; ++k) rowpos[f.lindx(f.xlindx(j) + k)] = b - 1 - k;
  }
  // Remaining rows of K: sets relrow(1..r), returns q (rows up to `last`).
  std::int32_t gather(const FactorRef& f, std::int32_t k, std::int32_t last) {
    const std::int32_t r = remain[k];
    const std::int32_t start = f.xlindx(k + 1) - r;
    std::int32_t q = 0;
    for (std::int32_t i = 0; i < r; ++i) {
      const std::int32_t row = f.lindx(start + i);
      // With the row list ascending, q counts the leading rows that are columns of J; the test q
      // == i ends the count at the first row past `last`.
      if (row <= last && q == i) ++q;
      relrow[i + 1] = rowpos[row];
    }
    return q;
  }
  // After K has updated a supernode with q of its r remaining rows.
  void requeue(const FactorRef& f, std::int32_t k, std::int32_t q) {
    const std::int32_t r = remain[k];
    if (q < r) {
      // The first unused row decides which supernode K updates next. It lies beyond J's last
      // column, so K joins a later list, not the one being walked.
      const std::int32_t next = f.snode(f.lindx(f.xlindx(k + 1) - r + q));
      updlist[k] = updlist[next];
      updlist[next] = k;
    }
    remain[k] = r - q;
  }
  void finish(const FactorRef& f, std::int32_t j) {
    const std::int32_t b = f.nbelow(j);
    if (b > 0) {
      remain[j] = b;
      const std::int32_t next = f.snode(f.lindx(f.xlindx(j)));
      updlist[j] = updlist[next];
      updlist[next] = j;
    }
  }
};

// Packed lower trapezoid of c + b rows: c = 2, b = 3 gives 6 + 3 = 9 entries. A panel supernode is
// updated in place and needs none.
std::int64_t accumulator_size(const FactorRef& f, std::int32_t j) {
  if (f.panel(j)) return 0;
  const std::int64_t c = f.ncols(j), b = f.nbelow(j);
  return b * c + c * (c + 1) / 2;
}

std::int64_t max_colcount(const FactorRef& f) {
  std::int64_t m = 1;
  for (std::int32_t s = 1; s <= f.nsuper; ++s)
    m = std::max<std::int64_t>(m, f.ncols(s) + f.nbelow(s));
  return m;
}

}  // namespace

WorkSize snldl_work_size(const FactorRef& f) {
  WorkSize w;
  UpdateLists lists(f, max_colcount(f));
  for (std::int32_t j = 1; j <= f.nsuper; ++j) {
    const std::int32_t c = f.ncols(j);
    const std::int32_t last = f.first(j) + c - 1;
    // Even without updates c entries are needed, because the kernel uses the front of the work
    // array for the diagonal.
    w.work = std::max<std::int64_t>(w.work, c);
    w.tempmax = std::max<std::int64_t>(w.tempmax, c);
    lists.set_rowpos(f, j);
    const std::int64_t acc = accumulator_size(f, j);
    std::int32_t k = lists.updlist[j];
    while (k != 0) {
      const std::int32_t next = lists.updlist[k];
      const std::int32_t r = lists.remain[k];
      const std::int32_t q = lists.gather(f, k, last);
      // The distances fall along the list, so the rows are adjacent exactly when span equals
      // count: 4, 3, 2 gives 4 - 2 + 1 = 3.
      const bool contiguous = lists.relrow[1] - lists.relrow[r] + 1 == r;
      const std::int64_t temp = f.panel(j) && contiguous ? 0 : r;
      w.tempmax = std::max(w.tempmax, temp);
      w.accmax = std::max(w.accmax, acc);
      w.work = std::max(w.work, temp + acc);
      lists.requeue(f, k, q);
      k = next;
    }
    lists.finish(f, j);
  }
  return w;
}

KernelResult snldl_numfac_kernel(const FactorRef& f, const KernelOptions& opt, std::int64_t work) {
  KernelResult res;
  res.rank = f.n;
  UpdateLists lists(f, std::max<std::int64_t>(opt.maxcol, max_colcount(f)));
  std::vector<double> fw(static_cast<std::size_t>(std::max<std::int64_t>(work, 1)), 0.0);
  double* const w = fw.data();
  const std::int32_t t = f.t;

  for (std::int32_t j = 1; j <= f.nsuper; ++j) {
    const std::int32_t fc = f.first(j), c = f.ncols(j), b = f.nbelow(j);
    const std::int64_t m = c + b;
    const std::int32_t last = fc + c - 1;
    const bool panel = f.panel(j);
    const std::int64_t h = panel ? panel_count(c, t) : 0;
    const std::int64_t acc = accumulator_size(f, j);
    double* const vj = f.values(j);
    // The accumulator fills the first acc entries of w and temp follows it. Updates are added onto
    // both, so each use below ends by setting its entries back to zero.
    double* const temp = w + acc;
    lists.set_rowpos(f, j);
    bool updated = false;

    std::int32_t k = lists.updlist[j];
    while (k != 0) {
      // The link must be read before requeue, which reuses updlist[k] for K's next list.
      const std::int32_t next = lists.updlist[k];
      const std::int32_t r = lists.remain[k];
      const std::int32_t q = lists.gather(f, k, last);
      const std::int32_t* rel = lists.relrow.data();
      const bool contiguous = rel[1] - rel[r] + 1 == r;
      const std::int32_t ck = f.ncols(k), bk = f.nbelow(k);
      // K's entry in remaining row i (1-based) and column jj (0-based).
      const double* lk = f.values(k) + static_cast<std::int64_t>(ck) * ck + (bk - r) - 1;
      auto lk_at = [&](std::int64_t i, std::int64_t jj) { return lk + i + jj * bk; };
      for (std::int32_t i = 1; i <= q; ++i) {
        // Position in J of the column being updated, from 1: with m = 5, distance 4 gives column
        // 1. Only rows i..r take part, which is the lower triangle of the product.
        const std::int64_t tau = m - rel[i];
        const int len = r - i + 1;
        if (panel) {
          double* colj = vj + panel_place(h, t, tau, tau);
          if (contiguous) {
            for (std::int32_t jj = 0; jj < ck; ++jj)
              blas::daxpy(len, -*lk_at(i, jj), lk_at(i, jj), colj);
          } else {
            for (std::int32_t jj = 0; jj < ck; ++jj)
              blas::daxpy(len, *lk_at(i, jj), lk_at(i, jj), temp);
            for (int x = 0; x < len; ++x) {
              colj[(m - rel[i + x]) - tau] -= temp[x];
              temp[x] = 0.0;
            }
          }
        } else {
          for (std::int32_t jj = 0; jj < ck; ++jj)
            blas::daxpy(len, *lk_at(i, jj), lk_at(i, jj), temp);
          // For m = 5, tau = 2 this is 10 - 1 = 9, the end of columns of 5 and 4 entries;
          // subtracting a row's distance from the last row gives its place.
          const std::int64_t e_tau = tau * m - tau * (tau - 1) / 2;  // 1-based, column's last entry
          if (contiguous) {
            blas::daxpy(len, 1.0, temp, w + (e_tau - (m - tau)) - 1);
          } else {
            for (int x = 0; x < len; ++x) w[e_tau - rel[i + x] - 1] += temp[x];
          }
          std::fill(temp, temp + len, 0.0);
        }
      }
      updated = true;
      lists.requeue(f, k, q);
      k = next;
    }

    // The accumulator is read in its packing order: c - col block entries, then b entries below.
    // Block entries above the diagonal are not touched.
    if (!panel && updated) {
      const double* a = w;
      for (std::int64_t col = 0; col < c; ++col) {
        double* d = vj + col * c;
        for (std::int64_t row = col; row < c; ++row) d[row] -= *a++;
        double* below = vj + static_cast<std::int64_t>(c) * c + col * b;
        for (std::int64_t row = 0; row < b; ++row) below[row] -= *a++;
      }
      std::fill(w, w + acc, 0.0);
    }

    if (panel)
      snldl_panel_diagonal(c, vj, w, static_cast<std::int32_t>(h), t);
    else
      snldl_block_diagonal(c, vj, w);
    std::int32_t count = 0;
    if (opt.kachman) {
      if (panel) {
        snldl_kachman_panel(c, vj, t, static_cast<std::int32_t>(h), opt.tau, opt.rho, count, w,
                            &f.eqflag(fc));
      } else {
        snldl_kachman_dense(c, vj, c, opt.tau, opt.rho, count, w, &f.eqflag(fc), opt.block);
        blas::dtrsm('R', 'L', 'T', 'N', b, c, 1.0, vj, c, vj + static_cast<std::int64_t>(c) * c, b);
      }
      res.rank -= count;
    } else {
      const std::int32_t info = panel ? snldl_chol_panel(c, vj, t, static_cast<std::int32_t>(h))
                                      : blas::dpotrf('L', c, vj, c);
      if (info != 0) {
        res.status = info;
        return res;
      }
      if (!panel)
        blas::dtrsm('R', 'L', 'T', 'N', b, c, 1.0, vj, c, vj + static_cast<std::int64_t>(c) * c, b);
    }
    std::fill(w, w + c, 0.0);
    lists.finish(f, j);
  }

  // Conversion waits for the last supernode, because the updates above multiply Cholesky columns
  // with no pivot between them. A pivot 2 with 6 below it becomes 4 and 3, and 3 * 4 * 3 is still
  // 36. Columns whose pivot is not positive are left as they are.
  if (opt.ldl) {
    for (std::int32_t s = 1; s <= f.nsuper; ++s) {
      const std::int32_t c = f.ncols(s), b = f.nbelow(s);
      double* vs = f.values(s);
      for (std::int32_t col = 0; col < c; ++col) {
        double* d = vs + local_place(f, s, col, col);
        const double v = *d;
        if (!(v > 0.0)) continue;
        *d = v * v;
        blas::dscal(c - col - 1, 1.0 / v, d + 1);
        if (b > 0)
          blas::dscal(b, 1.0 / v,
                      vs + static_cast<std::int64_t>(c) * c + static_cast<std::int64_t>(col) * b);
      }
    }
  }
  return res;
}

}  // namespace zav::snldl
