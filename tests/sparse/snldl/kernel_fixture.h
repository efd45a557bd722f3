// Factorisation, solve and log-determinant of a dense test matrix through
// the supernodal kernels on a layout built by layout_helper.h.
#pragma once

#include <cmath>
#include <vector>

#include "layout_helper.h"
#include "sparse/snldl/factor/numfac_kernel.h"
#include "sparse/snldl/state/snldl_state.h"
#include "sparse/snldl/substitution/solve_kernels.h"

namespace zav::snldl::test {

// The factor's numbers stay in the layout, so solve and logdet take a fresh ref() from it. `ldl`
// records which kind of factor was made, because those later calls must pass the matching flag.
struct Factored {
  std::unique_ptr<Layout> lay;
  KernelResult res;
  bool ldl = true;
};

// The kernel's options for the pivot rules of the tests.
inline KernelOptions kernel_options(bool kachman, bool ldl, double rho,
                                    const std::vector<double>& scale, std::int32_t block,
                                    std::int32_t maxcol) {
  KernelOptions opt;
  opt.kachman = kachman;
  opt.ldl = ldl;
  opt.tau = kDefaultAbsPivot;
  opt.rho = rho;
  opt.scale = scale;
  opt.block = block;
  opt.maxcol = maxcol;
  return opt;
}

// Equations in `constrained` count from 0. A failed load is reported here, but `res.status` is
// left to the caller to check.
inline Factored factorise(const zav::test::Dense& m, std::int32_t t, std::int32_t block,
                          bool kachman = true, bool ldl = true, std::int32_t max_width = 1 << 30,
                          const std::vector<int>& constrained = {}, double rho = kDefaultRelPivot,
                          const std::vector<double>& scale = {}) {
  Factored out;
  out.ldl = ldl;
  out.lay = make_layout(m, t, max_width);
  Layout& L = *out.lay;
  // Flags are set before the load and the kernel run; equation 3 sets eqflag(4).
  for (int c : constrained) L.eqflag(c + 1) = 1;
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  FactorRef f = L.ref();
  EXPECT_EQ(snldl_load_matrix(f, csr.ia, csr.ja, csr.a, L.iperm), 0);
  const KernelOptions opt = kernel_options(kachman, ldl, rho, scale, block, L.maxcol);
  out.res = snldl_numfac_kernel(f, opt, snldl_work_size(f).work);
  return out;
}

// The sweeps overwrite the copy `w` in turn, so forward, diagonal and backward must keep this
// order and `b` stays unchanged.
inline std::vector<double> solve(Factored& fa, const std::vector<double>& b) {
  FactorRef f = fa.lay->ref();
  std::vector<double> w = b;
  const std::int32_t flag = fa.ldl ? kLdlFlag : kCholeskyFlag;
  EXPECT_EQ(snldl_forward(f, 1, w, flag), 0);
  EXPECT_EQ(snldl_diagsolve(f, 1, w, flag), 0);
  EXPECT_EQ(snldl_backward(f, 1, w, flag), 0);
  return w;
}

inline double logdet(Factored& fa) {
  return snldl_logdet(fa.lay->ref(), fa.ldl ? kLdlFlag : kCholeskyFlag);
}

// Log-determinant of a positive definite matrix by a dense Cholesky.
inline double dense_logdet(zav::test::Dense m) {
  // Each column first loses the products of the columns before it, then is divided by its pivot
  // root. The determinant is the squared product of those roots, hence the factor 2: a 1 x 1
  // matrix of 4 gives 2 log 2 = log 4.
  double s = 0.0;
  for (int j = 0; j < m.n; ++j) {
    for (int k = 0; k < j; ++k) m(j, j) -= m(j, k) * m(j, k);
    const double d = std::sqrt(m(j, j));
    s += 2.0 * std::log(d);
    for (int i = j + 1; i < m.n; ++i) {
      for (int k = 0; k < j; ++k) m(i, j) -= m(i, k) * m(j, k);
      m(i, j) /= d;
    }
  }
  return s;
}

// Unequal values, starting 1.0, 1.36, 1.70.
inline std::vector<double> ramp(int n) {
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.37 * i - 0.01 * i * i;
  return b;
}

}  // namespace zav::snldl::test
