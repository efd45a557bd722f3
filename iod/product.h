// MME_TIMES_VEC: q = A p by iteration on data. The data part X'R^-1 X p is
// one parallel pass over the buffered records, the records of each batch
// cut into NTHREADS slices, slice t adding into its own column t of voo;
// the columns are then added in the order 1..T by slices of rows. The
// structure part adds (G^-1 (x) I) p for factors of type I and SNP and
// (G^-1 (x) K^-1) p for the related types, the stored elements cut into
// slices the same way and their columns added serially. Since the slices
// depend on NTHREADS only, q is the same on any number of threads.
#pragma once

#include <cstdint>

#include "iod/zav5_state.h"

namespace zav::iod {

// voo must hold neq x NTHREADS doubles; p and q hold neq elements (1-based
// Array1 data, element i at [i-1]).
void MME_TIMES_VEC(Zav5State& st, std::int32_t iteration, const double* p, double* q);

}  // namespace zav::iod
