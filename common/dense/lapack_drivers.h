// Whole-array drivers of the two LAPACK routines the dense module uses,
// with the behaviour the module's members rely on.
#pragma once

#include "common/memory/array1.h"

namespace zav::dense {

// Solves A X = B by LU factorisation with partial pivoting (DGESV). A is
// n x n and is overwritten by its LU factors; B has n rows (one column per
// right-hand side) and is overwritten by X. Does nothing for n = 0. Every
// failure ends the run with exit status 16 after the lines
//   " Program terminated in LAPACK_90 subroutine LA_GESV"
//   " Error indicator, INFO = " status
// on standard output: -1 when A is not square, -2 when B does not have n
// rows, -100 when the pivot indices cannot be allocated (followed by
// " The statement ALLOCATE causes STATUS = " 1), i > 0 when U(i,i) is
// exactly zero. A return therefore means success.
void LA_GESV(Array2<double>& a, Array2<double>& b);

// All eigenvalues (ascending, into w) and, for job 'V' or 'v', the
// orthonormal eigenvectors (into the columns of a) of the symmetric matrix
// held in the upper triangle of a (DSYEV). a must be square and w must have
// n elements. Reports nothing: a shape mismatch returns at once, and a
// failure to converge leaves whatever the routine left in a and w.
void LA_SYEV(Array2<double>& a, Array1<double>& w, char job);

}  // namespace zav::dense
