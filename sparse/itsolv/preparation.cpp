/*
 * Rewrites a sparse linear system in place for iteration and turns it back afterwards. Entries
 * count from 1, and ISYM = 0 means that one stored entry stands for both (i,j) and (j,i). Removal
 * and permutation need the diagonals still in their rows, so scaling, which takes them out, comes
 * last, and unscaling must run before a permutation is undone. The product works on the scaled
 * form. Failures leave through ier, with a message when level is 0 or more.
 */
#include "sparse/itsolv/preparation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "sparse/itsolv/listing.h"

namespace zav::itsolv {

namespace {

// Position of the first entry of row i whose column is i, 0 when none.
std::int64_t diagonal_position(const System& s, std::int32_t i) {
  for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k)
    if (s.ja(k) == i) return k;
  return 0;
}

// Segment stack of the row sort: 15 pending segments.
constexpr int kSortStack = 30;
constexpr std::int64_t kInsertionThreshold = 9;

void swap_entries(const System& s, std::int64_t x, std::int64_t y) {
  std::swap(s.ja(x), s.ja(y));
  std::swap(s.a(x), s.a(y));
}

// Sorts entries lo..hi by column, values moving with their columns: a
// quicksort on segments longer than the threshold (median of three as
// pivot, the larger part pushed), then straight insertion over the row.
// Returns false when the segment stack is exhausted.
bool sort_row(const System& s, std::int64_t lo, std::int64_t hi) {
  if (hi - lo + 1 > kInsertionThreshold) {
    std::int64_t stack[kSortStack];
    int top = 0;
    std::int64_t l = lo, r = hi;
    while (true) {
      const std::int64_t mid = (l + r) / 2;
      // Now ja(l) <= pivot <= ja(r), so both scans below run into a column that stops them and
      // need no bounds test.
      if (s.ja(mid) < s.ja(l)) swap_entries(s, mid, l);
      if (s.ja(r) < s.ja(l)) swap_entries(s, r, l);
      if (s.ja(r) < s.ja(mid)) swap_entries(s, r, mid);
      const std::int32_t pivot = s.ja(mid);
      std::int64_t i = l, j = r;
      while (i <= j) {
        while (s.ja(i) < pivot) ++i;
        while (s.ja(j) > pivot) --j;
        if (i <= j) {
          swap_entries(s, i, j);
          ++i;
          --j;
        }
      }
      const std::int64_t left = j - l + 1, right = r - i + 1;
      const bool left_long = left > kInsertionThreshold, right_long = right > kInsertionThreshold;
      // Going on with the shorter part at least halves the segment for each pending pair, so the
      // stack grows only with the logarithm of the row length.
      if (left_long && right_long) {
        if (top >= kSortStack) return false;
        if (left > right) {
          stack[top++] = l;
          stack[top++] = j;
          l = i;
        } else {
          stack[top++] = i;
          stack[top++] = r;
          r = j;
        }
      } else if (left_long) {
        r = j;
      } else if (right_long) {
        l = i;
      } else if (top > 0) {
        r = stack[--top];
        l = stack[--top];
      } else {
        break;
      }
    }
  }
  // The largest column among the last entries goes to the end, then
  // straight insertion.
  const std::int64_t from = std::max(lo, hi - kInsertionThreshold + 1);
  // Parts left by the partitioning are in order among themselves and at most 9 long, so the row's
  // largest column is among its last 9. At hi it stops the insertion loop, which has no bounds
  // test.
  std::int64_t big = from;
  for (std::int64_t k = from + 1; k <= hi; ++k)
    if (s.ja(k) > s.ja(big)) big = k;
  if (big != hi) swap_entries(s, big, hi);
  for (std::int64_t k = hi - 1; k >= lo; --k) {
    const std::int32_t c = s.ja(k);
    const double v = s.a(k);
    std::int64_t m = k + 1;
    while (s.ja(m) < c) {
      s.ja(m - 1) = s.ja(m);
      s.a(m - 1) = s.a(m);
      ++m;
    }
    s.ja(m - 1) = c;
    s.a(m - 1) = v;
  }
  return true;
}

// Row of position k in the row starts ia(1..n+1), by bisection.
std::int32_t row_of(const System& s, std::int64_t k) {
  std::int32_t lo = 1, hi = s.n;
  while (lo < hi) {
    // Rounded up so that lo = mid always advances; rounded down, lo = 1 and hi = 2 would loop for
    // ever. With starts 1, 4, 6 and k = 5, mid = 2 and ia(2) = 4 give row 2.
    const std::int32_t mid = lo + (hi - lo + 1) / 2;
    if (s.ia(mid) <= k)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

}  // namespace

void SBELM(System& s, const IVec& iw, const RVec& rw, double tol, int level, int nout,
           std::int32_t& ier) {
  ier = 0;
  const std::int32_t n = s.n;
  if (n < 1) return;
  const Listing out(nout);
  fill_vector(n, rw, 0.0);
  fill_vector(n, iw, 0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      const std::int32_t j = s.ja(k);
      if (j == i) continue;
      const double v = std::fabs(s.a(k));
      rw(i) = std::max(rw(i), v);
      if (s.isym == 0) rw(j) = std::max(rw(j), v);
    }
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t k = diagonal_position(s, i);
    if (k == 0) {
      ier = 102;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE SBELM   ");
        out.fmt("(1X,A,I10)", "    NO DIAGONAL ENTRY IN ROW  ", i);
      }
      return;
    }
    const double d = s.a(k);
    if (!(d > 0.0)) {
      ier = 101;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE SBELM   ");
        out.fmt("(1X,A,I10,A)", "    DIAGONAL ELEMENT", i, " NOT POSITIVE  ");
        out.fmt("(1X,A,E15.8)", "    CURRENT VALUE = ", d);
      }
      return;
    }
  }
  bool removed = false;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t k = diagonal_position(s, i);
    const double d = s.a(k);
    // A row without nonzero couplings is judged by 1/d. Otherwise d = 200 and a largest
    // off-diagonal of 0.5 give 0.0025, which a tol of 0.01 accepts.
    const double ratio = rw(i) == 0.0 ? 1.0 / d : rw(i) / d;
    if (ratio <= tol) {
      s.a(k) = 1.0;
      iw(i) = i;
      rw(i) = d;
      // All removed rows are divided in this loop, before the next one uses their right-hand sides
      // as known values.
      s.rhs(i) = s.rhs(i) / d;
      removed = true;
    }
  }
  if (!removed) return;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      const std::int32_t j = s.ja(k);
      if (j == i) continue;
      // A coupling to a removed unknown goes to the right-hand side: a(k) = 2 and rhs(j) = 3 lower
      // rhs(i) by 6. Entries are set to zero, not deleted, so row starts and columns stay valid.
      if (iw(i) == 0) {
        if (iw(j) != 0) {
          s.rhs(i) = s.rhs(i) - s.a(k) * s.rhs(j);
          s.a(k) = 0.0;
        }
      } else {
        // With ISYM = 0 this entry is also row j's coupling to the removed i and is stored nowhere
        // else.
        if (iw(j) == 0 && s.isym == 0) s.rhs(j) = s.rhs(j) - s.rhs(i) * s.a(k);
        s.a(k) = 0.0;
      }
    }
}

// Colours the graph of the couplings. While it runs, |p(i)| is the seed naming the group of i and
// the sign its colour, positive for red, negative for black, 0 for not reached; the last loop
// turns labels into indices. A triangle 1-2-3 gets the labels 1, -1, -1, and the coupling 2-3 then
// joins equal labels, hence code 201.
void PRBNDX(const System& s, std::int32_t& nb, const IVec& p, const IVec& ip, int level, int nout,
            std::int32_t& ier) {
  const std::int32_t n = s.n;
  fill_vector(n, p, 0);
  fill_vector(n, ip, 0);
  for (std::int32_t seed = 1; seed <= n; ++seed) {
    if (p(seed) != 0) continue;
    p(seed) = seed;
    if (s.ia(seed + 1) - s.ia(seed) <= 1) continue;
    // Breadth-first search; ip holds the queue.
    std::int32_t head = 1, tail = 1;
    ip(1) = seed;
    while (head <= tail) {
      const std::int32_t node = ip(head++);
      std::int32_t label = p(node);
      for (std::int64_t k = s.ia(node); k < s.ia(node + 1); ++k) {
        const std::int32_t j = s.ja(k);
        if (j == node || p(j) == -label) continue;
        if (p(j) == 0) {
          p(j) = -label;
          ip(++tail) = j;
        } else if (p(j) == label) {
          ier = 201;
          if (level >= 0) {
            const Listing out(nout);
            out.routine_fatal_head("    IN ITSOLV ROUTINE PRBNDX  ");
            out.line("     RED-BLACK INDEXING NOT POSSIBLE");
          }
          return;
        } else {
          // Two groups meet: the one of the larger seed joins the other,
          // its colours turned so that j ends opposite to node.
          const std::int32_t ga = std::abs(p(j)), gb = std::abs(label);
          const std::int32_t big = std::max(ga, gb), small = std::min(ga, gb);
          // With label = 1 and p(j) = 3, j must become black in group 1. The signs disagree, so 3
          // turns into -1 and -3 into 1.
          const bool flip = (p(j) > 0) != (-label > 0);
          // Seeds rise, so every index below big had a label before that group began and none of
          // its members lies there.
          for (std::int32_t e = big; e <= n; ++e)
            if (std::abs(p(e)) == big) {
              const std::int32_t sign = p(e) > 0 ? 1 : -1;
              p(e) = (flip ? -sign : sign) * small;
            }
          // The node's own group may have been the one renamed.
          label = p(node);
        }
      }
    }
  }
  nb = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if (p(i) < 0) ++nb;
  std::int32_t red = 0, black = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    // Labels 1, -1, 1, -1 send equations 1 and 3 to 1 and 2, and equations 2 and 4 to 4 and 3, so
    // p = 1, 4, 2, 3.
    const std::int32_t to = p(i) < 0 ? n - black++ : ++red;
    p(i) = to;
    ip(to) = i;
  }
  ier = 0;
}

// Counts the entries of each permuted row, then moves them in place along chains of displaced
// entries. ia must keep the old row starts until the last entry has moved, because row_of reads
// them. p must be a permutation of 1..n.
void PERMAT(System& s, const IVec& p, const IVec& iw, int level, int nout, std::int32_t& ier) {
  const std::int32_t n = s.n;
  const Listing out(nout);
  fill_vector(n, iw, 0);
  // With ISYM = 0 a pair that would land below the diagonal is mirrored: (1,2) with p(1) = 4 and
  // p(2) = 1 is stored as (1,4).
  auto new_place = [&](std::int32_t i, std::int32_t j) {
    const std::int32_t pi = p(i), pj = p(j);
    if (s.isym == 0) return std::pair{std::min(pi, pj), std::max(pi, pj)};
    return std::pair{pi, pj};
  };
  for (std::int32_t i = 1; i <= n; ++i) {
    if (s.ia(i + 1) <= s.ia(i)) {
      ier = 301;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE PERMAT  ");
        out.fmt("(1X,A,I10,A)", "    NO ENTRY IN ROW ", i, " OF ORIGINAL MATRIX ");
      }
      return;
    }
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) ++iw(new_place(i, s.ja(k)).first);
  }
  // An empty permuted row is found before anything has moved.
  for (std::int32_t r = 1; r <= n; ++r)
    if (iw(r) == 0) {
      ier = 302;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE PRBNDX  ");
        out.fmt("(1X,A,I10,A)", "    NO ENTRY IN ROW ", r, " OF PERMUTED MATRIX ");
      }
      return;
    }
  const std::int64_t nze = s.ia(n + 1) - 1;
  // A negative column marks an entry that has not moved yet, which works because columns start at
  // 1.
  for (std::int64_t k = 1; k <= nze; ++k) s.ja(k) = -s.ja(k);
  // Row starts of the permuted matrix; iw(r) is the next free place of row r.
  {
    std::int64_t start = 1;
    for (std::int32_t r = 1; r <= n; ++r) {
      const std::int32_t count = iw(r);
      iw(r) = static_cast<std::int32_t>(start);
      start += count;
    }
  }
  for (std::int64_t k = 1; k <= nze; ++k) {
    if (s.ja(k) > 0) continue;
    // Move the entry at k and, along the chain, each entry it displaces.
    std::int32_t row = row_of(s, k);
    std::int32_t col = -s.ja(k);
    double val = s.a(k);
    while (true) {
      const auto [r, c] = new_place(row, col);
      const std::int64_t dest = iw(r)++;
      // Each place is handed out once, so the chain must come back to k, whose own entry was
      // lifted first.
      if (dest == k) {
        s.ja(k) = c;
        s.a(k) = val;
        break;
      }
      const std::int32_t next_col = -s.ja(dest);
      const double next_val = s.a(dest);
      const std::int32_t next_row = row_of(s, dest);
      s.ja(dest) = c;
      s.a(dest) = val;
      row = next_row;
      col = next_col;
      val = next_val;
    }
  }
  s.ia(1) = 1;
  // iw(r) has passed the last entry of row r and so equals the start of row r + 1.
  for (std::int32_t r = 1; r <= n; ++r) s.ia(r + 1) = iw(r);
  for (std::int32_t r = 1; r <= n; ++r) {
    const std::int64_t lo = s.ia(r), hi = s.ia(r + 1) - 1;
    if (hi > lo && !sort_row(s, lo, hi)) {
      ier = 303;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE QSORT   ");
        out.fmt("(1X,A,I12)", "    ERROR IN SORTING PERMUTED ROW ", r);
        out.line("     CALLED FROM ITSOLV ROUTINE PRBNDX   ");
      }
      return;
    }
  }
  ier = 0;
}

// With p = 2, 3, 1 and v = 10, 20, 30 the carry puts 10 in place 2, 20 in place 3 and 30 in place
// 1. A used p(j) is negated so that its cycle is not run again, and the last loop restores the
// signs, so p is changed during the call.
void permute_vector(std::int32_t n, const RVec& v, const IVec& p) {
  for (std::int32_t i = 1; i <= n; ++i) {
    if (p(i) < 0) continue;
    double carry = v(i);
    std::int32_t j = i;
    while (true) {
      const std::int32_t k = p(j);
      p(j) = -k;
      std::swap(carry, v(k));
      j = k;
      if (k == i) break;
    }
  }
  for (std::int32_t i = 1; i <= n; ++i) p(i) = -p(i);
}

void SCAL(System& s, const RVec& d, int level, int nout, std::int32_t& ier) {
  const std::int32_t n = s.n;
  const Listing out(nout);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t k = diagonal_position(s, i);
    if (k == 0) {
      ier = 402;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE SCAL    ");
        out.fmt("(1X,A,I10)", "    NO DIAGONAL ENTRY IN ROW", i);
      }
      return;
    }
    const double v = s.a(k);
    if (!(v > 0.0)) {
      ier = 401;
      if (level >= 0) {
        out.routine_fatal_head("    IN ITSOLV ROUTINE SCAL    ");
        out.fmt("(1X,A,I10,A)", "    DIAGONAL ENTRY IN ROW ", i,
                v == 0.0 ? " IS ZERO" : " NEGATIVE");
      }
      return;
    }
  }
  // The roots are taken before the squeeze, after which no row holds a diagonal. For a diagonal of
  // 4, di = 2 turns rhs 6 into 3 and u 3 into 6.
  for (std::int32_t i = 1; i <= n; ++i) {
    const double di = std::sqrt(s.a(diagonal_position(s, i)));
    s.rhs(i) = s.rhs(i) / di;
    s.u(i) = s.u(i) * di;
    d(i) = di;
  }
  ier = 0;
  if (n > 1) {
    // Squeeze the diagonals out, moving entries towards the end.
    for (std::int32_t i = n; i >= 1; --i) {
      const std::int64_t kd = diagonal_position(s, i);
      // An entry rises one place for each diagonal dropped behind it: n - i from later rows, and
      // one more when it stands before its own. Working from the end downwards, no target still
      // holds an unmoved entry. With n = 3 and starts 1, 3, 5, 6, the entry at 2 goes to 4.
      const std::int64_t after = n - i, before = n - i + 1;
      for (std::int64_t k = s.ia(i + 1) - 1; k >= s.ia(i); --k) {
        if (k == kd) continue;
        const std::int64_t to = k + (k > kd ? after : before);
        s.ja(to) = s.ja(k);
        s.a(to) = s.a(k);
      }
    }
    // The starts 1, 3, 5, 6 become 4, 5, 6, 6, which frees places 1..3 for the d(i).
    for (std::int32_t i = 1; i <= n; ++i) s.ia(i) = s.ia(i) + (n - i + 1);
  } else {
    s.ia(1) = s.ia(1) + 1;
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) s.a(k) = s.a(k) / (d(i) * d(s.ja(k)));
    s.a(i) = d(i);
  }
}

void UNSCALE_SYSTEM(System& s, const RVec& d) {
  const std::int32_t n = s.n;
  for (std::int32_t i = 1; i <= n; ++i) {
    // d is read back here because the rows later move down over a(1..n).
    const double di = s.a(i);
    s.u(i) = s.u(i) / di;
    s.rhs(i) = s.rhs(i) * di;
    d(i) = di;
  }
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) s.a(k) = s.a(k) * d(i) * d(s.ja(k));
  for (std::int32_t i = 1; i <= n; ++i) {
    // Rows return first to last: no target lies behind its source, and ia(i + 1) is still the
    // scaled start when last is taken. With n = 3, row 1 goes from 4 back to 1.
    const std::int64_t p = s.ia(i) - (n - i + 1);
    const std::int64_t first = s.ia(i), last = s.ia(i + 1) - 1;
    s.a(p) = d(i) * d(i);
    s.ja(p) = i;
    for (std::int64_t k = first; k <= last; ++k) {
      s.ja(p + 1 + (k - first)) = s.ja(k);
      s.a(p + 1 + (k - first)) = s.a(k);
    }
    s.ia(i) = static_cast<std::int32_t>(p);
  }
}

void JACOBI_PRODUCT(const System& s, const RVec& x, const RVec& y) {
  for (std::int32_t i = 1; i <= s.n; ++i) {
    // With ISYM = 0 earlier rows may have added terms to y(i), so it is read only now. Rows hold
    // no diagonal, so y(j) below is never the y(i) kept in sum. x and y must not share storage.
    double sum = y(i);
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      const std::int32_t j = s.ja(k);
      sum -= s.a(k) * x(j);
      if (s.isym == 0) y(j) = y(j) - s.a(k) * x(i);
    }
    y(i) = sum;
  }
}

}  // namespace zav::itsolv
