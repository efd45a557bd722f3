// The dense matrix module DENSE_SYM: semidefinite Cholesky family, general
// solve and inverse, symmetric eigen-decomposition and bending, matrix
// printing, storage conversions and small constructors.
#pragma once

#include "common/dense/general_solve.h"
#include "common/dense/matrix_out.h"
#include "common/dense/matrix_ref.h"
#include "common/dense/semidefinite.h"
#include "common/dense/storage.h"
#include "common/dense/sym_eigen.h"
