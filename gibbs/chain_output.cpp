#include "gibbs/chain_output.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "gibbs/mixture.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/restart.h"
#include "gibbs/solution_output.h"
#include "gibbs/thresholds.h"

namespace zav::gibbs {

namespace {

std::vector<std::int32_t> model_vector(const QornState& st, const Array1<std::int32_t>& mv) {
  std::vector<std::int32_t> m(static_cast<std::size_t>(st.NRAMAT + 1));
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) m[static_cast<std::size_t>(k - 1)] = mv(k);
  return m;
}

// A write of an end file that failed: the file is removed and named, and
// the end of the chain goes on with the next file, which does not depend
// on it (end_file).
struct EndFileFailed {};

[[noreturn]] void file_failure(QornState& st, std::string_view file, const fio::IoStatus& s) {
  // What was written of the file is incomplete: it is not left behind. Its
  // unit is closed, but for lpm's, which the run keeps connected.
  if (const std::optional<int> u = fio::unit_of(file); u && *u != unit::kLpm) (void)fio::close(*u);
  if (std::filesystem::is_regular_file(file)) std::filesystem::remove(file);
  const std::string text = "ERROR - writing file " + std::string(file) + ": " + s.message;
  free_line(text);
  log_line(st.run, " " + text);
  throw EndFileFailed{};
}

void check(QornState& st, std::string_view file, const fio::IoStatus& s) {
  if (!s.ok()) file_failure(st, file, s);
}

void open_new(QornState& st, int unit, std::string_view file, fio::Form form) {
  check(st, file,
        fio::open(unit, {.file = std::string(file), .status = fio::Status::Replace, .form = form}));
}

// The file in one of the two lists of the end of the chain, once (a run of
// analysis type 5 writes the files again for every model).
void note_result(QornState& st, std::string_view file, bool complete) {
  for (std::vector<std::string>* v : {&st.complete_results, &st.failed_results})
    std::erase(*v, file);
  (complete ? st.complete_results : st.failed_results).emplace_back(file);
}

// One end file written by `write`: complete, or removed and named; in
// both cases the end of the chain goes on.
template <class F>
void end_file(QornState& st, std::string_view file, F&& write) {
  bool complete = true;
  try {
    write();
  } catch (const EndFileFailed&) {
    complete = false;
  }
  note_result(st, file, complete);
}

void model_fit(QornState& st) {
  Array1<std::int32_t>& mv = st.chain.mv[0];
  (void)fio::close(unit::kPy);
  check(
      st, unit::file::kPy,
      fio::open(unit::kPy, {.file = std::string(unit::file::kPy), .status = fio::Status::Unknown}));
  double M = -std::numeric_limits<double>::max();
  std::int64_t n = 0;
  std::vector<std::int32_t> m(static_cast<std::size_t>(st.NRAMAT + 1));
  std::int32_t r = 0;
  double v = 0.0;
  while (fio::read_list(unit::kPy, r, m, v).ok()) {
    ++n;
    M = std::max(M, v);
    for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) mv(k) = m[static_cast<std::size_t>(k - 1)];
  }
  (void)fio::rewind(unit::kPy);
  double Sv = 0, S = 0, Qv = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (const fio::IoStatus s = fio::read_list(unit::kPy, r, m, v); !s.ok()) {
      free_line("ERROR - reading file py: " + s.message);
      qorn_terminates();
    }
    S += std::exp(v - M);
    Qv += v * v;
    Sv += v;
  }
  // py keeps the lines of the chain: it is opened anew only at the start of
  // the next chain (start_next_chain).
  check(st, unit::file::kPy, fio::close(unit::kPy));
  const double dn = static_cast<double>(n);
  const double L = -(M + std::log(S / dn));
  const double V = n >= 2 ? (Qv - Sv * Sv / dn) / (dn - 1.0) : 0.0;
  const double Am = Sv / dn;
  text50(" ");
  text50("Model fit statistics", 29);
  text50(" ");
  text50_real("Log Marginal Likelihood:p(y)", L, 41);
  text50_real("Var(-log(p(y|theta))", V, 41);
  text50_real("Average(-log(p(y|theta))", Am, 41);
  count60("No of samples", n, 41);
  text50(" ");
  check(st, unit::file::kLpm,
        fio::write_list(unit::kLpm, model_vector(st, mv), static_cast<std::int32_t>(n), L, V, Am));
  check(st, unit::file::kLpm, fio::flush(unit::kLpm));
}

void deviance(QornState& st) {
  const double N = st.chain.nsamp;
  for (std::int64_t i = 1; i <= st.dic.ressum.size(); ++i) st.dic.ressum.data()[i - 1] /= N;
  for (std::int64_t i = 1; i <= st.PARPOSTMEAN.size(); ++i) st.PARPOSTMEAN.data()[i - 1] /= N;
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    double d = 0.0;
    for (std::int32_t k = 1; k <= st.NOBS; ++k) {
      const double e = st.dic.ressum(t, k);
      d += e * e / st.PARPOSTMEAN(t * (t + 1) / 2, st.NRAMAT + st.rec.IRESG_M(k));
    }
    for (std::int32_t g = 1; g <= st.G; ++g)
      d += st.hetgr_n_obs(g) * std::log(st.PARPOSTMEAN(t * (t + 1) / 2, st.NRAMAT + g));
    st.dic.dic_m(t) = d;
  }
  text50("  ");
  text50("DIC per trait", 41);
  text50(" ");
  text50("Trait       DIC            pD", 41);
  for (std::int32_t t = 1; t <= st.NT; ++t)
    formatted_line("(T8,A10,2G15.8)", st.mi.MODEL(t).trait_name.str(),
                   2.0 * st.dic.dic_s(t) / N - st.dic.dic_m(t),
                   st.dic.dic_s(t) / N - st.dic.dic_m(t));
}

void matrix_table(const Array2<double>& X, std::int32_t col, std::int32_t d) {
  std::vector<std::int32_t> cols;
  for (std::int32_t i = 1; i <= d; ++i) cols.push_back(i);
  formatted_line("(1X,(T2,6I16))", cols);
  for (std::int32_t j = 1; j <= d; ++j) {
    std::vector<double> row;
    for (std::int32_t i = 1; i <= j; ++i) row.push_back(X(j * (j - 1) / 2 + i, col));
    formatted_line("(1X,I5,2X,12(T9,6F16.7,/))", j, row);
  }
}

void covariance_files(QornState& st) {
  const Array1<std::int32_t>& mv = st.chain.mv[0];
  const std::vector<std::int32_t> m = model_vector(st, mv);
  open_new(st, unit::kGparout, unit::file::kGparout, fio::Form::Formatted);
  count60(" ", 0);
  free_line("   Posterior mean and standard error", " of all (co)variances");
  auto block = [&](std::int32_t k, std::int32_t d) {
    free_line("   Means");
    matrix_table(st.PARPOSTMEAN, k, d);
    for (std::int32_t j = 1; j <= d; ++j)
      for (std::int32_t i = 1; i <= j; ++i) {
        const std::int32_t p = j * (j - 1) / 2 + i;
        (void)fio::write_formatted(unit::kGparout, "(3I3,2G25.15,2X,5I4)", k, j, i,
                                   st.PARPOSTMEAN(p, k), st.PARVAR(p, k), m);
      }
    free_line(" ");
    free_line("   Standard Errors");
    matrix_table(st.PARVAR, k, d);
  };
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    count60(" ", 0);
    free_line("   Random effect no ", k);
    block(k, mv(k));
  }
  free_line(" ");
  free_line("  Posterior mean and SD of residual dispersion");
  free_line(" ");
  const modelinfo::RmatRecord& res = st.residual();
  for (std::int32_t g = 1; g <= st.G; ++g) {
    if (st.G >= 2) free_line(" Group code: ", res.hetgr_code(g), " CV-matrix no.:", st.NRAMAT + g);
    block(st.NRAMAT + g, mv(st.NRAMAT + 1));
  }
  check(st, unit::file::kGparout, fio::close(unit::kGparout));
}

// PAROUT: the posterior means of every matrix, the residual groups with
// their codes; the run keeps it open, so the chains of analysis type 5
// follow one another in it.
void parout_file(QornState& st) {
  if (!fio::is_open(unit::kQornParout))
    open_new(st, unit::kQornParout, unit::file::kParout, fio::Form::Formatted);
  const Array1<std::int32_t>& mv = st.chain.mv[0];
  const modelinfo::RmatRecord& res = st.residual();
  for (std::int32_t k = 1; k <= st.nramat_g(); ++k) {
    const bool residual_group = k > st.NRAMAT;
    const std::int32_t d = residual_group ? mv(st.NRAMAT + 1) : mv(k);
    for (std::int32_t j = 1; j <= d; ++j)
      for (std::int32_t i = 1; i <= j; ++i) {
        const double mean = st.PARPOSTMEAN(j * (j - 1) / 2 + i, k);
        check(st, unit::file::kParout,
              residual_group
                  ? fio::write_formatted(unit::kQornParout, "(3I3,G25.15,2X,I8)", k, j, i, mean,
                                         res.hetgr_code(k - st.NRAMAT))
                  : fio::write_formatted(unit::kQornParout, "(3I3,G25.15,2X,I8)", k, j, i, mean));
      }
  }
  check(st, unit::file::kParout, fio::flush(unit::kQornParout));
}

// NEQ, then one record of equation number and value per equation.
void write_solutions(QornState& st, int unit, std::string_view file, const Array1<double>& v) {
  open_new(st, unit, file, fio::Form::Unformatted);
  check(st, file, fio::write_record(unit, st.NEQ));
  for (std::int32_t i = 1; i <= st.NEQ; ++i) check(st, file, fio::write_record(unit, i, v(i)));
  check(st, file, fio::close(unit));
}

void solution_files(QornState& st) {
  const std::int32_t type = st.opt.type;
  const double N = st.chain.nsamp;
  if (!(N > 1 || type == 0)) return;
  const auto n_int = static_cast<std::int32_t>(N);
  if (n_int > 0) free_line(" ");
  std::int32_t status = 0;
  end_file(st, unit::file::kGibsol, [&] {
    check(st, unit::file::kGibsol,
          write_gibsol(st, type < 2 ? 1 : 4, st.solpostmean, st.pev, n_int, status));
  });
  if (st.sol_samples) {
    free_line(" ");
    formatted_line("(1X,A)", "A binary filen named \"sol.samples\" has been created");
    free_line(" ");
    free_line("File description");
    free_line(" ");
    formatted_line("(1X,A)", "The first record number of solutions (neq)");
    formatted_line("(1X,A)", "The following records contains sample round (integer) and");
    formatted_line("(1X,A)", "the solution vector with neq elements (real*8)");
  }
  if (st.res_samples) {
    free_line(" ");
    formatted_line("(1X,A)", "A binary filen named \"res.samples\" has been created");
    free_line(" ");
    free_line("Description of variables");
    free_line(" ");
    if (st.NT == 1) {
      free_line(" no.  Type     Content");
      formatted_line("(1X,I3,A,I3,A)", 1, " Integer*4  Record number (position) in the input file");
      formatted_line("(1X,I3,A,I3,A)", 2, " Real*8     Residual for trait 1");
    } else {
      free_line(" no.      Type     Content");
      formatted_line("(1X,I3,A,I3,A)", 1,
                     "     Integer*4  Record number (position) in the input file");
      formatted_line("(1X,I3,A,I3,A,I3,A)", 2, "-", st.NT + 1,
                     " Real*8     Residuals for trait 1 -", st.NT);
    }
  }
  if (st.mi.L_TD_PTD) write_trait_deviations(st, N, status);
  end_file(st, unit::file::kSolPostMean, [&] {
    write_solutions(st, unit::kSolPostMean, unit::file::kSolPostMean, st.solpostmean);
  });
  if (st.mixture) {
    end_file(st, unit::file::kTauPostMean,
             [&] { check(st, unit::file::kTauPostMean, write_tau_post_mean(st, N)); });
    end_file(st, unit::file::kMixzLast,
             [&] { check(st, unit::file::kMixzLast, write_mixz_last(st, st.chain.round)); });
  }
}

void write_matrices(QornState& st, int unit, const std::vector<Array2<double>>& m) {
  fio::RecordWriter w(unit);
  for (const Array2<double>& a : m) w(a.vec());
  check(st, unit::file::kGparlast, w.finish());
}

void write_gparlast(QornState& st) {
  open_new(st, unit::kGparlast, unit::file::kGparlast, fio::Form::Unformatted);
  const int u = unit::kGparlast;
  check(st, unit::file::kGparlast, fio::write_record(u, st.chain.P_ROUND));
  check(st, unit::file::kGparlast, fio::write_record(u, st.chain.seedA, st.chain.seedB));
  std::int32_t s1 = 0, s2 = 0;
  st.rng.combined.GETSD(s1, s2);
  check(st, unit::file::kGparlast, fio::write_record(u, s1, s2));
  st.rng.ranmar.RANMAR_WRITE_SAVED(u);
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k)
    check(st, unit::file::kGparlast, fio::write_record(u, st.GIF[static_cast<std::size_t>(k - 1)]));
  check(st, unit::file::kGparlast, fio::write_record(u, st.GDET));
  write_matrices(st, u, st.RCOV);
  check(st, unit::file::kGparlast, fio::write_record(u, st.RDET));
  write_matrices(st, u, st.RCOVI);
  check(st, unit::file::kGparlast, fio::write_record(u, st.LVDET));
  check(st, unit::file::kGparlast, fio::write_record(u, st.IDET_RVAR));
  for (std::int32_t g = 1; g <= st.G; ++g)
    check(st, unit::file::kGparlast,
          fio::write_record(u, st.IW_STR[static_cast<std::size_t>(st.NRAMAT + g - 1)].SCALE));
  const std::int32_t N = st.NOBS;
  std::vector<float> y(static_cast<std::size_t>(N));
  auto write_values = [&](std::int32_t t) {
    for (std::int32_t v = 1; v <= N; ++v) y[static_cast<std::size_t>(v - 1)] = st.rec.Y_M(t, v);
    check(st, unit::file::kGparlast, fio::write_record(u, y));
  };
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    if (restart_values_record(st, t)) write_values(t);
    // The mixture covariates: the component of every record.
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      if (!m.reg_mixture(l)) continue;
      std::vector<double> z(static_cast<std::size_t>(m.n_reg) * static_cast<std::size_t>(N));
      for (std::int32_t v = 1; v <= N; ++v)
        regression_values(
            st, t, v,
            z.data() + static_cast<std::size_t>(v - 1) * static_cast<std::size_t>(m.n_reg));
      check(st, unit::file::kGparlast, fio::write_record(u, z));
    }
  }
  if (st.G >= 2) check(st, unit::file::kGparlast, fio::write_record(u, st.rec.IRESG_M));
  // Beyond these records, which a reader of the earlier layout does not
  // reach: the thresholds of the categorical traits and the values of the
  // other traits (drawn censored values, missing residuals), so that a
  // restart goes on with the chain's own state.
  for (const CatTrait& ct : st.catstr)
    check(st, unit::file::kGparlast, fio::write_record(u, ct.thr));
  for (std::int32_t t = 1; t <= st.NT; ++t)
    if (restart_drawn_values(st, t)) write_values(t);
  // A reversible-jump chain: the model in force, which the next round
  // starts from, and the data part of the diagonal blocks of each random
  // effect as the last move up left them, which the proposals read.
  if (st.opt.type > 5) {
    check(st, unit::file::kGparlast, fio::write_record(u, model_vector(st, st.chain.mv[0])));
    for (std::int32_t k = 1; k <= st.NRAMAT; ++k)
      check(st, unit::file::kGparlast,
            fio::write_record(u, st.CDI[static_cast<std::size_t>(st.NGROUPS - st.NRAMAT + k - 1)]));
  }
  check(st, unit::file::kGparlast, fio::close(u));
}

}  // namespace

void write_restart_files(QornState& st) {
  const std::int32_t type = st.opt.type;
  st.results_begun = true;
  if (type >= 2)
    end_file(st, unit::file::kLastSol,
             [&] { write_solutions(st, unit::kLastSol, unit::file::kLastSol, st.sol); });
  if (type < 3) return;
  st.chain.P_ROUND = st.chain.round - 1;
  end_file(st, unit::file::kGparlast, [&] { write_gparlast(st); });
}

void start_next_chain(QornState& st) {
  if (st.opt.type > 0) open_new(st, unit::kPy, unit::file::kPy, fio::Form::Formatted);
}

void GIBOUT(QornState& st, std::int32_t& status) {
  status = 0;
  // Nothing is written after a lost listing.
  check_listing(st.run);
  st.results_begun = true;
  st.complete_results.clear();
  st.failed_results.clear();
  const std::int32_t type = st.opt.type;
  double& N = st.chain.nsamp;
  // model_fit takes the model vector of the last py line; the restart files
  // hold the model the chain goes on from.
  Array1<std::int32_t> in_force = st.chain.mv[0];
  if (type > 0) end_file(st, unit::file::kLpm, [&] { model_fit(st); });
  if (type > 2) deviance(st);
  const Array1<std::int32_t>& mv = st.chain.mv[0];
  if (type <= 0) {
    st.solpostmean = st.sol;
    st.pev.fill(0.0);
  } else {
    if (static_cast<std::int64_t>(N) >= 2) {
      for (std::int32_t i = 1; i <= st.NEQ; ++i)
        st.pev(i) = (st.pev(i) - st.solpostmean(i) * st.solpostmean(i) / N) / (N - 1.0);
      for (std::int32_t k = 1; k <= st.nramat_g(); ++k) {
        const std::int32_t d = k <= st.NRAMAT ? mv(k) : mv(st.NRAMAT + 1);
        for (std::int32_t p = 1; p <= d * (d + 1) / 2; ++p) {
          const double x = st.PARVAR(p, k) - st.PARPOSTMEAN(p, k) * st.PARPOSTMEAN(p, k) * N;
          // x, the sum of squared deviations, against the rounding of the sum
          // of squares it is taken from: in the units of the parameter, so a
          // chain in small units keeps its SD and rounding never gives a root
          // of a negative number.
          st.PARVAR(p, k) = x > 1e-12 * st.PARVAR(p, k) ? std::sqrt(x / (N - 1.0)) : 0.0;
        }
      }
    } else {
      st.pev.fill(0.0);
      st.PARVAR.fill(0.0);
    }
    for (std::int32_t i = 1; i <= st.NEQ; ++i) st.solpostmean(i) /= N;
  }
  threshold_summary(st, N);
  if (N >= 1 && type > 2) {
    end_file(st, unit::file::kGparout, [&] { covariance_files(st); });
    end_file(st, unit::file::kParout, [&] { parout_file(st); });
  }
  mixing_proportions_summary(st, N);
  solution_files(st);
  std::swap(st.chain.mv[0], in_force);
  write_restart_files(st);
  std::swap(st.chain.mv[0], in_force);
  if (!st.failed_results.empty()) status = 1;
  st.sols = st.solpostmean;
  st.pars = st.PARPOSTMEAN;
  st.solpostmean.fill(0.0);
  st.pev.fill(0.0);
  st.PARPOSTMEAN.fill(0.0);
  st.PARVAR.fill(0.0);
  st.dic.ressum.fill(0.0);
  st.dic.dic_s.fill(0.0);
  N = 0.0;
}

}  // namespace zav::gibbs
