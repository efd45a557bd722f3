#include "sparse/itsolv/reduced_system.h"

#include <algorithm>
#include <cmath>

#include "sparse/itsolv/iteration_kernels.h"

namespace zav::itsolv {

namespace {

// With a caller's red-black order the couplings must run between the
// colours only, and with symmetric storage sit in the red rows; otherwise
// the products with H would read and write outside the black vectors.
bool couplings_fit_order(const System& s, std::int32_t nb) {
  const std::int32_t nr = s.n - nb;
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      // Only the column is looked at, so couplings that row removal set to zero still count.
      const std::int32_t j = s.ja(k);
      if (j == i) continue;
      if (i <= nr && j <= nr) return false;
      if (i > nr && (s.isym == 0 || j > nr)) return false;
    }
  return true;
}

}  // namespace

bool prepare_reduced(Frame& f, const std::function<std::int64_t(std::int64_t)>& required) {
  RunState& st = f.st;
  if (!f.check_dimension()) return false;
  const std::int64_t n = f.n();
  const std::int32_t nb_in = f.iparm(9);
  std::int64_t int_required = 0;
  if (f.iparm(10) != 0) int_required = n;
  if (nb_in < 0) int_required = 3 * n;
  // The removal and the ordering work in the workspaces before the black
  // order is known: their lengths are checked first, against the largest
  // requirement any order can give.
  const std::int64_t have = std::min<std::int64_t>(f.nw_given, f.wksp.n);
  if (f.iwksp.n < int_required || (f.iparm(10) != 0 && have < n))
    return f.check_workspace(required(n), int_required);
  if (!f.remove_rows()) return false;
  f.nb = nb_in;
  if (nb_in < 0 && !f.order_red_black()) return false;
  const Listing out = f.out();
  const std::int32_t code64 = 10 * f.info.m + 4;
  // A black subsystem index that does not fit the matrix: code 10 m + 4.
  auto index_error = [&] {
    f.code = code64;
    if (st.LEVEL >= 1) {
      out.blank();
      out.fmt("(10X,A)", "ERROR DETECTED IN RED-BLACK SUBSYSTEM INDEX");
      out.fmt("(10X,A,I5,A,I5,A)", "IER =", code64, " IPARM(9) =", f.nb, " (NB)");
    }
    return false;
  };
  if (f.nb < 0 || f.nb > n) return index_error();
  if (f.nb == 0 || f.nb == n) {
    f.nb = static_cast<std::int32_t>(n / 2);
    if (st.LEVEL >= 2 && nb_in >= 0) {
      out.blank();
      out.fmt("(10X,A,I5,A)", " IPARM(9) = ", nb_in, " IMPLIES MATRIX IS DIAGONAL");
      out.fmt("(10X,A,I5)", " NB RESET TO ", f.nb);
    }
  }
  if (nb_in < 0 && st.LEVEL >= 2) {
    out.blank();
    out.fmt("(10X,A,I5,A)", "ORDER OF BLACK SUBSYSTEM = ", f.nb, " (NB)");
  }
  if (nb_in >= 0 && !couplings_fit_order(f.sys, f.nb)) return index_error();
  if (!f.check_workspace(required(f.nb), int_required)) return false;
  if (nb_in < 0 && !f.permute()) return false;
  return f.scale(f.iparm(8));
}

void RED_TO_BLACK_SWEEP(const System& s, std::int32_t nb, const RVec& vr, const RVec& vb) {
  const std::int32_t nr = s.n - nb;
  // Here the black rows hold H' themselves, and their red columns index vr directly.
  if (s.isym != 0) {
    for (std::int32_t i = 1; i <= nb; ++i) {
      double t = vb(i);
      for (std::int64_t k = s.ia(nr + i); k < s.ia(nr + i + 1); ++k) t -= s.a(k) * vr(s.ja(k));
      vb(i) = t;
    }
    return;
  }
  // With ISYM = 0 H is stored in the red rows alone, so each entry is used transposed; with nr =
  // 3, column 5 changes vb(2).
  for (std::int32_t i = 1; i <= nr; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) vb(s.ja(k) - nr) -= s.a(k) * vr(i);
}

void BLACK_TO_RED_SWEEP(const System& s, std::int32_t nb, const RVec& vb, const RVec& vr) {
  const std::int32_t nr = s.n - nb;
  for (std::int32_t i = 1; i <= nr; ++i) {
    double t = vr(i);
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) t -= s.a(k) * vb(s.ja(k) - nr);
    vr(i) = t;
  }
}

void reduced_stopping_test(RunState& st, std::int64_t nb, const RVec& ub) {
  update_u_norm2(st, nb, ub);
  // At CME = 1 the factor 1 - CME * CME would be 0, so this case passes a plain 1.0 and the norm.
  // CME = 0.8 gives the factor 0.36.
  if (st.CME == 1.0)
    decide_stop(st, 1.0, std::sqrt(st.U_NORM2));
  else
    decide_stop(st, std::sqrt(2.0 * st.RES_NORM2), (1.0 - st.CME * st.CME) * std::sqrt(st.U_NORM2));
}

void red_from_black(const System& s, std::int32_t nb, const RVec& u) {
  const std::int32_t nr = s.n - nb;
  // The right-hand side goes in first because the sweep subtracts from what the red part holds;
  // the black part of u is only read.
  DCOPY(nr, s.rhs, u);
  BLACK_TO_RED_SWEEP(s, nb, u.part(nr + 1, nb), u.part(1, nr));
}

}  // namespace zav::itsolv
