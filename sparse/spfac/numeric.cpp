/*
 * Takes a symmetric matrix from its stored entries through a sparse Cholesky factorisation to
 * solutions, products with the factor and determinants. The double-precision path runs in a fixed
 * order: SPFAC_LOAD_VALUES permutes the entries into row lists, SPFAC_LOAD_FACTOR spreads them
 * over the factor's pattern, SPFAC_NUMFAC factorises in place and SPFAC_INVERT_DIAG rewrites the
 * result. The diagonal array changes meaning on the way: matrix diagonal, then l_jj, then
 * 1/l_jj^2. The solves, products and determinants read that last form, so they give wrong numbers
 * if called before SPFAC_INVERT_DIAG.
 */
#include "sparse/spfac/numeric.h"

#include <cmath>

#include "common/fio/list_output.h"

namespace zav::spfac {

// Works in two passes over the same entries: the first counts each row's off-diagonals, the second
// places them. Both must choose the row by the same min rule, or the lists would overrun each
// other.
bool SPFAC_LOAD_VALUES(std::int32_t n, Ints1 ia, Ints1 ja, Doubles1 a, Ints1 rowstart, Ints1 cols,
                       Reals1 vals, Reals1 l_diag, Ints1 iperm, Ints1 count, Ints1 diag_seen,
                       std::int32_t& repeated) {
  rowstart(1) = 1;
  if (n < 1) return true;
  for (std::int32_t i = 1; i <= n; ++i) {
    count(i) = 0;
    diag_seen(i) = 0;
    l_diag.set(i, 0.0);
  }
  bool ok = true;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t p = ia(i); p < ia(i + 1); ++p) {
      const std::int32_t r = iperm(i), c = iperm(ja(p));
      if (r == c) {
        // Only the first repeated diagonal is reported, as the original equation number i; loading
        // still runs to the end and the last value stays.
        if (diag_seen(r) != 0 && ok) {
          ok = false;
          repeated = i;
        }
        diag_seen(r) = 1;
        l_diag.set(r, a(p));
      } else {
        count(r < c ? r : c) += 1;
      }
    }
  // Counts become start positions: counts 2, 0, 1 give ROWSTART 1, 3, 3, 4. COUNT returns to 0
  // because the second pass uses it as the fill offset within each row.
  for (std::int32_t r = 1; r <= n; ++r) {
    rowstart(r + 1) = rowstart(r) + count(r);
    count(r) = 0;
  }
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t p = ia(i); p < ia(i + 1); ++p) {
      const std::int32_t r = iperm(i), c = iperm(ja(p));
      if (r == c) continue;
      // The smaller pivot position is the row: an entry with IPERM values 5 and 2 goes to row 2,
      // column 5.
      const std::int32_t row = r < c ? r : c;
      const std::int64_t at = std::int64_t{rowstart(row)} + count(row);
      cols(at) = r < c ? c : r;
      vals.set(at, a(p));
      count(row) += 1;
    }
  return ok;
}

// Each row is scattered into WORK by column number, then collected in the order of the factor's
// subscripts, so the row lists need no sorting.
bool SPFAC_LOAD_FACTOR(std::int32_t n, Ints1 rowstart, Ints1 cols, Reals1 vals, const Factor& f,
                       Reals1 work, std::int32_t& row, std::int32_t& col) {
  for (std::int32_t i = 1; i <= n; ++i) work.set(i, 0.0);
  bool ok = true;
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int64_t p = rowstart(j); p < rowstart(j + 1); ++p) work.set(cols(p), vals(p));
    const std::int64_t sh = f.shift(j);
    for (std::int64_t p = f.begin(j); p < f.end(j); ++p) {
      const std::int32_t i = f.subs(sh + p);
      f.values.set(p, work(i));
      // Clearing each collected position leaves non-zero only what the pattern did not take, which
      // the check below relies on.
      work.set(i, 0.0);
    }
    // A non-zero left behind lies outside the factor's pattern: it would be
    // lost, or land in a later column.
    for (std::int64_t p = rowstart(j); p < rowstart(j + 1); ++p)
      if (work(cols(p)) != 0.0) {
        if (ok) {
          row = j;
          col = cols(p);
        }
        ok = false;
        // WORK must be all zero again before the next column.
        work.set(cols(p), 0.0);
      }
  }
  return ok;
}

namespace {

// The first step of column j: every column k on row j's link list gives its
// entry l_jk; it moves on to the link list of its next row, and its later
// entries times l_jk go into TEMP. Returns the sum of the squares of l_jk.
template <class T, class Values, class Temp>
T gather_row(const Factor& f, std::int32_t j, Values values, Ints1 link, Ints1 first, Temp temp) {
  // LINK has two uses: for a column not yet reached it heads the list of columns whose next entry
  // lies in that row, for a finished column it is the next member of its list. A column with rows
  // 3 and 5 waits on list 3, and moves to list 5 when column 3 is computed.
  T s = 0;
  for (std::int32_t k = link(j); k != 0;) {
    // Saved first, because moving k to another list overwrites link(k).
    const std::int32_t next = link(k);
    const std::int64_t p = first(k);
    const T ljk = values(p);
    const std::int64_t last = f.end(k);
    // A column whose last entry is in row j joins no further list. The move relies on subscripts
    // ascending within a column; otherwise k could join the list of a row already passed.
    if (p + 1 < last) {
      first(k) = static_cast<std::int32_t>(p + 1);
      const std::int64_t sh = f.shift(k);
      const std::int32_t r = f.subs(sh + p + 1);
      link(k) = link(r);
      link(r) = k;
      for (std::int64_t q = p + 1; q < last; ++q) temp.add(f.subs(sh + q), values(q) * ljk);
    }
    s += ljk * ljk;
    k = next;
  }
  return s;
}

// The last step of column j: it joins the link list of its first row, and
// each entry becomes finish(entry, TEMP of its row), TEMP cleared.
template <class Values, class Temp, class Finish>
void finish_column(const Factor& f, std::int32_t j, Values values, Ints1 link, Ints1 first,
                   Temp temp, Finish finish) {
  // A column without off-diagonal entries updates nothing later, so it joins no list.
  if (f.begin(j) >= f.end(j)) return;
  const std::int64_t sh = f.shift(j);
  first(j) = static_cast<std::int32_t>(f.begin(j));
  const std::int32_t r = f.subs(sh + f.begin(j));
  // This overwrites the head of row j's list, so gather_row must have walked that list before.
  link(j) = link(r);
  link(r) = j;
  for (std::int64_t p = f.begin(j); p < f.end(j); ++p) {
    const std::int32_t i = f.subs(sh + p);
    values.set(p, finish(values(p), temp(i)));
    // TEMP is shared by all columns; a value left here would be subtracted from a later one.
    temp.set(i, 0);
  }
}

}  // namespace

void SPFAC_NUMFAC(const Factor& f, Ints1 link, Ints1 first, Reals1 temp, double tol,
                  std::int32_t& rank, std::int32_t* negative, std::int32_t* first_negative,
                  std::span<const double> scale) {
  const std::int32_t n = f.n;
  rank = 0;
  if (negative != nullptr) *negative = 0;
  if (first_negative != nullptr) *first_negative = 0;
  if (n < 1) return;
  for (std::int32_t i = 1; i <= n; ++i) {
    link(i) = 0;
    temp.set(i, 0.0);
  }
  std::int32_t kept = 0;
  for (std::int32_t j = 1; j <= n; ++j) {
    const double s = gather_row<double>(f, j, f.values, link, first, temp);
    const double a = f.diag(j);
    const double unit = scale.empty() ? 1.0 : scale[static_cast<std::size_t>(j - 1)];
    // Stays 0 for a rejected pivot, which makes finish_column zero the column's entries while
    // still clearing TEMP.
    double factor = 0.0;
    if (sparse::pivot_accepted(a, a - s, sparse::kAbsolutePivot, tol, unit)) {
      const double root = std::sqrt(a - s);
      f.diag.set(j, root);
      factor = 1.0 / root;
      ++kept;
    } else {
      f.diag.set(j, 0.0);
      // The counter is raised only when the earlier tests hold, and its old value is 0 just once,
      // so the first position is kept. FIRST_NEGATIVE is filled only when NEGATIVE is given too.
      if (negative != nullptr && sparse::pivot_negative(a, a - s, sparse::kAbsolutePivot, unit) &&
          (*negative)++ == 0 && first_negative != nullptr)
        *first_negative = j;
    }
    finish_column(f, j, f.values, link, first, temp,
                  [factor](double v, double t) { return (v - t) * factor; });
  }
  rank = kept;
}

void SPFAC_NUMFAC_SINGLE(std::int32_t n, Ints1 l_colstart, Floats1 l_values, Ints1 l_substart,
                         Ints1 l_subs, Floats1 l_diag, Ints1 link, Ints1 first, Floats1 temp,
                         std::int32_t& flag) {
  flag = 0;
  if (n < 1) return;
  // Carries only the index arrays; the helpers take the single-precision values as a separate
  // argument and never touch the two empty members.
  const Factor pattern{n, l_colstart, l_substart, l_subs, {}, {}};
  for (std::int32_t i = 1; i <= n; ++i) {
    link(i) = 0;
    temp(i) = 0.0f;
  }
  for (std::int32_t j = 1; j <= n; ++j) {
    const float pivot = l_diag(j) - gather_row<float>(pattern, j, l_values, link, first, temp);
    if (!(pivot > 0.0f)) {  // also a NaN
      flag = 1;
      return;
    }
    const float root = std::sqrt(pivot);
    l_diag(j) = root;
    finish_column(pattern, j, l_values, link, first, temp,
                  [root](float v, float t) { return (v - t) / root; });
  }
}

void SPFAC_MULT_L(const Factor& f, Doubles1 b, Doubles1 y, double tol) {
  for (std::int32_t i = 1; i <= f.n; ++i) y(i) = 0.0;
  for (std::int32_t j = 1; j <= f.n; ++j) {
    const double dj = f.diag(j);
    // TOL is compared with the stored 1/l_jj^2 here, not with l_jj.
    if (!(dj > tol)) continue;
    // l_jj = sqrt(d_j) and l_ij = m_ij l_jj, with L_DIAG = 1/d_j and the
    // stored entries -m_ij.
    const double ljj = 1.0 / std::sqrt(dj);
    const double bj = b(j);
    y(j) += ljj * bj;
    const std::int64_t sh = f.shift(j);
    for (std::int64_t p = f.begin(j); p < f.end(j); ++p)
      y(f.subs(sh + p)) += -f.values(p) * ljj * bj;
  }
}

void SPFAC_SOLVE_LT(const Factor& f, Doubles1 x) {
  // Going backwards, every x(i) with i > j that the column refers to is already final.
  for (std::int32_t j = f.n; j >= 1; --j) {
    const double dj = f.diag(j);
    if (!(dj > 0.0)) {
      x(j) = 0.0;
      continue;
    }
    const double ljj = 1.0 / std::sqrt(dj);
    double t = x(j);
    const std::int64_t sh = f.shift(j);
    for (std::int64_t p = f.begin(j); p < f.end(j); ++p)
      t -= -f.values(p) * ljj * x(f.subs(sh + p));
    x(j) = t / ljj;
  }
}

void SPFAC_INVERT_DIAG(const Factor& f, double tol) {
  for (std::int32_t j = 1; j <= f.n; ++j) {
    const double ljj = f.diag(j);
    if (!(ljj > tol)) continue;
    // With l_jj = 2 and l_ij = 3 the entry becomes -1.5 and the diagonal 0.25. A second call would
    // transform these again, so it must run once per factorisation.
    for (std::int64_t p = f.begin(j); p < f.end(j); ++p) f.values.set(p, f.values(p) / -ljj);
    f.diag.set(j, 1.0 / (ljj * ljj));
  }
}

void SPFAC_SOLVE(const Factor& f, Reals1 x) {
  const std::int32_t n = f.n;
  // The stored entries carry the minus sign already, so both sweeps add. When column j is reached,
  // x(j) has received all its updates.
  for (std::int32_t j = 1; j <= n; ++j) {
    const double xj = x(j);
    const std::int64_t sh = f.shift(j);
    for (std::int64_t p = f.begin(j); p < f.end(j); ++p) x.add(f.subs(sh + p), f.values(p) * xj);
  }
  // A zeroed equation has diagonal 0, so its unknown becomes 0 here, and its zeroed column keeps
  // it 0 in the backward sweep.
  for (std::int32_t j = 1; j <= n; ++j) x.set(j, x(j) * f.diag(j));
  for (std::int32_t j = n; j >= 1; --j) {
    double t = x(j);
    const std::int64_t sh = f.shift(j);
    for (std::int64_t p = f.begin(j); p < f.end(j); ++p) t += f.values(p) * x(f.subs(sh + p));
    x.set(j, t);
  }
}

// Stored diagonals 0.25 and 0.5 give 4 * 2 = 8; zeroed equations are skipped, and with none
// accepted the result is 1.
double SPFAC_DET(std::int32_t n, Reals1 l_diag) {
  double det = 1.0;
  for (std::int32_t j = 1; j <= n; ++j)
    if (l_diag(j) != 0.0) det *= 1.0 / l_diag(j);
  return det;
}

// Summing logarithms avoids the overflow or underflow the plain product can reach on large
// systems.
double SPFAC_LOGDET(std::int32_t n, Reals1 l_diag) {
  double sum = 0.0;
  for (std::int32_t j = 1; j <= n; ++j)
    if (l_diag(j) != 0.0) sum += -std::log(l_diag(j));
  return sum;
}

void CHECKB(std::int32_t n, Ints1 ia, Ints1 ja, Doubles1 a, Doubles1 x, Doubles1 b, double tol,
            Reals1 ax, int iout, std::int32_t& flag) {
  for (std::int32_t i = 1; i <= n; ++i) ax.set(i, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    double row = 0.0;
    for (std::int64_t p = ia(i); p < ia(i + 1); ++p) {
      const std::int32_t j = ja(p);
      row += a(p) * x(j);
      // An entry above the diagonal also stands for its mirror image, so it adds to row j as well.
      // An input holding both triangles would count these terms twice.
      if (j > i) ax.add(j, a(p) * x(i));
    }
    // Added, not set, since earlier rows may have put mirrored terms here already.
    ax.add(i, row);
  }
  // The deviation has the units of b: it is judged against tol times the
  // mean |b(i)| (tol itself where b is 0).
  double deviation = 0.0, size = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    (void)fio::write_list(iout, i, ax(i), b(i));
    // Equations without stored entries are printed but left out of both means, though the divisor
    // remains n.
    if (ia(i + 1) > ia(i)) {
      deviation += std::fabs(ax(i) - b(i)) / n;
      size += std::fabs(b(i)) / n;
    }
  }
  if (size > 0.0 && std::isfinite(size)) tol *= size;
  if (deviation > tol) {
    flag = 1;
    (void)fio::write_list(iout, "ERROR in CHECKB: not accurate solution");
    (void)fio::write_list(iout, "observed deviation = ", deviation);
    (void)fio::write_list(iout, "maximum allowed    = ", tol);
  }
  // Overwrites the right-hand side, so it comes after the last use of b.
  if (n >= 1) b(1) = deviation;
}

}  // namespace zav::spfac
