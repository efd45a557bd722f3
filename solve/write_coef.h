// Export of the mixed-model equations (method 100), WRITE_COEF: the file
// COEF in the working directory, one line (2I8,G25.15) per element that is
// not exactly 0 (a NaN is written):
//   0  i  rhs(i)      for i = 1..neq ascending            (right-hand side)
//   i  j  a(i,j)      rows ascending, each row's stored elements in their
//                     stored order, j >= i                  (upper triangle)
// COEF is created as a new file: when one exists already the run ends with
// exit status 16 before anything is written, and the existing file is left
// alone. A write or close that fails removes the incomplete file and ends
// the run with exit status 16. The listing shows the counts written.
#pragma once

#include <cstdint>

#include "common/fio/work_units.h"
#include "common/memory/array1.h"
#include "solve/pardiso/pardiso_solve.h"

namespace zav::solve {

struct CoefCounts {
  std::int64_t rhs_records = 0;
  std::int64_t matrix_records = 0;
};

CoefCounts WRITE_COEF(const CsrUpperView& matrix, const Array1<double>& rhs);

}  // namespace zav::solve
