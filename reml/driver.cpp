#include "reml/driver.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/cpu_time.h"
#include "common/fio/unformatted.h"
#include "common/ipos_packed.h"
#include "mme/setup_dense.h"
#include "reml/dense_solver.h"
#include "reml/derivatives.h"
#include "reml/em_info.h"
#include "reml/reports.h"
#include "reml/theta.h"
#include "reml/update.h"
#include "reml/zavai_units.h"

namespace zav::reml {

void restrict_equations(ZavaiState& st, std::int32_t code) {
  mme::MmeStore& s = st.store;
  const auto n = static_cast<std::size_t>(s.neq);
  modelinfo::MmeForRestrictions m;
  m.rhs = std::span<double>(s.rhs.data(), n);
  if (s.l_eq_rest.size() != s.neq) s.l_eq_rest.assign(s.neq, 0);
  m.zhz_f = std::span<double>(s.zhz_f.data(), n * n);
  m.l_eq_rest = std::span<std::uint8_t>(s.l_eq_rest.data(), n);
  std::int32_t status = 0;
  modelinfo::SET_EQ_RESTRICTIONS(st.run, st.mi, st.eq, st.rest, code, status, m);
}

namespace {

std::int32_t msec() {
  std::int32_t t = 0;
  return CPU_MSEC(t);
}

void first_listing(ZavaiState& st) {
  const Listing& out = st.out;
  const WorkArrays& w = st.w;
  out.blank_label();
  out.blank_label();
  out.label("No. of parameters in Likelihood Function (L) .", st.ncv_parm, 11);
  const std::int32_t r = st.restricted_count();
  if (r > 0) out.label("There off restricted .........................", r, 11);
  out.blank_label();
  out.label("Initial Parameter vector for L  ");
  out.blank_label();
  out.label("     No         Parameter       ");
  for (std::int32_t k = 1; k <= st.ncv_parm; ++k) {
    if (!w.L_CV_RESTRICT(k))
      out.fmt("(30X,I5,G25.15)", k, w.THETA(k));
    else if (w.L_CV_USERREST(k))
      out.fmt("(30X,I5,G25.15,A)", k, w.THETA(k),
              w.L_CV_REST_ZERO(k) ? " User restricted to zero" : " User restricted non-zero value");
    else if (w.L_CV_NOINFO(k))
      out.fmt("(30X,I5,G25.15,A)", k, w.THETA(k), " No information in data");
  }
  out.blank_label();
}

void determinant_listing(ZavaiState& st) {
  const Listing& out = st.out;
  const modelinfo::ModelInfo& mi = st.mi;
  out.blank_label();
  out.label("Determinant of initial G-Matrice(s)");
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) out.fmt("(30X,I5,G25.15)", k, mi.RMAT(k).gdet);
  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  out.blank_label();
  out.label(" Det. of R-Matrices for all pattern of recorded traits");
  for (std::int32_t l = 1; l <= res.grp_nlev; ++l) {
    if (res.grp_nlev >= 2) {
      out.blank_label();
      out.label(" Residual CV group: ", res.hetgr_code(l), 11);
    }
    for (std::int32_t m = 1; m <= res.n_isit; ++m) out.fmt("(30X,I5,G25.15)", res.isit(m), res.hetgr_rdet(l, m));
  }
  if (mi.NTRAIT <= 1) return;
  out.label(" R-inverse from initial R for all existing pattern of missing traits");
  for (std::int32_t l = 1; l <= res.grp_nlev; ++l) {
    if (res.grp_nlev >= 2) {
      out.blank_label();
      out.label(" Heterogen residual CV group: ", res.hetgr_code(l), 11);
    }
    for (std::int32_t m = 1; m <= res.n_isit; ++m) {
      out.blank_label();
      out.list("ISIT: ", res.isit(m));
      for (std::int32_t i = 1; i <= mi.NTRAIT; ++i) {
        std::vector<double> v;
        for (std::int32_t j = 1; j <= i; ++j) v.push_back(res.hetgr_riif(l, m, i, j));
        out.fmt("(3X,I3,(T8,6G13.6))", i, v);
      }
    }
  }
}

struct Geometry {
  std::int32_t blanks, lines, dashes;
};

void summary_header(const ZavaiState& st, const Geometry& g) {
  st.out.list("Eval Criterion    !!Delta!!   !!Gradient!! " + std::string(g.blanks, ' ') + "Parameters");
  st.out.list("---- ---------     ---------  ------------ |" + std::string(g.dashes, '-'));
}

}  // namespace

void REML_DRIVER(ZavaiState& st, std::int32_t max_round, std::int32_t& iround) {
  modelinfo::ModelInfo& mi = st.mi;
  WorkArrays& w = st.w;
  const Listing& out = st.out;
  const std::int32_t ncv = st.ncv_parm, variant = st.variant();
  const bool first_list = true;
  const Geometry geo{ncv == 1 ? 4 : ncv == 2 ? 9 : ncv == 3 ? 18 : 23, (ncv + 3) / 4 + 1, std::min(14 * ncv, 56)};
  st.crit.llh = 0.0;
  w.OTHETA.fill(0.0);
  first_listing(st);
  st.crit.ldet_A = 0.0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) st.crit.ldet_A += mi.RMAT(k).n_rc * mi.RMAT(k).ldet;
  w.L_DIAG.fill(0);
  for (std::int32_t k = 1; k <= ncv; ++k) w.L_DIAG(k * (k + 1) / 2) = 1;
  label_parameters(st);
  if (st.IPRINT > 0) determinant_listing(st);

  const std::int32_t r = st.restricted_count();
  for (;;) {
    ++iround;
    const std::int32_t t0 = msec();
    st.crit.gdetl = 0.0;
    for (std::int32_t k = 1; k <= mi.NRANDOM; ++k)
      st.crit.gdetl += (st.tab.NRALEV(k) - mi.RMAT(k).n_phg) * std::log(w.GDET(k));
    const std::int32_t flag = st.IPRINT > 0 && iround <= 2 ? 1 : iround <= 2 ? st.IPRINT : 0;
    st.tab.IPRINT = iround <= 2 ? st.IPRINT : 0;

    mme::SetupContext cx = st.setup();
    st.store.zhz_f.fill(0.0);
    st.store.rhs.fill(0.0);
    mme::ZAVBMMD(cx, flag);
    restrict_equations(st, 1);
    restrict_equations(st, 2);
    st.crit.slnrd = st.counters.LOGDET_R;
    st.crit.ypy = st.counters.YRY;
    const std::int32_t t1 = msec(), t2 = t1;

    if (first_list && iround == 1) {
      out.blank_label();
      if (ncv > 30) out.page();
      out.label("SIZE AND STRUCTURE OF MIXED MODEL EQUATIONS   ");
      out.blank_label();
      out.blank_label();
      out.label("No of equations in system ....................", st.eq.neq, 11);
      out.label("No of fixed equations ........................", st.eq.neq_fixed, 11);
      out.label("No of random equations .......................", st.eq.neq_random, 11);
      if (st.counters.NEL_AINV > 0) out.label("No of non-zero elements in A-inverse .........", st.counters.NEL_AINV, 11);
      if (st.rest.NREST != 0) out.label("No of restriction assumed ....................", st.rest.NREST, 11);
    }

    if (st.store.neq > 0) {
      if (iround == 1) AISOLVD(st, iround, 0);
      AISOLVD(st, iround, 1);
    }
    const std::int32_t t3 = msec();
    Criterion& c = st.crit;
    c.llh = c.gdetl + c.slnrd + c.detcl + c.ypy + c.dia1 + c.ldet_A;
    if (st.IPRINT >= 2)
      out.list("llh,slnrd,gdetl,detcl,ypy,dia1,ldet_A: ", c.llh, c.slnrd, c.gdetl, c.detcl, c.ypy, c.dia1, c.ldet_A);
    AISOLVD(st, iround, 2);
    const std::int32_t t4 = msec();

    SETUP_AIPF(st, iround);
    if ((variant == 1 || variant == 4) && r < ncv) AI_INFO(st, iround);
    std::int32_t status = 0;
    emFDRA(st, iround, status);
    if ((variant == 1 || variant == 2) && r < ncv) EM_INFO_MATRIX(st, st.records);
    if (variant == 3) EM_INFO_SOLVE(st, status);
    const std::int32_t t5 = msec();
    std::int32_t e = 0;
    if (r < ncv) EMPUPD1(st, iround, e);
    const std::int32_t t6 = msec();

    if (first_list && iround == 1) {
      st.rank = st.store.neq;
      out.label("Rank of MME ..................................", st.rank - st.rest.NREST, 11);
      out.blank_label();
    }
    if (iround == 1 || (st.IPRINT > 0 && iround <= 2)) {
      out.blank_label();
      out.label("TIMING (IN SEC.) FOR FIRST EVALUATION         ");
      out.blank_label();
      out.label("Time to set up MME ...........................", (t1 - t0) / 1000, 11);
      out.label("Time to solve MME ............................", (t3 - t2) / 1000, 11);
      out.label("Time to calculate inverse of LHS .............", (t4 - t3) / 1000, 11);
      out.label("Time to setup first and second Derivative ....", (t5 - t4) / 1000, 11);
      out.label("Total time for current evaluation ............", (t6 - t0) / 1000, 11);
    }

    // Summary of the round.
    if (iround == 1) {
      out.page();
      out.blank_label();
      out.label("SUMMARY OF MINIMIZATION PROCESS");
      out.blank_label();
      summary_header(st, geo);
      out.add(5);
    } else if (out.lines() + geo.lines > 78) {
      out.page();
      out.blank_label();
      summary_header(st, geo);
      out.add(3);
    }
    (void)fio::write_record(kUnitLeval, iround, w.THETA, c.llh, c.slnrd, c.gdetl, c.detcl, c.dia1);
    out.fmt("(I4,1X,G13.6,G11.4,2X,G11.4,T45,'|',4G14.5,:,/,(T45,'|',4G14.5))", iround, c.llh, st.delta_norm,
            st.gradient_norm, w.THETA);
    out.add(geo.lines);
    if (variant == 1 && e >= 2) {
      out.fmt("(3X,A,I3,A)", "(  # of steps towards EM : ", e - 1,
              e > st.set.EM_STEP_SIZE ? " -> A pure EM update )" : " )");
      out.add(1);
    }
    out.list("CONVH= ", st.CONVH);
    out.list(" ");
    out.add(2);

    out.flush();
    std::int32_t ps = 0;
    WRITE_PAROUT(st, mi.ISCALE, ps);
    ZAVGR(st, kUnitLatestParm);

    // Stopping tests.
    auto end = [&](const char* text, bool new_page = true) {
      if (new_page) out.page();
      out.list(" ");
      out.label(text);
      out.flush();
    };
    if ((variant == 1 || variant == 4) && std::fabs(st.CONVH) < st.set.CRIT_HESSIAN) {
      out.list(" ");
      out.label("Converged on Hessian convergence criterion");
      out.flush();
      return;
    }
    if (fio::file_exists(kFileStop)) return end("MINIMIZATION PROCESS TERMINATED BY USER    ");
    if (iround >= max_round) {
      out.page();
      out.list(" ");
      out.label("Maximum number of iteration rounds reached :", max_round, 11);
      out.flush();
      return;
    }
    if (variant == 1 || variant == 4) {
      if (st.gradient_norm < st.set.CRIT_GRADIENT) return end("Converged on norm of gradient vector        ");
      if (st.delta_norm < st.set.CRIT_UPDATE) return end("Converged on norm of update vector          ");
    } else {
      if (st.CONVH < st.set.CRIT_HESSIAN) return end("Converged on the Hessian criteria          ");
      if (st.delta_norm < st.set.CRIT_UPDATE) return end("Converged on norm of update vector          ");
    }
  }
}

}  // namespace zav::reml
