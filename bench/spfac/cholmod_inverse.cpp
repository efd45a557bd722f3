// The CHOLMOD reference of the REML benchmark: SuiteSparse CHOLMOD's
// supernodal factorisation of the equations ZAV4 exported to COEF (method
// 100), plus the sparse inverse of the same matrix computed on CHOLMOD's own
// factor (CHOLMOD has none): the elements of inv(A) on the pattern of L.
//
//   cholmod_inverse COEF [REPEATS] [THREADS]
//
// THREADS is a BLAS thread count or a comma list of them (default 1); the
// matrix is read and analysed once (CHOLMOD's default choice of ordering,
// supernodal LL'), then for each thread count the factorisation and the
// inverse run REPEATS times (default 3) and the shortest wall-clock time of
// each is kept. Each thread count prints the line
//   "reference on T BLAS thread(s): factorise F s, inverse I s, sum S s"
// The inverse is checked against columns of inv(A) from CHOLMOD's solve
// with unit vectors (32 columns spread over the order), and, on matrices of at most 3000
// equations, against the dense inverse (LAPACK dpotrf and dpotri).
//
// The inverse, supernode by supernode from the last to the first, with J
// the supernode's columns and B its rows below (Z = inv(A), A = L L'):
//   Y    = L_BJ inv(L_JJ)
//   Z_BJ = -Z_BB Y
//   Z_JJ = inv(L_JJ L_JJ') - Y' Z_BJ
// Z is stored in the layout of L's values, so Z_BB is gathered from the
// blocks of the supernodes that own B's rows (every row of B after b lies in
// the structure of the supernode holding column b).
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sparse/snldl/dense/blas.h"

#include "cholmod_coef.h"

extern "C" void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info,
                        std::size_t);

namespace {

namespace blas = zav::snldl::blas;

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cholmod_inverse: %s\n", what);
  std::exit(1);
}

// The supernodal factor as CHOLMOD holds it (0-based, int indices):
// supernode k has the columns super[k]..super[k+1]-1, the rows
// s[pi[k]..pi[k+1]-1] (its own columns first) and the values from x[px[k]],
// column by column with one place per row.
struct Supernodes {
  int n = 0, nsuper = 0;
  const int *super = nullptr, *pi = nullptr, *px = nullptr, *s = nullptr;
  const double* x = nullptr;
  std::size_t xsize = 0;
  std::vector<int> owner;  // column -> supernode

  explicit Supernodes(const cholmod_factor* L) {
    if (!L->is_super || !L->is_ll || L->itype != CHOLMOD_INT || L->xtype != CHOLMOD_REAL)
      fail("the factor is not a real supernodal LL' with int indices");
    n = static_cast<int>(L->n);
    nsuper = static_cast<int>(L->nsuper);
    super = static_cast<const int*>(L->super);
    pi = static_cast<const int*>(L->pi);
    px = static_cast<const int*>(L->px);
    s = static_cast<const int*>(L->s);
    x = static_cast<const double*>(L->x);
    xsize = L->xsize;
    owner.assign(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < nsuper; ++k) {
      for (int j = super[k]; j < super[k + 1]; ++j) owner[static_cast<std::size_t>(j)] = k;
      // The gather relies on ascending rows below the own columns.
      const int nc = super[k + 1] - super[k];
      for (int p = pi[k]; p < pi[k + 1]; ++p) {
        const int local = p - pi[k];
        if (local < nc ? s[p] != super[k] + local : s[p] <= s[p - 1])
          fail("a supernode's rows are not its columns followed by ascending rows");
      }
    }
  }
  int ncols(int k) const { return super[k + 1] - super[k]; }
  int nrows(int k) const { return pi[k + 1] - pi[k]; }
};

// Work blocks of the inverse, sized for the largest supernode.
struct InverseWork {
  std::vector<double> y, zbb, zjj;
  std::vector<int> loc;
};

// Z_BB (nb x nb, lower triangle, column-major) from the computed blocks of
// Z: consecutive rows of B owned by one supernode q share the local places
// of the rows after them in q's structure.
void gather_zbb(const Supernodes& f, const std::vector<double>& z, const int* rows, int nb,
                double* zbb, int* loc) {
  int cb = 0;
  while (cb < nb) {
    const int q = f.owner[static_cast<std::size_t>(rows[cb])];
    const int first = f.super[q], nc = f.ncols(q), nr = f.nrows(q);
    const int last = first + nc - 1;
    int ge = cb;
    while (ge < nb && rows[ge] <= last) {
      loc[ge] = rows[ge] - first;
      ++ge;
    }
    const int* qrows = f.s + f.pi[q];
    const int* at = qrows + nc;
    const int* end = qrows + nr;
    for (int ca = ge; ca < nb; ++ca) {
      at = std::lower_bound(at, end, rows[ca]);
      if (at == end || *at != rows[ca]) fail("a row of B is missing from its owner's structure");
      loc[ca] = static_cast<int>(at - qrows);
    }
    const double* zq = z.data() + f.px[q];
    for (int col = cb; col < ge; ++col) {
      const double* src = zq + static_cast<std::int64_t>(rows[col] - first) * nr;
      double* dst = zbb + static_cast<std::int64_t>(col) * nb;
      for (int ca = col; ca < nb; ++ca) dst[ca] = src[loc[ca]];
    }
    cb = ge;
  }
}

// The elements of inv(A) on the pattern of L, into z (L->x's layout; the
// places above the diagonal of each diagonal block are left as they are).
void sparse_inverse(const Supernodes& f, std::vector<double>& z, InverseWork& w) {
  for (int k = f.nsuper - 1; k >= 0; --k) {
    const int nc = f.ncols(k), nr = f.nrows(k), nb = nr - nc;
    const double* lk = f.x + f.px[k];
    double* zk = z.data() + f.px[k];
    // inv(L_JJ L_JJ') from the diagonal block.
    double* zjj = w.zjj.data();
    for (int j = 0; j < nc; ++j)
      for (int i = j; i < nc; ++i)
        zjj[i + static_cast<std::int64_t>(j) * nc] = lk[i + static_cast<std::int64_t>(j) * nr];
    int info = 0;
    dpotri_("L", &nc, zjj, &nc, &info, 1);
    if (info != 0) fail("dpotri failed on a diagonal block");
    if (nb > 0) {
      double* y = w.y.data();
      for (int j = 0; j < nc; ++j)
        std::copy(lk + static_cast<std::int64_t>(j) * nr + nc,
                  lk + static_cast<std::int64_t>(j + 1) * nr,
                  y + static_cast<std::int64_t>(j) * nb);
      blas::dtrsm('R', 'L', 'N', 'N', nb, nc, 1.0, lk, nr, y, nb);
      gather_zbb(f, z, f.s + f.pi[k] + nc, nb, w.zbb.data(), w.loc.data());
      // Z_BJ straight into its place in Z, then Z_JJ -= Y' Z_BJ.
      blas::dsymm('L', 'L', nb, nc, -1.0, w.zbb.data(), nb, y, nb, 0.0, zk + nc, nr);
      blas::dgemm('T', 'N', nc, nc, nb, -1.0, y, nb, zk + nc, nr, 1.0, zjj, nc);
    }
    for (int j = 0; j < nc; ++j)
      for (int i = j; i < nc; ++i)
        zk[i + static_cast<std::int64_t>(j) * nr] = zjj[i + static_cast<std::int64_t>(j) * nc];
  }
}

InverseWork inverse_work(const Supernodes& f) {
  std::int64_t nb_max = 0, nc_max = 0;
  for (int k = 0; k < f.nsuper; ++k) {
    nc_max = std::max<std::int64_t>(nc_max, f.ncols(k));
    nb_max = std::max<std::int64_t>(nb_max, f.nrows(k) - f.ncols(k));
  }
  InverseWork w;
  w.y.resize(static_cast<std::size_t>(nb_max * nc_max));
  w.zbb.resize(static_cast<std::size_t>(nb_max * nb_max));
  w.zjj.resize(static_cast<std::size_t>(nc_max * nc_max));
  w.loc.resize(static_cast<std::size_t>(nb_max));
  return w;
}

// Largest differences of Z from reference elements of inv(A): the diagonal
// relative to the element, the rest relative to sqrt(d_i d_j) of the
// reference diagonal.
struct Difference {
  double diagonal = 0, off_diagonal = 0;
  std::int64_t compared = 0;
};

// Compares column j of Z (pivot order) with x, column perm[j] of inv(A) in
// the original order; djj is the reference element (j, j) and diag(i) that
// of row i (pivot order).
template <class Diag>
void compare_column(const Supernodes& f, const std::vector<double>& z, const int* perm, int j,
                    const double* x, Diag diag, Difference& d) {
  const int k = f.owner[static_cast<std::size_t>(j)], nr = f.nrows(k);
  const int local = j - f.super[k];
  const double* zj = z.data() + f.px[k] + static_cast<std::int64_t>(local) * nr;
  const double djj = x[perm[j]];
  for (int r = local; r < nr; ++r) {
    const int i = f.s[f.pi[k] + r];
    const double ref = x[perm[i]];
    const double e = std::fabs(zj[r] - ref);
    if (i == j)
      d.diagonal = std::max(d.diagonal, e / std::fabs(ref));
    else
      d.off_diagonal = std::max(d.off_diagonal, e / std::sqrt(std::fabs(djj * diag(i))));
    ++d.compared;
  }
}

// Columns of inv(A) from CHOLMOD's solve with unit vectors: SAMPLES pivot
// columns spread over the order, the last among them.
Difference check_by_solves(const Supernodes& f, const std::vector<double>& z, cholmod_factor* L,
                           int samples, cholmod_common* c) {
  const int* perm = static_cast<const int*>(L->Perm);
  cholmod_dense* e = cholmod_zeros(static_cast<size_t>(f.n), 1, CHOLMOD_REAL, c);
  auto* ex = static_cast<double*>(e->x);
  // Reference diagonal of the rows met: Z's own diagonal stands in for rows
  // whose column is not solved (the diagonal is checked in the solved
  // columns themselves).
  const auto zdiag = [&](int i) {
    const int q = f.owner[static_cast<std::size_t>(i)];
    const int local = i - f.super[q];
    return z[static_cast<std::size_t>(f.px[q] + static_cast<std::int64_t>(local) * f.nrows(q) +
                                      local)];
  };
  Difference d;
  for (int t = 0; t < samples; ++t) {
    const int j = static_cast<int>((static_cast<std::int64_t>(f.n - 1) * (samples - 1 - t)) /
                                   std::max(1, samples - 1));
    ex[perm[j]] = 1.0;
    cholmod_dense* x = cholmod_solve(CHOLMOD_A, L, e, c);
    ex[perm[j]] = 0.0;
    compare_column(f, z, perm, j, static_cast<const double*>(x->x), zdiag, d);
    cholmod_free_dense(&x, c);
  }
  cholmod_free_dense(&e, c);
  return d;
}

// Every element of Z against the dense inverse (dpotrf, dpotri) of A.
Difference check_dense(const Supernodes& f, const std::vector<double>& z, const System& s,
                       const int* perm) {
  const std::int64_t n = s.n;
  std::vector<double> a(static_cast<std::size_t>(n * n), 0.0);
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int32_t p = s.ia[static_cast<std::size_t>(i - 1)];
         p < s.ia[static_cast<std::size_t>(i)]; ++p) {
      const std::int64_t j = s.ja[static_cast<std::size_t>(p - 1)];
      // Lower triangle, column-major: row max, column min.
      a[static_cast<std::size_t>(std::max<std::int64_t>(i, j) - 1 +
                                 (std::min<std::int64_t>(i, j) - 1) * n)] +=
          s.a[static_cast<std::size_t>(p - 1)];
    }
  const int nn = s.n;
  int info = 0;
  dpotrf_("L", &nn, a.data(), &nn, &info, 1);
  if (info == 0) dpotri_("L", &nn, a.data(), &nn, &info, 1);
  if (info != 0) fail("the dense check: dpotrf or dpotri failed");
  for (std::int64_t j = 0; j < n; ++j)  // the upper triangle too
    for (std::int64_t i = j + 1; i < n; ++i)
      a[static_cast<std::size_t>(j + i * n)] = a[static_cast<std::size_t>(i + j * n)];
  const auto diag = [&](int i) {
    return a[static_cast<std::size_t>(perm[i] + static_cast<std::int64_t>(perm[i]) * n)];
  };
  Difference d;
  for (int j = 0; j < s.n; ++j)
    compare_column(f, z, perm, j, a.data() + static_cast<std::int64_t>(perm[j]) * n, diag, d);
  return d;
}

std::vector<int> thread_list(const char* text) {
  std::vector<int> list;
  std::string t = text;
  std::size_t at = 0;
  while (at <= t.size()) {
    const std::size_t comma = std::min(t.find(',', at), t.size());
    const int v = std::atoi(t.substr(at, comma - at).c_str());
    if (v < 1) fail("THREADS: positive counts separated by commas");
    list.push_back(v);
    at = comma + 1;
  }
  return list;
}

const char* ordering_name(int ordering) {
  switch (ordering) {
    case CHOLMOD_NATURAL:
      return "natural";
    case CHOLMOD_GIVEN:
      return "given";
    case CHOLMOD_AMD:
      return "AMD";
    case CHOLMOD_METIS:
      return "METIS";
    case CHOLMOD_NESDIS:
      return "NESDIS";
    case CHOLMOD_COLAMD:
      return "COLAMD";
    case CHOLMOD_POSTORDERED:
      return "postordered";
    default:
      return "unknown";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::vector<int> threads = thread_list(argc > 3 ? argv[3] : "1");
  System s;
  auto t0 = std::chrono::steady_clock::now();
  if (const int rc = read_coef_argument(argc, argv,
                                        "cholmod_inverse COEF [REPEATS] [THREADS[,THREADS...]]", s))
    return rc;
  std::printf("equations %d, stored elements %zu, read in %.2f s\n", s.n, s.a.size(), since(t0));

  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  cholmod_sparse* A = cholmod_matrix(s, c);
  t0 = std::chrono::steady_clock::now();
  cholmod_factor* symbolic = cholmod_analyze(A, &c);
  if (!symbolic) fail("cholmod_analyze failed");
  std::printf(
      "CHOLMOD analyse %.3f s: ordering %s (method %d of its default choice), factor entries %.0f "
      "(with the diagonal), flops %.3g\n",
      since(t0), ordering_name(symbolic->ordering), c.selected, c.lnz, c.fl);

  cholmod_factor* L = nullptr;
  std::vector<double> z;
  for (const int nt : threads) {
    openblas_set_num_threads(nt);
    double factorise = 1e300, inverse = 1e300;
    for (int r = 0; r < repeats; ++r) {
      cholmod_free_factor(&L, &c);
      L = cholmod_copy_factor(symbolic, &c);
      t0 = std::chrono::steady_clock::now();
      cholmod_factorize(A, L, &c);
      factorise = std::min(factorise, since(t0));
      if (c.status != CHOLMOD_OK) fail("cholmod_factorize: the matrix is not positive definite");
    }
    const Supernodes f(L);
    InverseWork w = inverse_work(f);
    z.assign(f.xsize, 0.0);
    for (int r = 0; r < repeats; ++r) {
      t0 = std::chrono::steady_clock::now();
      sparse_inverse(f, z, w);
      inverse = std::min(inverse, since(t0));
    }
    std::printf(
        "reference on %d BLAS thread(s): factorise %.3f s, inverse %.3f s, sum %.3f s "
        "(OpenBLAS reports %d; %d supernodes)\n",
        nt, factorise, inverse, factorise + inverse, openblas_get_num_threads(), f.nsuper);
  }

  const Supernodes f(L);
  std::int64_t entries = 0;  // the supernodal pattern, explicit zeros of merged supernodes included
  for (int k = 0; k < f.nsuper; ++k)
    entries += static_cast<std::int64_t>(f.ncols(k)) * f.nrows(k) -
               static_cast<std::int64_t>(f.ncols(k)) * (f.ncols(k) - 1) / 2;
  std::printf("inverse elements computed (the supernodal pattern of L) %lld\n",
              static_cast<long long>(entries));
  double trace = 0;
  for (int j = 0; j < f.n; ++j) {
    const int k = f.owner[static_cast<std::size_t>(j)], local = j - f.super[k];
    trace += z[static_cast<std::size_t>(f.px[k] + static_cast<std::int64_t>(local) * f.nrows(k) +
                                        local)];
  }
  std::printf("trace of the inverse %.12g\n", trace);
  constexpr int kSampledColumns = 32;
  const Difference ds = check_by_solves(f, z, L, kSampledColumns, &c);
  std::printf(
      "check against %d columns of inv(A) by solves: %lld elements, max relative difference "
      "diagonal %.2e, off-diagonal %.2e\n",
      kSampledColumns, static_cast<long long>(ds.compared), ds.diagonal, ds.off_diagonal);
  if (s.n <= 3000) {
    const Difference dd = check_dense(f, z, s, static_cast<const int*>(L->Perm));
    std::printf(
        "check against the dense inverse (dpotrf, dpotri): %lld elements, max relative "
        "difference diagonal %.2e, off-diagonal %.2e\n",
        static_cast<long long>(dd.compared), dd.diagonal, dd.off_diagonal);
  }
  cholmod_free_factor(&L, &c);
  cholmod_free_factor(&symbolic, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
  return 0;
}
