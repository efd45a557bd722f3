/*
 * Gives the steps after the solve access to single elements of the inverse coefficient matrix
 * through one interface, mme::InverseSource. The two selection functions choose a source from the
 * method's front end and from the flags that tell what the solve left in the store. Some sources
 * read the run's own arrays or factor in place, so these must outlive the source and stay
 * unchanged; the sources that make a new SNLDL factor work on copies and leave the store as it is.
 */
#include "solve/output_inverse.h"

#include <algorithm>
#include <map>
#include <vector>

#include "solve/snldl_front_end.h"
#include "solve/spfac_front_end.h"

namespace zav::solve {

namespace {

SparseSystem store_system(mme::MmeStore& s) {
  return {s.neq, &s.ifirst, &s.ivcol, &s.zhz, &s.rhs, &s.sol, &s.PEV};
}

// After method 30 without specified solutions zhz_f holds L^-1 in its
// lower triangle: C^-1(r, c) = sum over k >= max(r, c) of L^-1(k, r) L^-1(k, c).
class InverseFactorProducts final : public mme::InverseSource {
 public:
  explicit InverseFactorProducts(const Array2<double>& linv) : l_(linv) {}
  double element(std::int32_t r, std::int32_t c) const override {
    double sum = 0.0;
    // Row k of L^-1 ends at column k, so terms with k below max(r, c) are zero and the upper
    // triangle of l_ is not read. With 3 rows, element(1, 2) is l(2,1) l(2,2) + l(3,1) l(3,2).
    for (std::int64_t k = std::max(r, c); k <= l_.rows(); ++k) sum += l_(k, r) * l_(k, c);
    return sum;
  }

 private:
  const Array2<double>& l_;
};

// A selected inverse of the coefficients on their own pattern, made with
// SNLDL on copies.
class SelectedInverseCopy final : public mme::InverseSource {
 public:
  SelectedInverseCopy(mme::MmeStore& store, const sparse::PivotScales& scales)
      : ia_(store.ifirst), ja_(store.ivcol), a_(store.zhz), view_(ia_, ja_, a_) {
    SparseSystem eq{store.neq, &ia_, &ja_, &a_, nullptr, nullptr, nullptr};
    // The factor state is needed only until the inverse has been written into a_, so it is dropped
    // at the end of the constructor.
    SnldlFrontEndState s;
    snldl_factorise_quietly(eq, s, scales);
    snldl_selected_inverse_quietly(eq, s);
  }
  double element(std::int32_t r, std::int32_t c) const override { return view_.element(r, c); }

 private:
  Array1<std::int32_t> ia_, ja_;
  Array1<double> a_;
  CsrInverse view_;
};

// Columns of the inverse by solves with an SNLDL factor of the
// coefficients, one solve per column asked for, kept.
class SolvedColumns final : public mme::InverseSource {
 public:
  // A null coefficients pointer means that store.zhz still holds the coefficients. Whichever array
  // is taken is copied, since the factorisation is given the member arrays.
  SolvedColumns(mme::MmeStore& store, const Array1<double>* coefficients,
                const sparse::PivotScales& scales)
      : n_(store.neq),
        ia_(store.ifirst),
        ja_(store.ivcol),
        a_(coefficients ? *coefficients : store.zhz) {
    SparseSystem eq{n_, &ia_, &ja_, &a_, nullptr, nullptr, nullptr};
    snldl_factorise_quietly(eq, s_, scales);
  }
  // Column c is the solution x of C x = e(c), and the element is x(r). Each new c costs one solve
  // and keeps n_ values, so callers do best to vary r within few columns. The cache changes inside
  // this const method, so concurrent calls need a lock.
  double element(std::int32_t r, std::int32_t c) const override {
    auto it = columns_.find(c);
    if (it == columns_.end()) {
      Array1<double> e(n_, 0.0), x(n_, 0.0);
      e(c) = 1.0;
      snldl_solve_quietly(s_, e, x);
      it = columns_.emplace(c, std::move(x)).first;
    }
    return it->second(r);
  }

 private:
  std::int32_t n_;
  Array1<std::int32_t> ia_, ja_;
  Array1<double> a_;
  mutable SnldlFrontEndState s_;
  mutable std::map<std::int32_t, Array1<double>> columns_;
};

class SpfacSubsets final : public mme::InverseSource {
 public:
  SpfacSubsets(RunContext& run, mme::MmeStore& store, SpfacFrontEndState& s)
      : run_(run), eq_(store_system(store)), s_(s) {}
  double element(std::int32_t r, std::int32_t c) const override {
    return spfac_inverse_element(run_, eq_, s_, r, c);
  }

 private:
  RunContext& run_;
  mutable SparseSystem eq_;
  SpfacFrontEndState& s_;
};

std::unique_ptr<mme::InverseSource> dense(const OutputInverseInput& in) {
  using T = mme::DenseInverse::Triangle;
  // All three cases read the same array. Taking an inverse for an inverse factor, or the wrong
  // triangle, would give wrong numbers without any error.
  if (in.method.number == 31) return std::make_unique<mme::DenseInverse>(in.store.zhz_f, T::upper);
  if (in.dense_inverse_held) return std::make_unique<mme::DenseInverse>(in.store.zhz_f, T::lower);
  return std::make_unique<InverseFactorProducts>(in.store.zhz_f);
}

}  // namespace

// Each row is scanned linearly, so its columns may stand in any order. For (5, 2), row 2 is
// searched for column 5, then row 5 for column 2.
double CsrInverse::element(std::int32_t r, std::int32_t c) const {
  const std::int32_t lo = std::min(r, c), hi = std::max(r, c);
  for (std::int32_t k = ia_(lo); k < ia_(lo + 1); ++k)
    if (ja_(k) == hi) return a_(k);
  for (std::int32_t k = ia_(hi); k < ia_(hi + 1); ++k)
    if (ja_(k) == lo) return a_(k);
  return 0.0;
}

std::unique_ptr<mme::InverseSource> pattern_inverse(const OutputInverseInput& in) {
  switch (in.method.front_end) {
    case FrontEnd::dense_lapack:
      return dense(in);
    // There is no source for this front end, so callers must test the result for null.
    case FrontEnd::coef_export:
      return nullptr;
    default:
      break;
  }
  // The flag decides how zhz is understood: as the inverse, read in place, or as coefficients
  // still to be factorised.
  if (in.inverse_in_a)
    return std::make_unique<CsrInverse>(in.store.ifirst, in.store.ivcol, in.store.zhz);
  return std::make_unique<SelectedInverseCopy>(in.store, in.pivot_scales);
}

std::unique_ptr<mme::InverseSource> any_inverse(const OutputInverseInput& in) {
  switch (in.method.front_end) {
    case FrontEnd::dense_lapack:
      return dense(in);
    case FrontEnd::coef_export:
      return nullptr;
    case FrontEnd::spfac:
      return std::make_unique<SpfacSubsets>(in.run, in.store, in.front.spfac);
    case FrontEnd::snldl:
      return std::make_unique<SolvedColumns>(in.store, &in.front.snldl.coefficients,
                                             in.pivot_scales);
    default:
      return std::make_unique<SolvedColumns>(in.store, nullptr, in.pivot_scales);
  }
}

}  // namespace zav::solve
