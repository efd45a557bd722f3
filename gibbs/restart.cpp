#include "gibbs/restart.h"

#include <cmath>
#include <string>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "gibbs/model_vector.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

[[noreturn]] void restart_stop(QornState& st, std::string_view what) {
  free_line(" ");
  free_line("ERROR: reading parameters for restart");
  free_line(std::string(what));
  DIRECTIVE_ERROR_STOP(st.run, false);
}

// Values read from r_parm or oldsol that no round could use (NaN or
// infinite) end the run with the file, record and value.
template <class V>
void check_finite(QornState& st, const V& values, const std::string& what) {
  std::int64_t i = 0;
  for (const auto x : values) {
    ++i;
    if (std::isfinite(x)) continue;
    free_line(" ");
    free_line("ERROR: reading parameters for restart");
    free_line("       " + what + ", element " + std::to_string(i) + ":", x);
    DIRECTIVE_ERROR_STOP(st.run, false);
  }
}

// A record of the restart files that holds more than the model reads from
// it was written for another model (other traits, effects, levels or
// matrix orders): the file is refused.
[[noreturn]] void other_model(QornState& st, std::string_view file, std::string_view what) {
  free_line(" ");
  free_line("ERROR: reading " + std::string(file) + " for the restart");
  free_line(std::string(what));
  free_line("       holds more values than this model has: " + std::string(file) +
            " is not a file of this model");
  DIRECTIVE_ERROR_STOP(st.run, false);
}

// The record has nothing beyond the items read from it.
void check_record_end(QornState& st, fio::RecordReader& r, std::string_view file,
                      std::string_view what) {
  std::int8_t extra = 0;
  r(extra);
  const bool more = r.ok();
  // Done with the record before the run may stop: the stop closes the file.
  (void)r.finish();
  if (more) other_model(st, file, what);
}

// One record of the file on `unit` into the items, which it must fill
// exactly; the status of a record too short or missing.
template <class... T>
fio::IoStatus read_exactly(QornState& st, int unit, std::string_view file, std::string_view what,
                           T&... items) {
  fio::RecordReader r(unit);
  r(items...);
  if (!r.ok()) return r.finish();
  check_record_end(st, r, file, what);
  return {};
}

template <class... T>
fio::IoStatus read_fitting(QornState& st, std::string_view what, T&... items) {
  return read_exactly(st, unit::kRestartParms, "r_parm", what, items...);
}

template <class... T>
void read_or_stop(QornState& st, std::string_view what, T&... items) {
  if (!read_fitting(st, what, items...).ok()) restart_stop(st, what);
}

void read_matrices(QornState& st, std::vector<Array2<double>>& m, std::string_view what) {
  fio::RecordReader r(unit::kRestartParms);
  for (Array2<double>& a : m) r(a.vec());
  if (!r.ok()) restart_stop(st, what);
  check_record_end(st, r, "r_parm", what);
}

}  // namespace

void decide_restart(QornState& st) {
  const bool parm = fio::file_exists(unit::file::kRestartParms),
             old = fio::file_exists(unit::file::kQornOldsol);
  st.chain.restart = parm && old;
  if (parm == old) return;
  free_line(" ");
  free_line("A restart of a Gibbs chain requires that the files:");
  free_line("r_parm and oldsol are in the current directory.");
  free_line(parm ? "Only r_parm is present." : "Only oldsol is present");
  qorn_terminates();
}

void read_restart_parameters(QornState& st) {
  if (!fio::open(unit::kRestartParms, {.file = std::string(unit::file::kRestartParms),
                                       .status = fio::Status::Old,
                                       .form = fio::Form::Unformatted,
                                       .action = fio::Action::Read})
           .ok())
    restart_stop(st, "       opening file r_parm");
  label_line(" ");
  label_line("Reading parameters for restart of chain            ");
  label_line(" ");
  read_or_stop(st, "       reading scalar P_ROUND", st.chain.P_ROUND);
  label_int("Restart from round ................................", st.chain.P_ROUND);
  label_line(" ");
  std::int32_t a = 0, b = 0, s1 = 0, s2 = 0;
  read_or_stop(st, "       reading the seeds of the previous run", a, b);
  read_or_stop(st, "       reading the seeds of the random number generator", s1, s2);
  st.rng.ranmar.RANMAR_READ(unit::kRestartParms);
  // A chain of no rounds writes back the state it read.
  st.rng.ranmar.RANMAR_SAVE();
  if (a == st.chain.seedA && b == st.chain.seedB) {
    label_line("The seeds for random number generator specified are");
    label_line("the same as used in the previous part of the chain ");
    label_line("Restart will take up the random sequence           ");
    label_line(" ");
    st.rng.combined.SEEDALL(s1, s2);
  } else {
    label_line("The seeds for random number generator specified are");
    label_line("different from the once used in the previous run   ");
    label_line("Restart will start a new random sequence           ");
    label_line(" ");
    st.rng.combined.SEEDALL(st.chain.seedA, st.chain.seedB);
  }
  for (Array2<double>& g : st.GIF) g.fill(0.0);
  for (Array2<double>& g : st.GIF) read_or_stop(st, "       reading matrix GIF", g.vec());
  read_or_stop(st, "       reading vector GDET", st.GDET.vec());
  read_matrices(st, st.RCOV, "       reading matrix RCOV");
  read_or_stop(st, "       reading vector RDET", st.RDET.vec());
  read_matrices(st, st.RCOVI, "       reading matrix RCOVI");
  read_or_stop(st, "       reading vector LVDET", st.LVDET.vec());
  read_or_stop(st, "       reading vector IDET_RVAR", st.IDET_RVAR.vec());
  for (std::int32_t g = 1; g <= st.G; ++g)
    read_or_stop(st, "       reading the fixed residual variances",
                 st.IW_STR[static_cast<std::size_t>(st.NRAMAT + g - 1)].SCALE.vec());
  const std::string f = "r_parm: ";
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const Array2<double>& g = st.GIF[static_cast<std::size_t>(k - 1)];
    const std::string what = "matrix GIF of random effect " + std::to_string(k);
    check_finite(st, g.vec(), f + what);
    // The inverse of the effect's matrix fills its leading n_rc rows and
    // columns only: a value beyond them is of another model's effect.
    const std::int32_t n = st.mi.RMAT(k).n_rc;
    for (std::int64_t j = 1; j <= g.cols(); ++j)
      for (std::int64_t i = 1; i <= g.rows(); ++i)
        if ((i > n || j > n) && g(i, j) != 0.0)
          other_model(st, "r_parm",
                      "       the " + what + " of order " + std::to_string(n) + ", row " +
                          std::to_string(i) + ", column " + std::to_string(j) + ",");
  }
  check_finite(st, st.GDET.vec(), f + "vector GDET");
  for (std::int32_t g = 1; g <= st.G; ++g) {
    const std::string grp = " of residual group " + std::to_string(g);
    check_finite(st, st.RCOV[static_cast<std::size_t>(g - 1)].vec(), f + "matrix RCOV" + grp);
    check_finite(st, st.RCOVI[static_cast<std::size_t>(g - 1)].vec(), f + "matrix RCOVI" + grp);
    check_finite(st, st.IW_STR[static_cast<std::size_t>(st.NRAMAT + g - 1)].SCALE.vec(),
                 f + "the fixed residual variances" + grp);
  }
  check_finite(st, st.RDET.vec(), f + "vector RDET");
  check_finite(st, st.LVDET.vec(), f + "vector LVDET");
  check_finite(st, st.IDET_RVAR.vec(), f + "vector IDET_RVAR");
}

void read_old_solutions(QornState& st) {
  if (!fio::open(unit::kQornOldsol, {.file = std::string(unit::file::kQornOldsol),
                                     .status = fio::Status::Old,
                                     .form = fio::Form::Unformatted,
                                     .action = fio::Action::Read})
           .ok()) {
    free_line("Io error in reading old solutions");
    free_line("QORN terminates.");
    qorn_stop(16);
  }
  std::int32_t n = 0;
  if (!read_exactly(st, unit::kQornOldsol, "oldsol", "       the number of solutions", n).ok()) {
    free_line("Io error in reading old solutions");
    free_line("QORN terminates.");
    qorn_stop(16);
  }
  if (n != st.NEQ) {
    free_line("Format error in file wiht old solutions");
    free_line("neq= ", st.NEQ, "No of solutions on file= ", n);
    free_line("QORN terminates.");
    qorn_stop(16);
  }
  if (st.IPRINT > 1) free_line("Reading old solutions");
  for (std::int32_t i = 1; i <= st.NEQ; ++i) {
    std::int32_t e = 0;
    double v = 0.0;
    if (!read_exactly(st, unit::kQornOldsol, "oldsol",
                      "       the solution record " + std::to_string(i + 1), e, v)
             .ok()) {
      free_line("Io error occurred when reading old solutions");
      qorn_terminates();
    }
    if (e < 1 || e > st.NEQ) {
      free_line("Equation number outside 1 ..", st.NEQ, " in file with old solutions: ", e);
      free_line("record ", i + 1);
      qorn_terminates();
    }
    if (!std::isfinite(v)) {
      free_line("Solution of equation ", e, " in file with old solutions is", v);
      free_line("record ", i + 1);
      qorn_terminates();
    }
    st.sol(e) = v;
  }
  label_int("No of old solutions read ..........................", st.NEQ);
  (void)fio::close(unit::kQornOldsol);
}

namespace {

// Entry u of record v belongs to regression l of trait t: a regression
// equation (they come first) of that trait, whose first equation less one
// is the entry's equation less its level.
template <class F>
void for_regression_entries(const QornState& st, std::int32_t t, std::int32_t v, F&& f) {
  const RecordBuffersGibbs& b = st.rec;
  const modelinfo::ModelRecord& m = st.mi.MODEL(t);
  for (std::int32_t u = 1; u <= b.M_M(v); ++u) {
    const std::int32_t eq = b.XD_M[0](u, v);
    if (b.XD_M[1](u, v) != t || b.XD_M[6](u, v) != 0 || eq > st.mi.NEQ_REG) continue;
    for (std::int32_t l = 1; l <= m.n_reg; ++l)
      if (eq - b.XD_M[3](u, v) == st.mi.NBEGREG(t, l)) f(l, u);
  }
}

}  // namespace

void regression_values(const QornState& st, std::int32_t t, std::int32_t v, double* out) {
  for (std::int32_t l = 1; l <= st.mi.MODEL(t).n_reg; ++l) out[l - 1] = 0.0;
  for_regression_entries(st, t, v,
                         [&](std::int32_t l, std::int32_t u) { out[l - 1] = st.rec.ZD_M(u, v); });
}

void set_regression_values(QornState& st, std::int32_t t, std::int32_t v, const double* in) {
  for_regression_entries(st, t, v,
                         [&](std::int32_t l, std::int32_t u) { st.rec.ZD_M(u, v) = in[l - 1]; });
}

bool restart_values_record(const QornState& st, std::int32_t t) {
  const std::int32_t tt = st.type_of(t);
  return tt == 3 || tt == 4 || tt == 5;
}

bool restart_drawn_values(const QornState& st, std::int32_t t) {
  if (restart_values_record(st, t)) return false;
  const std::int32_t tt = st.type_of(t);
  if (tt == 2 || tt == 7 || tt == 8) return true;
  for (std::int32_t v = 1; v <= st.NOBS; ++v)
    if (!st.observed(v, t)) return true;
  return false;
}

namespace {

// The model in force of a reversible-jump chain and the data part of the
// diagonal blocks its proposals read, the last records of its restart
// file: the chain goes on from them.
void read_model_in_force(QornState& st, bool more) {
  Array1<std::int32_t>& mv = st.chain.mv[0];
  std::vector<std::int32_t> m(static_cast<std::size_t>(st.NRAMAT + 1));
  if (!more || !read_fitting(st, "       the model vector", m).ok())
    restart_stop(st, "       r_parm holds no model vector of a model-selection chain");
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) {
    const std::int32_t v = m[static_cast<std::size_t>(k - 1)];
    const std::int32_t n = st.mi.RMAT(k).n_rc;
    if (k <= st.NRAMAT ? v < 1 || v > n : v != n)
      restart_stop(st, "       r_parm: the model vector gives random effect " + std::to_string(k) +
                           " " + std::to_string(v) + " components of " + std::to_string(n));
    mv(k) = v;
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) SETMODEL(st, mv, k);
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const std::string what = "       the diagonal blocks of random effect " + std::to_string(k);
    Array2<double>& cdi = st.CDI[static_cast<std::size_t>(st.NGROUPS - st.NRAMAT + k - 1)];
    read_or_stop(st, what, cdi.vec());
    check_finite(st, cdi.vec(), "r_parm:" + what.substr(6));
  }
}

// After the last record a chain without model selection reads, a file of
// this model holds nothing, or the model in force of a model-selection
// chain of it (which such a chain may go on from). Any other record is of
// another model: the values or thresholds of a trait this model does not
// draw (a categorical trait where this model has a Gaussian one).
void refuse_other_records(QornState& st) {
  std::vector<std::int32_t> m(static_cast<std::size_t>(st.NRAMAT + 1));
  const std::string_view what = "       the record after the last one this model reads";
  const fio::IoStatus s = read_fitting(st, what, m);
  if (s.ok() || s.end_of_file()) return;
  (void)fio::close(unit::kRestartParms);
  free_line(" ");
  free_line("ERROR: reading r_parm for the restart");
  free_line(std::string(what));
  free_line("       holds values this model does not have: r_parm is not a file of this model");
  DIRECTIVE_ERROR_STOP(st.run, false);
}

}  // namespace

void read_restart_records(QornState& st) {
  const std::int32_t N = st.NOBS;
  std::vector<float> y(static_cast<std::size_t>(N));
  auto set_values = [&](std::int32_t t) {
    for (std::int32_t v = 1; v <= N; ++v) st.rec.Y_M(t, v) = y[static_cast<std::size_t>(v - 1)];
  };
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    if (restart_values_record(st, t)) {
      read_or_stop(st, "       reading the liabilities of trait " + std::to_string(t), y);
      check_finite(st, y, "r_parm: the liabilities of trait " + std::to_string(t));
      set_values(t);
    }
    // The mixture covariates: the component of every record.
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      if (!m.reg_mixture(l)) continue;
      std::vector<double> z(static_cast<std::size_t>(m.n_reg) * static_cast<std::size_t>(N));
      read_or_stop(st, "       reading the mixture covariates of trait " + std::to_string(t), z);
      check_finite(st, z, "r_parm: the mixture covariates of trait " + std::to_string(t));
      for (std::int32_t v = 1; v <= N; ++v)
        set_regression_values(
            st, t, v,
            z.data() + static_cast<std::size_t>(v - 1) * static_cast<std::size_t>(m.n_reg));
    }
  }
  if (st.G > 1) {
    read_or_stop(st, "       reading the residual groups of the records", st.rec.IRESG_M.vec());
    for (std::int32_t v = 1; v <= st.NOBS; ++v)
      if (st.rec.IRESG_M(v) < 1 || st.rec.IRESG_M(v) > st.G)
        restart_stop(st, "       residual group out of range");
    // The mixture moves records between the groups: their counts follow.
    if (st.has_type(5)) {
      for (std::int32_t g = 1; g <= st.G; ++g) st.hetgr_n_obs(g) = 0;
      for (std::int32_t v = 1; v <= st.NOBS; ++v) st.hetgr_n_obs(st.rec.IRESG_M(v)) += 1;
    }
  }
  // The thresholds of the categorical traits and the values of the other
  // traits (drawn censored values, missing residuals). A file of an earlier
  // version ends before them: the chain then goes on from the data's.
  fio::IoStatus s;
  for (CatTrait& ct : st.catstr) {
    s = read_fitting(st, "       the thresholds of trait " + std::to_string(ct.trait), ct.thr);
    if (!s.ok()) break;
    check_finite(st, ct.thr, "r_parm: the thresholds of trait " + std::to_string(ct.trait));
  }
  for (std::int32_t t = 1; t <= st.NT && s.ok(); ++t) {
    if (!restart_drawn_values(st, t)) continue;
    s = read_fitting(st, "       the values of trait " + std::to_string(t), y);
    if (!s.ok()) break;
    check_finite(st, y, "r_parm: the values of trait " + std::to_string(t));
    set_values(t);
  }
  if (s.end_of_file()) {
    label_line("The restart file holds no thresholds and trait     ");
    label_line("values: the chain goes on from those of the data   ");
  } else if (!s.ok()) {
    restart_stop(st, "       reading the thresholds and trait values");
  }
  if (st.opt.type > 5)
    read_model_in_force(st, s.ok());
  else if (s.ok())
    refuse_other_records(st);
  (void)fio::close(unit::kRestartParms);
}

}  // namespace zav::gibbs
