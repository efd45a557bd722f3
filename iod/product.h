// MME_TIMES_VEC: q = A p by iteration on data. The data part X'R^-1 X p is
// one parallel pass over the records, each record adding R_r^-1 (X_r p)
// through X_r': the records in memory are read in their packed form
// (packed_records.h), in the order of their last equation, and a block
// read from the scratch units in the same order, so that a batch sums
// alike in memory and on disk. Each batch is cut into NTHREADS slices,
// slice t adding into its own column t of voo; the columns are then added
// in the order 1..T by slices of rows. A column holds the fixed equations
// and the window of the other equations that the slice's records touch
// (about neq/T for records in equation order); outside its window a column
// is zero, so the sums are those of full columns. The structure part adds
// (G^-1 (x) I) p for factors of type I and SNP and (G^-1 (x) K^-1) p for
// the related types by slices of levels, each level's equations from its
// own row of the structure; the column sums and the structure terms are
// one pass by slices of rows that never split a level. Since the slices
// depend on NTHREADS only, q is the same on any number of threads.
#pragma once

#include <cstdint>
#include <string_view>

#include "iod/zav5_state.h"

namespace zav::iod {

// Finds the windows and sizes voo (first call of a run).
void plan_product(Zav5State& st, std::string_view routine);

// p and q hold neq elements (Array1 data, element i at [i-1]).
void MME_TIMES_VEC(Zav5State& st, std::int32_t iteration, const double* p, double* q);

// The same, then the restricted equations of q set to 0 (when on), and
// p'q returned as dot() forms it: the conjugate-gradient round's product.
double product_dot(Zav5State& st, std::int32_t iteration, const double* p, double* q);

}  // namespace zav::iod
