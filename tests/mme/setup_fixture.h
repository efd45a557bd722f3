// A small two-trait model for the set-up tests, written out as the data
// preparation writes it (recoded records, inverse-structure files) and
// assembled independently into dense equations from the records' own
// fields, so that the row-list and the dense set-up can be compared with
// the equations worked out here.
//
// Model: trait 1 = x + x within herd + herd + animal + pe + rr(intercept,
// slope on x), weighted; trait 2 = herd + animal. The animal effect is a
// two-trait PED effect on 5 animals, pe an identity effect on 3 levels, rr
// an identity effect of order 2 on 2 levels with its covariance restricted
// to zero.
//
// Equations: 1 x (trait 1); 2..4 x within herd; 5..7 herd (trait 1);
// 8..10 herd (trait 2); 11..20 animal (level L, trait c at 10+2(L-1)+c);
// 21..23 pe; 24..27 rr (level L, component c at 23+2(L-1)+c).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "mme/setup_records.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"
#include "state_fixture.h"
#include "support/model_builder.h"
#include "test_util.h"

namespace mme_test {

using zav::Array1;
using zav::Array2;

// One record in the terms of the model, before recoding into columns.
struct Rec {
  bool t1 = true, t2 = true;
  std::int32_t herd = 1, animal = 1, pe = 1, rr = 1;
  float y1 = 0, y2 = 0, x = 0, w = 1;
  std::int32_t group = 1;  // residual group, used when the residual type is "GROUP"
};

struct Element {
  std::int32_t a, b;
  double v;
};

inline void write_structure(const std::filesystem::path& p, const std::vector<Element>& els) {
  std::vector<char> bytes;
  for (const Element& e : els) {
    put(bytes, e.a);
    put(bytes, e.b);
    put(bytes, e.v);
  }
  write_bytes(p, bytes);
}

class SetupFixture : public StateFixture {
 protected:
  static constexpr std::int32_t kNeq = 27;
  float mb = 0;
  std::vector<Rec> recs;
  std::vector<Element> ainv;
  Array2<double> R;  // residual covariance matrix

  void SetUp() override {
    StateFixture::SetUp();
    build_model();
    recs = {
        {true, true, 1, 1, 1, 1, 10.0f, 20.0f, 1.5f, 2.0f},
        {true, false, 2, 3, 2, 2, 11.0f, 0.0f, -0.5f, 0.5f},
        {false, true, 3, 4, 0, 0, -999999.0f, 18.0f, 2.0f, 1.0f},
        {true, true, 2, 5, 3, 1, 12.5f, 21.0f, 0.0f, 1.0f},   // covariable 0: no x entries
        {false, false, 1, 2, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f},   // no trait observed
        {true, true, 3, 2, 0, 2, 9.0f, 19.5f, 3.0f, -1.0f},   // weight <= 0: weight 1
        {true, true, 1, 0, 2, 1, 10.5f, 22.0f, 0.25f, 4.0f},  // animal missing
        {true, false, 1, 1, 1, 1, 8.0f, 0.0f, 1.0f, 1.0f},    // herd and animal again
    };
    ainv = {{1, 1, 2.0}, {2, 2, 1.5},  {3, 1, -1.0}, {3, 2, -0.5}, {3, 3, 2.5}, {4, 2, -1.0},
            {4, 4, 2.0}, {5, 3, -1.0}, {5, 4, -1.0}, {5, 5, 2.0},  {4, 3, 0.5}};
  }

  void TearDown() override {
    zav::fio::close(50);
    zav::fio::close(51);
    StateFixture::TearDown();
  }

  void build_model() {
    using zav::modelinfo::Logical;
    tab.NTRAIT = 2;
    tab.NRANDOM = 3;
    tab.NRAND_EQ = 3;
    tab.NI = 8;
    tab.NR = 4;
    tab.NCOVAR = 1;
    tab.IPRINT = 0;
    tab.IMETHOD = 8;
    tab.n_random_eq = 17;
    tab.n_animal_eq = 10;
    tab.n_other_random_eq = 7;
    tab.NBEGF.assign(2, 1, 0);
    tab.NLEV.assign(2, 1, 3);
    tab.NBEGF(1, 1) = 4;
    tab.NBEGF(2, 1) = 7;
    tab.NBEGREG.assign(2, 3, 0);
    tab.NBEGREG(1, 1) = 0;
    tab.NBEGREG(1, 2) = 1;
    tab.NBEGREG(1, 3) = 4;
    tab.NBEGRA.assign(3, 0);
    tab.NRALEV.assign(3, 0);
    tab.NBEGRA(1) = 10, tab.NRALEV(1) = 5;
    tab.NBEGRA(2) = 20, tab.NRALEV(2) = 3;
    tab.NBEGRA(3) = 23, tab.NRALEV(3) = 2;

    MODEL.assign(2, zav::modelinfo::ModelRecord{});
    auto& m1 = MODEL(1);
    m1.trait_rci = 1;
    m1.wgt_rci = 4;
    m1.n_ef = 4;
    m1.n_fixed = 1;
    m1.n_reg = 3;
    m1.f_ef_rci.assign(1, 1);
    m1.intercept.assign(4, Logical(true));
    m1.reg_type.assign(3, 0);
    m1.reg_type(2) = 1;
    m1.reg_type(3) = 2;
    m1.reg_rci.assign(3, 3);
    m1.reg_n_rci.assign(3, 0);
    m1.reg_n_rci(2) = 1;
    m1.reg_n_ef_no.assign(3, 0);
    m1.reg_n_ef_no(2) = 1;
    auto& m2 = MODEL(2);
    m2.trait_rci = 2;
    m2.n_ef = 2;
    m2.n_fixed = 1;
    m2.f_ef_rci.assign(1, 1);
    m2.intercept.assign(2, Logical(true));

    RMAT.assign(4, zav::modelinfo::RmatRecord{});
    set_effect(RMAT(1), "PED", 2, 5, {{1, 2, 1, 1, false}, {2, 2, 2, 1, false}});
    RMAT(1).gif = inverse2(1.0, 0.3, 0.8);
    RMAT(1).n_elem(1) = 11;
    set_effect(RMAT(2), "I", 1, 3, {{1, 3, 1, 1, false}});
    RMAT(2).gif.assign(1, 1, 2.5);
    set_effect(RMAT(3), "I", 2, 2, {{1, 4, 1, 1, false}, {1, 4, 2, 1, true}});
    RMAT(3).gif = inverse2(1.2, 0.4, 0.9);
    RMAT(3).l_rest_zero.assign(2, 2, Logical(false));
    RMAT(3).l_rest_zero(2, 1) = true;

    R.assign(2, 2);
    R(1, 1) = 2.0, R(2, 1) = R(1, 2) = 0.5, R(2, 2) = 1.5;
    auto& res = RMAT(4);
    res.type = "I";
    res.grp_nlev = 1;
    res.n_isit = 3;
    res.hetgr_riif.assign({2, 4, 2, 2}, {0, 0, 1, 1}, 0.0);
    res.hetgr_rdet.assign(2, 4, 0.0, 0, 0);
    const Array2<double> both = inverse2(R(1, 1), R(2, 1), R(2, 2));
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) res.hetgr_riif(1, 1, i, j) = both(i, j);
    res.hetgr_rdet(1, 1) = both(1, 1) * both(2, 2) - both(2, 1) * both(2, 1);
    res.hetgr_riif(1, 2, 1, 1) = 1.0 / R(1, 1);
    res.hetgr_rdet(1, 2) = 1.0 / R(1, 1);
    res.hetgr_riif(1, 3, 2, 2) = 1.0 / R(2, 2);
    res.hetgr_rdet(1, 3) = 1.0 / R(2, 2);
  }

  using Cont = zav::test::model::Cont;
  static void set_effect(zav::modelinfo::RmatRecord& r, const char* type, std::int32_t n_rc,
                         std::int64_t levels, const std::vector<Cont>& conts) {
    zav::test::model::set_effect(r, type, n_rc, levels, conts);
  }

  // Recodes the records into RCDATA_I / RCDATA_R and opens them on 50 and 51.
  void write_records() {
    std::vector<char> ib, rb;
    std::int32_t n = 0;
    for (const Rec& r : recs) {
      const std::int32_t P = (r.t1 ? 2 : 0) + (r.t2 ? 1 : 0);
      const std::int32_t pattern = r.t1 && r.t2 ? 1 : r.t1 ? 2 : r.t2 ? 3 : 0;
      ++n;
      for (std::int32_t v : {r.herd, r.animal, r.pe, r.rr, r.group, P, pattern, n}) put(ib, v);
      for (float v : {r.y1, r.y2, r.x, r.w}) put(rb, v);
    }
    write_bytes(dir / "RCDATA_I", ib);
    write_bytes(dir / "RCDATA_R", rb);
    open_record_streams();
  }

  void write_files() {
    write_records();
    write_structure(dir / "AINV1", ainv);
  }

  void allocate(std::int32_t kind, std::int32_t maxzhz = 0) {
    store = zav::mme::MmeStore{};
    store.neq = kNeq;
    store.NFIXEQ = 10;
    store.MAXZHZ = maxzhz;
    zav::mme::MmeAllocInput in;
    in.IMETHOD = tab.IMETHOD;
    in.NTRAIT = 2;
    std::int32_t status = -1;
    zav::mme::MME_ALLOC(run, store, in, kind, status, mb);
    ASSERT_EQ(status, 0);
    zav::mme::alloc_record_buffers(run, buf, tab, zav::mme::setup_maxdes(MODEL, tab), "TEST");
  }

  // The equations worked out from the records as defined above.
  struct Expected {
    Array2<double> C;
    Array1<double> rhs;
    double logdet = 0, yry = 0;
    std::int64_t used = 0;
    std::set<std::pair<int, int>> pattern;  // stored positions (row >= column)
    void at(int i, int j) { pattern.insert({std::max(i, j), std::min(i, j)}); }
  };
  Expected expected() const {
    Expected e;
    e.C.assign(kNeq, kNeq, 0.0);
    e.rhs.assign(kNeq, 0.0);
    for (int i = 1; i <= kNeq; ++i) e.at(i, i);
    const auto& res = RMAT(4);
    for (const Rec& r : recs) {
      if (!r.t1 && !r.t2) continue;
      ++e.used;
      struct Entry {
        int eq, trait;
        double z;
      };
      std::vector<Entry> x;
      if (r.t1) {
        if (r.x != 0.0f) {
          x.push_back({1, 1, r.x});
          x.push_back({1 + r.herd, 1, r.x});
        }
        x.push_back({4 + r.herd, 1, 1.0});
        if (r.animal > 0) x.push_back({10 + 2 * (r.animal - 1) + 1, 1, 1.0});
        if (r.pe > 0) x.push_back({20 + r.pe, 1, 1.0});
        if (r.rr > 0) {
          x.push_back({23 + 2 * (r.rr - 1) + 1, 1, 1.0});
          if (r.x != 0.0f) x.push_back({23 + 2 * (r.rr - 1) + 2, 1, r.x});
        }
      }
      if (r.t2) {
        x.push_back({7 + r.herd, 2, 1.0});
        if (r.animal > 0) x.push_back({10 + 2 * (r.animal - 1) + 2, 2, 1.0});
      }
      const int p = r.t1 && r.t2 ? 1 : r.t1 ? 2 : 3;
      const double w1 = r.w > 0 ? r.w : 1.0;
      const double s[3] = {0, std::sqrt(static_cast<float>(w1)), 1.0};
      double W[3][3];
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) W[i][j] = res.hetgr_riif(1, p, i, j) * s[i] * s[j];
      const double y[3] = {0, r.y1, r.y2};
      for (const Entry& a : x) {
        for (const Entry& b : x) {
          e.C(a.eq, b.eq) += a.z * W[a.trait][b.trait] * b.z;
          e.at(a.eq, b.eq);
        }
        for (int j = 1; j <= 2; ++j) e.rhs(a.eq) += a.z * W[a.trait][j] * y[j];
      }
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) e.yry += y[i] * W[i][j] * y[j];
      e.logdet += std::log((r.w > 0 ? r.w : 1.0) * res.hetgr_rdet(1, p));
    }
    const auto& g1 = RMAT(1).gif;
    for (const Element& el : ainv)
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
          const int A = 10 + 2 * (el.a - 1) + i, B = 10 + 2 * (el.b - 1) + j;
          e.C(A, B) += el.v * g1(i, j);
          if (el.a != el.b) e.C(B, A) += el.v * g1(i, j);
          e.at(A, B);
        }
    for (int l = 1; l <= 3; ++l) e.C(20 + l, 20 + l) += 2.5;
    const auto& g3 = RMAT(3).gif;
    for (int l = 1; l <= 2; ++l) {
      e.C(23 + 2 * (l - 1) + 1, 23 + 2 * (l - 1) + 1) += g3(1, 1);
      e.C(23 + 2 * (l - 1) + 2, 23 + 2 * (l - 1) + 2) += g3(2, 2);  // (2,1) restricted to zero
    }
    return e;
  }
};

// |a - b| within a relative tolerance of the larger magnitude.
inline void expect_close(const Array2<double>& a, const Array2<double>& b) {
  ASSERT_EQ(a.rows(), b.rows());
  for (std::int64_t i = 1; i <= a.rows(); ++i)
    for (std::int64_t j = 1; j <= a.cols(); ++j)
      EXPECT_NEAR(a(i, j), b(i, j), 1e-12 * (1.0 + std::fabs(b(i, j))))
          << "(" << i << "," << j << ")";
}

}  // namespace mme_test
