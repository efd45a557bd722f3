// Independent solutions of small linear mixed models for the end-to-end
// tests of ZAV4: the mixed-model equations are built here from the data and
// pedigree files of a model described in the test, solved densely, and the
// diagonal of the inverse taken; the results are keyed by what identifies
// an equation in the solution file (record class, trait or component,
// effect, data code), so that equation numbers need not agree.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support/dense_reference.h"

namespace zav::test {

// (record class, trait or component, effect number, data code)
using EquationKey = std::tuple<int, int, int, long>;

struct TraitModel {
  int y_col = 1;                    // real column of the observation (1-based)
  std::vector<int> fixed_cols;      // integer columns of the fixed class effects
  std::vector<int> covariate_cols;  // real columns of the overall regressions
};

struct ReferenceModel {
  int ni = 0, nr = 0;     // integer and real values per data line
  double missing = -999;  // a real at or below it is missing
  std::vector<TraitModel> traits;
  int random_col = 0;       // integer column of the random effect, 0 none
  bool pedigree = false;    // its levels are related by a pedigree
  bool inbreeding = false;  // with the inbreeding of the pedigree
  Dense G0, R0;             // (co)variance matrices: random effect, residual
  // Fixed effects (trait, effect number 1..) whose last level is restricted.
  std::vector<std::pair<int, int>> restricted;
};

struct ReferenceSolution {
  std::map<EquationKey, int> index;  // equation of each key, 0-based
  Dense C;
  std::vector<double> rhs, sol, pev;
};

inline Dense inverse_of(const Dense& m) {
  return dense_inverse(m);
}

struct PedigreeLine {
  long id, sire, dam;
};

inline std::vector<PedigreeLine> read_pedigree(const std::string& path) {
  std::ifstream f(path);
  std::vector<PedigreeLine> p;
  long id, s, d, sort;
  while (f >> id >> s >> d >> sort) p.push_back({id, s, d});
  return p;
}

// The inverse of the numerator relationship matrix of a pedigree whose
// lines list parents before their progeny. With inbreeding: the matrix by
// the tabular method, inverted. Without: the inverse by the rules that
// take every animal as not inbred (weights 2, 4/3 and 1 by the number of
// known parents).
inline Dense relationship_inverse(const std::vector<PedigreeLine>& ped, bool inbreeding,
                                  std::map<long, int>& position) {
  const int n = static_cast<int>(ped.size());
  for (int i = 0; i < n; ++i) position[ped[static_cast<std::size_t>(i)].id] = i;
  auto pos = [&](long code) { return code > 0 && position.count(code) ? position[code] : -1; };
  if (inbreeding) {
    Dense a(n);
    for (int i = 0; i < n; ++i) {
      const int s = pos(ped[static_cast<std::size_t>(i)].sire),
                d = pos(ped[static_cast<std::size_t>(i)].dam);
      for (int j = 0; j < i; ++j)
        a.set_sym(i, j, 0.5 * ((s >= 0 ? a(j, s) : 0.0) + (d >= 0 ? a(j, d) : 0.0)));
      a(i, i) = 1.0 + (s >= 0 && d >= 0 ? 0.5 * a(s, d) : 0.0);
    }
    return inverse_of(a);
  }
  Dense ainv(n);
  for (int i = 0; i < n; ++i) {
    const int s = pos(ped[static_cast<std::size_t>(i)].sire),
              d = pos(ped[static_cast<std::size_t>(i)].dam);
    const double w = s >= 0 && d >= 0 ? 2.0 : (s >= 0 || d >= 0) ? 4.0 / 3.0 : 1.0;
    const int who[3] = {i, s, d};
    const double c[3] = {1.0, -0.5, -0.5};
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q)
        if (who[p] >= 0 && who[q] >= 0) ainv(who[p], who[q]) += w * c[p] * c[q];
  }
  return ainv;
}

inline ReferenceSolution reference_solution(const ReferenceModel& m, const std::string& data_path,
                                            const std::string& pedigree_path = "") {
  struct Line {
    std::vector<long> i;
    std::vector<double> r;
  };
  std::vector<Line> lines;
  {
    std::ifstream f(data_path);
    if (!f) throw std::runtime_error("no data file " + data_path);
    for (;;) {
      Line l;
      l.i.resize(static_cast<std::size_t>(m.ni));
      l.r.resize(static_cast<std::size_t>(m.nr));
      bool ok = true;
      for (long& v : l.i) ok = ok && static_cast<bool>(f >> v);
      // The data values are 4-byte reals in the package.
      for (double& v : l.r) {
        float x = 0;
        ok = ok && static_cast<bool>(f >> x);
        v = x;
      }
      if (!ok) break;
      lines.push_back(l);
    }
  }
  const int nt = static_cast<int>(m.traits.size());
  auto present = [&](const Line& l, int t) {
    return l.r[static_cast<std::size_t>(m.traits[static_cast<std::size_t>(t)].y_col - 1)] >
           m.missing;
  };

  ReferenceSolution out;
  int n = 0;
  // Fixed part: per trait its regressions, then the levels of its fixed
  // effects in ascending code order; then the random levels.
  for (int t = 0; t < nt; ++t) {
    const TraitModel& tm = m.traits[static_cast<std::size_t>(t)];
    for (std::size_t r = 0; r < tm.covariate_cols.size(); ++r)
      out.index[{1, t + 1, static_cast<int>(r) + 1, 0}] = n++;
    for (std::size_t e = 0; e < tm.fixed_cols.size(); ++e) {
      std::map<long, int> codes;
      for (const Line& l : lines)
        if (present(l, t)) codes[l.i[static_cast<std::size_t>(tm.fixed_cols[e] - 1)]] = 0;
      for (const auto& c : codes) out.index[{2, t + 1, static_cast<int>(e) + 1, c.first}] = n++;
    }
  }
  std::map<long, int> level;  // random level of each code, 0-based
  Dense kinv;                 // inverse covariance structure of the random levels
  if (m.random_col > 0) {
    if (m.pedigree) {
      kinv = relationship_inverse(read_pedigree(pedigree_path), m.inbreeding, level);
    } else {
      for (const Line& l : lines) level[l.i[static_cast<std::size_t>(m.random_col - 1)]] = 0;
      int k = 0;
      for (auto& c : level) c.second = k++;
      kinv = Dense(k);
      for (int i = 0; i < k; ++i) kinv(i, i) = 1.0;
    }
    const int cls = m.pedigree ? 4 : 3;
    std::vector<std::pair<long, int>> by_level(level.begin(), level.end());
    std::sort(by_level.begin(), by_level.end(),
              [](auto& a, auto& b) { return a.second < b.second; });
    const int first = n;
    for (const auto& [code, lv] : by_level)
      for (int j = 0; j < nt; ++j) out.index[{cls, j + 1, 1, code}] = first + lv * nt + j;
    n += static_cast<int>(level.size()) * nt;
  }

  Dense c(n);
  std::vector<double> rhs(static_cast<std::size_t>(n), 0.0);
  for (const Line& l : lines) {
    std::vector<int> tr;
    for (int t = 0; t < nt; ++t)
      if (present(l, t)) tr.push_back(t);
    if (tr.empty()) continue;
    Dense r(static_cast<int>(tr.size()));
    for (std::size_t a = 0; a < tr.size(); ++a)
      for (std::size_t b = 0; b < tr.size(); ++b)
        r(static_cast<int>(a), static_cast<int>(b)) = m.R0(tr[a], tr[b]);
    const Dense ri = inverse_of(r);
    // Design entries (equation, coefficient) of each present trait.
    std::vector<std::vector<std::pair<int, double>>> x(tr.size());
    for (std::size_t a = 0; a < tr.size(); ++a) {
      const int t = tr[a];
      const TraitModel& tm = m.traits[static_cast<std::size_t>(t)];
      for (std::size_t k = 0; k < tm.covariate_cols.size(); ++k) {
        const double v = l.r[static_cast<std::size_t>(tm.covariate_cols[k] - 1)];
        if (v != 0.0) x[a].push_back({out.index.at({1, t + 1, static_cast<int>(k) + 1, 0}), v});
      }
      for (std::size_t e = 0; e < tm.fixed_cols.size(); ++e)
        x[a].push_back({out.index.at({2, t + 1, static_cast<int>(e) + 1,
                                      l.i[static_cast<std::size_t>(tm.fixed_cols[e] - 1)]}),
                        1.0});
      if (m.random_col > 0)
        x[a].push_back({out.index.at({m.pedigree ? 4 : 3, t + 1, 1,
                                      l.i[static_cast<std::size_t>(m.random_col - 1)]}),
                        1.0});
    }
    for (std::size_t a = 0; a < tr.size(); ++a)
      for (std::size_t b = 0; b < tr.size(); ++b) {
        const double w = ri(static_cast<int>(a), static_cast<int>(b));
        const double yb =
            l.r[static_cast<std::size_t>(m.traits[static_cast<std::size_t>(tr[b])].y_col - 1)];
        for (const auto& [ea, za] : x[a]) {
          rhs[static_cast<std::size_t>(ea)] += za * w * yb;
          for (const auto& [eb, zb] : x[b]) c(ea, eb) += za * w * zb;
        }
      }
  }
  if (m.random_col > 0) {
    const Dense ginv = inverse_of(m.G0);
    const int first = n - kinv.n * nt;
    for (int i = 0; i < kinv.n; ++i)
      for (int k = 0; k < kinv.n; ++k)
        for (int a = 0; a < nt; ++a)
          for (int b = 0; b < nt; ++b)
            c(first + i * nt + a, first + k * nt + b) += kinv(i, k) * ginv(a, b);
  }

  // Restricted equations: the last level of the named fixed effects.
  std::vector<int> drop;
  for (const auto& [t, e] : m.restricted) {
    int last = -1;
    for (const auto& [key, eq] : out.index)
      if (std::get<0>(key) == 2 && std::get<1>(key) == t && std::get<2>(key) == e)
        last = std::max(last, eq);
    drop.push_back(last);
  }
  std::sort(drop.begin(), drop.end());
  const Dense reduced = without(c, drop);
  std::vector<double> rb;
  for (int i = 0, d = 0; i < n; ++i) {
    if (d < static_cast<int>(drop.size()) && drop[static_cast<std::size_t>(d)] == i) {
      ++d;
      continue;
    }
    rb.push_back(rhs[static_cast<std::size_t>(i)]);
  }
  const std::vector<double> xs = dense_solve(reduced, rb);
  const std::vector<double> ds = dense_inverse_diagonal(reduced);
  out.sol.assign(static_cast<std::size_t>(n), 0.0);
  out.pev.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0, d = 0, r = 0; i < n; ++i) {
    if (d < static_cast<int>(drop.size()) && drop[static_cast<std::size_t>(d)] == i) {
      ++d;
      continue;
    }
    out.sol[static_cast<std::size_t>(i)] = xs[static_cast<std::size_t>(r)];
    out.pev[static_cast<std::size_t>(i)] = ds[static_cast<std::size_t>(r)];
    ++r;
  }
  out.C = c;
  out.rhs = rhs;
  return out;
}

// One record of the solution file SOL: (I1,2I3,I4,3I12,2G20.6).
struct SolRecord {
  int cls = 0, f2 = 0, f3 = 0, f4 = 0;
  long f5 = 0, f6 = 0, f7 = 0;
  double solution = 0, second = 0;
  // The key of the reference solution.
  EquationKey key() const {
    switch (cls) {
      case 1:
        return {1, f2, f4, 0};
      case 2:
        return {2, f2, f4, f5};
      default:
        return {cls, f2, f4, f5};
    }
  }
};

inline std::vector<SolRecord> read_sol(const std::string& text) {
  std::vector<SolRecord> out;
  std::istringstream in(text);
  std::string line;
  auto field = [&](std::size_t from, std::size_t width) {
    return from < line.size() ? line.substr(from, width) : std::string();
  };
  while (std::getline(in, line)) {
    SolRecord r;
    r.cls = std::stoi(field(0, 1));
    r.f2 = std::stoi(field(1, 3));
    r.f3 = std::stoi(field(4, 3));
    r.f4 = std::stoi(field(7, 4));
    r.f5 = std::stol(field(11, 12));
    r.f6 = std::stol(field(23, 12));
    r.f7 = std::stol(field(35, 12));
    const std::string s1 = field(47, 20), s2 = field(67, 20);
    r.solution = s1.empty() ? 0.0 : std::stod(s1);
    r.second = s2.find_first_not_of(' ') == std::string::npos ? 0.0 : std::stod(s2);
    out.push_back(r);
  }
  return out;
}

}  // namespace zav::test
