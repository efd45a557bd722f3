// Numeric factorisation with the dependency rule, solves, determinants and
// the check of a solution.
#pragma once

#include <cstdint>
#include <span>

#include "common/dependency/dependency_rule.h"
#include "sparse/spfac/factor.h"
#include "sparse/spfac/workspace.h"

namespace zav::spfac {

inline constexpr double kCheckTolerance = 1e-8;

// Row lists of the strictly upper part of the permuted matrix (row
// min(IPERM(i), IPERM(j)), column the larger) and its diagonal in L_DIAG.
// L_DIAG is cleared first, so a row without a stored diagonal gets 0 (never
// the previous factorisation's value). DIAG_SEEN (n integers) marks the
// diagonals met: a diagonal stored twice returns false with its equation
// in `repeated`. COUNT is scratch of n integers.
bool SPFAC_LOAD_VALUES(std::int32_t n, Ints1 ia, Ints1 ja, Doubles1 a, Ints1 rowstart, Ints1 cols,
                       Reals1 vals, Reals1 l_diag, Ints1 iperm, Ints1 count, Ints1 diag_seen,
                       std::int32_t& repeated);

// Copies the row lists into the factor's pattern (fill positions 0). WORK is
// n reals of scratch. A non-zero entry outside the pattern returns false
// with its pivot row and column (the first one met).
bool SPFAC_LOAD_FACTOR(std::int32_t n, Ints1 rowstart, Ints1 cols, Reals1 vals, const Factor& f,
                       Reals1 work, std::int32_t& row, std::int32_t& col);

// Left-looking column Cholesky factorisation; a column that the dependency
// rule (common/dependency/dependency_rule.h, relative level TOL) rejects is zeroed and
// left out of RANK. Leaves l_jj in L_DIAG and l_ij in L_VALUES. LINK and
// FIRST: n integers; TEMP: n reals. NEGATIVE (when given) counts the zeroed
// columns whose reduced pivot is negative beyond rounding, which no positive
// semi-definite matrix has; FIRST_NEGATIVE receives the pivot position of
// the first one (0: none). SCALE (when not empty) is the rule's scale of
// every column, in pivot order; empty: 1.
void SPFAC_NUMFAC(const Factor& f, Ints1 link, Ints1 first, Reals1 temp, double tol,
                  std::int32_t& rank, std::int32_t* negative = nullptr,
                  std::int32_t* first_negative = nullptr, std::span<const double> scale = {});

// The same factorisation in single precision without the dependency rule:
// a reduced pivot that is not positive sets FLAG = 1 and stops; otherwise
// l_jj = sqrt(pivot) goes to L_DIAG and the column's entries are divided by
// it. L_VALUES holds the matrix at the factor's pattern on entry (fill 0),
// L_DIAG its diagonal. LINK and FIRST: n integers; TEMP: n reals.
void SPFAC_NUMFAC_SINGLE(std::int32_t n, Ints1 l_colstart, Floats1 l_values, Ints1 l_substart,
                         Ints1 l_subs, Floats1 l_diag, Ints1 link, Ints1 first, Floats1 temp,
                         std::int32_t& flag);

// Y = L B from the stored form (L = M D^1/2, so l_jj = sqrt(d_j)); only the
// columns with L_DIAG(j) > TOL take part. Vectors in pivot order.
void SPFAC_MULT_L(const Factor& f, Doubles1 b, Doubles1 y, double tol);

// Solves L' x = b in place from the stored form, from the last equation to
// the first; a zeroed equation gives 0. X in pivot order.
void SPFAC_SOLVE_LT(const Factor& f, Doubles1 x);

// Turns the factor into the stored form: columns with l_jj > TOL get
// -l_ij/l_jj and 1/l_jj^2; the others stay 0.
void SPFAC_INVERT_DIAG(const Factor& f, double tol);

// Solves in place, X in pivot order: forward, diagonal, backward.
void SPFAC_SOLVE(const Factor& f, Reals1 x);

// Determinant (product of d_j over the accepted equations, from 1) and
// log-determinant (sum of log d_j, from 0), from the stored form.
double SPFAC_DET(std::int32_t n, Reals1 l_diag);
double SPFAC_LOGDET(std::int32_t n, Reals1 l_diag);

// Checks A x = b with A the upper triangle stored: writes one record per
// equation (i, (A x)(i), b(i)) on IOUT, FLAG 1 with three messages when the
// mean absolute deviation exceeds TOL times the mean |b(i)| (TOL where b is
// 0); B(1) receives the deviation. AX is n
// reals of scratch.
void CHECKB(std::int32_t n, Ints1 ia, Ints1 ja, Doubles1 a, Doubles1 x, Doubles1 b, double tol,
            Reals1 ax, int iout, std::int32_t& flag);

}  // namespace zav::spfac
