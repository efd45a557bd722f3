// The set-up of the mixed-model equations on work files written by the real
// ZAV1: a two-trait animal model (inbred pedigree, the second trait missing
// on every fourth record), herd fixed and regressions on x and z for both
// traits, two residual groups. The row-list form (ZAVBMM, then MME_TO_CSR)
// and the dense form (ZAVBMMD) are built in a child process the way ZAV4
// builds them, and compared with each other and with the equations
// assembled here from the data, the pedigree and the priors: X'R^-1X and
// friends record by record, plus the inverse of the tabular relationship
// matrix times the inverse genetic covariance matrix. No absorbed effect:
// ZAV1 takes absorption lines only for ZAV5's task, and these set-ups stop
// on the equations of absorbed effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/process/stop.h"
#include "mme/ll_to_csr.h"
#include "mme/mme_store.h"
#include "mme/setup_dense.h"
#include "mme/setup_ll.h"
#include "mme/setup_records.h"
#include "mme/setup_tables.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/zavgri.h"
#include "modelinfo/zavmrd.h"
#include "solve/zav4_files.h"
#include "solve/zav4_reference.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace {

namespace mme = zav::mme;
namespace zm = zav::modelinfo;
using zav::test::Dense;
using zav_test::ScratchDir;

constexpr int kAnimals = 200;
constexpr int kTraits = 2;
constexpr double kMissing = -999;

struct Animal {
  long id, sire, dam;
  int generation;
};

struct Record {
  long animal, herd, group;
  float y1, y2, x, z;
};

// A deterministic pedigree of five generations (parents drawn from the
// generation before, some unknown, full-sib and half-sib matings included so
// that animals are inbred) and one record per animal.
struct Fixture {
  std::vector<Animal> ped;
  std::vector<Record> data;
  double G0[2][2] = {{0.5, 0.2}, {0.2, 0.8}};
  double R0[2][2][2] = {{{1.5, 0.4}, {0.4, 2.0}}, {{3.0, -0.6}, {-0.6, 1.2}}};  // groups 1, 2

  Fixture() {
    std::uint32_t seed = 12345u;
    auto next = [&seed](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % n);
    };
    const int per_generation = kAnimals / 5;
    for (int i = 0; i < kAnimals; ++i) {
      const int g = i / per_generation;
      Animal a{1001 + 7L * i, 0, 0, g + 1};
      if (g > 0) {
        const int first = (g - 1) * per_generation;
        // males of the previous generation at even places, females at odd ones
        const int s = first + 2 * next(per_generation / 2),
                  d = first + 2 * next(per_generation / 2) + 1;
        if (next(10) != 0) a.sire = ped[static_cast<std::size_t>(s)].id;
        if (next(10) != 0) a.dam = ped[static_cast<std::size_t>(d)].id;
      }
      ped.push_back(a);
    }
    for (int i = 0; i < kAnimals; ++i) {
      Record r;
      r.animal = ped[static_cast<std::size_t>(i)].id;
      r.herd = 11 + next(4);
      r.group = 1 + (i % 3 == 0 ? 1 : 0);
      r.x = static_cast<float>(next(200)) / 10.0f;
      r.z = static_cast<float>(next(50) - 25) / 4.0f;
      r.y1 = static_cast<float>(1000 + next(1000)) / 100.0f;
      r.y2 = i % 4 == 1 ? static_cast<float>(kMissing)
                        : static_cast<float>(2000 + next(1000)) / 100.0f;
      data.push_back(r);
    }
  }

  void write(const ScratchDir& dir) const {
    std::ostringstream p, d;
    for (const Animal& a : ped)
      p << a.id << ' ' << a.sire << ' ' << a.dam << ' ' << a.generation << '\n';
    for (const Record& r : data)
      d << r.animal << ' ' << r.herd << ' ' << r.group << ' ' << r.y1 << ' ' << r.y2 << ' ' << r.x
        << ' ' << r.z << '\n';
    dir.write("ped.txt", p.str());
    dir.write("data.txt", d.str());
    std::ostringstream m;
    m << "$COMMENT\nTwo traits with a missing trait, an inbred pedigree, a regression and residual "
         "groups\n"
         "$ANALYSE 11 21 0 0\n$DATA ASCII (3,4,-999) data.txt\n$VARIABLE\nanimal herd grp\ny1 y2 x "
         "z\n"
         "$MODEL\n2\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n2 3 4\n2 3 4\n0\n"
         "$VAR_STR 1 PED 1 ASCII ped.txt\n$VAR_STR 2 GROUP 3\n$PRIOR\n";
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j <= i; ++j) m << "1 " << i + 1 << ' ' << j + 1 << ' ' << G0[i][j] << '\n';
    for (int g = 0; g < 2; ++g)
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j <= i; ++j)
          m << "2 " << i + 1 << ' ' << j + 1 << ' ' << R0[g][i][j] << ' ' << g + 1 << '\n';
    dir.write("model.dir", m.str());
  }
};

// ---- The equations assembled in the test -----------------------------------

Dense inverse(const Dense& m) {
  return zav::test::inverse_of(m);
}

// The numerator relationship matrix by the tabular method (parents listed
// before their progeny), inverted.
Dense relationship_inverse(const std::vector<Animal>& ped) {
  const int n = static_cast<int>(ped.size());
  std::map<long, int> pos;
  for (int i = 0; i < n; ++i) pos[ped[static_cast<std::size_t>(i)].id] = i;
  auto at = [&pos](long id) { return id == 0 ? -1 : pos.at(id); };
  Dense A(n);
  for (int i = 0; i < n; ++i) {
    const int s = at(ped[static_cast<std::size_t>(i)].sire),
              d = at(ped[static_cast<std::size_t>(i)].dam);
    for (int j = 0; j < i; ++j) {
      const double v = 0.5 * ((s >= 0 ? A(j, s) : 0.0) + (d >= 0 ? A(j, d) : 0.0));
      A.set_sym(i, j, v);
    }
    A(i, i) = 1.0 + (s >= 0 && d >= 0 ? 0.5 * A(s, d) : 0.0);
  }
  return inverse(A);
}

// Where ZAV1 put each equation: the level of every code, learnt from the
// recoded records (the numbering of levels is the program's choice), and
// the first-equation tables of the model information.
struct Numbering {
  int neq = 0;
  int reg[kTraits] = {};              // equation before the regressions (on x, z) of each trait
  std::map<long, int> herd[kTraits];  // code -> equation
  std::map<long, int> animal;         // code -> level
  int first_animal = 0;               // NBEGRA(1)
  int animal_eq(long code, int trait) const {
    return first_animal + (animal.at(code) - 1) * kTraits + trait;
  }
};

struct Equations {
  Dense C;
  std::vector<double> rhs;
};

Equations assemble(const Fixture& f, const Numbering& num) {
  Equations e{Dense(num.neq), std::vector<double>(static_cast<std::size_t>(num.neq), 0.0)};
  for (const Record& r : f.data) {
    const double y[2] = {r.y1, r.y2};
    std::vector<int> present;
    for (int t = 0; t < kTraits; ++t)
      if (y[t] > kMissing) present.push_back(t);
    // The residual inverse of the record's pattern and group.
    const int np = static_cast<int>(present.size());
    Dense R(np);
    for (int a = 0; a < np; ++a)
      for (int b = 0; b < np; ++b)
        R(a, b) = f.R0[r.group - 1][present[static_cast<std::size_t>(a)]]
                      [present[static_cast<std::size_t>(b)]];
    const Dense Ri = inverse(R);
    // Incidence of each present trait: (equation, coefficient), 0-based equations.
    std::vector<std::vector<std::pair<int, double>>> z(static_cast<std::size_t>(np));
    for (int a = 0; a < np; ++a) {
      const int t = present[static_cast<std::size_t>(a)];
      auto& row = z[static_cast<std::size_t>(a)];
      row.push_back({num.reg[t], static_cast<double>(r.x)});
      row.push_back({num.reg[t] + 1, static_cast<double>(r.z)});
      row.push_back({num.herd[t].at(r.herd) - 1, 1.0});
      row.push_back({num.animal_eq(r.animal, t + 1) - 1, 1.0});
    }
    for (int a = 0; a < np; ++a)
      for (int b = 0; b < np; ++b)
        for (const auto& [ea, va] : z[static_cast<std::size_t>(a)]) {
          e.rhs[static_cast<std::size_t>(ea)] +=
              va * Ri(a, b) * y[present[static_cast<std::size_t>(b)]];
          for (const auto& [eb, vb] : z[static_cast<std::size_t>(b)])
            e.C(ea, eb) += va * Ri(a, b) * vb;
        }
  }
  // A^-1 (x) G^-1 in the animals' own levels.
  const Dense Ainv = relationship_inverse(f.ped);
  Dense G(kTraits);
  for (int i = 0; i < kTraits; ++i)
    for (int j = 0; j < kTraits; ++j) G(i, j) = f.G0[i][j];
  const Dense Gi = inverse(G);
  for (std::size_t p = 0; p < f.ped.size(); ++p)
    for (std::size_t q = 0; q < f.ped.size(); ++q)
      for (int i = 0; i < kTraits; ++i)
        for (int j = 0; j < kTraits; ++j)
          e.C(num.animal_eq(f.ped[p].id, i + 1) - 1, num.animal_eq(f.ped[q].id, j + 1) - 1) +=
              Ainv(static_cast<int>(p), static_cast<int>(q)) * Gi(i, j);
  return e;
}

// ---- The set-up as ZAV4 drives it, in the child ----------------------------

struct SetupRun {
  zav::RunContext run{"ZAV4V6  "};
  zm::ModelInfo mi;
  zm::EquationCounts eq;
  mme::SetupTables tab;
  mme::RecordBuffers buf;

  SetupRun() {
    std::int32_t status = 0, oldsol = 0;
    zav::solve::ZAV4_OPEN_FILES(oldsol, status);
    if (status != 0) zav::stop_run(121);
    zm::ZAVMRD(run, mi, status);
    if (status != 0) zav::stop_run(122);
    zm::COUNT_EQUATIONS(run, mi, eq, status);
    zav::mme::FILL_SETUP_TABLES(mi, eq, tab);
    mme::alloc_record_buffers(run, buf, tab, mme::setup_maxdes(mi.MODEL, tab), "ZAV4_ALLOC");
    std::int32_t ierr = 0;
    zm::ZAVGRI(run, mi.RMAT, mi.NRANDOM, mi.NTRAIT, 2, 1e-18, ierr, mi.IPRINT);
    if (ierr != 0) zav::stop_run(123);
  }

  mme::MmeAllocInput alloc_input(bool with_effects) const {
    mme::MmeAllocInput in;
    in.ITASK = mi.ITASK;
    in.IMETHOD = mi.IMETHOD;
    in.NTRAIT = mi.NTRAIT;
    if (with_effects)
      for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
        const zm::RmatRecord& r = mi.RMAT(k);
        in.random.push_back({std::string(r.type.trimmed()), r.n_rc, r.n_elem(1), mi.NRALEV(k)});
      }
    return in;
  }

  // kind 0 with the store's estimate (with_effects) or with only the square
  // estimate of neq, the smallest start the set-up takes; kind -1 dense.
  void allocate(mme::MmeStore& s, std::int32_t kind, bool with_effects, std::int32_t maxzhz,
                float& mb) {
    s.neq = eq.neq;
    s.NFIXEQ = eq.neq_fixed;
    s.MAXZHZ = maxzhz;
    std::int32_t status = 0;
    mme::MME_ALLOC(run, s, alloc_input(with_effects), kind, status, mb);
    if (status != 0) zav::stop_run(124);
    s.rhs.fill(0.0);
    s.sol.fill(0.0);
  }
};

struct Built {
  Dense C;
  std::vector<double> rhs;
};

Built from_csr(const mme::MmeStore& s) {
  Built b{Dense(s.neq), std::vector<double>(s.rhs.begin(), s.rhs.end())};
  for (std::int32_t i = 1; i <= s.neq; ++i)
    for (std::int32_t p = s.ifirst(i); p < s.ifirst(i + 1); ++p)
      b.C.set_sym(i - 1, s.ivcol(p) - 1, s.zhz(p));
  return b;
}

Built from_dense(const mme::MmeStore& s) {
  Built b{Dense(s.neq), std::vector<double>(s.rhs.begin(), s.rhs.end())};
  for (std::int32_t i = 1; i <= s.neq; ++i)
    for (std::int32_t j = 1; j <= s.neq; ++j) b.C(i - 1, j - 1) = s.zhz_f(i, j);
  return b;
}

std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Learns the code -> level maps from RCDATA_I (the record number last in
// each record); a code met with two levels is reported.
Numbering numbering(const SetupRun& r, const Fixture& f, std::ostream& bad) {
  Numbering num;
  num.neq = r.eq.neq;
  for (int t = 0; t < kTraits; ++t) num.reg[t] = r.mi.NBEGREG(t + 1, 1);
  if (r.mi.NBEGREG(1, 2) != num.reg[0] + 1 || r.mi.NBEGREG(2, 2) != num.reg[1] + 1)
    bad << "NBEGREG\n";
  num.first_animal = r.mi.NBEGRA(1);
  const std::string bytes = file_bytes("RCDATA_I");
  const std::size_t ni = static_cast<std::size_t>(r.mi.NI_RC);
  std::vector<std::int32_t> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  if (v.size() != ni * f.data.size()) bad << "RCDATA_I holds " << v.size() << " integers\n";
  auto learn = [&bad](std::map<long, int>& m, long code, int value, const char* what) {
    const auto [it, fresh] = m.emplace(code, value);
    if (!fresh && it->second != value) bad << what << " code " << code << " has two levels\n";
  };
  for (std::size_t k = 0; k + ni <= v.size(); k += ni) {
    auto col = [&](std::int32_t c) { return v[k + static_cast<std::size_t>(c) - 1]; };
    const std::int32_t rec = col(static_cast<std::int32_t>(ni));
    if (rec < 1 || rec > static_cast<std::int32_t>(f.data.size())) {
      bad << "record number " << rec << "\n";
      continue;
    }
    const Record& d = f.data[static_cast<std::size_t>(rec - 1)];
    learn(num.animal, d.animal, col(r.mi.MODEL(1).r_ef_rci(1)), "animal");
    for (int t = 0; t < kTraits; ++t) {
      if (t == 1 && d.y2 <= kMissing) continue;
      const zm::ModelRecord& m = r.mi.MODEL(t + 1);
      learn(num.herd[t], d.herd, r.mi.NBEGF(t + 1, 1) + col(m.f_ef_rci(1)), "herd");
    }
  }
  if (num.animal.size() != f.ped.size()) bad << num.animal.size() << " animals numbered\n";
  return num;
}

// Element-for-element comparison; tolerance 0 asks for equality.
void compare(const Built& got, const Dense& C, const std::vector<double>& rhs, double tolerance,
             const std::string& what, std::ostream& bad) {
  if (got.C.n != C.n || got.rhs.size() != rhs.size()) {
    bad << what << ": order " << got.C.n << " against " << C.n << "\n";
    return;
  }
  int reported = 0;
  auto off = [&](double a, double b) {
    return std::fabs(a - b) > tolerance * (1.0 + std::fabs(b));
  };
  for (int i = 0; i < C.n; ++i) {
    if (off(got.rhs[static_cast<std::size_t>(i)], rhs[static_cast<std::size_t>(i)]) &&
        reported++ < 10)
      bad << what << ": rhs(" << i + 1 << ") " << got.rhs[static_cast<std::size_t>(i)]
          << " against " << rhs[static_cast<std::size_t>(i)] << "\n";
    for (int j = 0; j < C.n; ++j)
      if (off(got.C(i, j), C(i, j)) && reported++ < 10)
        bad << what << ": C(" << i + 1 << "," << j + 1 << ") " << got.C(i, j) << " against "
            << C(i, j) << " (difference " << got.C(i, j) - C(i, j) << ")\n";
  }
}

// The row-list set-up from a store allocated by `allocate`, converted.
Built row_list_equations(SetupRun& r, mme::MmeStore& s) {
  mme::SetupWork work;
  mme::SetupCounters counters;
  mme::SetupContext cx{r.run, s, r.mi.MODEL, r.mi.RMAT, r.tab, r.buf, work, counters};
  mme::ZAVBMM(cx, 0);
  mme::MME_TO_CSR(s);
  return from_csr(s);
}

Built dense_equations(SetupRun& r) {
  mme::MmeStore s;
  float mb = 0;
  r.allocate(s, -1, true, r.mi.MAXZHZ, mb);
  mme::SetupWork work;
  mme::SetupCounters counters;
  mme::SetupContext cx{r.run, s, r.mi.MODEL, r.mi.RMAT, r.tab, r.buf, work, counters};
  mme::ZAVBMMD(cx, 0);
  return from_dense(s);
}

int report(const std::ostringstream& bad) {
  std::fputs(bad.str().c_str(), stderr);
  return bad.str().empty() ? 0 : 1;
}

// Both forms against each other and against the equations of the test.
int check_forms(const Fixture& f) {
  SetupRun r;
  std::ostringstream bad;
  mme::MmeStore s;
  float mb = 0;
  r.allocate(s, 0, true, std::max(r.mi.MAXZHZ, 2 * r.eq.neq), mb);
  const Built ll = row_list_equations(r, s);
  const Built dense = dense_equations(r);
  compare(ll, dense.C, dense.rhs, 0.0, "row lists against dense", bad);
  const Numbering num = numbering(r, f, bad);
  const Equations want = assemble(f, num);
  compare(ll, want.C, want.rhs, 1e-10, "row lists against the test's equations", bad);
  compare(dense, want.C, want.rhs, 1e-10, "dense against the test's equations", bad);
  return report(bad);
}

// The row lists from the store's estimate and from the smallest start.
int check_growth() {
  SetupRun r;
  std::ostringstream bad;
  mme::MmeStore big, tiny;
  float mb = 0;
  r.allocate(big, 0, true, std::max(r.mi.MAXZHZ, 2 * r.eq.neq), mb);
  const std::int32_t roomy = big.MAXZHZ;
  const Built once = row_list_equations(r, big);
  if (big.MAXZHZ != roomy) bad << "the estimated store grew\n";
  r.allocate(tiny, 0, false, 0, mb);
  const std::int32_t start = tiny.MAXZHZ;
  const Built grown = row_list_equations(r, tiny);
  compare(grown, once.C, once.rhs, 0.0, "grown store", bad);
  if (tiny.ifirst(tiny.neq + 1) != big.ifirst(big.neq + 1)) bad << "element counts differ\n";
  int growths = 0;
  for (std::int64_t c = start; c < tiny.MAXZHZ; ++growths)
    c = mme::mme_grown_capacity(static_cast<std::int32_t>(c) + 1, static_cast<std::int32_t>(c));
  if (growths < 3)
    bad << "capacity " << start << " -> " << tiny.MAXZHZ << ": " << growths << " growths\n";
  std::fprintf(stdout, "capacity %d -> %d in %d growths\n", start, tiny.MAXZHZ, growths);
  return report(bad);
}

class MmeSetupOnZav1Files : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(ZAV_BIN_DIR) + "/ZAV1"))
      GTEST_SKIP() << "ZAV1 is not built";
    fixture_.write(dir_);
    const zav_test::RunResult r = zav_test::run_program("ZAV1", dir_, "model.dir");
    ASSERT_EQ(r.exit_status, 0) << r.out;
  }
  Fixture fixture_;
  ScratchDir dir_;
};

TEST_F(MmeSetupOnZav1Files, RowListAndDenseFormsEqualTheEquationsBuiltFromTheData) {
  EXPECT_EXIT(ZAV_CHILD(dir_, zav::stop_run(check_forms(fixture_))), ::testing::ExitedWithCode(0),
              "");
}

// From the smallest start the store grows several times through its scratch
// file during the set-up; the equations stay the same, element for element.
TEST_F(MmeSetupOnZav1Files, GrowthsFromATinyStoreGiveTheSameEquations) {
  EXPECT_EXIT(ZAV_CHILD(dir_, zav::stop_run(check_growth())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
