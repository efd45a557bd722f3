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

#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "mme/post_context.h"
#include "mme/residuals.h"
#include "mme/setup_records.h"
#include "mme/solution_file.h"
#include "mme/td_ptd.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"
#include "state_fixture.h"
#include "support/dense_reference.h"
#include "support/model_builder.h"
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

// Inverse of a symmetric positive definite matrix (both triangles given).
inline Array2<double> spd_inverse(const Array2<double>& a) {
  const int n = static_cast<int>(a.rows());
  zav::test::Dense m(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m(i, j) = a(i + 1, j + 1);
  EXPECT_TRUE(zav::test::positive_definite(m)) << "matrix not positive definite";
  const zav::test::Dense d = zav::test::dense_inverse(m);
  Array2<double> inv(n, n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) inv(i + 1, j + 1) = d(i, j);
  return inv;
}

// Equations of a model: C = sum over records of X'R^-1X plus the random
// parts added by the test, rhs = X'R^-1 y; restricted equations become
// unit rows. Solution and full inverse by the dense reference.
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
          rhs(a.eq) +=
              a.z * r.rinv(a.trait, j) * static_cast<double>(r.reals[first_obs - 1 + j - 1]);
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

  // The model builder's helpers (tests/support/model_builder.h).
  static void set_trait(zav::modelinfo::ModelRecord& m, const char* name, std::int32_t trait_rci,
                        const std::vector<std::int32_t>& fixed_cols, std::int32_t n_random) {
    zav::test::model::set_trait(m, name, trait_rci, fixed_cols, n_random);
  }
  using Occurrence = zav::test::model::Occurrence;
  // Also links the occurrences to the traits' random effects (set_trait
  // first), as ZAV1 leaves them.
  void set_random(zav::modelinfo::RmatRecord& r, const char* type, std::int32_t n_rc,
                  const std::vector<Occurrence>& occ) {
    zav::test::model::set_random(r, type, n_rc, occ);
    for (std::int64_t k = 1; k <= RMAT.hi(); ++k)
      if (&RMAT(k) == &r) zav::test::model::link_random(MODEL, r, static_cast<std::int32_t>(k));
  }
  void set_residual(const Array2<double>& cov, const std::vector<Array2<double>>& pattern_inv) {
    zav::test::model::set_residual(RMAT(tab.NRANDOM + 1), tab.NTRAIT, cov, pattern_inv);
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
    const zav::fio::IoStatus st = zav::fio::open(54, {.file = "CODE_TABLE",
                                                      .status = zav::fio::Status::Old,
                                                      .form = zav::fio::Form::Unformatted,
                                                      .action = zav::fio::Action::Read});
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
inline std::vector<std::string> file_lines(const zav_test::ScratchDir& dir,
                                           const std::string& name) {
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
