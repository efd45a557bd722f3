#include "sparse/snldl/inverse/spinv_kernel.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "sparse/snldl/dense/blas.h"
#include "sparse/snldl/dense/vec_loops.h"
#include "sparse/snldl/factor/panel_index.h"
#include "sparse/snldl/schedule/tree_schedule.h"
#include "sparse/snldl/symbolic/entry_places.h"

namespace zav::snldl {

namespace {

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

// Place (0-based in lnz) of the stored element (hi, lo), hi >= lo, in pivot
// numbering; -1 when the pattern does not hold it. `cursor` is where the
// search in lo's supernode row list starts (ascending hi within one lo).
std::int64_t element_place(const FactorRef& f, std::int32_t hi, std::int32_t lo,
                           std::int64_t& cursor) {
  const std::int32_t k = f.snode(lo), first = f.first(k), c = f.ncols(k);
  const std::int64_t base = f.xlnz(k) - 1;
  if (f.panel(k)) {
    if (hi - first >= c) return -1;  // a panel-stored supernode has no rows below
    const std::int64_t w = f.panel_width(k);
    return base + panel_place(panel_count(c, w), w, hi - first + 1, lo - first + 1);
  }
  if (hi - first < c) return base + (hi - first) + static_cast<std::int64_t>(lo - first) * c;
  const std::int64_t end = f.xlindx(k + 1);
  if (cursor < f.xlindx(k) || cursor >= end) cursor = f.xlindx(k);
  if (cursor == end) return -1;
  const std::int32_t* from = &f.lindx(cursor);
  const std::int32_t* to = from + (end - cursor);
  cursor += std::lower_bound(from, to, hi) - from;  // the list is ascending
  if (cursor == end || f.lindx(cursor) != hi) return -1;
  return base + static_cast<std::int64_t>(c) * c +
         static_cast<std::int64_t>(lo - first) * f.nbelow(k) + (cursor - f.xlindx(k));
}

// Visits the lower triangle of Z_BB, columns c0..c1-1 of the rows list, a
// stretch of one column at a time: visit(cb, from, to, base, lp) for the
// elements (ca, cb), ca = from..to-1, whose values are base[lp[ca - from]];
// every column cb is covered from ca = cb to nb-1 in ascending stretches.
// Consecutive columns held by one supernode K share the places of the rows
// below them in K: those are found once, by one merge of the rows with K's
// row list (both ascending; the fill property puts every row into K's
// structure, and a row it does not hold reads as 0). loc has room for nb
// entries.
template <class Visit>
void visit_zbb(const FactorRef& f, const std::int32_t* rows, std::int32_t nb, std::int32_t c0,
               std::int32_t c1, std::int32_t* loc, Visit visit) {
  static const double kZero = 0.0;
  static const std::int32_t kZeroPlace = 0;
  std::int32_t cb = c0;
  while (cb < c1) {
    const std::int32_t k = f.snode(rows[cb]), first = f.first(k), c = f.ncols(k);
    const std::int32_t last = first + c - 1, bk = f.nbelow(k);
    std::int32_t ge = cb;
    while (ge < c1 && rows[ge] <= last) ++ge;
    if (ge < c1) {
      // The next group's supernode: its row list and first column, asked
      // for ahead of the merge.
      const std::int32_t kn = f.snode(rows[ge]);
      const std::int32_t cn = f.ncols(kn);
      const std::int64_t kc = rows[ge] - f.first(kn);
      if (f.nbelow(kn) > 0) __builtin_prefetch(&f.lindx(f.xlindx(kn)));
      const double* vn = f.values(kn);
      if (!f.panel(kn)) {
        __builtin_prefetch(vn + kc * cn + kc);
        __builtin_prefetch(vn + static_cast<std::int64_t>(cn) * cn + kc * f.nbelow(kn));
      }
    }
    // Local row (own columns first, then the rows below) of rows[cb..nb-1];
    // own_end: the first of them below K's columns.
    const std::int32_t* lk = bk > 0 ? &f.lindx(f.xlindx(k)) : nullptr;
    std::int32_t x = 0, own_end = cb;
    bool missing = false;
    for (std::int32_t ca = cb; ca < nb; ++ca) {
      const std::int32_t hi = rows[ca];
      if (hi <= last) {
        loc[ca] = hi - first;
        own_end = ca + 1;
        continue;
      }
      // A few steps along K's list, then a binary search: the rows may be a
      // sparse subset of a long list.
      for (int step = 0; step < 8 && x < bk && lk[x] < hi; ++step) ++x;
      if (x < bk && lk[x] < hi) {
        // Doubling steps bound the search to near the last match.
        std::int32_t lo = x, span = 16;
        while (lo + span < bk && lk[lo + span] < hi) {
          lo += span;
          span *= 2;
        }
        const std::int32_t end = std::min(bk, lo + span + 1);
        x = static_cast<std::int32_t>(std::lower_bound(lk + lo, lk + end, hi) - lk);
      }
      if (x < bk && lk[x] == hi) {
        loc[ca] = c + x;
      } else {
        loc[ca] = -1;
        missing = true;
      }
    }
    const double* vk = f.values(k);
    const bool panel = f.panel(k);
    const std::int64_t t = panel ? f.panel_width(k) : f.t;
    const std::int64_t h = panel ? panel_count(c, t) : 0;
    for (std::int32_t col = cb; col < ge; ++col) {
      const std::int64_t kc = rows[col] - first;
      const double* src;   // the column's own rows
      const double* srcb;  // the column's rows below, by local row
      if (panel) {
        const std::int64_t e = kc / t;
        src = vk + panel_offset(h, t, e) + (kc % t) * (h - e) * t - e * t;
        srcb = nullptr;
      } else {
        src = vk + kc * c;
        srcb = vk + static_cast<std::int64_t>(c) * c + kc * bk - c;
      }
      visit(col, col, own_end, src, loc + col);
      if (!missing) {
        if (own_end < nb) visit(col, own_end, nb, srcb, loc + own_end);
        continue;
      }
      for (std::int32_t ca = own_end; ca < nb; ++ca) {
        if (loc[ca] < 0 || srcb == nullptr)
          visit(col, ca, ca + 1, &kZero, &kZeroPlace);
        else
          visit(col, ca, ca + 1, srcb, loc + ca);
      }
    }
    cb = ge;
  }
}

// The lower triangle of Z_BB, columns c0..c1-1, into dst (element (ca, cb)
// at (ca - c0) + (cb - c0) * ld).
void gather_zbb(const FactorRef& f, const std::int32_t* rows, std::int32_t nb, std::int32_t c0,
                std::int32_t c1, double* dst, std::int64_t ld, std::int32_t* loc) {
  visit_zbb(f, rows, nb, c0, c1, loc,
            [&](std::int32_t cb, std::int32_t from, std::int32_t to, const double* base,
                const std::int32_t* lp) {
              double* d = dst + (cb - c0) * ld - c0;
              for (std::int32_t ca = from; ca < to; ++ca) d[ca] = base[lp[ca - from]];
            });
}

// Z_BS = Z_BB * Y for a supernode of NC (1 or 2) columns, summed as Z_BB is
// read: element (ca, cb) adds to Z_BS rows ca and, below the diagonal, cb.
// Row cb's sum is kept in a register over a stretch; the terms come in the
// same order as element by element.
template <int NC>
void narrow_product(const FactorRef& f, const std::int32_t* rows, std::int32_t nb,
                    std::int32_t* loc, const double* y, double* zbs) {
  std::fill(zbs, zbs + static_cast<std::int64_t>(NC) * nb, 0.0);
  visit_zbb(f, rows, nb, 0, nb, loc,
            [&](std::int32_t cb, std::int32_t from, std::int32_t to, const double* base,
                const std::int32_t* lp) {
              double acc[NC], yb[NC];
              for (int j = 0; j < NC; ++j) {
                acc[j] = zbs[j * nb + cb];
                yb[j] = y[j * nb + cb];
              }
              std::int32_t ca = from;
              if (ca == cb && ca < to) {
                const double v = base[lp[0]];
                for (int j = 0; j < NC; ++j) acc[j] += v * yb[j];
                ++ca;
              }
              for (; ca < to; ++ca) {
                const double v = base[lp[ca - from]];
                for (int j = 0; j < NC; ++j) {
                  zbs[j * nb + ca] += v * yb[j];
                  acc[j] += v * y[j * nb + ca];
                }
              }
              for (int j = 0; j < NC; ++j) zbs[j * nb + cb] = acc[j];
            });
}

// Adds the contribution of column panel p of Z_BB (buffer with leading
// dimension ld, rows from the panel's first) to Z_BS = Z_BB * Y.
void panel_products(std::int32_t nb, std::int32_t nc, std::int32_t p, std::int32_t tp,
                    const double* buf, std::int64_t ld, const double* y, double* zbs) {
  const std::int32_t r0 = p * tp, w = std::min(tp, nb - r0), rest = nb - r0 - w;
  const int ldi = static_cast<int>(ld);
  blas::dsymm('L', 'L', w, nc, 1.0, buf, ldi, y + r0, nb, 1.0, zbs + r0, nb);
  blas::dgemm('T', 'N', w, nc, rest, 1.0, buf + w, ldi, y + r0 + w, nb, 1.0, zbs + r0, nb);
  blas::dgemm('N', 'N', rest, nc, w, 1.0, buf + w, ldi, y + r0, nb, 1.0, zbs + r0 + w, nb);
}

[[noreturn]] void trtri_failure() {
  screen_line("ERROR: TRTRI");
  stop_run(16);
}

// Inverse of a panel-stored root holding its Cholesky factor C: the lower
// triangle of C^-T C^-1 in place.
void root_inverse(std::int32_t n, std::int32_t h, std::int32_t t, double* s) {
  auto ld = [&](int e) { return (h - e) * t; };
  auto width = [&](int e) { return std::min(t, n - e * t); };
  // Block (a, b), a >= b: column panel b, row panel a.
  auto blk = [&](int a, int b) {
    return s + panel_offset(h, t, b) + static_cast<std::int64_t>(a - b) * t;
  };
  for (int e = 0; e < h; ++e)
    if (blas::dtrtri('L', 'N', width(e), blk(e, e), ld(e)) != 0) trtri_failure();
  // X = C^-1: X_ab = -X_aa (C_ab X_bb + sum over b < c < a of C_ac X_cb).
  for (int b = 0; b < h; ++b)
    for (int a = b + 1; a < h; ++a) {
      blas::dtrmm('R', 'L', 'N', 'N', width(a), width(b), -1.0, blk(b, b), ld(b), blk(a, b), ld(b));
      for (int c = b + 1; c < a; ++c)
        blas::dgemm('N', 'N', width(a), width(b), t, -1.0, blk(a, c), ld(c), blk(c, b), ld(b), 1.0,
                    blk(a, b), ld(b));
      blas::dtrmm('L', 'L', 'N', 'N', width(a), width(b), 1.0, blk(a, a), ld(a), blk(a, b), ld(b));
    }
  // Z = X' X: Z_ab = X_aa' X_ab + sum over c > a of X_ca' X_cb.
  std::vector<double> tmp(static_cast<std::size_t>(t) * t);
  for (int b = 0; b < h; ++b) {
    const int wb = width(b), below = n - (b * t + wb);
    std::fill(tmp.begin(), tmp.end(), 0.0);
    for (int j = 0; j < wb; ++j)
      for (int i = j; i < wb; ++i)
        tmp[i + j * wb] = blk(b, b)[i + static_cast<std::int64_t>(j) * ld(b)];
    blas::dtrmm('L', 'L', 'T', 'N', wb, wb, 1.0, blk(b, b), ld(b), tmp.data(), wb);
    blas::dgemm('T', 'N', wb, wb, below, 1.0, blk(b, b) + t, ld(b), blk(b, b) + t, ld(b), 1.0,
                tmp.data(), wb);
    for (int a = b + 1; a < h; ++a) {
      const int wa = width(a), rest = n - (a * t + wa);
      blas::dtrmm('L', 'L', 'T', 'N', wa, wb, 1.0, blk(a, a), ld(a), blk(a, b), ld(b));
      blas::dgemm('T', 'N', wa, wb, rest, 1.0, blk(a, a) + t, ld(a),
                  blk(a, b) + static_cast<std::int64_t>(t), ld(b), 1.0, blk(a, b), ld(b));
    }
    for (int j = 0; j < wb; ++j)
      for (int i = j; i < wb; ++i)
        blk(b, b)[i + static_cast<std::int64_t>(j) * ld(b)] = tmp[i + j * wb];
  }
}

void spinv_constrain(const FactorRef& f, std::int32_t flagged_count) {
  std::int32_t met = 0;
  for (std::int32_t s = 1; s <= f.nsuper && met < flagged_count; ++s) {
    const std::int32_t first = f.first(s), c = f.ncols(s), b = f.nbelow(s);
    double* v = f.values(s);
    for (std::int32_t col = 0; col < c; ++col) {
      const bool fc = f.flagged(first + col);
      if (fc) {
        ++met;
        v[local_place(f, s, col, col)] = 1.0;
      }
      for (std::int32_t row = col + 1; row < c; ++row)
        if (fc || f.flagged(first + row)) v[local_place(f, s, row, col)] = 0.0;
    }
    if (!f.panel(s))
      for (std::int32_t p = 0; p < b; ++p)
        if (f.flagged(f.lindx(f.xlindx(s) + p)))
          for (std::int32_t col = 0; col < c; ++col) v[local_place(f, s, c + p, col)] = 0.0;
  }
}

void spinv_clear_flagged(const FactorRef& f, std::int32_t flagged_count) {
  std::int32_t met = 0;
  for (std::int32_t j = 1; j <= f.n && met < flagged_count; ++j)
    if (f.flagged(j)) {
      ++met;
      f.lnz.data()[diagonal_place(f, j)] = 0.0;
    }
}

}  // namespace

namespace {

// A narrow supernode (one or two columns, Z_BB read in place): Z_BS = Z_BB
// * Y is summed as Z_BB is read.
bool narrow(const FactorRef& f, const SpinvSettings& st, std::int32_t s) {
  return f.nbelow(s) < st.dense_limit && f.ncols(s) <= 2;
}

// Reals of work storage supernode s needs.
std::int64_t node_work(const FactorRef& f, const SpinvSettings& st, std::int32_t s) {
  const std::int64_t nc = f.ncols(s), nb = f.nbelow(s);
  if (f.panel(s)) return 0;
  const std::int64_t e = nc * (nc + nb);
  if (nb == 0) return nc + e;
  if (nb < st.dense_limit) return e + std::max(nb * nb, nc);
  const std::int64_t tp = st.panel, hp = ceil_div(nb, tp);
  return e + std::max(st.variant < 1 ? tp * tp * hp : tp * tp * hp * (hp + 1) / 2, nc);
}

// The floating-point operations of supernode s, as its BLAS thread count is
// chosen by.
double node_flops(const FactorRef& f, std::int32_t s) {
  const double nc = f.ncols(s), nb = f.nbelow(s);
  return nb == 0 ? nc * nc * nc : 2.0 * nb * nc * (nb + nc);
}

// A one-column supernode with at most this many rows below is inverted by
// the loops of invert_one_column, without the BLAS.
constexpr std::int32_t kOwnDotRows = 256;

// The product of a 1 x 1 block over k terms, as one chain of fused
// multiply-adds from zero over the terms in order, added to zero.
double fused_dot(std::int32_t k, const double* a, const double* b) {
  double dot = 0.0;
  for (std::int32_t i = 0; i < k; ++i) dot = std::fma(a[i], b[i], dot);
  return dot + 0.0;
}

double library_dot(std::int32_t k, const double* a, const double* b) {
  double c = 1.0;
  blas::dgemm('T', 'N', 1, 1, k, 1.0, a, k, b, k, 0.0, &c, 1);
  return c;
}

// Whether the library's product of a 1 x 1 block over up to kOwnDotRows
// terms is fused_dot (it is where its kernels sum each element in one
// register); checked once per process.
bool library_dot_is_fused() {
  static const bool same = snldl_spinv_product_is_fused(library_dot);
  return same;
}

// Supernode s of one column: Y = -L_BS, Z_BS = Z_BB * Y, and the diagonal
// Z_SS = Z_BS' * Y + 1/d, with the operations of the library path (the
// product by fused_dot where it is the library's): each of the many small
// supernodes is spared the library calls, which take the library's locked
// buffer and serialise the threads.
void invert_one_column(const FactorRef& f, const std::int32_t* rows, std::int32_t nb,
                       std::int32_t* loc, double* y, double* diag, double* zbs) {
  for (std::int32_t i = 0; i < nb; ++i) y[i] = -zbs[i];
  narrow_product<1>(f, rows, nb, loc, y, zbs);
  const double pivot = diag[0];
  diag[0] = fused_dot(nb, zbs, y);
  if (pivot > 0.0) diag[0] += 1.0 / pivot;
}

// Work arrays of one thread.
struct NodeWork {
  std::vector<double> work;
  std::vector<std::int32_t> rows, loc;
  std::int64_t own_loop_nodes = 0;  // supernodes inverted by invert_one_column
  NodeWork(std::int64_t reals, std::int32_t max_nbelow)
      : work(static_cast<std::size_t>(std::max<std::int64_t>(reals, 1)), 0.0),
        rows(static_cast<std::size_t>(std::max(max_nbelow, 1))),
        loc(rows.size()) {}
};

// A root supernode s (no rows below): the inverse of its diagonal block.
inline void invert_root(const FactorRef& f, std::int32_t s, blas::PhaseThreads* threads) {
  const std::int32_t nc = f.ncols(s);
  double* v = f.values(s);
  if (nc >= 2) {
    const std::int32_t t = f.panel_width(s);
    const std::int32_t h = static_cast<std::int32_t>(panel_count(nc, t));
    for (std::int32_t col = 0; col < nc; ++col) {
      double* d = v + panel_place(h, t, col + 1, col + 1);
      if (*d > 0.0) {
        const double r = std::sqrt(*d);
        *d = r;
        blas::dscal(nc - col - 1, r, d + 1);
      }
    }
    if (threads != nullptr) threads->block(node_flops(f, s));
    root_inverse(nc, h, t, v);
  } else if (v[0] != 0.0) {
    v[0] = 1.0 / v[0];
  }
}

// Z_BS = Z_BB * Y for the nb rows below supernode s (nc columns), Y = -L_BS
// in y; `rest` is work storage.
inline void below_product(const FactorRef& f, const SpinvSettings& st, std::int32_t s,
                          const std::int32_t* rows, std::int32_t nb, std::int32_t nc,
                          std::int32_t* loc, const double* y, double* rest, double* zbs) {
  const std::int64_t fsz = static_cast<std::int64_t>(nc) * nb;
  if (narrow(f, st, s)) {
    if (nc == 1)
      narrow_product<1>(f, rows, nb, loc, y, zbs);
    else
      narrow_product<2>(f, rows, nb, loc, y, zbs);
  } else if (nb < st.dense_limit) {
    // The lower triangle of Z_BB, read by the symmetric product (on the
    // threads chosen for the supernode's size).
    gather_zbb(f, rows, nb, 0, nb, rest, nb, loc);
    blas::dsymm('L', 'L', nb, nc, 1.0, rest, nb, y, nb, 0.0, zbs, nb);
  } else {
    const std::int32_t tp = st.panel, hp = static_cast<std::int32_t>(ceil_div(nb, tp));
    std::fill(zbs, zbs + fsz, 0.0);
    for (std::int32_t p = 0; p < hp; ++p) {
      const std::int64_t ld = static_cast<std::int64_t>(hp - p) * tp;
      double* buf = st.variant < 1 ? rest : rest + panel_offset(hp, tp, p);
      gather_zbb(f, rows, nb, p * tp, std::min(nb, (p + 1) * tp), buf, ld, loc);
      if (st.variant < 1) panel_products(nb, nc, p, tp, buf, ld, y, zbs);
    }
    if (st.variant >= 1)
      for (std::int32_t p = 0; p < hp; ++p)
        panel_products(nb, nc, p, tp, rest + panel_offset(hp, tp, p),
                       static_cast<std::int64_t>(hp - p) * tp, y, zbs);
  }
}

// Z_BS = Z_BS * L_SS^-1 and the diagonal block Z_SS of the inverse, over
// the factor's diagonal block (diag, nc columns); `rest` is work storage.
inline void diagonal_inverse(std::int32_t nb, std::int32_t nc, const double* y, double* rest,
                             double* diag, double* zbs) {
  // W = -(diagonal block), pivots after it.
  double* wblk = rest;
  double* piv = rest + static_cast<std::int64_t>(nc) * nc;
  blas::dcopy(nc * nc, diag, wblk);
  blas::dscal(nc * nc, -1.0, wblk);
  for (std::int32_t j = 0; j < nc; ++j) piv[j] = diag[j + static_cast<std::int64_t>(j) * nc];
  // Z_BS = Z_BS * L_SS^-1 (unit lower triangle; the diagonal block still
  // holds the factor), from the second-last column to the first. Small
  // blocks by substitution here: the BLAS would hand each of the many
  // small supernodes to its threads.
  if (static_cast<std::int64_t>(nb) * nc * nc >= 32768) {
    blas::dtrsm('R', 'L', 'N', 'U', nb, nc, 1.0, diag, nc, zbs, nb);
  } else {
    for (std::int32_t j = nc - 2; j >= 0; --j) {
      double* zj = zbs + static_cast<std::int64_t>(j) * nb;
      for (std::int32_t k = j + 1; k < nc; ++k) {
        const double a = wblk[k + static_cast<std::int64_t>(j) * nc];  // -L(k, j)
        vec::axpy(nb, a, zbs + static_cast<std::int64_t>(k) * nb, zj);
      }
    }
  }
  blas::dgemm('T', 'N', nc, nc, nb, 1.0, zbs, nb, y, nb, 0.0, diag, nc);
  for (std::int32_t j = 0; j < nc; ++j)
    if (piv[j] > 0.0) diag[j + static_cast<std::int64_t>(j) * nc] += 1.0 / piv[j];
  auto z = [&](std::int32_t i, std::int32_t j) -> double& {
    return diag[i + static_cast<std::int64_t>(j) * nc];
  };
  auto wv = [&](std::int32_t i, std::int32_t j) {
    return wblk[i + static_cast<std::int64_t>(j) * nc];
  };
  for (std::int32_t j = nc - 2; j >= 0; --j) {
    // Z_ij = H_ij + sum over k > j of W_kj Z_ki for i > j: the trailing
    // block is complete and mirrored, so Z_ki = Z_ik is read down column k
    // and the sums run in the order of k for every i at once.
    double* zj = &z(0, j);
    for (std::int32_t k = j + 1; k < nc; ++k)
      vec::axpy(nc - j - 1, wv(k, j), &z(j + 1, k), zj + j + 1);
    for (std::int32_t i = j + 1; i < nc; ++i) z(j, i) = zj[i];
    double sum = z(j, j);
    for (std::int32_t k = j + 1; k < nc; ++k) sum += wv(k, j) * z(k, j);
    z(j, j) = sum;
  }
}

// Supernode s of the inverse from its ancestors' (all done), written over
// its own storage only. `threads` chooses the BLAS threads by the
// supernode's size; without it they stay as they are.
void invert_supernode(const FactorRef& f, const SpinvSettings& st, std::int32_t s, NodeWork& nw,
                      blas::PhaseThreads* threads) {
  const std::int32_t nc = f.ncols(s), nb = f.nbelow(s);
  if (nb == 0) {
    invert_root(f, s, threads);
    return;
  }
  double* v = f.values(s);
  const std::int64_t fsz = static_cast<std::int64_t>(nc) * nb;
  std::int32_t* rows = nw.rows.data();
  std::int32_t* loc = nw.loc.data();
  double* y = nw.work.data();
  double* rest = y + fsz;
  double* diag = v;
  double* zbs = v + static_cast<std::int64_t>(nc) * nc;
  if (threads != nullptr) threads->block(node_flops(f, s));
  std::copy_n(&f.lindx(f.xlindx(s)), nb, rows);
  if (st.own_one_column && nc == 1 && nb <= kOwnDotRows && narrow(f, st, s)) {
    invert_one_column(f, rows, nb, loc, y, diag, zbs);
    ++nw.own_loop_nodes;
    return;
  }
  blas::dcopy(static_cast<int>(fsz), zbs, y);
  blas::dscal(static_cast<int>(fsz), -1.0, y);
  below_product(f, st, s, rows, nb, nc, loc, y, rest, zbs);
  diagonal_inverse(nb, nc, y, rest, diag, zbs);
}

// The order of the supernodes over the threads (tree_schedule.h): `top`
// first, as before, then the subtrees in `teams`, each on one thread.
struct Schedule {
  TreeSchedule tree;
  std::int64_t team_work = 0;  // reals of work storage a team needs
};

Schedule schedule(const FactorRef& f, const SpinvSettings& st, int threads) {
  Schedule sc;
  const auto flops = [&](std::int32_t s) { return node_flops(f, s); };
  sc.tree = tree_schedule(f, threads, flops, flops);
  for (const std::vector<std::int32_t>& team : sc.tree.teams)
    for (std::int32_t s : team) {
      // A narrow supernode needs room for Y, W and the pivots only.
      const std::int64_t nc = f.ncols(s), nb = f.nbelow(s);
      const std::int64_t need = narrow(f, st, s) ? nc * nb + nc * nc + nc : node_work(f, st, s);
      sc.team_work = std::max(sc.team_work, need);
    }
  return sc;
}

}  // namespace

bool snldl_spinv_own_loops_apply() {
  return library_dot_is_fused();
}

bool snldl_spinv_product_is_fused(OneByOneProduct product) {
  std::vector<double> a(kOwnDotRows), b(kOwnDotRows);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  auto next = [&x] {
    x = x * 6364136223846793005u + 1442695040888963407u;
    // Uniform in (-1, 1), times a power of two from 2^-8 to 2^7.
    const double u = static_cast<double>(static_cast<std::int64_t>(x >> 11) - (1LL << 52)) /
                     static_cast<double>(1LL << 52);
    return std::ldexp(u, static_cast<int>(x >> 60) - 8);
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = next();
    b[i] = next();
  }
  for (std::int32_t k = 1; k <= kOwnDotRows; ++k)
    if (!(product(k, a.data(), b.data()) == fused_dot(k, a.data(), b.data()))) return false;
  return true;
}

std::int32_t snldl_spinv_workspace(const FactorRef& f, bool ldl, const SpinvSettings& st,
                                   SpinvWorkspace& ws) {
  if (!ldl) return 1;
  ws = {};
  for (std::int32_t s = 1; s <= f.nsuper; ++s) {
    ws.max_ncols = std::max(ws.max_ncols, f.ncols(s));
    ws.max_nbelow = std::max(ws.max_nbelow, f.nbelow(s));
    ws.work = std::max(ws.work, node_work(f, st, s));
  }
  return 0;
}

std::int32_t snldl_spinv_kernel(const FactorRef& f, bool ldl, const SpinvSettings& settings,
                                const SpinvWorkspace& ws, std::int64_t* own_loop_nodes) {
  if (!ldl) return 1;
  std::int32_t flagged_count = 0;
  for (std::int32_t j = 1; j <= f.n; ++j) flagged_count += f.flagged(j) ? 1 : 0;
  if (flagged_count > 0) spinv_constrain(f, flagged_count);
  SpinvSettings run = settings;
  run.own_one_column =
      settings.own_one_column && (settings.library_product == nullptr
                                      ? library_dot_is_fused()
                                      : snldl_spinv_product_is_fused(settings.library_product));
  const SpinvSettings& st = run;
  const int team_threads = omp_get_max_threads();
  const Schedule sc = schedule(f, st, team_threads);
  std::int64_t own_loops = 0;
  {
    blas::PhaseThreads threads;
    NodeWork nw(ws.work, ws.max_nbelow);
    for (std::int32_t s : sc.tree.top) invert_supernode(f, st, s, nw, &threads);
    own_loops += nw.own_loop_nodes;
  }
  if (!sc.tree.teams.empty()) {
    // The BLAS on one thread in every team, as the sizes of their
    // supernodes choose.
    blas::PhaseThreads one;
    const auto teams = static_cast<std::int64_t>(sc.tree.teams.size());
    // Every thread's work arrays are allocated here, outside the threads.
    std::vector<NodeWork> work;
    work.reserve(static_cast<std::size_t>(team_threads));
    for (int t = 0; t < team_threads; ++t) work.emplace_back(sc.team_work, ws.max_nbelow);
#pragma omp parallel num_threads(team_threads)
    {
      NodeWork& nw = work[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
      for (std::int64_t t = 0; t < teams; ++t)
        for (std::int32_t s : sc.tree.teams[static_cast<std::size_t>(t)])
          invert_supernode(f, st, s, nw, nullptr);
    }
    for (const NodeWork& nw : work) own_loops += nw.own_loop_nodes;
  }
  if (own_loop_nodes != nullptr) *own_loop_nodes = own_loops;
  if (flagged_count > 0) spinv_clear_flagged(f, flagged_count);
  return 0;
}

namespace {

std::int32_t gather_in_order(const FactorRef& f, std::span<const std::int32_t> ia,
                             std::span<const std::int32_t> ja, std::span<double> a,
                             const Array1<std::int32_t>& iperm, std::span<std::int64_t> positions) {
  // Entry by entry, searching the row lists: the exact partial result of a
  // failed gather.
  std::fill(positions.begin(), positions.end(), 0);
  for (std::int32_t i = 1; i <= f.n; ++i) {
    if (!row_in_range(ia, ja.size(), a.size(), i)) return 1;
    for (std::int64_t q = ia[i - 1]; q < ia[i]; ++q) {
      const std::int32_t col = ja[q - 1];
      if (col < 1 || col > f.n) {
        a[q - 1] = 0.0;
        return 1;
      }
      const std::int32_t p1 = iperm(i), p2 = iperm(col);
      std::int64_t cursor = -1;
      const std::int64_t place = element_place(f, std::max(p1, p2), std::min(p1, p2), cursor);
      if (place < 0) {
        a[q - 1] = 0.0;
        return 1;
      }
      a[q - 1] = f.lnz.data()[place];
      if (!positions.empty()) positions[q - 1] = place + 1;
    }
  }
  return 0;
}

}  // namespace

std::int32_t snldl_spinv_gather(const FactorRef& f, std::span<const std::int32_t> ia,
                                std::span<const std::int32_t> ja, std::span<double> a,
                                const Array1<std::int32_t>& iperm,
                                std::span<std::int64_t> positions,
                                const std::vector<std::int64_t>* known) {
  std::vector<std::int64_t> own;
  if (known == nullptr && !entry_places(f, ia, ja, a.size(), iperm, own))
    return gather_in_order(f, ia, ja, a, iperm, positions);
  const std::vector<std::int64_t>& places = known != nullptr ? *known : own;
  std::fill(positions.begin(), positions.end(), 0);
  const double* const lnz = f.lnz.data();
  // Every entry reads its own place: the entries are taken on the run's
  // threads.
  const std::int64_t end = ia[f.n];
  const bool with_positions = !positions.empty();
#pragma omp parallel for schedule(static)
  for (std::int64_t q = ia[0]; q < end; ++q) {
    const std::int64_t place = places[static_cast<std::size_t>(q) - 1];
    a[q - 1] = lnz[place];
    if (with_positions) positions[q - 1] = place + 1;
  }
  return 0;
}

}  // namespace zav::snldl
