/*
 * Computes the elements of the inverse inside the factor's pattern, in pivot numbering, and then
 * returns them at the positions of the caller's matrix. One route overwrites the factor and
 * rearranges the caller's arrays in place through SPFAC_REGROUP; the other keeps the factor and
 * collects the inverse in separate areas first. Both run from the last pivot to the first, because
 * the elements of a column are built from those of later pivots. The helpers of the second route
 * hand COUNT, TSTART, TLIST and ROWLEN on with changing meanings, so their call order is fixed.
 */
#include "sparse/spfac/sparse_inverse.h"

#include <utility>

namespace zav::spfac {

// T first holds the group of an entry and later its destination, so no second copy of JA or A is
// needed. With KEY the identity, an entry in row 3 with column 1 goes to group 1 and its JA
// becomes 3.
void SPFAC_REGROUP(std::int32_t n, Ints1 key, Ints1 ia, Ints1 ja, Doubles1 a, Ints1 count,
                   Ints1 t) {
  for (std::int32_t k = 1; k <= n; ++k) count(k) = 0;
  for (std::int32_t r = 1; r <= n; ++r)
    for (std::int64_t q = ia(r); q < ia(r + 1); ++q) {
      const std::int32_t j = ja(q);
      if (key(j) < key(r)) {
        ja(q) = r;
        t(q) = j;
        count(j) += 1;
      } else {
        t(q) = r;
        count(r) += 1;
      }
    }
  // The old row starts can be overwritten now that T knows the groups. COUNT becomes one past the
  // end of a group: counts 2, 0, 1 from IA(1) = 1 give IA = 1, 3, 3, 4 and COUNT = 3, 3, 4.
  for (std::int32_t k = 1; k <= n; ++k) {
    ia(k + 1) = ia(k) + count(k);
    count(k) = ia(k + 1);
  }
  // Running backwards while filling groups from their ends keeps the former order within a group.
  for (std::int64_t q = std::int64_t{ia(n + 1)} - 1; q >= ia(1); --q) {
    const std::int32_t g = t(q);
    count(g) -= 1;
    t(q) = count(g);
  }
  // A swap puts one entry in its final place, so the work stays linear in the number of entries.
  // With T = 2, 3, 1, position 1 needs two swaps and the others are then in place.
  for (std::int64_t q = ia(1); q < ia(n + 1); ++q)
    while (t(q) != q) {
      const std::int32_t to = t(q);
      std::swap(ja(q), ja(to));
      std::swap(a(q), a(to));
      t(q) = t(to);
      t(to) = to;
    }
}

// For order 2 with diagonals 0.25, 0.25 and stored value -0.5, phase 1 gives z22 = 0.25, z21 =
// -0.5 * 0.25 = -0.125 and z11 = 0.25 + (-0.5)(-0.125) = 0.3125, the inverse of the matrix with
// rows (4, 2) and (2, 5).
void SPFAC_SPINV(const Factor& f, Ints1 perm, Ints1 iperm, Reals1 w1, Reals1 w2, Ints1 w1i,
                 Ints1 w2i, Ints1 t, Ints1 ia, Ints1 ja, Doubles1 a) {
  const std::int32_t n = f.n;
  if (n < 1) return;
  // Phase 1: the inverse inside the factor, in place, from the last pivot.
  for (std::int32_t i = 1; i <= n; ++i) {
    w1.set(i, 0.0);
    w2.set(i, 0.0);
  }
  for (std::int32_t k = n; k >= 1; --k) {
    const std::int64_t sk = f.shift(k);
    // DIAG(i) is already an inverse element here, since i > k.
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) {
      const std::int32_t i = f.subs(sk + p);
      const double s = f.values(p);
      w1.set(i, s);
      w2.set(i, s * f.diag(i));
    }
    // Symmetric product from one stored half: an element z serves row j through WJ and row i
    // through W2. Rows outside column k find W1 = 0; what they leave in W2 does no harm, because a
    // later column sets W2 at its own rows before adding.
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) {
      const std::int32_t j = f.subs(sk + p);
      const double c = w1(j);
      const std::int64_t sj = f.shift(j);
      double wj = w2(j);
      for (std::int64_t q = f.begin(j); q < f.end(j); ++q) {
        const std::int32_t i = f.subs(sj + q);
        const double z = f.values(q);
        wj += w1(i) * z;
        w2.add(i, z * c);
      }
      w2.set(j, wj);
    }
    // DIAG(k) still holds the factor's value, and the sum must be done before the next loop
    // overwrites the column.
    double zkk = f.diag(k);
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) zkk += f.values(p) * w2(f.subs(sk + p));
    f.diag.set(k, zkk);
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) {
      const std::int32_t i = f.subs(sk + p);
      f.values.set(p, w2(i));
      w1.set(i, 0.0);
      w2.set(i, 0.0);
    }
  }
  // Phase 2: every pair in the group of its endpoint with the smaller pivot.
  SPFAC_REGROUP(n, iperm, ia, ja, a, w1i, t);
  // Phase 3: gather each group from its dense inverse column. W2 marks the
  // equations of the column, so a pair outside the factor's pattern gets 0.
  for (std::int32_t i = 1; i <= n; ++i) w2i(i) = 0;
  // Phase 2 left i only partners of the same or a later pivot, so column c is the one place to
  // look. Marking with i instead of a flag makes older marks expire without clearing.
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t c = iperm(i);
    const std::int64_t sc = f.shift(c);
    for (std::int64_t p = f.begin(c); p < f.end(c); ++p) {
      const std::int32_t e = perm(f.subs(sc + p));
      w1.set(e, f.values(p));
      w2i(e) = i;
    }
    w1.set(i, f.diag(c));
    w2i(i) = i;
    for (std::int64_t q = ia(i); q < ia(i + 1); ++q) {
      const std::int32_t j = ja(q);
      a(q) = w2i(j) == i ? w1(j) : 0.0;
    }
  }
  // Phase 4: back to rows of the smaller equation number.
  for (std::int32_t k = 1; k <= n; ++k) w2i(k) = k;
  // COUNT is the storage of W1, which is free once the gathering is done.
  SPFAC_REGROUP(n, w2i, ia, ja, a, w1i, t);
}

namespace {

// Transposed structure of the factor: row i lists the columns j < i with i
// in struct(j).
inline void transpose_factor(const Factor& f, const FastInverseAreas& w) {
  const std::int32_t n = f.n;
  for (std::int32_t i = 1; i <= n; ++i) w.count(i) = 0;
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int64_t sk = f.shift(k);
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) w.count(f.subs(sk + p)) += 1;
  }
  w.tstart(1) = 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    w.tstart(i + 1) = w.tstart(i) + w.count(i);
    w.count(i) = 0;
  }
  // Ascending k makes the row lists ascend, which inverse_in_pattern relies on when it reads them
  // backwards.
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int64_t sk = f.shift(k);
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p) {
      const std::int32_t i = f.subs(sk + p);
      w.tlist(std::int64_t{w.tstart(i)} + w.count(i)) = k;
      w.count(i) += 1;
    }
  }
}

// The recurrences, column k from the last; the inverse elements of column j
// fill its slots in decreasing row order.
inline void inverse_in_pattern(const Factor& f, const FastInverseAreas& w) {
  const std::int32_t n = f.n;
  for (std::int32_t i = 1; i <= n; ++i) {
    w.count(i) = 0;
    w.work.set(i, 0.0);
  }
  for (std::int32_t k = n; k >= 1; --k) {
    // COUNT(k) covers the whole column by now: its rows are later pivots, and each stored its
    // element here in its own step.
    for (std::int64_t p = f.begin(k); p < f.begin(k) + w.count(k); ++p)
      w.work.set(w.zrow(p), w.zval(p));
    const std::int64_t sk = f.shift(k);
    double zkk = f.diag(k);
    for (std::int64_t p = f.begin(k); p < f.end(k); ++p)
      zkk += f.values(p) * w.work(f.subs(sk + p));
    w.zdiag.set(k, zkk);
    w.work.set(k, zkk);
    std::int32_t touched = 0;
    w.rowlen(++touched) = k;
    // Descending j is required: the sum for j reads WORK at rows between j and k, which earlier
    // passes of this loop have set.
    for (std::int64_t r = std::int64_t{w.tstart(k + 1)} - 1; r >= w.tstart(k); --r) {
      const std::int32_t j = w.tlist(r);
      const std::int64_t sj = f.shift(j);
      double zkj = w.work(j);
      for (std::int64_t p = f.begin(j); p < f.end(j); ++p)
        zkj += f.values(p) * w.work(f.subs(sj + p));
      w.work.set(j, zkj);
      const std::int64_t s = f.begin(j) + w.count(j);
      w.zrow(s) = k;
      w.zval.set(s, zkj);
      w.count(j) += 1;
      w.rowlen(++touched) = j;
    }
    // A later step starts its sum from WORK(j), so these rows must return to 0. Rows beyond k may
    // keep their values, as later columns set the rows they read.
    for (std::int32_t t = 1; t <= touched; ++t) w.work.set(w.rowlen(t), 0.0);
  }
}

// The transposed pattern of A.
inline void transpose_pattern(std::int32_t n, Ints1 ia, Ints1 ja, const FastInverseAreas& w) {
  // Overwrites the factor's transposed structure, which is no longer needed after
  // inverse_in_pattern.
  for (std::int32_t c = 1; c <= n; ++c) w.count(c) = 0;
  for (std::int32_t r = 1; r <= n; ++r)
    for (std::int64_t q = ia(r); q < ia(r + 1); ++q) w.count(ja(q)) += 1;
  w.tstart(1) = 1;
  for (std::int32_t c = 1; c <= n; ++c) {
    w.tstart(c + 1) = w.tstart(c) + w.count(c);
    w.count(c) = 0;
  }
  for (std::int32_t r = 1; r <= n; ++r)
    for (std::int64_t q = ia(r); q < ia(r + 1); ++q) {
      const std::int32_t c = ja(q);
      w.tlist(std::int64_t{w.tstart(c)} + w.count(c)) = r;
      w.count(c) += 1;
    }
}

// Marks of the neighbours of x (COUNT), slots not returned, row lengths of
// the full pattern. Repeated pairs and pairs outside the factor's pattern
// are refused here, before anything of the caller's is changed.
inline FastInverseResult check_pairs(const Factor& f, Ints1 perm, Ints1 iperm,
                                     const FastInverseAreas& w, Ints1 ia, Ints1 ja,
                                     std::int32_t& x_bad, std::int32_t& y_bad) {
  const std::int32_t n = f.n;
  for (std::int32_t y = 1; y <= n; ++y) {
    w.count(y) = 0;
    w.rowlen(y) = 0;
  }
  auto refuse = [&](FastInverseResult why, std::int32_t x, std::int32_t y) {
    x_bad = x;
    y_bad = y;
    return why;
  };
  for (std::int32_t x = 1; x <= n; ++x) {
    std::int64_t later = 0;
    const std::int32_t px = iperm(x);
    auto mark = [&](std::int32_t y) {
      if (w.count(y) != 0) return false;
      w.count(y) = 1;
      if (iperm(y) > px) ++later;
      return true;
    };
    for (std::int64_t q = ia(x); q < ia(x + 1); ++q)
      if (!mark(ja(q))) return refuse(FastInverseResult::repeated_position, x, ja(q));
    for (std::int64_t r = w.tstart(x); r < w.tstart(x + 1); ++r) {
      const std::int32_t y = w.tlist(r);
      // A stored diagonal appears in both lists of x and must not count as a repeat.
      if (y != x && !mark(y)) return refuse(FastInverseResult::repeated_position, y, x);
    }
    std::int64_t matched = 0;
    for (std::int64_t p = f.begin(px); p < f.end(px); ++p) {
      // A zero ZROW makes write_pattern skip a slot that no stored pair asks for.
      if (w.count(perm(w.zrow(p))) == 0)
        w.zrow(p) = 0;
      else
        ++matched;
    }
    // Slots are distinct, so equal counts prove that every later partner has one. Otherwise
    // matched partners are raised to 2, and a later partner still at 1 is the one to name.
    if (matched != later) {
      // Some stored pair of x with a later pivot has no slot: name it.
      for (std::int64_t p = f.begin(px); p < f.end(px); ++p)
        if (w.zrow(p) != 0) w.count(perm(w.zrow(p))) = 2;
      std::int32_t y = 0;
      for (std::int64_t q = ia(x); q < ia(x + 1) && y == 0; ++q)
        if (w.count(ja(q)) == 1 && iperm(ja(q)) > px) y = ja(q);
      for (std::int64_t r = w.tstart(x); r < w.tstart(x + 1) && y == 0; ++r)
        if (w.count(w.tlist(r)) == 1 && iperm(w.tlist(r)) > px) y = w.tlist(r);
      return refuse(FastInverseResult::outside_pattern, x, y);
    }
    // Only the row that stores a pair adds to the lengths, one for each end. Rows {1, 2} and {2}
    // give lengths 2 and 2.
    for (std::int64_t q = ia(x); q < ia(x + 1); ++q) {
      const std::int32_t y = ja(q);
      w.rowlen(y) += 1;
      w.count(y) = 0;
      if (y != x) w.rowlen(x) += 1;
    }
    for (std::int64_t r = w.tstart(x); r < w.tstart(x + 1); ++r) w.count(w.tlist(r)) = 0;
  }
  return FastInverseResult::ok;
}

// The full symmetric pattern with its inverse elements, in the caller's
// numbering, when it fits in `capacity`.
inline FastInverseResult write_pattern(const Factor& f, Ints1 perm, const FastInverseAreas& w,
                                       Ints1 ia, Ints1 ja, Doubles1 a, std::int64_t capacity,
                                       std::int32_t& x_bad, std::int32_t& y_bad) {
  const std::int32_t n = f.n;
  Ints1 has_diag(w.tlist.data(), n);  // reused once the transposed pattern is done with
  // Which equations store their diagonal (only those get it back).
  std::int64_t total = 0;
  // Has to precede the rewriting of IA and JA, which destroys the record of stored diagonals.
  for (std::int32_t x = 1; x <= n; ++x) {
    std::int32_t d = 0;
    for (std::int64_t q = ia(x); q < ia(x + 1); ++q)
      if (ja(q) == x) d = 1;
    has_diag(x) = d;
    total += w.rowlen(x);
  }
  if (total > capacity) {
    x_bad = 0;
    y_bad = 0;
    return FastInverseResult::output_too_long;
  }
  ia(1) = 1;
  for (std::int32_t k = 1; k <= n; ++k) ia(k + 1) = ia(k) + w.rowlen(k);
  for (std::int32_t k = 1; k <= n; ++k) w.count(k) = 0;
  auto append = [&](std::int32_t r, std::int32_t j, double v) {
    const std::int64_t at = std::int64_t{ia(r)} + w.count(r);
    ja(at) = j;
    a(at) = v;
    w.count(r) += 1;
  };
  // A row receives its earlier pivots ascending, its diagonal, then its later pivots descending,
  // so column numbers are not sorted.
  for (std::int32_t p = 1; p <= n; ++p) {
    const std::int32_t x = perm(p);
    if (has_diag(x) != 0) append(x, x, w.zdiag(p));
    for (std::int64_t q = f.begin(p); q < f.end(p); ++q) {
      if (w.zrow(q) == 0) continue;
      const std::int32_t y = perm(w.zrow(q));
      append(x, y, w.zval(q));
      append(y, x, w.zval(q));
    }
  }
  return FastInverseResult::ok;
}

}  // namespace

FastInverseResult SPFAC_SPINV_FAST(const Factor& f, Ints1 perm, Ints1 iperm,
                                   const FastInverseAreas& w, Ints1 ia, Ints1 ja, Doubles1 a,
                                   std::int64_t capacity, std::int32_t& x_bad,
                                   std::int32_t& y_bad) {
  if (f.n < 1) {
    ia(1) = 1;
    w.tstart(1) = 1;
    return FastInverseResult::ok;
  }
  transpose_factor(f, w);
  inverse_in_pattern(f, w);
  // Output in the caller's numbering.
  transpose_pattern(f.n, ia, ja, w);
  if (const FastInverseResult r = check_pairs(f, perm, iperm, w, ia, ja, x_bad, y_bad);
      r != FastInverseResult::ok)
    return r;
  return write_pattern(f, perm, w, ia, ja, a, capacity, x_bad, y_bad);
}

}  // namespace zav::spfac
