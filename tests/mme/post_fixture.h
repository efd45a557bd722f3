// Support of the tests of the output routines after a solve: the work
// files they read written in their documented layouts (code table as
// unformatted sequential records, recoded records as streams, pedigree
// stream), the equations of a small model assembled from design rows
// written out in the test, their dense solution with the full inverse,
// and the output routines run with the screen output captured.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/fio/units.h"
#include "common/run_services.h"
#include "mme/mme_store.h"
#include "mme/post_context.h"
#include "mme/residuals.h"
#include "mme/setup_records.h"
#include "mme/solution_file.h"
#include "mme/td_ptd.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"
#include "state_fixture.h"
#include "test_util.h"

namespace post_test {

using zav::Array1;
using zav::Array2;
using zav::modelinfo::Logical;

using mme_test::put;
using mme_test::write_bytes;

inline std::vector<char> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Unformatted sequential records of 4-byte integers: length, data, length.
inline void write_int_records(const std::filesystem::path& p,
                              const std::vector<std::vector<std::int32_t>>& records) {
  std::vector<char> b;
  for (const auto& r : records) {
    const auto len = static_cast<std::int32_t>(4 * r.size());
    put(b, len);
    for (std::int32_t v : r) put(b, v);
    put(b, len);
  }
  write_bytes(p, b);
}

// Code-table records: a level record (six integers) and an identity record (13).
inline std::vector<std::int32_t> level_record(std::int32_t code, std::int32_t nrec,
                                              std::int32_t level) {
  return {level + 1, code, nrec, level, 0, 0};
}
inline std::vector<std::int32_t> id_record(std::int32_t code, std::int32_t nrec,
                                           std::int32_t recoded) {
  return {recoded + 7, code, nrec, recoded, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// One design entry of a record.
struct Entry {
  std::int32_t eq, trait;
  double z;
};

// One recoded record with the design row it should give.
struct Record {
  std::vector<std::int32_t> ints;
  std::vector<float> reals;
  std::vector<Entry> design;  // entries of the model's equations
  Array2<double> rinv;        // residual inverse of the record (traits x traits)
};

// Cholesky inverse of a symmetric positive definite matrix (both triangles given).
inline Array2<double> spd_inverse(const Array2<double>& a) {
  const std::int64_t n = a.rows();
  Array2<double> L(n, n, 0.0);
  for (std::int64_t j = 1; j <= n; ++j) {
    double d = a(j, j);
    for (std::int64_t k = 1; k < j; ++k) d -= L(j, k) * L(j, k);
    EXPECT_GT(d, 0.0) << "matrix not positive definite at " << j;
    L(j, j) = std::sqrt(d);
    for (std::int64_t i = j + 1; i <= n; ++i) {
      double v = a(i, j);
      for (std::int64_t k = 1; k < j; ++k) v -= L(i, k) * L(j, k);
      L(i, j) = v / L(j, j);
    }
  }
  Array2<double> inv(n, n, 0.0);
  for (std::int64_t c = 1; c <= n; ++c) {
    std::vector<double> y(static_cast<std::size_t>(n + 1), 0.0);
    for (std::int64_t i = 1; i <= n; ++i) {
      double v = i == c ? 1.0 : 0.0;
      for (std::int64_t k = 1; k < i; ++k) v -= L(i, k) * y[k];
      y[i] = v / L(i, i);
    }
    for (std::int64_t i = n; i >= 1; --i) {
      double v = y[i];
      for (std::int64_t k = i + 1; k <= n; ++k) v -= L(k, i) * inv(k, c);
      inv(i, c) = v / L(i, i);
    }
  }
  return inv;
}

// Equations of a model: C = sum over records of X'R^-1X plus the random
// parts added by the test, rhs = X'R^-1 y; restricted equations become
// unit rows. Solution and full inverse by Cholesky.
struct DenseSystem {
  std::int32_t neq = 0;
  Array2<double> C;
  Array1<double> rhs;
  Array2<double> Cinv;
  Array1<double> sol;

  explicit DenseSystem(std::int32_t n) : neq(n), C(n, n, 0.0), rhs(n, 0.0) {}
  void add_records(const std::vector<Record>& recs, std::int32_t first_obs) {
    for (const Record& r : recs)
      for (const Entry& a : r.design) {
        for (const Entry& b : r.design) C(a.eq, b.eq) += a.z * r.rinv(a.trait, b.trait) * b.z;
        for (std::int64_t j = 1; j <= r.rinv.rows(); ++j)
          rhs(a.eq) += a.z * r.rinv(a.trait, j) * static_cast<double>(r.reals[first_obs - 1 + j - 1]);
      }
  }
  void add(std::int32_t i, std::int32_t j, double v) {
    C(i, j) += v;
    if (i != j) C(j, i) += v;
  }
  void restrict_eq(std::int32_t e) {
    for (std::int32_t k = 1; k <= neq; ++k) C(e, k) = C(k, e) = 0.0;
    C(e, e) = 1.0;
    rhs(e) = 0.0;
  }
  void solve() {
    Cinv = spd_inverse(C);
    sol.assign(neq, 0.0);
    for (std::int32_t i = 1; i <= neq; ++i)
      for (std::int32_t j = 1; j <= neq; ++j) sol(i) += Cinv(i, j) * rhs(j);
  }
};

// The state the output routines read, in a scratch directory that is the
// working directory during the test.
class PostFixture : public mme_test::StateFixture {
 protected:
  zav::mme::PostTables post;

  void TearDown() override {
    for (int u : {8, 9, 28, 41, 50, 51, 54, 55, 57, 60, 65}) zav::fio::close(u);
    StateFixture::TearDown();
  }

  zav::mme::PostContext context(const zav::mme::InverseSource* inverse = nullptr) {
    return {StateFixture::context(), post, inverse, nullptr};
  }

  // The table sizes of a model of `traits` traits, each with `fixed` fixed
  // class effects of `levels` levels and `regs` regressions, and (when
  // `random`) one random effect of `random_levels` levels whose equations
  // follow equation `random_start`. MODEL and RMAT get their entries.
  struct Sizes {
    std::int32_t traits = 1, ints = 0, reals = 0;
    std::int32_t fixed = 1, levels = 0, regs = 1;
    bool random = true;
    std::int32_t random_start = 0, random_levels = 0;
  };
  void set_sizes(const Sizes& s) {
    tab.NTRAIT = s.traits;
    tab.NRANDOM = s.random ? 1 : 0;
    tab.NI = s.ints;
    tab.NR = s.reals;
    tab.NBEGF.assign(s.traits, s.fixed, 0);
    tab.NLEV.assign(s.traits, s.fixed, s.levels);
    tab.NBEGREG.assign(s.traits, s.regs, 0);
    if (s.random) {
      tab.NRAND_EQ = 1;
      tab.NBEGRA.assign(1, s.random_start);
      tab.NRALEV.assign(1, s.random_levels);
    }
    MODEL.assign(s.traits, zav::modelinfo::ModelRecord{});
    RMAT.assign(tab.NRANDOM + 1, zav::modelinfo::RmatRecord{});
  }

  // SOLWRITE with the screen output captured; unit 8 is closed after it.
  std::string solwrite(std::int32_t option, std::int32_t& status, std::int32_t set = 0) {
    testing::internal::CaptureStdout();
    zav::mme::PostContext cx = context();
    zav::mme::SOLWRITE(cx, option, status, store.sol, store.PEV, set);
    zav::fio::flush(6);
    zav::fio::close(8);
    return testing::internal::GetCapturedStdout();
  }

  // TD_PTD_COMPUTE and TD_PTD_WRITE with the screen output captured.
  std::string trait_deviations(zav::mme::TdPtd& td, std::int32_t& status) {
    zav::mme::PostContext cx = context();
    testing::internal::CaptureStdout();
    zav::mme::TD_PTD_COMPUTE(cx, td, status);
    zav::mme::TD_PTD_WRITE(cx, td, status, 0, 0.0);
    zav::fio::flush(6);
    return testing::internal::GetCapturedStdout();
  }

  // ZAV_RESIDUAL with the screen output captured.
  std::string residuals(std::int32_t icode, std::int32_t& status) {
    testing::internal::CaptureStdout();
    zav::mme::PostContext cx = context();
    zav::mme::ZAV_RESIDUAL(cx, icode, status);
    zav::fio::flush(6);
    return testing::internal::GetCapturedStdout();
  }

  // A trait with n_fixed fixed class effects in integer columns `cols`.
  static void set_trait(zav::modelinfo::ModelRecord& m, const char* name, std::int32_t trait_rci,
                        const std::vector<std::int32_t>& fixed_cols, std::int32_t n_random) {
    const auto nf = static_cast<std::int32_t>(fixed_cols.size());
    m.trait_name = name;
    m.trait_rci = trait_rci;
    m.n_fixed = nf;
    m.n_random = n_random;
    m.n_ef = nf + n_random;
    m.f_ef_rci.assign(nf, 0);
    m.f_ef_name.assign(nf, zav::modelinfo::Name8{});
    m.f_ef_coeff.assign(nf, 1.0f);
    for (std::int32_t j = 1; j <= nf; ++j) {
      m.f_ef_rci(j) = fixed_cols[j - 1];
      m.f_ef_name(j) = "FIX" + std::to_string(j);
    }
    m.intercept.assign(m.n_ef, Logical(true));
    m.ef_coeff.assign(m.n_ef, 1.0f);
    m.r_ef_coeff.assign(n_random > 0 ? n_random : 1, 1.0f);
  }

  // A random effect: per trait occurrence j its trait, level column and
  // position in the level's block (cont_rc); one contribution per occurrence.
  struct Occurrence {
    std::int32_t trait, col, pos;
  };
  static void set_random(zav::modelinfo::RmatRecord& r, const char* type, std::int32_t n_rc,
                         const std::vector<Occurrence>& occ) {
    const auto n = static_cast<std::int32_t>(occ.size());
    r.type = type;
    r.n_rc = n_rc;
    r.n_cont = n;
    r.n_traits = n;
    r.n_r_eff = n;
    r.n_random_id = 1;
    r.cont_t_no.assign(n, 0);
    r.cont_eff_rci.assign(n, 0);
    r.cont_rc.assign(n, 0);
    r.cont_rc1.assign(n, 1);
    r.cont_coeff.assign(n, 1.0);
    r.cont_rr_eff.assign(n, Logical(false));
    r.cont_rr_rci.assign(n, 0);
    r.cont_t_name.assign(n, zav::modelinfo::Name8{});
    r.trait_no.assign(n, 0);
    r.trait_blk_start.assign(n, 0);
    r.intercept.assign(n, Logical(true));
    r.t_r_id_rci.assign(n, 0);
    r.r_eff.assign(n, 1);
    r.r_id_rci.assign(1, occ.empty() ? 0 : occ[0].col);
    for (std::int32_t c = 1; c <= n; ++c) {
      const Occurrence& o = occ[c - 1];
      r.cont_t_no(c) = o.trait;
      r.cont_eff_rci(c) = o.col;
      r.cont_rc(c) = o.pos;
      r.cont_t_name(c) = "TRAIT" + std::to_string(o.trait);
      r.trait_no(c) = o.trait;
      r.trait_blk_start(c) = o.pos;
      r.t_r_id_rci(c) = o.col;
    }
  }

  // The residual entry: one group, patterns 1..n with their inverses.
  void set_residual(const Array2<double>& cov, const std::vector<Array2<double>>& pattern_inv) {
    const std::int32_t nt = tab.NTRAIT;
    auto& res = RMAT(tab.NRANDOM + 1);
    res.type = "I";
    res.grp_nlev = 1;
    res.n_isit = static_cast<std::int32_t>(pattern_inv.size());
    res.cov_mat = cov;
    res.hetgr_riif.assign({2, res.n_isit + 1, nt, nt}, {0, 0, 1, 1}, 0.0);
    res.hetgr_rdet.assign(2, res.n_isit + 1, 1.0, 0, 0);
    for (std::int32_t p = 1; p <= res.n_isit; ++p)
      for (std::int32_t i = 1; i <= nt; ++i)
        for (std::int32_t j = 1; j <= nt; ++j)
          res.hetgr_riif(1, p, i, j) = pattern_inv[p - 1](i, j);
  }

  void write_records(const std::vector<Record>& recs) {
    std::vector<char> ib, rb;
    for (const Record& r : recs) {
      EXPECT_EQ(static_cast<std::int32_t>(r.ints.size()), tab.NI);
      EXPECT_EQ(static_cast<std::int32_t>(r.reals.size()), tab.NR);
      for (std::int32_t v : r.ints) put(ib, v);
      for (float v : r.reals) put(rb, v);
    }
    write_bytes(dir / "RCDATA_I", ib);
    write_bytes(dir / "RCDATA_R", rb);
    mme_test::open_record_streams();
  }

  void write_code_table(const std::vector<std::vector<std::int32_t>>& records) {
    write_int_records(dir / "CODE_TABLE", records);
    const zav::fio::IoStatus st = zav::fio::open(
        54, {.file = "CODE_TABLE", .status = zav::fio::Status::Old,
             .form = zav::fio::Form::Unformatted, .action = zav::fio::Action::Read});
    ASSERT_TRUE(st.ok()) << st.message;
  }

  void open_solution_file() {
    const zav::fio::IoStatus st = zav::mme::open_solution_file();
    ASSERT_TRUE(st.ok()) << st.message;
  }

  void allocate_buffers() {
    zav::mme::alloc_record_buffers(run, buf, tab, zav::mme::setup_maxdes(MODEL, tab), "TEST");
  }

  void set_solution(const DenseSystem& sys) {
    store.neq = sys.neq;
    store.sol = sys.sol;
    store.PEV.assign(sys.neq, 0.0);
    for (std::int32_t i = 1; i <= sys.neq; ++i) store.PEV(i) = sys.Cinv(i, i);
  }
};

// Text helpers.
inline std::vector<std::string> file_lines(const zav_test::ScratchDir& dir, const std::string& name) {
  return zav_test::lines_of(dir.read(name));
}
inline std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  std::string w;
  while (in >> w) v.push_back(std::stod(w));
  return v;
}
inline std::string field(const std::string& line, std::size_t first, std::size_t last) {
  if (line.size() < first) return "";
  return line.substr(first - 1, last - first + 1);
}
inline std::int64_t count_of(const std::string& text, const std::string& what) {
  std::int64_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace post_test
