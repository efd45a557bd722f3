/*
 * Factors symmetric semidefinite matrices as L L' and builds generalized inverses, solutions and
 * determinants on that factor. A pivot within the tolerance counts as a dependency and its row and
 * column become zero, while a clearly negative one ends the run. The later steps recognise a
 * dependency by the zero left on the diagonal, so they must follow the factorisation on the same
 * array. Packed and copying forms expand or copy their input, then share the same in-place cores.
 * Rank is the number of accepted pivots and is handed out only when the caller gives a pointer.
 */
#include "common/dense/semidefinite.h"

#include <cmath>

#include "common/dense/storage.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/process/stop.h"

namespace zav::dense::detail {

namespace {

[[noreturn]] void negative_pivot(std::int64_t row) {
  // The row number is a 4-byte integer of the listing (11 columns).
  fio::write_list(fio::kStdout, " Matrix not semipositive-definite, row ",
                  static_cast<std::int32_t>(row));
  stop_run(16);
}

inline bool below_tol(double magnitude) {
  return magnitude < DENSE_SYM_TOL;
}

// The factorisation step shared by the whole family (left-looking, one
// column per pivot). Returns the number of accepted pivots.
template <class T>
std::int32_t factor(MatRef<T> a) {
  const std::int64_t n = a.rows();
  std::int32_t rank = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    T s = T(0);
    for (std::int64_t k = 1; k < i; ++k) s += a(i, k) * a(i, k);
    const T d = a(i, i) - s;
    // Tolerance first, then the sign: a tiny negative pivot is a dependency.
    if (below_tol(std::fabs(static_cast<double>(d)))) {
      // Zeros in row and column i make later sums skip this pivot, and the zero diagonal marks it
      // as rejected for the inversion and substitution.
      for (std::int64_t j = 1; j <= a.cols(); ++j) a(i, j) = T(0);
      for (std::int64_t j = 1; j <= n; ++j) a(j, i) = T(0);
      continue;
    }
    if (d < T(0)) negative_pivot(i);
    // The root must be stored before the loop below, which divides by a(i, i).
    a(i, i) = std::sqrt(d);
    ++rank;
    for (std::int64_t j = i + 1; j <= n; ++j) {
      T t = T(0);
      for (std::int64_t k = 1; k < i; ++k) t += a(j, k) * a(i, k);
      a(j, i) = (a(j, i) - t) / a(i, i);
    }
  }
  // The upper triangle still holds input values, since the elimination writes below the diagonal;
  // clearing it leaves a pure L.
  for (std::int64_t j = 2; j <= n; ++j)
    for (std::int64_t i = 1; i < j; ++i) a(i, j) = T(0);
  return rank;
}

// Overwrites the factor L (from factor) with G = L^-T L^-1, one column at a
// time; rejected pivots (L(i,i) = 0) keep zero rows and columns.
template <class T>
void invert_factor(MatRef<T> a) {
  const std::int64_t n = a.rows();
  Array1<T> w(n);
  auto accepted = [&](std::int64_t i) {
    return std::fabs(static_cast<double>(a(i, i))) > DENSE_SYM_TOL;
  };
  // Each pass solves L w = e(j) downwards and then L' g = w upwards. Rows above j are left out
  // because symmetry has already supplied them. The factor with L(1,1) = 2, L(2,1) = 1 and a
  // rejected second pivot gives w = (0.5, 0), then g = (0.25, 0).
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = j; i <= n; ++i) w(i) = T(0);
    if (accepted(j)) w(j) = T(1) / a(j, j);
    for (std::int64_t i = j + 1; i <= n; ++i) {
      T s = T(0);
      for (std::int64_t k = j; k < i; ++k) s += a(i, k) * w(k);
      if (accepted(i)) w(i) = s / (-a(i, i));
    }
    for (std::int64_t i = n; i >= j; --i) {
      T s = T(0);
      for (std::int64_t k = i + 1; k <= n; ++k) s += a(k, i) * w(k);
      if (accepted(i)) w(i) = (w(i) - s) / a(i, i);
    }
    for (std::int64_t i = j; i <= n; ++i) {
      // Overwriting column j of L is possible now because later passes read only columns after j,
      // on and below the diagonal. Row j receives the mirrored values in the upper triangle, which
      // those passes do not read.
      a(i, j) = w(i);
      a(j, i) = w(i);
    }
  }
}

// Forward and back substitution with the factor L; x holds b on entry.
template <class T>
void substitute(MatRef<const T> l, VecRef<T> x) {
  const std::int64_t n = l.rows();
  Array1<T> w(n, T(0));
  for (std::int64_t j = 1; j <= n; ++j) {
    // A rejected pivot keeps w(j) = 0, so its equation has no influence on the others.
    if (!(l(j, j) > T(0))) continue;
    T s = T(0);
    for (std::int64_t k = 1; k < j; ++k) s += l(j, k) * w(k);
    w(j) = (x(j) - s) / l(j, j);
  }
  // x still held b during the forward sweep, so it can be cleared only here. Unknowns of rejected
  // pivots then stay 0: rows (4, 2) and (2, 1) with b = (8, 4) give w = (4, 0) and x = (2, 0).
  for (std::int64_t i = 1; i <= x.size(); ++i) x(i) = T(0);
  for (std::int64_t j = n; j >= 1; --j) {
    if (!(l(j, j) > T(0))) continue;
    T s = T(0);
    for (std::int64_t k = j + 1; k <= n; ++k) s += l(k, j) * x(k);
    x(j) = (w(j) - s) / l(j, j);
  }
}

template <class T>
Array2<T> unpacked(VecRef<const T> ap) {
  const std::int64_t n = packed_order(ap.size());
  Array2<T> w(n, n);
  sym_unpack<T>(ap, w);
  return w;
}

template <class T>
Array2<T> copy_of(MatRef<const T> a, std::int64_t rows, std::int64_t cols) {
  Array2<T> c(rows, cols);
  for (std::int64_t j = 1; j <= cols; ++j)
    for (std::int64_t i = 1; i <= rows; ++i) c(i, j) = a(i, j);
  return c;
}

inline void put_rank(std::int32_t* rank, std::int32_t value) {
  if (rank != nullptr) *rank = value;
}

}  // namespace

template <class T>
void sym_core(SymOp op, MatRef<T> a, std::int32_t* rank) {
  // For an op other than ginv the array is left holding L with a zero upper triangle. The rank is
  // taken here because inversion replaces the factor.
  const std::int32_t r = factor(a);
  if (op == SymOp::ginv) invert_factor(a);
  put_rank(rank, r);
}

template <class T>
void sym_packed(SymOp op, VecRef<T> ap, std::int32_t* rank) {
  // The work is done on a full copy and packed back at the end, so ap receives L or the inverse in
  // its own layout.
  Array2<T> w = unpacked<T>(ap);
  sym_core<T>(op, w, rank);
  sym_pack<T>(w, ap);
}

template <class T>
Array1<T> sym_packed_copy(SymOp op, VecRef<const T> ap) {
  Array1<T> r(ap.size());
  for (std::int64_t i = 1; i <= ap.size(); ++i) r(i) = ap(i);
  sym_packed<T>(op, r, nullptr);
  return r;
}

template <class T>
Array2<T> sym_full_copy(SymOp op, MatRef<const T> a) {
  // Copies a square of order a.rows(), so further columns of a are ignored.
  Array2<T> r = copy_of(a, a.rows(), a.rows());
  sym_core<T>(op, r, nullptr);
  return r;
}

template <class T>
void solve_core(MatRef<T> a, VecRef<T> x, std::int32_t* rank) {
  // Destroys both arguments: a ends as the factor L, and x, which must hold b on entry, ends as
  // the solution.
  const std::int32_t r = factor(a);
  substitute<T>(a, x);
  put_rank(rank, r);
}

template <class T>
void solve_packed(VecRef<const T> ap, VecRef<const T> b, VecRef<T> x, std::int32_t* rank) {
  // x is filled before ap is unpacked, so x must not overlap ap. It may be the same vector as b,
  // which must have at least as many elements as x.
  for (std::int64_t i = 1; i <= x.size(); ++i) x(i) = b(i);
  Array2<T> w = unpacked<T>(ap);
  solve_core<T>(w, x, rank);
}

template <class T>
Array1<T> solve_packed_copy(VecRef<const T> ap, VecRef<const T> b) {
  Array1<T> r(b.size());
  for (std::int64_t i = 1; i <= b.size(); ++i) r(i) = b(i);
  Array2<T> w = unpacked<T>(ap);
  solve_core<T>(w, r, nullptr);
  return r;
}

template <class T>
Array1<T> solve_full_copy(MatRef<const T> a, VecRef<const T> b) {
  Array2<T> w = copy_of(a, a.rows(), a.cols());
  Array1<T> r(a.rows());
  for (std::int64_t i = 1; i <= a.rows(); ++i) r(i) = b(i);
  solve_core<T>(w, r, nullptr);
  return r;
}

template <class T>
void solve_full(MatRef<const T> a, VecRef<const T> b, VecRef<T> x, std::int32_t* rank) {
  Array2<T> w = copy_of(a, a.rows(), a.cols());
  for (std::int64_t i = 1; i <= x.size(); ++i) x(i) = b(i);
  solve_core<T>(w, x, rank);
}

template <class T>
double det_full(MatRef<const T> a) {
  const std::int64_t n = a.rows();
  Array2<double> c(n, n);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) c(i, j) = static_cast<double>(a(i, j));
  factor<double>(c);
  double p = 1.0;
  for (std::int64_t i = 1; i <= n; ++i)
    if (c(i, i) != 0.0) p = p * c(i, i);
  return p * p;
}

template <class T>
double det_packed(VecRef<const T> ap) {
  Array2<T> w = unpacked<T>(ap);
  return det_full<T>(w);
}

}  // namespace zav::dense::detail

namespace zav::dense {

Array2<double> SYM_GINV_SCALED_FD(MatRef<const double> a) {
  const std::int64_t n = a.rows();
  Array2<double> g = SYM_GINV_FD(a);
  bool lost = false;
  // A zero diagonal in g beside a positive one in a means the pivot was rejected, possibly just
  // because the variable's scale is small against the absolute tolerance.
  for (std::int64_t i = 1; i <= n; ++i) lost = lost || (g(i, i) == 0.0 && a(i, i) > 0.0);
  if (!lost) return g;
  Array1<double> d(n);
  // Scaling brings positive diagonals to 1 so that the tolerance acts alike on all of them:
  // diagonals 4 and 9 give d = 2 and 3, and an off-diagonal 3 becomes 0.5. Other diagonals use 1,
  // which avoids a zero divisor or the root of a negative number.
  for (std::int64_t i = 1; i <= n; ++i) d(i) = a(i, i) > 0.0 ? std::sqrt(a(i, i)) : 1.0;
  Array2<double> u(n, n);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) u(i, j) = a(i, j) / (d(i) * d(j));
  g = SYM_GINV_FD(MatRef<const double>(u));
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) g(i, j) = g(i, j) / (d(i) * d(j));
  return g;
}

}  // namespace zav::dense

namespace zav::dense::detail {

#define ZAV_DENSE_SEMIDEFINITE(T)                                                            \
  template void sym_core<T>(SymOp, MatRef<T>, std::int32_t*);                                \
  template void sym_packed<T>(SymOp, VecRef<T>, std::int32_t*);                              \
  template Array1<T> sym_packed_copy<T>(SymOp, VecRef<const T>);                             \
  template Array2<T> sym_full_copy<T>(SymOp, MatRef<const T>);                               \
  template void solve_core<T>(MatRef<T>, VecRef<T>, std::int32_t*);                          \
  template void solve_packed<T>(VecRef<const T>, VecRef<const T>, VecRef<T>, std::int32_t*); \
  template Array1<T> solve_packed_copy<T>(VecRef<const T>, VecRef<const T>);                 \
  template Array1<T> solve_full_copy<T>(MatRef<const T>, VecRef<const T>);                   \
  template void solve_full<T>(MatRef<const T>, VecRef<const T>, VecRef<T>, std::int32_t*);   \
  template double det_full<T>(MatRef<const T>);                                              \
  template double det_packed<T>(VecRef<const T>);
// The template bodies are local to this source, so both precisions are instantiated here for
// callers elsewhere.
ZAV_DENSE_SEMIDEFINITE(float)
ZAV_DENSE_SEMIDEFINITE(double)
#undef ZAV_DENSE_SEMIDEFINITE

}  // namespace zav::dense::detail
