// Factorisation of the diagonal part of one supernode, after every update
// from earlier supernodes has been applied: a dense block in rectangular
// storage (n x n, column-major, leading dimension ld) or a panel-stored root
// (see panel_index.h). All three operations compute a Cholesky factor in the
// lower triangle; the strictly upper part of a dense block is not touched.
//
// The near-zero pivot rule (Kachman modification): with g = G(i), the
// diagonal the caller measures the pivot against (the numeric factorisation
// passes the column's diagonal in the matrix as loaded), d the current
// diagonal entry and s the sum of squares of row i over the earlier columns
// of the current column block or panel, the pivot p = d - s is accepted by
// the dependency rule of common/dependency/dependency_rule.h with the thresholds tau
// and rho and the column's scale (SCALE, indexed like g; none: 1). An accepted pivot stores sqrt(p)
// and divides the rest of its column inside the diagonal block by it; a rejected one stores 1.0,
// sets its flag to -1, is counted, and its column is cleared below the pivot: in the diagonal
// block, and in the rows below a column block or panel once the triangular solve here has given
// them (the caller that solves the rows below a dense block clears them there). The dependent
// equation then takes no part in the factorisation of the later ones, as in SPFAC.
#pragma once

#include <cstdint>

namespace zav::snldl {

// Replaced pivots that are negative beyond rounding (sparse::pivot_negative):
// no positive semi-definite matrix has one, so they are counted apart from
// the dependencies. first is the pivot position of the first one met (0:
// none).
struct NegativePivots {
  std::int32_t count = 0;
  std::int32_t first = 0;
};

// Dense block with the rule; unblocked when b <= 1 or b >= n, else in column
// blocks of b columns. COUNT is set to the replaced pivots of the block.
// NEG (when given) counts the negative pivots among them; position is the
// pivot position of the block's first column.
void snldl_kachman_dense(std::int32_t n, double* block, std::int32_t ld, double tau, double rho,
                         std::int32_t& count, const double* g, std::int32_t* flags, std::int32_t b,
                         NegativePivots* neg = nullptr, std::int32_t position = 1,
                         const double* scale = nullptr);

// Panel-stored supernode of n columns, h panels of t, with the rule; the
// replaced pivots are added to COUNT (the caller sets it to 0 before).
void snldl_kachman_panel(std::int32_t n, double* storage, std::int32_t t, std::int32_t h,
                         double tau, double rho, std::int32_t& count, const double* g,
                         std::int32_t* flags, NegativePivots* neg = nullptr,
                         std::int32_t position = 1, const double* scale = nullptr);

// Plain Cholesky of a panel-stored supernode: 0, or the positive DPOTRF
// result of the first panel that fails (later panels left unfactorised).
std::int32_t snldl_chol_panel(std::int32_t n, double* storage, std::int32_t t, std::int32_t h);

// Diagonal of an n x n block with leading dimension n, and of a panel-stored
// supernode, into out(0..n-1).
void snldl_block_diagonal(std::int32_t n, const double* block, double* out);
void snldl_panel_diagonal(std::int32_t n, const double* storage, double* out, std::int32_t h,
                          std::int32_t t);

}  // namespace zav::snldl
