// Full dense products of square double matrices (column-major, order n) for
// the matrix deviates. The triangular shapes of their factors are not
// exploited; any order of summation gives the same matrix within rounding.
#pragma once

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"

namespace zav::random {

// a b
Array2<double> product(dense::MatRef<const double> a, dense::MatRef<const double> b);
// a b^T
Array2<double> product_bt(dense::MatRef<const double> a, dense::MatRef<const double> b);
// a x
Array1<double> product(dense::MatRef<const double> a, dense::VecRef<const double> x);

}  // namespace zav::random
