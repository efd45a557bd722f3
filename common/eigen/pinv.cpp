/*
 * Scales a packed symmetric matrix to unit diagonal, decomposes it in the caller's own arrays and
 * rebuilds it from kept, inverted or changed eigenvalues. PINV drives the sequence: array lengths
 * are checked first, then scaling, RSP, the rank count, one function per operation, and the
 * write-back. Each operation returns a full matrix on the correlation scale and fills s, the
 * factors that restore the units. The decomposition destroys the contents of a, so after it the
 * matrix exists only as d, the eigenvalues and the eigenvectors.
 */
#include "common/eigen/pinv.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/eigen/rsp.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"

namespace zav::dense {

namespace {

// Elements of the result below this are stored as 0. The test reads the
// result on the correlation scale, before the diagonal's units are put back,
// so that it zeroes rounding and never an element of a matrix in large units.
constexpr double result_zero = 1.0e-15;

template <class... T>
void say(const T&... items) {
  fio::write_list(fio::kStdout, items...);
}

void blank_line() {
  say();
}

[[noreturn]] void eispack_failure(std::int32_t ierr) {
  blank_line();
  say("ERROR IN EISPACK SUBROUTINE RSP, code: ", ierr);
  blank_line();
  say("Computations aborted");
  stop_run(16);
}

[[noreturn]] void illegal_operation(std::int32_t info) {
  blank_line();
  say("Subroutine PINV called with illegal argument for INFO : ", info);
  blank_line();
  for (const char* line :
       {"Legal arguments are : 0 for invers", "                      1 for inversi + solve",
        "                      3 bending of non PD matrix",
        "                      9 reduced rank fit for matrix"})
    say(line);
  blank_line();
  say("Computation aborted");
  stop_run(16);
}

[[noreturn]] void short_array(const char* name, std::int64_t have, std::int64_t need) {
  say("PINV: array ", name, " holds", have, " elements, needs", need);
  stop_run(16);
}

// Consulted only for an order of zero, where PINV returns before its switch; the list must agree
// with the cases of that switch.
bool legal(std::int32_t op) {
  return op == 0 || op == 1 || op == 3 || op == 8 || op == 9;
}

// G = V diag(lam) V^T, summed over the eigenvectors in ascending order.
Array2<double> rebuild(MatRef<const double> v, const Array1<double>& lam) {
  const std::int64_t n = lam.size();
  Array2<double> vl(n, n);
  // The columns of V are multiplied by their eigenvalues first, so that the triple product needs a
  // single triple loop.
  for (std::int64_t k = 1; k <= n; ++k)
    for (std::int64_t i = 1; i <= n; ++i) vl(i, k) = v(i, k) * lam(k);
  Array2<double> g(n, n);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= n; ++k) s += vl(i, k) * v(j, k);
      g(i, j) = s;
    }
  return g;
}

// Since A = D C D, its determinant is the product of the d(i)^2 times that of the eigenvalues of
// C. For the rows (4, 3) and (3, 9), d is 2 and 3 and the eigenvalues are 0.5 and 1.5: 4 * 0.5 * 9
// * 1.5 = 27 = 36 - 9.
double determinant(const Array1<double>& d, const Array1<double>& lam) {
  double det = 1.0;
  for (std::int64_t i = 1; i <= lam.size(); ++i) det = det * (d(i) * d(i) * lam(i));
  return det;
}

// What the operations share: the order, the eigenvectors and eigenvalues
// of the correlation form, its scale factors and their mean.
struct Decomposition {
  std::int64_t nn;
  MatRef<double> vm;
  const Array1<double>& d;
  // A reference, so an operation changes PINV's own array through it even though it receives the
  // struct as const.
  Array1<double>& lam;
  double mean;
};

// The scale factors d(i) = sqrt(|a(i,i)|) (1 for a zero diagonal); A and,
// for operation 1, b put on the correlation scale. A negative diagonal
// element clears the status.
Array1<double> scale_to_correlation(VecRef<double> a, VecRef<double> b, std::int64_t nn,
                                    std::int32_t op, std::int32_t& status) {
  Array1<double> d(nn);
  for (std::int64_t i = 1; i <= nn; ++i) {
    d(i) = std::sqrt(std::fabs(a(IPOS_PACKED8(i, i))));
    if (d(i) == 0.0) d(i) = 1.0;
  }
  // Only half of the scaling of the system: b becomes D^-1 b here, and generalised_inverse applies
  // the other D^-1 to the solution.
  if (op == 1)
    for (std::int64_t i = 1; i <= nn; ++i) b(i) = b(i) / d(i);
  for (std::int64_t i = 1; i <= nn; ++i) {
    for (std::int64_t j = 1; j <= i; ++j) {
      const std::int64_t p = IPOS_PACKED8(i, j);
      a(p) = a(p) / (d(i) * d(j));
    }
    // Scaling by the root of the absolute value keeps the sign, so a negative diagonal is still
    // visible here. Only operation 3 reports this status.
    if (a(IPOS_PACKED8(i, i)) < 0.0) status = 0;
  }
  return d;
}

// Operations 0 and 1: the generalised inverse, and for 1 the solution b.
Array2<double> generalised_inverse(const Decomposition& e, std::int32_t op, double tol,
                                   VecRef<double> b, Array1<double>& s) {
  const std::int64_t nn = e.nn;
  Array1<double> inv(nn);
  // The same inclusive test as the rank count in PINV, so exactly rank eigenvalues are inverted.
  for (std::int64_t i = 1; i <= nn; ++i) inv(i) = e.lam(i) >= tol ? 1.0 / e.lam(i) : 0.0;
  Array2<double> g = rebuild(e.vm, inv);
  for (std::int64_t i = 1; i <= nn; ++i) s(i) = 1.0 / e.d(i);
  if (op == 1) {
    // Every row of the product reads the whole of b, so the result is collected in t before b is
    // overwritten.
    Array1<double> t(nn);
    for (std::int64_t i = 1; i <= nn; ++i) {
      double acc = 0.0;
      for (std::int64_t j = 1; j <= nn; ++j) acc += g(i, j) * b(j);
      t(i) = acc;
    }
    for (std::int64_t i = 1; i <= nn; ++i) b(i) = t(i) * s(i);
  }
  return g;
}

// Operation 3: bending towards the mean eigenvalue until the smallest is
// 1.1 tol, refused when the smallest is -bound or below.
Array2<double> bend(const Decomposition& e, std::int32_t rank, double bound, double tol,
                    VecRef<double> w, double& det, std::int32_t& status, Array1<double>& s) {
  const std::int64_t nn = e.nn;
  Array1<double>& lam = e.lam;
  const double mean = e.mean;
  if (rank < nn) {
    if (-bound < lam(1) && lam(1) < tol) {
      // With eigenvalues -0.02 and 2.02, mean 1 and tol 0.01, f = (0.011 - 1) / (-0.02 - 1) =
      // 0.9696, giving 0.011 and 1.989. Deviations from the mean shrink by one factor, so the sum
      // stays 2. A smallest eigenvalue equal to the mean means that all are equal, and f = 1
      // avoids dividing by zero.
      const double f = lam(1) == mean ? 1.0 : (1.1 * tol - mean) / (lam(1) - mean);
      for (std::int64_t i = 1; i <= nn; ++i) {
        lam(i) = mean + (lam(i) - mean) * f;
        w(i) = lam(i);
      }
      det = determinant(e.d, lam);
    } else {
      status = 0;  // refused: rebuilt from the unchanged eigenvalues
    }
  }
  Array2<double> g = rebuild(e.vm, lam);
  for (std::int64_t i = 1; i <= nn; ++i) s(i) = e.d(i);
  return g;
}

// Operation 8: the given number of smallest eigenvalues set to 1.1 tol.
Array2<double> fix_smallest(const Decomposition& e, std::int64_t fixed, double tol,
                            VecRef<double> w, double& lmin, double& det, Array1<double>& s) {
  const std::int64_t nn = e.nn;
  Array1<double>& lam = e.lam;
  // The eigenvalues ascend, so the first ones are the smallest; a count above the order changes
  // all of them.
  for (std::int64_t i = 1; i <= nn && i <= fixed; ++i) {
    lam(i) = 1.1 * tol;
    w(i) = lam(i);
  }
  Array2<double> g = rebuild(e.vm, lam);
  lmin = 1.1 * tol;
  det = determinant(e.d, lam);
  for (std::int64_t i = 1; i <= nn; ++i) s(i) = e.d(i);
  return g;
}

// Operation 9: the eigen-decomposition listed, then the reduced-rank fit
// normalised to unit diagonal.
Array2<double> reduced_rank_fit(const Decomposition& e, double bound, double tol, VecRef<double> w,
                                double& lmin, double& det, Array1<double>& s) {
  const std::int64_t nn = e.nn;
  Array1<double>& lam = e.lam;
  const MatRef<double>& vm = e.vm;
  // Listed before the loops below change the eigenvalues, one line for each with its eigenvector.
  say("eigenvalues and -vectors");
  std::vector<double> vec(static_cast<std::size_t>(nn));
  for (std::int64_t i = 1; i <= nn; ++i) {
    for (std::int64_t k = 1; k <= nn; ++k) vec[static_cast<std::size_t>(k - 1)] = vm(k, i);
    say(lam(i), vec);
  }
  double total = 0.0;
  for (std::int64_t i = 1; i <= nn; ++i) {
    if (lam(i) < tol) lam(i) = bound;
    total += lam(i);
  }
  // Brings the sum back to n, the trace of a correlation matrix. With n = 2, eigenvalues 0.001 and
  // 1.999, tol 0.01 and bound 0, they become 0 and 1.999, then 0 and 2.
  const double factor = static_cast<double>(nn) / total;
  for (std::int64_t i = 1; i <= nn; ++i) {
    lam(i) = lam(i) * factor;
    w(i) = lam(i);
  }
  Array2<double> g = rebuild(vm, lam);
  Array1<double> unit(nn);
  // Taken from the diagonal before the next loop, which overwrites that diagonal while later
  // elements still need the factors.
  for (std::int64_t i = 1; i <= nn; ++i) unit(i) = 1.0 / std::sqrt(g(i, i));
  for (std::int64_t j = 1; j <= nn; ++j)
    for (std::int64_t i = 1; i <= nn; ++i) g(i, j) = unit(i) * g(i, j) * unit(j);
  lmin = lam(1);
  det = determinant(e.d, lam);
  for (std::int64_t i = 1; i <= nn; ++i) s(i) = e.d(i);
  return g;
}

}  // namespace

void PINV(VecRef<double> a, std::int32_t n, VecRef<double> b, double& det, double bound, double tol,
          VecRef<double> w, VecRef<double> v, double& lmin, std::int32_t& rank,
          std::int32_t& info) {
  std::int64_t fixed = 0;  // eigenvalues to fix in operation 8
  // An entry of 8003 gives operation 8 with the three smallest eigenvalues to fix.
  if (info >= 8000) {
    fixed = info - 8000;
    info = 8;
  }
  const std::int32_t op = info;
  // Starts at 1 for operation 3 only; the later checks can clear it but never set it again.
  std::int32_t status = op == 3 ? 1 : 0;
  const std::int64_t nn = n > 0 ? n : 0;
  const std::int64_t nv = nn * (nn + 1) / 2;
  if (a.size() < nv) short_array("A", a.size(), nv);
  if (w.size() < nn) short_array("EIGVAL", w.size(), nn);
  if (v.size() < nn * nn) short_array("EIGVEC", v.size(), nn * nn);
  if (op == 1 && b.size() < nn) short_array("B", b.size(), nn);
  // A column-major view over v, so RSP writes the eigenvectors straight into the caller's array.
  const MatRef<double> vm(v.data(), nn, nn, v.step(), nn * v.step());

  // Must come before RSP, which overwrites a; from here on d alone holds the units.
  const Array1<double> d = scale_to_correlation(a, b, nn, op, status);

  std::int32_t ierr = 0;
  Array1<double> fv1(nn), fv2(nn);
  RSP(static_cast<std::int32_t>(nn), static_cast<std::int32_t>(nn), static_cast<std::int32_t>(nv),
      a, w, 1, vm, fv1, fv2, ierr);
  if (ierr != 0) eispack_failure(ierr);

  // An empty matrix has no smallest eigenvalue or mean to compute, so the outputs are set here
  // directly.
  if (nn == 0) {
    lmin = std::numeric_limits<double>::max();
    rank = 0;
    det = 1.0;
    if (!legal(op)) illegal_operation(op);
    if (op == 8) lmin = 1.1 * tol;
    info = op == 8 || op == 9 ? op : status;
    return;
  }

  Array1<double> lam(nn);
  for (std::int64_t i = 1; i <= nn; ++i) lam(i) = w(i);
  // Operation 3 leaves lmin and rank at these values from before the bending, while w and det
  // follow the changed eigenvalues.
  lmin = lam(1);
  rank = 0;
  double sum = 0.0;
  for (std::int64_t i = 1; i <= nn; ++i) {
    if (lam(i) >= tol) ++rank;
    sum += lam(i);
  }
  // More than one eigenvalue below tol clears the status, as with order 4 and rank 2, but does not
  // by itself prevent the bending.
  if (rank < nn - 1) status = 0;
  const double mean = sum / static_cast<double>(nn);
  det = determinant(d, lam);

  const Decomposition e{nn, vm, d, lam, mean};
  Array2<double> g;
  Array1<double> s(nn);  // scale factors of the result
  switch (op) {
    case 0:
    case 1:
      g = generalised_inverse(e, op, tol, b, s);
      status = 0;
      break;
    case 3:
      g = bend(e, rank, bound, tol, w, det, status, s);
      break;
    case 8:
      g = fix_smallest(e, fixed, tol, w, lmin, det, s);
      status = 8;
      break;
    case 9:
      g = reduced_rank_fit(e, bound, tol, w, lmin, det, s);
      status = 9;
      break;
    default:
      illegal_operation(op);
  }

  // Only the lower triangle is stored. An element of 3e-16 with scale factors of 1000 becomes 0,
  // although in its own units it would be 3e-10.
  for (std::int64_t i = 1; i <= nn; ++i)
    for (std::int64_t j = 1; j <= i; ++j) {
      a(IPOS_PACKED8(i, j)) = std::fabs(g(i, j)) < result_zero ? 0.0 : g(i, j) * s(i) * s(j);
    }
  info = status;
}

}  // namespace zav::dense
