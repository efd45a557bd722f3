/*
 * Goes through the observed records once more after the solve and writes predictions, residuals
 * and, where the method gives them, hat values to RESIDUAL. For each record, run forms the design
 * row, reduces it to the equations of the system, and hands it to one_record, which predicts,
 * scales and weights, then calls generalised, hat and write_record in that order. These steps pass
 * their results through the member vectors and the shared record buffers, so their order matters.
 * Deviance sums and the diagonals of the fixed part build up over the whole pass and are used
 * after the file is closed.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/glmm/glmm_functions.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "mme/post_records.h"
#include "mme/residual_listing.h"
#include "mme/residuals.h"

namespace zav::mme {

// Maps task and method to the way hat values are computed; the second member lets open_file choose
// the longer text record. Task 11 with method 30 gives dense and false, task 1 with method 12
// gives sparse and true, and task 11 with method 9 gives sparse and true when the inverse option
// is 60, else false. Combinations not listed get no hat values.
ResidualMode residual_mode(std::int32_t ITASK, std::int32_t IMETHOD,
                           std::int32_t sparse_inverse_option) {
  using Hat = ResidualMode::Hat;
  const auto in = [&](std::int32_t a, std::int32_t b) { return IMETHOD >= a && IMETHOD <= b; };
  const bool speed_inverse = sparse_inverse_option == 60;
  if (ITASK == 11) {
    // The PARDISO methods 20 to 22 get their hat values too: the record
    // carries the group, and the inverse is at hand through cx.inverse.
    if (in(1, 7) || in(14, 18) || in(20, 22)) return {Hat::sparse, false};
    if (in(8, 13)) return {Hat::sparse, speed_inverse};
    if (IMETHOD == 30) return {Hat::dense, false};
  } else if (ITASK == 1) {
    if (in(11, 14) || in(21, 24)) return {Hat::sparse, true};
    if (in(1, 4)) return {Hat::sparse, speed_inverse};
    if (in(31, 34)) return {Hat::dense, true};
  }
  return {Hat::none, false};
}

namespace {

// One GLMM trait is enough to switch the whole pass: all traits then use the GLMM record layout
// and the observed values of unit 41.
bool is_glmm(const SetupContext& s) {
  for (std::int32_t t = 1; t <= s.tab.NTRAIT; ++t)
    if (s.MODEL(t).l_glmm) return true;
  return false;
}

// Family and link of a trait; blank names are the linear model's.
std::string_view family_of(const modelinfo::ModelRecord& m) {
  return m.var_fn.blank() ? std::string_view("NORMAL") : m.var_fn.trimmed();
}
std::string_view link_of(const modelinfo::ModelRecord& m) {
  return m.link_fn.blank() ? std::string_view("IDENTITY") : m.link_fn.trimmed();
}

class ResidualPass {
 public:
  explicit ResidualPass(PostContext& cx)
      : cx_(cx),
        s_(cx.setup),
        NT_(s_.tab.NTRAIT),
        glmm_(is_glmm(s_)),
        mode_(residual_mode(cx.post.ITASK, s_.tab.IMETHOD, cx.post.sparse_inverse_option)),
        sums_(NT_) {}

  void run();

 private:
  using Vec = std::vector<double>;

  void open_file();
  void close_file();
  void prepare_fixed_coefficients();
  void keep_system_entries(DesignRow& row);
  void test_print(const DesignRow& row);
  void one_record(const DesignRow& row);
  void generalised(const DesignRow& row);
  void hat(const DesignRow& row);
  void write_record();
  // Needs a non-null cx_.inverse; hat returns before its first use when there is none.
  double inverse(std::int32_t r, std::int32_t c) const { return cx_.inverse->element(r, c); }
  // A trait beyond the end of SPRE counts as unscaled, as does every trait when scaling is off.
  double scale(std::int32_t t) const {
    return cx_.post.scaling != 0 && t <= cx_.post.SPRE.hi() ? cx_.post.SPRE(t) : 1.0;
  }
  // Addresses the observations as consecutive columns that start at the column of trait 1. The
  // reference lets callers read the value that scaling has just changed.
  float& observation_cell(std::int32_t t) { return s_.buf.rinp(s_.MODEL(1).trait_rci + t - 1); }

  // Members are initialised in the order declared here, and s_, NT_, glmm_, mode_ and sums_ each
  // build on earlier ones, so this order must be kept.
  PostContext& cx_;
  SetupContext& s_;
  const std::int32_t NT_;
  const bool glmm_;
  const ResidualMode mode_;
  DevianceSums sums_;
  bool weighted_ = false;
  bool df_known_ = false;  // ZAV_DF has run
  int unit_ = unit::kResidualText;
  Array1<float> fixed_coeff_;  // per fixed-part equation: the coefficient of its class effect
  // Per fixed-part equation (element e - 1) its diagonal in the
  // coefficient matrix, sum z^2 R^-1_tt over the records: the scale of the
  // degrees-of-freedom test.
  std::vector<double> fixed_diagonal_;
  Array1<float> rinp1_;  // the record of unit 41 (GLMM)
  // These vectors count from 0, with trait t at t - 1, while the Array1 buffers beside them count
  // from 1.
  Vec y_, yhat_, xb_, e_, eta_, mu_, dev_res_, pearson_, h_, resid_mu_;
  std::vector<float> obs_;
};

void ResidualPass::open_file() {
  if (cx_.post.RES_FORMAT == 1) {
    unit_ = unit::kResidualText;
    const std::int64_t v = mode_.described ? 7LL * NT_ + 1 : 5LL * NT_ + 1;
    const fio::IoStatus st = fio::open(unit_, {.file = "RESIDUAL",
                                               .status = fio::Status::Replace,
                                               .action = fio::Action::Write,
                                               .recl = 24 * v,
                                               .result = true});
    if (!st.ok()) work_file_error("ERROR - opening RESIDUAL: " + st.message, "");
  } else {
    unit_ = unit::kResidualBinary;
    const fio::IoStatus st = fio::open(unit_, {.file = "RESIDUAL",
                                               .status = fio::Status::Replace,
                                               .form = fio::Form::Unformatted,
                                               .action = fio::Action::Write,
                                               .result = true});
    if (!st.ok()) work_file_error("ERROR - opening RESIDUAL: " + st.message, "");
  }
}

void ResidualPass::close_file() {
  const fio::IoStatus st = fio::close(unit_);
  if (st.ok()) return;
  // The last buffered lines did not reach the file: what is left is cut
  // (and may end on a line end), so it goes as on a failure within it.
  std::remove("RESIDUAL");
  fatal_stop(s_.run, "ERROR - writing RESIDUAL: " + st.message, "", "");
}

// The residual pass weighs a fixed class effect's entry by the effect's
// coefficient f_ef_coeff and an entry of a regression nested in a class
// effect by that effect's coefficient times the covariable (a 4-byte
// product); every fixed-part equation belongs to one such block.
void ResidualPass::prepare_fixed_coefficients() {
  const SetupTables& tab = s_.tab;
  const std::int32_t nfix = s_.store.NFIXEQ;
  // Equations that no block below claims keep the neutral coefficient 1.
  fixed_coeff_.assign(nfix, 1.0f);
  const auto put = [&](std::int64_t e, float c) {
    if (e >= 1 && e <= nfix) fixed_coeff_(e) = c;
  };
  for (std::int32_t t = 1; t <= NT_; ++t) {
    const modelinfo::ModelRecord& m = s_.MODEL(t);
    // The levels of an effect occupy the equations after its start: NBEGF = 10 with three levels
    // and coefficient 2 sets equations 11, 12 and 13 to 2. Numbers outside the fixed part are
    // dropped by put.
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      if (m.intercept(j))
        for (std::int32_t l = 1; l <= tab.NLEV(t, j); ++l)
          put(tab.NBEGF(t, j) + l, m.f_ef_coeff(j));
    for (std::int32_t k = 1; k <= m.n_reg; ++k) {
      const std::int32_t n = m.reg_n_ef_no(k);
      // Regressions that are not nested, or whose class effect number is outside the trait's fixed
      // effects, add no coefficients.
      if (m.reg_type(k) != 1 || n < 1 || n > m.n_fixed) continue;
      for (std::int32_t l = 1; l <= tab.NLEV(t, n); ++l)
        put(tab.NBEGREG(t, k) + l, m.f_ef_coeff(n));
    }
  }
}

// Drops the entries of absorbed effects (equations beyond the system) and
// gives the fixed-part entries their coefficients.
void ResidualPass::keep_system_entries(DesignRow& row) {
  RecordBuffers& b = s_.buf;
  const std::int32_t neq = s_.store.neq, nfix = s_.store.NFIXEQ;
  std::int32_t kept = 0;
  // Compacts the row in place. kept never runs ahead of r, so no entry is overwritten before it is
  // read. With neq = 10, equations 3, 12 and 7 become 3 and 7 and row.m falls from 3 to 2.
  for (std::int32_t r = 1; r <= row.m; ++r) {
    const std::int32_t e = b.XD(r, 1);
    if (e < 1 || e > neq) continue;
    ++kept;
    b.XD(kept, 1) = e;
    b.XD(kept, 2) = b.XD(r, 2);
    double z = b.ZD(r);
    // The product is formed in 4 bytes and then widened; forming it in 8 bytes would change the
    // low digits of the predictions.
    if (e <= nfix) z = static_cast<double>(static_cast<float>(z) * fixed_coeff_(e));
    b.ZD(kept) = z;
  }
  for (std::int32_t r = kept + 1; r <= row.m; ++r) b.ZD(r) = 0.0;
  row.m = kept;
}

void ResidualPass::test_print(const DesignRow& row) {
  const std::int64_t n = s_.out.NREC_READ;
  // Records 1, 101, 201 and so on are traced when IPRINT is above 1. The column heading belongs to
  // record 1 and is missing if that record had no observed trait.
  if (s_.tab.IPRINT <= 1 || (n - 1) % 100 != 0) return;
  const int out = fio::kStdout;
  const RecordBuffers& b = s_.buf;
  if (n == 1) {
    fio::write_list(out, " ");
    fio::write_list(out, "ZAV_RESIDUAL");
    fio::write_list(out, "  Contributions to MME for first 10 observations");
    fio::write_list(out, " ");
    fio::write_list(out, "        No     Equation  Trait  Cont. no. R. factor Contribution");
  }
  write_record_trace(n, b, b.riff);
  for (std::int32_t r = 1; r <= row.m; ++r)
    fio::write_formatted(out, "(2X,3I9,G19.8)", r, b.XD(r, 1), b.XD(r, 2), b.ZD(r));
}

void ResidualPass::one_record(const DesignRow& row) {
  RecordBuffers& b = s_.buf;
  const Array1<double>& sol = s_.store.sol;
  const std::int32_t nfix = s_.store.NFIXEQ;
  for (std::int32_t t = 1; t <= NT_; ++t) {
    y_[t - 1] = static_cast<double>(observation_cell(t));
    yhat_[t - 1] = 0.0;
    xb_[t - 1] = 0.0;
  }
  // The entries of all traits lie in one row, and the second column of XD sorts them out. xb_
  // takes the share of the fixed-part equations, which write_record later subtracts from the
  // observation.
  for (std::int32_t r = 1; r <= row.m; ++r) {
    const std::int32_t e = b.XD(r, 1), t = b.XD(r, 2);
    const double v = sol(e) * b.ZD(r);
    yhat_[t - 1] += v;
    if (e <= nfix) xb_[t - 1] += v;
  }
  for (std::int32_t t = 1; t <= NT_; ++t) {
    if (row.present(t, NT_)) {
      e_[t - 1] = y_[t - 1] - yhat_[t - 1];
    } else {
      // An unobserved trait passes its stored cell on as prediction and residual; the scaling
      // below skips it so that this code is not altered.
      e_[t - 1] = yhat_[t - 1] = xb_[t - 1] = y_[t - 1];
    }
  }
  if (cx_.post.scaling != 0)
    for (std::int32_t t = 1; t <= NT_; ++t) {
      if (!row.present(t, NT_)) continue;
      float& cell = b.rinp(s_.MODEL(t).trait_rci);
      cell = static_cast<float>(static_cast<double>(cell) * scale(t));
      yhat_[t - 1] *= scale(t);
      xb_[t - 1] *= scale(t);
      e_[t - 1] *= scale(t);
    }
  if (weighted_) record_weights(s_, false);
  const auto& riif = s_.RMAT(s_.tab.NRANDOM + 1).hetgr_riif;
  for (std::int32_t j = 1; j <= NT_; ++j)
    for (std::int32_t i = 1; i <= NT_; ++i) {
      double v = riif(row.g, row.p, i, j);
      // Weights enter by their roots so that the matrix stays symmetric: weights 4 and 9 turn an
      // off-diagonal 0.5 into 0.5 * 2 * 3 = 3, and a diagonal element is multiplied by the full
      // weight.
      if (weighted_) v = v * b.weight_vec_sqrt(i) * b.weight_vec_sqrt(j);
      if (cx_.post.scaling != 0) v *= scale(i) * scale(j);
      b.riff(i, j) = v;
    }
  // Each fixed-part entry adds z squared times the weighted residual inverse of its trait: z = 2,
  // inverse 0.5 and weight 3 add 6. The scale factors are left out here, unlike in riff above.
  if (df_known_)
    for (std::int32_t r = 1; r <= row.m; ++r) {
      const std::int32_t e = b.XD(r, 1), t = b.XD(r, 2);
      if (e > nfix || static_cast<std::size_t>(e) > fixed_diagonal_.size()) continue;
      double v = riif(row.g, row.p, t, t);
      if (weighted_) v *= b.weight_vec_sqrt(t) * b.weight_vec_sqrt(t);
      fixed_diagonal_[static_cast<std::size_t>(e) - 1] += b.ZD(r) * b.ZD(r) * v;
    }
  generalised(row);
  hat(row);
  write_record();
}

void ResidualPass::generalised(const DesignRow& row) {
  RecordBuffers& b = s_.buf;
  const auto& cov = s_.RMAT(s_.tab.NRANDOM + 1).cov_mat;
  const double missing = static_cast<double>(cx_.post.MISSING_BOUND);
  for (std::int32_t t = 1; t <= NT_; ++t) {
    const std::size_t i = static_cast<std::size_t>(t - 1);
    const modelinfo::ModelRecord& m = s_.MODEL(t);
    if (!row.present(t, NT_)) {
      eta_[i] = mu_[i] = resid_mu_[i] = dev_res_[i] = pearson_[i] = missing;
      continue;
    }
    const std::string_view family = family_of(m), link = link_of(m);
    // The parser is needed as soon as either name is USER. Of a trait's five slots, 5t - 4 gives
    // the variance, 5t - 1 the inverse link and 5t the deviance, so trait 2 uses slots 6, 9 and
    // 10.
    if ((family == "USER" || link == "USER") && cx_.parser == nullptr)
      work_file_error("ERROR - ZAV_RESIDUAL: the user functions of trait " + std::to_string(t) +
                          " are not compiled",
                      "");
    double eta = yhat_[i];
    if (m.offset_inp > 0) eta += static_cast<double>(b.rinp(m.offset_rci));
    double mu;
    if (link == "USER")
      mu = static_cast<double>(cx_.parser->FP_EVAL(5 * t - 1, {static_cast<float>(eta)}));
    else
      mu = glmm::GLMM_INV_LINK(link, eta);
    double V, dev;
    bool mu_above;
    const double y = y_[i];
    if (family != "USER") {
      V = glmm::GLMM_VARIANCE(family, mu);
      // The normal deviance is defined for every observation; the other
      // families take observations off the ends of their range.
      double yc = y;
      if (family != "NORMAL") {
        if (y < glmm::kDevianceEps)
          yc = glmm::kDevianceEps;
        else if (std::fabs(y - 1.0) < glmm::kDevianceEps)
          yc = glmm::kDevianceOne;
      }
      std::array<double, 2> pair{yc, mu};
      dev = glmm::GLMM_DEVIANCE(family, pair);
      mu_above = mu > yc;
    } else {
      const float muf = static_cast<float>(mu);
      // The user functions take 4-byte arguments, so the observation is moved off 0 and 1 in that
      // precision, and the sign test below compares the same 4-byte values.
      float yf = static_cast<float>(y);
      if (yf < 1.0e-6f)
        yf = 1.0e-6f;
      else if (std::fabs(yf - 1.0f) < 1.0e-6f)
        yf = 0.999999f;
      V = static_cast<double>(cx_.parser->FP_EVAL(5 * t - 4, {muf}));
      dev = static_cast<double>(cx_.parser->FP_EVAL(5 * t, {yf, muf}));
      mu_above = muf > yf;
    }
    // The unit deviance and the Pearson residual count with the record's
    // own weight (the trial count of a binomial proportion), not with the
    // working weight that the pseudo data of a $GLMM model hold in its
    // place: from the observed record, 1 when it is not positive.
    double w = b.weight_vec(t);
    if (glmm_ && m.wgt_rci != 0) {
      const float own = rinp1_(m.wgt_rci);
      w = own > 0.0f ? static_cast<double>(own) : 1.0;
    }
    dev = dev * w;
    // The Pearson residual uses the observation itself, not the value moved off the ends for the
    // deviance. With observation 12, mean 10, weight 9 and variance 4 it is 2 * 3 / 2 = 3; it adds
    // 9 to P and, at a residual variance of 3, 3 to SP.
    double p = static_cast<double>(b.rinp(m.trait_rci)) - mu;
    if (m.wgt_rci != 0) p = p * std::sqrt(w);
    p = p / std::sqrt(V);
    const double r = cov(t, t);
    sums_.D(t) += dev;
    sums_.SD(t) += dev / r;
    sums_.P(t) += p * p;
    sums_.SP(t) += p * p / r;
    eta_[i] = eta;
    mu_[i] = mu;
    resid_mu_[i] = static_cast<double>(observation_cell(t)) - mu;
    // The root takes the sign of observation minus mean: a weighted deviance of 4 gives -2 when
    // the mean lies above the observation, else 2.
    dev_res_[i] = mu_above ? -std::sqrt(dev) : std::sqrt(dev);
    pearson_[i] = p;
  }
}

void ResidualPass::hat(const DesignRow& row) {
  // Cleared for each record, since write_record stores these values for a linear model even when
  // none are computed.
  std::fill(h_.begin(), h_.end(), 0.0);
  if (mode_.hat == ResidualMode::Hat::none || cx_.inverse == nullptr) return;
  const RecordBuffers& b = s_.buf;
  const std::int32_t m = row.m;
  if (mode_.hat == ResidualMode::Hat::sparse) {
    // Sums z_a C(a, c) z_c over the pairs of entries of one trait, asking for the smaller equation
    // number first. Two entries with z = 1, diagonals 0.2 and 0.1 and off-diagonal -0.05 give 0.2
    // + 0.1 - 0.1 = 0.2; a riff diagonal of 2 makes the hat value 0.4.
    for (std::int32_t a = 1; a <= m; ++a)
      for (std::int32_t c = 1; c <= m; ++c) {
        const std::int32_t t = b.XD(a, 2);
        if (b.XD(c, 2) != t) continue;
        const std::int32_t ea = b.XD(a, 1), ec = b.XD(c, 1);
        h_[t - 1] += inverse(std::min(ea, ec), std::max(ea, ec)) * b.ZD(a) * b.ZD(c);
      }
  } else {
    // HAT = (W C) W' with W(s, z) = z_z for the entries of trait s, 0 elsewhere.
    for (std::int32_t t = 1; t <= NT_; ++t) {
      double d = 0.0;
      for (std::int32_t c = 1; c <= m; ++c) {
        if (b.XD(c, 2) != t) continue;
        double tc = 0.0;
        // The equations are passed in either order here; DenseInverse swaps them when they point
        // to the triangle it does not hold.
        for (std::int32_t z = 1; z <= m; ++z)
          if (b.XD(z, 2) == t) tc += b.ZD(z) * inverse(b.XD(z, 1), b.XD(c, 1));
        d += tc * b.ZD(c);
      }
      h_[t - 1] = d;
    }
  }
  for (std::int32_t t = 1; t <= NT_; ++t) h_[t - 1] *= b.riff(t, t);
}

void ResidualPass::write_record() {
  const RecordBuffers& b = s_.buf;
  for (std::int32_t t = 1; t <= NT_; ++t) obs_[t - 1] = observation_cell(t);
  const std::int32_t number = b.iinp(s_.tab.NI);
  fio::IoStatus st;
  const bool text = unit_ == unit::kResidualText;
  if (!glmm_) {
    Vec c(static_cast<std::size_t>(NT_));
    for (std::int32_t t = 1; t <= NT_; ++t)
      c[t - 1] = static_cast<double>(obs_[t - 1]) - xb_[t - 1];
    st = text ? fio::write_list(unit_, number, obs_, yhat_, e_, h_, c)
              : fio::write_record(unit_, number, obs_, yhat_, e_, h_, c);
  } else if (mode_.hat != ResidualMode::Hat::none) {
    st = text
             ? fio::write_list(unit_, number, obs_, eta_, mu_, resid_mu_, dev_res_, pearson_, h_)
             : fio::write_record(unit_, number, obs_, eta_, mu_, resid_mu_, dev_res_, pearson_, h_);
  } else {
    st = text ? fio::write_list(unit_, number, obs_, eta_, mu_, resid_mu_, dev_res_, pearson_)
              : fio::write_record(unit_, number, obs_, eta_, mu_, resid_mu_, dev_res_, pearson_);
  }
  if (!st.ok()) fatal_stop(s_.run, "ERROR - writing RESIDUAL: " + st.message, "", "");
}

void ResidualPass::run() {
  const auto n = static_cast<std::size_t>(NT_);
  for (Vec* v : {&y_, &yhat_, &xb_, &e_, &eta_, &mu_, &dev_res_, &pearson_, &h_, &resid_mu_})
    v->assign(n, 0.0);
  obs_.assign(n, 0.0f);
  check_model_columns(s_);
  const std::int32_t md = s_.buf.MAXDES;
  if (s_.work.IW1.size() != md) checked_alloc(s_.run, "ZAVB_RESIDUAL", "IW1", s_.work.IW1, md);
  if (s_.work.IW2.size() != md) checked_alloc(s_.run, "ZAV_RESIDUAL", "IW2", s_.work.IW2, md);
  // Settles early whether ZAV_DF will run, because the diagonals it takes must be gathered while
  // the records pass.
  if ((cx_.post.ITASK == 11 && s_.tab.IMETHOD > 7) || cx_.post.ITASK == 1) df_known_ = true;
  if (df_known_)
    fixed_diagonal_.assign(static_cast<std::size_t>(std::max(s_.store.NFIXEQ, 0)), 0.0);
  if (glmm_) {
    checked_alloc(s_.run, "ZAV_RESIDUAL", "RINP1", rinp1_, s_.tab.NR, 0.0f);
    if (const fio::IoStatus st = fio::rewind(unit::kObservedValues); !st.ok())
      work_file_error("ERROR - observed values on unit 41: " + st.message, "");
  }
  prepare_fixed_coefficients();
  open_file();
  weighted_ = any_weight_column(s_) || glmm_;
  // Traits without a weight column keep this 1 through the whole pass, as record_weights leaves
  // them alone.
  s_.buf.weight_vec.fill(1.0);
  s_.buf.weight_vec_sqrt.fill(1.0);

  RecordPass pass(s_);
  DesignRow row;
  while (next_observed_record(s_, pass, row)) {
    RecordBuffers& b = s_.buf;
    if (glmm_) {
      // Unit 41 advances one record for each observed record, so a record skipped for having no
      // trait takes nothing from it. The columns from the first to the last trait then get the
      // observed values before anything is computed from them.
      if (!fio::read_stream(unit::kObservedValues, rinp1_).ok()) break;
      const std::int32_t first = s_.MODEL(1).trait_rci;
      for (std::int32_t c = first; c <= s_.MODEL(NT_).trait_rci; ++c) b.rinp(c) = rinp1_(c);
    }
    form_design_row(s_, row, true);
    check_residual_indices(s_, row);
    // Must come before one_record, which indexes the solutions by equation number, and before the
    // sort, which then handles the kept entries alone.
    keep_system_entries(row);
    sort_design_row(s_, row);
    test_print(row);
    one_record(row);
  }
  require_records(s_);
  // Closing first means that a failed write ends the run before any statistics are printed.
  close_file();
  if (df_known_) ZAV_DF(cx_, fixed_diagonal_);
  if (cx_.post.ITASK == 1 || cx_.post.ITASK == 11) print_model_statistics(cx_, sums_, df_known_);
}

}  // namespace

// Code 1 runs the pass and code 2 prints the description without reading any record. Another code
// prints the valid ones and returns status 16; ending the run is left to the caller.
void ZAV_RESIDUAL(PostContext& cx, std::int32_t icode, std::int32_t& status) {
  status = 0;
  if (icode == 1) {
    ResidualPass(cx).run();
    return;
  }
  if (icode == 2) {
    const SetupContext& s = cx.setup;
    print_residual_description(
        cx, residual_mode(cx.post.ITASK, s.tab.IMETHOD, cx.post.sparse_inverse_option), is_glmm(s));
    return;
  }
  const int out = fio::kStdout;
  fio::write_list(out, " ");
  fio::write_list(out, "ZAV_RESIDUAL called with illegal icode = ", icode);
  fio::write_list(out, " ");
  fio::write_list(out, "Valid icodes are 1 -> computation of residuals");
  fio::write_list(out, "                 2 -> Print description of the file with residuals");
  fio::write_list(out, " ");
  fio::write_list(out, "Program terminates");
  status = 16;
}

}  // namespace zav::mme
