// The Lanczos tridiagonal T of a conjugate-gradient iteration on (I - G) u
// = c, from its own parameters: row n has the diagonal 1/GAMMA(n) and, with
// the row before, the squared coupling (RHO(n) - 1)/(GAMMA(n-1) RHO(n-1)
// GAMMA(n) RHO(n)) (the matrix whose largest eigenvalue the adaptive
// procedure takes for CME, here for I - G).
//
// Its LDL' pivots, one division a step, prove the matrix indefinite: T =
// L D L', so x = L^-T e_n has x'T x = d(n), and x'x follows from the step
// before; d(n)/x'x is the curvature p'Ap/p'p of the search direction, a
// Rayleigh quotient of I - G. Its extreme eigenvalues estimate those of I -
// G from inside the spectrum.
#pragma once

#include <cstdint>
#include <vector>

namespace zav {

class LanczosTridiagonal {
 public:
  // Starts T afresh (at a change of the method's parameters).
  void restart();
  // Adds the row of the step with gamma, rho; the previous step's values
  // are gamma_prev, rho_prev (unused on the first row). Returns the
  // curvature quotient d(n)/x'x of the new row.
  double add(double gamma, double rho, double gamma_prev, double rho_prev);
  // The same for a row given by its diagonal and its squared coupling with
  // the row before (ignored on the first row).
  double add_row(double diagonal, double coupling2);
  // The smallest and the largest eigenvalue of T over its rows so far and
  // of the rows before the last restart; false without a row.
  bool extremes(double& lowest, double& highest) const;
  // The smallest eigenvalue of the rows since the last restart above
  // `floor` (below the largest); false when there is none.
  bool lowest_above(double floor, double& value) const;

 private:
  void keep_extremes();
  std::vector<double> diag_, coupling2_;
  double pivot_ = 0.0, xx_ = 1.0;
  bool have_before_ = false;
  double lowest_before_ = 0.0, highest_before_ = 0.0;
};

}  // namespace zav
