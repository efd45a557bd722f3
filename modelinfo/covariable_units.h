// A random regression's (co)variances have the units of its trait over
// those of its covariable (squared for a variance). The tests on the size
// of a variance (ZAV1's missing prior, ZAVAI's lock and the scales of its
// relative tests) take a regression's row of its matrix times the
// covariable's variance, which puts it in the units of the trait: a
// covariable recorded in other units moves none of their verdicts.
#pragma once

#include <cstdint>

#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

// The real input column of distinct covariable j of a trait.
std::int32_t covariable_column(const ModelRecord& m, std::int32_t j);

// The distinct covariable of a trait that reads input column `column`, 0
// when none does.
std::int32_t distinct_covariable(const ModelRecord& m, std::int32_t column);

// The contribution that makes position i of a random factor's matrix a
// random regression (the first regression with that row), 0 when the row
// is an intercept's, the factor a SNP factor (its covariables are
// genotype counts, without units) or of reduced rank (its rows are no
// traits).
std::int32_t regression_contribution(const RmatRecord& r, std::int32_t i);

// Sums of a covariable over the records of its trait.
struct CovariableSums {
  double n = 0.0, sum = 0.0, ssq = 0.0;
  void add(double x) {
    n += 1.0;
    sum += x;
    ssq += x * x;
  }
  // The covariable's variance, or its mean square where the variance is
  // not positive (a constant covariable), or 1 where neither is a positive
  // finite number: the factor that takes a regression's variance into the
  // units of its trait.
  double units() const;
};

}  // namespace zav::modelinfo
