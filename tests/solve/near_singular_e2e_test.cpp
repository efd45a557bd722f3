// Single-trait models whose fixed part is nearly, not exactly, singular
// (and one with a true dependency beside a near one, and one that is well
// conditioned at a unit diagonal but has one level of a nested covariable
// in other units), run under every direct path of ZAV4, ZAV5 and ZAVAI and
// compared with a solution of the same equations worked out here in long
// double. A run either ends with exit 0 and solutions as accurate as a
// plain double-precision LU solve allows (within max(1e-4, 100 times its
// error)), or with exit 16 naming the equations it could not take as
// dependent (ZAV5's MINRES, which factorises nothing: as not converged,
// with its error estimate); the latter only where the equations' condition
// is 1e8 or more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

// A generator of its own, so that the fixtures do not depend on the
// library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double normal() {
    const double u = 1.0 - uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
  }
  int below(int n) { return static_cast<int>(uniform() * n); }

 private:
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t s_;
};

enum class Kind { collinear, bigcov, dupnear, onerecherd, nested };

struct Fixture {
  const char* name;
  Kind kind;
  double p;     // eps (collinear, dupnear), s (bigcov), R (onerecherd), f (nested)
  double beta;  // the weight of the near-null direction in y
  // onerecherd: the spread of y about 100, as a multiple of the one the
  // prior's animal variance gives.
  double spread = 1;
};

// The settings of the table: the near dependencies that used to be zeroed,
// the one-record herd at residual-to-genetic variance ratios of 1e-8,
// 1e-10 and 1e-12 (ZAV1 takes a residual variance of 1e-11 of the total as
// missing unless it is 1e-9 of the trait's variance in the data or more:
// at 1e-12 the data spread 1/100 of what the prior says, the equations'
// coefficients are those of the prior), and the nested covariable with one
// herd's ages 1e5 and 1e7 times larger.
const Fixture kFixtures[] = {
    {"collinear_eps1e5_beta1", Kind::collinear, 1e-5, 1},
    {"collinear_eps1e6_beta0", Kind::collinear, 1e-6, 0},
    {"bigcov_s1_beta1", Kind::bigcov, 1, 1},
    {"bigcov_s3_beta0", Kind::bigcov, 3, 0},
    {"dupnear_eps1e5_beta1", Kind::dupnear, 1e-5, 1},
    {"dupnear_eps1e5_beta0", Kind::dupnear, 1e-5, 0},
    {"onerecherd_ratio1e8", Kind::onerecherd, 1e-4, 0},
    {"onerecherd_ratio1e10", Kind::onerecherd, 1e-6, 0},
    {"onerecherd_ratio1e12", Kind::onerecherd, 1e-8, 0, 0.01},
    {"nested_f1e5", Kind::nested, 1e5, 0},
    {"nested_f1e7", Kind::nested, 1e7, 0},
};

// One data line: the integer columns and the real ones (y first).
struct Record {
  std::vector<long> ints;
  std::vector<double> reals;
};

// A model of the fixtures: fixed class effects (integer columns), one
// random effect (an integer column, independent levels), regressions on
// real columns, overall or nested within a fixed effect.
struct Model {
  std::vector<int> fixed;                 // integer columns, 1-based
  int random = 0;                         // integer column
  std::vector<std::pair<int, int>> regs;  // (real column, nesting effect 1-based or 0)
  double G = 0, R = 0;                    // random and residual variances
  bool duplicate = false;                 // the second fixed effect repeats the first
  std::vector<std::string> ints, reals;   // column names
};

struct Case {
  std::vector<Record> records;
  Model model;
};

Case generate(const Fixture& f) {
  Random rng(530);
  Case c;
  Model& m = c.model;
  const int n = 240, nh = 6, ns = 30;
  std::vector<double> su(ns), hu(nh + 1);
  for (double& v : su) v = 2 * rng.normal();
  for (double& v : hu) v = 5 * rng.normal();
  switch (f.kind) {
    case Kind::collinear:
    case Kind::dupnear: {
      const bool dup = f.kind == Kind::dupnear;
      for (int i = 0; i < n; ++i) {
        const int h = i % nh, s = rng.below(ns);
        const double x1 = std::round((1 + 9 * rng.uniform()) * 100) / 100, z = rng.normal();
        const double y = 50 + hu[h] + su[s] + 2 * x1 + f.beta * z + 5 * rng.normal();
        Record r;
        r.ints = dup ? std::vector<long>{h + 1, h + 1, s + 1} : std::vector<long>{h + 1, s + 1};
        r.reals = {y, x1, x1 + f.p * z};
        c.records.push_back(r);
      }
      m.ints = dup ? std::vector<std::string>{"herd", "herd2", "sire"}
                   : std::vector<std::string>{"herd", "sire"};
      m.reals = {"y", "x1", "x2"};
      m.fixed = dup ? std::vector<int>{1, 2} : std::vector<int>{1};
      m.random = dup ? 3 : 2;
      m.regs = {{2, 0}, {3, 0}};
      m.G = 4, m.R = 25;
      m.duplicate = dup;
      break;
    }
    case Kind::bigcov:
      for (int i = 0; i < n; ++i) {
        const int h = i % nh, s = rng.below(ns);
        const double u = rng.normal();
        c.records.push_back(
            {{h + 1, s + 1}, {50 + hu[h] + su[s] + f.beta * u + 5 * rng.normal(), 1e6 + f.p * u}});
      }
      m.ints = {"herd", "sire"}, m.reals = {"y", "x"};
      m.fixed = {1}, m.random = 2, m.regs = {{2, 0}};
      m.G = 4, m.R = 25;
      break;
    case Kind::onerecherd:
      // One record per animal; five herds of 40 records and one of one.
      for (int i = 0; i < 200; ++i) {
        const int h = i < 199 ? i % 5 : 5;
        const double a = 100 * rng.normal();
        c.records.push_back(
            {{i + 1, h + 1},
             {100 + f.spread * hu[h] + f.spread * a + f.spread * std::sqrt(f.p) * rng.normal() +
                  f.spread * 0.1 * (i % 17),
              double(i % 17)}});
      }
      m.ints = {"animal", "herd"}, m.reals = {"y", "age"};
      m.fixed = {2}, m.random = 1, m.regs = {{2, 0}};
      m.G = 1e4, m.R = f.p;
      break;
    case Kind::nested:
      // Age nested within herd, the first herd's ages f times larger.
      for (int i = 0; i < n; ++i) {
        const int h = i % nh, s = rng.below(ns);
        const double age = std::round((150 + 100 * rng.uniform()) * 10) / 10;
        c.records.push_back(
            {{h + 1, s + 1},
             {50 + hu[h] + su[s] + 0.2 * age + 5 * rng.normal(), age * (h == 0 ? f.p : 1.0)}});
      }
      m.ints = {"herd", "sire"}, m.reals = {"y", "age"};
      m.fixed = {1}, m.random = 2, m.regs = {{2, 1}};
      m.G = 4, m.R = 25;
      break;
  }
  return c;
}

std::string data_text(const Case& c) {
  std::string out;
  char buf[32];
  for (const Record& r : c.records) {
    for (const long v : r.ints) out += std::to_string(v) + " ";
    for (std::size_t k = 0; k < r.reals.size(); ++k) {
      std::snprintf(buf, sizeof buf, "%.9g", r.reals[k]);
      out += std::string(buf) + (k + 1 < r.reals.size() ? " " : "\n");
    }
  }
  return out;
}

std::string directive(const Case& c, int task, int method, bool solutions) {
  const Model& m = c.model;
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
  };
  std::string classes;
  for (const int e : m.fixed) classes += " " + std::to_string(e);
  classes += " " + std::to_string(m.random);
  std::string regs;
  for (const auto& [col, nest] : m.regs)
    regs += " " + std::to_string(col) + (nest ? "(" + std::to_string(nest) + ")" : "");
  char g[64], r[64];
  std::snprintf(g, sizeof g, "1 1 1 %.9g", m.G);
  std::snprintf(r, sizeof r, "2 1 1 %.9g", m.R);
  return "$COMMENT\nnear-singular fixed part\n$ANALYSE " + std::to_string(task) + " " +
         std::to_string(method) + " 0 0\n$DATA ASCII (" + std::to_string(m.ints.size()) + "," +
         std::to_string(m.reals.size()) + ",-999) data.txt\n$VARIABLE\n" + join(m.ints) + "\n" +
         join(m.reals) + "\n$MODEL\n1\n1 0 " + std::to_string(m.fixed.size() + 1) + classes +
         "\n1 1\n" + std::to_string(m.regs.size()) + regs + "\n0\n$PRIOR\n" + g + "\n" + r + "\n" +
         (solutions ? "$SOLUTION\n" : "");
}

// SOL's key of an equation: (class, effect or regression number, level code
// or nesting level). The duplicated herd of `dupnear` is one effect here:
// its two solutions add up to the one herd effect, which is estimable.
using Key = std::tuple<int, int, long>;

struct Reference {
  std::map<Key, int> index;
  std::vector<long double> sol;
  std::vector<double> scale;  // sqrt of each diagonal: the unit-free measure
  double lu_error = 0;        // a plain double LU solve's error in that measure
  double condition = 0;       // of the equations at a unit diagonal
};

template <class T>
std::vector<T> solve_dense(std::vector<T> a, std::vector<T> b, int n) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const T f = a[i * n + k] / a[k * n + k];
      if (f == 0) continue;
      for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
      b[i] -= f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    T s = b[k];
    for (int j = k + 1; j < n; ++j) s -= a[k * n + j] * b[j];
    b[k] = s / a[k * n + k];
  }
  return b;
}

template <class T>
void equations(const Case& c, const std::map<Key, int>& index, std::vector<T>& a,
               std::vector<T>& b) {
  const Model& m = c.model;
  const int n = static_cast<int>(index.size());
  a.assign(static_cast<std::size_t>(n) * n, T(0));
  b.assign(static_cast<std::size_t>(n), T(0));
  for (const Record& rec : c.records) {
    // The program reads the reals as 4-byte numbers.
    auto real = [&](int col) { return T(static_cast<float>(rec.reals[col - 1])); };
    std::vector<std::pair<int, T>> x;
    for (std::size_t r = 0; r < m.regs.size(); ++r) {
      const auto [col, nest] = m.regs[r];
      const long level = nest ? rec.ints[m.fixed[nest - 1] - 1] : 1;
      x.push_back({index.at({1, static_cast<int>(r) + 1, level}), real(col)});
    }
    for (std::size_t e = 0; e < (m.duplicate ? 1 : m.fixed.size()); ++e)
      x.push_back({index.at({2, static_cast<int>(e) + 1, rec.ints[m.fixed[e] - 1]}), T(1)});
    x.push_back({index.at({3, 1, rec.ints[m.random - 1]}), T(1)});
    const T y = real(1), w = T(1) / T(m.R);
    for (const auto& [i, xi] : x) {
      b[i] += w * xi * y;
      for (const auto& [j, xj] : x) a[static_cast<std::size_t>(i) * n + j] += w * xi * xj;
    }
  }
  for (const auto& [key, i] : index)
    if (std::get<0>(key) == 3) a[static_cast<std::size_t>(i) * n + i] += T(1) / T(m.G);
}

Reference reference(const Case& c) {
  const Model& m = c.model;
  Reference ref;
  std::map<Key, int>& index = ref.index;
  int n = 0;
  for (std::size_t r = 0; r < m.regs.size(); ++r) {
    std::map<long, int> levels;
    const int nest = m.regs[r].second;
    for (const Record& rec : c.records) levels[nest ? rec.ints[m.fixed[nest - 1] - 1] : 1] = 0;
    for (const auto& l : levels) index[{1, static_cast<int>(r) + 1, l.first}] = n++;
  }
  // A second fixed effect that repeats the first (dupnear) is merged.
  for (std::size_t e = 0; e < (m.duplicate ? 1 : m.fixed.size()); ++e) {
    std::map<long, int> codes;
    for (const Record& rec : c.records) codes[rec.ints[m.fixed[e] - 1]] = 0;
    for (const auto& l : codes) index[{2, static_cast<int>(e) + 1, l.first}] = n++;
  }
  {
    std::map<long, int> codes;
    for (const Record& rec : c.records) codes[rec.ints[m.random - 1]] = 0;
    for (const auto& l : codes) index[{3, 1, l.first}] = n++;
  }
  std::vector<long double> a, b;
  equations(c, index, a, b);
  std::vector<long double> x = solve_dense(a, b, n);
  // One refinement step.
  std::vector<long double> r(b);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r[i] -= a[static_cast<std::size_t>(i) * n + j] * x[j];
  const std::vector<long double> dx = solve_dense(a, r, n);
  for (int i = 0; i < n; ++i) x[i] += dx[i];
  ref.sol = x;
  ref.scale.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    ref.scale[i] = std::sqrt(static_cast<double>(a[static_cast<std::size_t>(i) * n + i]));

  std::vector<double> ad, bd;
  equations(c, index, ad, bd);
  const std::vector<double> xd = solve_dense(ad, bd, n);
  std::vector<double> lu(xd.begin(), xd.end());
  double worst = 0, largest = 0;
  for (int i = 0; i < n; ++i) {
    worst = std::max(worst, ref.scale[i] * std::fabs(lu[i] - static_cast<double>(x[i])));
    largest = std::max(largest, ref.scale[i] * std::fabs(static_cast<double>(x[i])));
  }
  ref.lu_error = worst / largest;

  // The condition at a unit diagonal, S = D^-1/2 A D^-1/2: its largest
  // eigenvalue by power iteration, its smallest by inverse iteration.
  std::vector<long double> s(a);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      s[static_cast<std::size_t>(i) * n + j] /= ref.scale[i] * ref.scale[j];
  auto normalise = [&](std::vector<long double>& v) {
    long double t = 0;
    for (const long double e : v) t += e * e;
    t = std::sqrt(t);
    for (long double& e : v) e /= t;
    return t;
  };
  std::vector<long double> v(static_cast<std::size_t>(n), 1.0L), w(static_cast<std::size_t>(n));
  long double big = 0, small = 0;
  for (int it = 0; it < 200; ++it) {
    for (int i = 0; i < n; ++i) {
      w[i] = 0;
      for (int j = 0; j < n; ++j) w[i] += s[static_cast<std::size_t>(i) * n + j] * v[j];
    }
    big = normalise(w);
    v = w;
  }
  for (int i = 0; i < n; ++i) v[i] = 1.0L + (i % 7) / 8.0L;
  normalise(v);
  for (int it = 0; it < 200; ++it) {
    w = solve_dense(s, v, n);
    small = 1 / normalise(w);
    v = w;
  }
  ref.condition = static_cast<double>(big / small);
  return ref;
}

struct Path {
  const char* program;
  int task, method;
};

const Path kPaths[] = {
    {"ZAV4", 11, 8},  {"ZAV4", 11, 9},  {"ZAV4", 11, 10}, {"ZAV4", 11, 14}, {"ZAV4", 11, 15},
    {"ZAV4", 11, 20}, {"ZAV4", 11, 21}, {"ZAV4", 11, 22}, {"ZAV4", 11, 30}, {"ZAV4", 11, 31},
    {"ZAV5", 12, 2},  {"ZAV5", 12, 3},  {"ZAVAI", 1, 1},  {"ZAVAI", 1, 11}, {"ZAVAI", 1, 21},
    {"ZAVAI", 1, 31}, {"ZAVAI", 1, 41},
};

void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.name;
}

class NearSingular : public ::testing::TestWithParam<Fixture> {};

TEST_P(NearSingular, SolvedAsAccuratelyAsLUOrEquationsNamed) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI"}))
    GTEST_SKIP() << "ZAV1, ZAV4, ZAV5 and ZAVAI are not all built";
  const Fixture& f = GetParam();
  const Case c = generate(f);
  const Reference ref = reference(c);
  const double tolerance = std::max(1e-4, 100 * ref.lu_error);
  const std::string setting = std::string(f.name) + " (condition " + std::to_string(ref.condition) +
                              ", LU error " + std::to_string(ref.lu_error) + ")";
  for (const Path& p : kPaths) {
    const std::string what = setting + ", " + p.program + " method " + std::to_string(p.method);
    ScratchDir dir;
    dir.write("data.txt", data_text(c));
    dir.write("job.dir", directive(c, p.task, p.method, std::string(p.program) == "ZAVAI"));
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "job.dir").exit_status, 0) << what;
    // ZAVAI: one round, the solutions at the given variances.
    if (std::string(p.program) == "ZAVAI") dir.write("STOP", "");
    const zav_test::RunResult r = zav_test::run_program(p.program, dir);
    if (r.exit_status == 16) {
      EXPECT_GE(ref.condition, 1e8) << what << ": refused\n" << r.out;
      // MINRES factorises nothing: it ends as not converged, with its
      // error estimate, and writes no solutions.
      if (p.method == 3) {
        EXPECT_NE(r.out.find("Iteration not converged: error estimate"), std::string::npos)
            << what << "\n"
            << r.out;
        EXPECT_FALSE(dir.exists("SOL")) << what;
        continue;
      }
      EXPECT_NE(r.out.find("dependent"), std::string::npos) << what << "\n" << r.out;
      EXPECT_TRUE(r.out.find("covariable ") != std::string::npos ||
                  r.out.find("level ") != std::string::npos)
          << what << ": no equation named\n"
          << r.out;
      continue;
    }
    ASSERT_EQ(r.exit_status, 0) << what << "\n" << r.out;
    ASSERT_TRUE(dir.exists("SOL")) << what;
    std::vector<double> got(ref.sol.size(), 0.0);
    for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
      if (s.cls < 1 || s.cls > 3) continue;
      Key key{s.cls, s.f4, s.f5};
      if (c.model.duplicate && s.cls == 2) key = {2, 1, s.f5};
      ASSERT_TRUE(ref.index.count(key)) << what << ": unknown equation";
      got[ref.index.at(key)] += s.solution;
    }
    double worst = 0, largest = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double x = static_cast<double>(ref.sol[i]);
      worst = std::max(worst, ref.scale[i] * std::fabs(got[i] - x));
      largest = std::max(largest, ref.scale[i] * std::fabs(x));
    }
    EXPECT_LE(worst / largest, tolerance) << what << "\n" << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NearSingular, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
