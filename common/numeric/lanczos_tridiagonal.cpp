/*
 * Grows a symmetric tridiagonal matrix row by row and finds its end eigenvalues by counting
 * negative pivots and bisecting. add turns a step's parameters into a row for add_row, which
 * stores it and advances the pivot and x'x recurrences; the eigenvalue queries read the stored
 * rows. restart folds the extremes of those rows into a running pair before emptying them, so
 * extremes spans restarts while lowest_above sees the current rows alone.
 */
#include "common/numeric/lanczos_tridiagonal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zav {

namespace {

// Number of eigenvalues of T below x: the negative pivots of T - x I.
std::size_t count_below(const std::vector<double>& a, const std::vector<double>& b2, double x) {
  std::size_t count = 0;
  double q = 1.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    q = a[i] - x - (i == 0 ? 0.0 : b2[i] / q);
    // A zero pivot would divide the next row's coupling, so it becomes a tiny negative one. It
    // then counts as below: for a single row a = 2 and x = 2 the count is 1.
    if (q == 0.0) q = -std::numeric_limits<double>::min();
    if (q < 0.0) ++count;
  }
  return count;
}

// The eigenvalue of T that `count_below` passes from k - 1 to k (k = 1 the
// smallest, k = rows the largest), by bisection in [lo, hi] to 1e-6 of its
// size.
double bisect(const std::vector<double>& a, const std::vector<double>& b2, std::size_t k, double lo,
              double hi) {
  for (int step = 0; step < 200; ++step) {
    const double mid = 0.5 * (lo + hi);
    // The interval also ends when mid rounds to an end, where further halving changes nothing.
    if (!(hi - lo > 1e-6 * std::max(std::fabs(lo), std::fabs(hi))) || mid == lo || mid == hi) break;
    if (count_below(a, b2, mid) >= k)
      hi = mid;
    else
      lo = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

void LanczosTridiagonal::restart() {
  // Must run before the clears, since it reads the rows they drop.
  keep_extremes();
  diag_.clear();
  coupling2_.clear();
  pivot_ = 0.0;
  xx_ = 1.0;
}

double LanczosTridiagonal::add(double gamma, double rho, double gamma_prev, double rho_prev) {
  const double b2 = diag_.empty() ? 0.0 : (rho - 1.0) / (gamma_prev * rho_prev * gamma * rho);
  return add_row(1.0 / gamma, b2);
}

double LanczosTridiagonal::add_row(double a, double coupling2) {
  const double b2 = diag_.empty() ? 0.0 : coupling2;
  if (!std::isfinite(a) || !std::isfinite(b2)) return 0.0;
  if (diag_.empty() || pivot_ == 0.0) {
    pivot_ = a;
    xx_ = 1.0;
  } else {
    // Uses the previous pivot, so it precedes the update. Rows (1), then a = 1, b2 = 0.2, give l2
    // = 0.2, pivot 0.8, xx 1.2 and return 0.667.
    const double l2 = b2 / (pivot_ * pivot_);
    pivot_ = a - b2 / pivot_;
    xx_ = 1.0 + l2 * xx_;
  }
  diag_.push_back(a);
  coupling2_.push_back(b2);
  return pivot_ / xx_;
}

void LanczosTridiagonal::keep_extremes() {
  double lo = 0.0, hi = 0.0;
  if (diag_.empty()) return;
  // Gerschgorin's interval holds every eigenvalue.
  double g_lo = std::numeric_limits<double>::max(), g_hi = -g_lo;
  const std::size_t n = diag_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double r = std::sqrt(std::fabs(coupling2_[i])) +
                     (i + 1 < n ? std::sqrt(std::fabs(coupling2_[i + 1])) : 0.0);
    g_lo = std::min(g_lo, diag_[i] - r);
    g_hi = std::max(g_hi, diag_[i] + r);
  }
  lo = bisect(diag_, coupling2_, 1, g_lo, g_hi);
  hi = bisect(diag_, coupling2_, n, g_lo, g_hi);
  if (!have_before_) {
    lowest_before_ = lo;
    highest_before_ = hi;
  } else {
    lowest_before_ = std::min(lowest_before_, lo);
    highest_before_ = std::max(highest_before_, hi);
  }
  have_before_ = true;
}

bool LanczosTridiagonal::lowest_above(double floor, double& value) const {
  if (diag_.empty()) return false;
  double hi = 0.0;
  for (std::size_t i = 0; i < diag_.size(); ++i)
    hi = std::max(hi, diag_[i] + std::sqrt(std::fabs(coupling2_[i])) +
                          (i + 1 < diag_.size() ? std::sqrt(std::fabs(coupling2_[i + 1])) : 0.0));
  const std::size_t below = count_below(diag_, coupling2_, floor);
  if (below >= diag_.size() || !(hi > floor)) return false;
  // With `below` eigenvalues counted at floor, number below + 1 is the first one above it.
  value = bisect(diag_, coupling2_, below + 1, floor, hi);
  return true;
}

bool LanczosTridiagonal::extremes(double& lowest, double& highest) const {
  // Works on a copy, so the current rows are merged without altering the stored extremes.
  LanczosTridiagonal t = *this;
  t.keep_extremes();
  if (!t.have_before_) return false;
  lowest = t.lowest_before_;
  highest = t.highest_before_;
  return true;
}

}  // namespace zav
