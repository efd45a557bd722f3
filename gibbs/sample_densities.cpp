/*
 * Averages an inverse-Wishart density over the draws kept on scr31, then leaves the evaluated
 * matrix and its inverse in the state. Both entry points go through density_mean first and then
 * unpack and invert the same column of pars, so problems of either stage meet in one info flag.
 */
#include "gibbs/sample_densities.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "gibbs/log_densities.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

// Column k of pars.
Array1<double> column(const QornState& st, std::int32_t k) {
  Array1<double> c(st.PP, 0.0);
  for (std::int32_t i = 1; i <= st.PP; ++i) c(i) = st.pars(i, k);
  return c;
}

[[noreturn]] void scr31_error(std::int64_t record, const std::string& what) {
  free_line("ERROR - file scr31, record " + std::to_string(record) + ": " + what);
  qorn_terminates();
}

// The mean density over the draws of matrix k (of order n) at column k of
// pars. label: that of the running sum, final_label: that of the result.
double density_mean(QornState& st, std::int32_t k, std::int32_t n, std::string_view label,
                    std::string_view final_label, std::int32_t& info) {
  info = 0;
  // An interval of 1 or less counts every round, and the integer division drops an unfinished
  // interval: 1005 rounds with interval 10 give N = 100.
  const std::int32_t every = st.opt.interval > 1 ? st.opt.interval : 1;
  const std::int32_t N = st.opt.rounds > 0 ? st.opt.rounds / every : 0;
  if (N == 0) {
    info = 1;
    return 0.0;
  }
  const Array1<double> pars = column(st, k);
  // A symmetric matrix of order n packs into j values, 6 for n = 3; j must not exceed PP, the
  // length of the column.
  const std::int32_t j = n * (n + 1) / 2;
  const std::vector<double> shown(pars.vec().begin(), pars.vec().begin() + j);
  (void)fio::rewind(unit::kScr31);
  double sum = 0.0;
  for (std::int32_t r = 1; r <= N; ++r) {
    std::int32_t k1 = 0, idf = 0;
    Array1<double> ss(st.PP, 0.0);
    const fio::IoStatus s = fio::read_record(unit::kScr31, k1, idf, ss);
    if (s.end_of_file())
      scr31_error(r, "missing, " + std::to_string(N) + " sampling rounds need as many records");
    if (!s.ok()) scr31_error(r, s.message);
    free_line("k1,idf,ss", k1, idf, ss.vec());
    free_line("pars(1:j,k)", shown);
    std::int32_t one = 0;
    sum += IWISLDENS_PACKED(n, idf, pars, ss, one);
    // one is fresh for each draw, so a later good draw cannot clear the mark of an earlier bad
    // one.
    if (one != 0) info = 1;
    free_line(label, sum);
  }
  const double result = sum / static_cast<double>(N);
  free_line(final_label, result);
  (void)fio::rewind(unit::kScr31);
  return result;
}

}  // namespace

void rdens(QornState& st, std::int32_t k, std::int32_t n, double& result, std::int32_t& info) {
  result = density_mean(st, k, n, "rdens", "final: rdens", info);
  // The first residual matrix, k = NRAMAT + 1, has group index 0; a smaller k would wrap to a huge
  // index.
  const std::size_t g = static_cast<std::size_t>(k - st.NRAMAT - 1);
  unpack_packed(column(st, k), n, st.RCOV[g]);
  double ld = 0.0;
  std::int32_t inv = 0;
  SPDINV_LDET(st.RCOV[g], st.RCOVI[g], n, ld, inv);
  if (inv != 0) info = 1;
}

void gdens(QornState& st, std::int32_t k, std::int32_t n, double& result, std::int32_t& info) {
  result = density_mean(st, k, n, "gdens:dd", "final: gdens", info);
  Array2<double>& gif = st.GIF[static_cast<std::size_t>(k - 1)];
  unpack_packed(column(st, k), n, gif);
  // gif receives the inverse, so its input is handed over as a separate copy.
  const Array2<double> a = gif;
  double ld = 0.0;
  std::int32_t inv = 0;
  SPDINV_LDET(a, gif, n, ld, inv);
  if (inv != 0) info = 1;
}

}  // namespace zav::gibbs
