#include "iod/solvers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/fio/text_fields.h"
#include "common/fio/units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/lanczos_tridiagonal.h"
#include "common/process/stop.h"
#include "iod/gather_vector.h"
#include "iod/inv_varstr.h"
#include "iod/listing.h"
#include "iod/product.h"
#include "iod/slices.h"
#include "iod/vec_ops.h"
#include "mme/structure_file.h"

namespace zav::iod {

namespace {

enum Group { kFixed = 0, kRandom = 1, kAnimal = 2 };

struct Indicators {
  bool present[3] = {false, false, false};
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges[3];  // 0-based [lo, hi)
  double dx[3] = {0, 0, 0}, x[3] = {0, 0, 0}, mc[3] = {0, 0, 0};
  double cd[3] = {1.0, 1.0, 1.0};
  double CD = 1.0;
};

Indicators make_indicators(const Zav5State& st) {
  Indicators ind;
  const std::int32_t F = st.n.NFIX_EQ, NR = st.NR();
  const std::int64_t g0 = static_cast<std::int64_t>(F) + st.n.NRAND_EQ;
  if (F > 0) {
    ind.present[kFixed] = true;
    ind.ranges[kFixed].push_back({0, F});
  }
  if (st.n.NGS_EQ > 0) {
    ind.present[kFixed] = true;
    ind.ranges[kFixed].push_back({g0, st.n.neq});
  }
  for (std::int32_t k = 1; k <= NR; ++k) {
    const std::int64_t lo = st.mi.NBEGRA(k);
    const std::int64_t hi = k < NR ? st.mi.NBEGRA(k + 1) : g0;
    const int g = st.mi.RMAT(k).type == "I" ? kRandom : kAnimal;
    ind.present[g] = true;
    ind.ranges[g].push_back({lo, hi});
  }
  return ind;
}

void compute(Zav5State& st, Indicators& ind) {
  const std::int32_t T = st.par.NTHREADS;
  for (int g = 0; g < 3; ++g) {
    ind.dx[g] = ind.x[g] = 0.0;
    ind.mc[g] = g == kFixed ? -std::numeric_limits<double>::max() : 0.0;
    for (const auto& [lo, hi] : ind.ranges[g]) {
      const RangeStats s = range_stats(T, lo, hi, st.GSOL.data(), st.SOL.data());
      ind.dx[g] += s.diff;
      ind.x[g] += s.norm;
      ind.mc[g] = std::max(ind.mc[g], s.max);
    }
  }
}

// The rows of a chunk of PCG's update of a round, with their part of the
// indicators: the new solution SOL + alpha P goes into GSOL's storage (the
// caller then swaps the two, so that GSOL holds the previous solution);
// RHS -= alpha Q; per range k the squared change and the squared solution
// are added to the sums of part[k], in row order, and the largest change
// is kept.
struct RoundRanges {
  std::vector<int> g;  // group of each range
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
};

RoundRanges round_ranges(const Indicators& ind) {
  RoundRanges r;
  for (int g = 0; g < 3; ++g)
    for (const auto& range : ind.ranges[g]) {
      r.g.push_back(g);
      r.rows.push_back(range);
    }
  return r;
}

void update_rows(Zav5State& st, const RoundRanges& rr, Slice c, double alpha, const double* P,
                 const double* Q, RangeStats* part) {
  const double* sol = st.SOL.data();
  double* next = st.GSOL.data();
  double* rhs = st.RHS.data();
  for (std::int64_t i = c.lo; i < c.hi; ++i) {
    next[i] = sol[i] + alpha * P[i];
    rhs[i] -= alpha * Q[i];
  }
  for (std::size_t k = 0; k < rr.rows.size(); ++k) {
    const std::int64_t lo = std::max(c.lo, rr.rows[k].first);
    const std::int64_t hi = std::min(c.hi, rr.rows[k].second);
    RangeStats& a = part[k];
    for (std::int64_t i = lo; i < hi; ++i) {
      const double d = sol[i] - next[i];
      a.diff += d * d;
      a.norm += next[i] * next[i];
      a.max = std::max(a.max, std::fabs(d));
    }
  }
}

// The indicators from the slices' parts, added in slice order.
void gather_indicators(Indicators& ind, const RoundRanges& rr, std::int32_t T,
                       const std::vector<RangeStats>& part) {
  const std::size_t R = rr.rows.size();
  for (int g = 0; g < 3; ++g) {
    ind.dx[g] = ind.x[g] = 0.0;
    ind.mc[g] = g == kFixed ? -std::numeric_limits<double>::max() : 0.0;
  }
  for (std::size_t k = 0; k < R; ++k) {
    RangeStats r;
    for (std::int32_t t = 0; t < T; ++t) {
      const RangeStats& a = part[static_cast<std::size_t>(t) * R + k];
      r.diff += a.diff;
      r.norm += a.norm;
      r.max = std::max(r.max, a.max);
    }
    const int g = rr.g[k];
    ind.dx[g] += std::sqrt(r.diff);
    ind.x[g] += std::sqrt(r.norm);
    ind.mc[g] = std::max(ind.mc[g], r.max);
  }
}

// z(level) = D(level) r(level) for the levels lv of blocks of b equations
// from `base` (packed blocks of b(b+1)/2, level after level).
void precond_levels(const double* D, std::int64_t base, std::int32_t b, Slice lv, const double* r,
                    double* z) {
  const std::int64_t bs = static_cast<std::int64_t>(b) * (b + 1) / 2;
  for (std::int64_t l = lv.lo; l < lv.hi; ++l) {
    const std::int64_t v = base + l * b;
    const double* blk = D + l * bs;
    for (std::int32_t j = 1; j <= b; ++j) {
      double s = 0.0;
      for (std::int32_t i = 1; i <= b; ++i) s += blk[IPOS_PACKED(j, i) - 1] * r[v + i - 1];
      z[v + j - 1] = s;
    }
  }
}

// The level blocks of the preconditioner's random factors and the
// Gauss-Seidel effect: first equation, equations per level, levels, blocks.
struct LevelBlocks {
  std::int64_t base;
  std::int32_t b;
  std::int64_t levels;
  const double* D;
};

std::vector<LevelBlocks> level_blocks(const Zav5State& st) {
  std::vector<LevelBlocks> v;
  for (std::int32_t k = 1; k <= st.NR(); ++k)
    v.push_back({st.mi.NBEGRA(k), st.mi.RMAT(k).n_rc, st.mi.NRALEV(k),
                 st.D_BLOCK[static_cast<std::size_t>(k)].data()});
  if (st.plan.NA > 0 && st.n.NGS_EQ > 0)
    v.push_back({st.plan.gs_base, st.plan.NA, st.plan.gs_levels,
                 st.D_BLOCK[static_cast<std::size_t>(st.NR() + 1)].data()});
  return v;
}

// Levels of a block whose first equation lies in rows [lo, hi).
Slice levels_of(const LevelBlocks& lb, Slice rows) {
  auto first_at_or_after = [&](std::int64_t r) {
    return r <= lb.base ? std::int64_t{0} : std::min(lb.levels, (r - lb.base + lb.b - 1) / lb.b);
  };
  return {first_at_or_after(rows.lo), first_at_or_after(rows.hi)};
}

// The preconditioner can join the update pass when the slices of rows are
// those of dot() (no level split), the fixed equations lie in the first
// slice, and the blocks cover every equation, so that each slice forms
// its own z and its part of r'z.
bool precond_in_update(const Zav5State& st) {
  const std::int32_t F = st.n.NFIX_EQ;
  if (!st.rows_canonical || F > st.row_cut[1]) return false;
  std::vector<std::pair<std::int64_t, std::int64_t>> cover{{0, F}};
  for (const LevelBlocks& lb : level_blocks(st))
    cover.push_back({lb.base, lb.base + lb.b * lb.levels});
  std::sort(cover.begin(), cover.end());
  std::int64_t at = 0;
  for (const auto& [lo, hi] : cover) {
    if (lo != at) return false;
    at = hi;
  }
  return at == st.n.neq;
}

double across(const Indicators& ind) {
  if (!ind.present[kRandom] && !ind.present[kAnimal]) return ind.dx[kFixed] / ind.x[kFixed];
  return (ind.dx[kRandom] + ind.dx[kAnimal]) / (ind.x[kRandom] + ind.x[kAnimal]);
}

void header() {
  fmt_line("(T30,A)", "ITERATION STATISTICS");
  fmt_line("(T30,A)", std::string(20, '-'));
  free_line();
  fmt_line("(T21,A,T50,A,T80,A)", "Fixed", "Random", "Animal");
  const std::string d28(28, '-'), d13(13, '-');
  fmt_line("(T9,A,2X,A,2X,A)", d28, d28, d28);
  fmt_line("(T2,A,T14,A,T24,A,T44,A,T54,A,T74,A,T84,A)", "Round", "CD", "|Max. change|", "CD",
           "|Max. change|", "CD", "|Max. change|");
  fmt_line("(T2,A,6(2X,A))", std::string(5, '-'), d13, d13, d13, d13, d13, d13);
}

void stats_line(Zav5State& st, std::int32_t it, const Indicators& ind) {
  fmt_line("(1X,I5,T7,6G15.6)", it, ind.cd[kFixed], ind.mc[kFixed], ind.cd[kRandom],
           ind.mc[kRandom], ind.cd[kAnimal], ind.mc[kAnimal]);
  st.out.count(1);
  flush_listing(st.run);
}

void final_listing(Zav5State& st, const Indicators& ind) {
  st.out.page_after(68);
  free_line();
  free_line();
  fmt_line("(1X,T1,A60)", "          Convergence indicators             ");
  fmt_line("(1X,T1,A60)", "          ----------------------             ");
  if (ind.present[kFixed])
    fmt_line("(1X,T1,A60,G13.6)", "Fixed effects .............................. ", ind.cd[kFixed]);
  if (ind.present[kRandom])
    fmt_line("(1X,T1,A60,G13.6)", "Random effects ............................. ", ind.cd[kRandom]);
  if (ind.present[kAnimal])
    fmt_line("(1X,T1,A60,G13.6)", "Animal effects ............................. ", ind.cd[kAnimal]);
  if (ind.present[kRandom] && ind.present[kAnimal])
    fmt_line("(1X,T1,A60,G13.6)", "Across random effects ...................... ", ind.CD);
  st.out.count(8);
}

bool stop_requested() {
  if (!fio::file_exists("STOP")) return false;
  for (int i = 0; i < 3; ++i) free_line("Stop signal received. Processing ends graceously");
  return true;
}

// A not-a-number anywhere in the iteration: the solution is lost.
void check_finite(Zav5State& st, double v, std::int32_t it) {
  if (std::isfinite(v)) return;
  free_line();
  free_line("ERROR - the iteration produced a value that is not a number in round", it);
  fatal_stop(st.run, st.current_routine,
             "Iteration failed: not-a-number or infinity in round " + std::to_string(it), " ", 1);
}

// Equations that are not positive definite: a search direction p with
// p'Ap <= 0 (conjugate gradients), a Lanczos vector v with v'Av < 0
// (MINRES), or a residual r with r'M^-1 r < 0 (the preconditioner). Neither
// iteration can reach a solution then.
[[noreturn]] void not_definite(Zav5State& st, const std::string& what, double v, std::int32_t it) {
  std::string files;
  for (std::int32_t k = 1; k <= st.NR(); ++k)
    if (related_type(st.mi.RMAT(k))) files += " " + mme::structure_file_name(st.mi.RMAT(k).type, k);
  free_line();
  free_line("ERROR - the equations are not positive definite: " + what + " = " +
                std::string(trim_right(trim_left(list_value(static_cast<float>(v))))) + " in round",
            it);
  free_line("        check the (co)variance matrices and the inverse variance structures" +
            (files.empty() ? std::string() : " (" + files.substr(1) + ")"));
  fatal_stop(st.run, st.current_routine, "Equations not positive definite: " + what + " <= 0",
             "in round " + std::to_string(it), 1);
}

void check_curvature(Zav5State& st, double pq, std::int32_t it) {
  if (!(pq > 0.0)) not_definite(st, "p'Ap", pq, it);
}

// MINRES: a Lanczos vector v has v'Mv = 1, so alfa = v'Av is a Rayleigh
// quotient of the preconditioned equations, near 0 at most for equations
// that are only semi-definite. One clearly below 0 proves them indefinite:
// MINRES would still reach a stationary point, which is no solution of the
// model.
constexpr double kBeyondRounding = 1e-8;

void check_lanczos_curvature(Zav5State& st, double vav, std::int32_t it) {
  if (vav < -kBeyondRounding) not_definite(st, "v'Av", vav, it);
}

// The Lanczos tridiagonal T_k = V'AV (diagonal alfa, off-diagonal beta)
// and its LDL' pivots, one division per round. T_k = L D L', so x = L^-T e_k
// has x'T_k x = d_k; p = V x is the direction conjugate gradients would
// take, and d_k/x'x = p'Ap/p'Mp, a Rayleigh quotient of the preconditioned
// equations: one clearly below 0 proves them indefinite even where every
// v'Av is positive (interlacing).
void check_lanczos_pivot(Zav5State& st, LanczosTridiagonal& t, double alfa, double beta,
                         std::int32_t it) {
  const double q = t.add_row(alfa, beta * beta);
  if (q < -kBeyondRounding) not_definite(st, "p'Ap/p'Mp", q, it);
}

// What MINRES can tell of its iterate, round by round. Its relative
// residual |phibar|/beta1 (in the norm of M^-1, near the unit-diagonal
// scale) times the condition estimate of its Lanczos tridiagonal estimates
// the relative error. A small change of the solutions (CD) proves nothing
// where the equations are nearly singular: the residual along an
// eigenvector of a small eigenvalue is small while the error is not, and
// the iteration meets such an eigenvalue only late, when the residual
// stalls and the condition estimate grows. The iterate is taken as a
// solution only when the error estimate is at most kInaccurate and the
// condition estimate grew by less than 1 % in the round; the residual has
// stagnated when it did not halve in kWindow rounds.
struct SolutionProof {
  static constexpr std::int32_t kWindow = 20;
  bool holds = false;
  double condition = 0.0;
  std::vector<double> residuals;  // of rounds 1, 2, ...

  void add(const LanczosTridiagonal& t, double residual) {
    double low = 0.0, high = 0.0;
    double c = std::numeric_limits<double>::infinity();
    if (t.extremes(low, high) && low > 0.0) c = high / low;
    const double estimate = residual == 0.0 ? 0.0 : c * residual;
    holds = estimate <= kInaccurate && c <= 1.01 * condition;
    condition = c;
    residuals.push_back(residual);
  }
  bool stagnated(std::int32_t it) const {
    if (it <= kWindow || static_cast<std::size_t>(it) > residuals.size()) return false;
    return !(residuals[static_cast<std::size_t>(it) - 1] <=
             0.5 * residuals[static_cast<std::size_t>(it - kWindow) - 1]);
  }
};

void zero_restricted(const Zav5State& st, double* v) {
  if (!st.par.L_REST) return;
  for (std::int32_t i = 1; i <= st.rest.NREST; ++i) v[st.rest.I_EQ_REST(i) - 1] = 0.0;
}

void start_solver(Zav5State& st, std::string_view routine) {
  st.current_routine = std::string(routine);
  // The Gauss-Seidel equations join the system (and stay in it).
  st.n.neq = st.n.NFIX_EQ + st.n.NRAND_EQ + st.n.NGS_EQ;
  plan_product(st, routine);
  st.out.page_after(63);
  free_line();
  header();
  st.out.count(7);
  flush_listing(st.run);
}

}  // namespace

void APPLY_PRECOND(Zav5State& st, const double* r, double* z) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  flush_listing(st.run);
  const std::int32_t F = st.n.NFIX_EQ;
  const std::int32_t NA = st.plan.NA;
  const bool gs = NA > 0 && st.n.NGS_EQ > 0;
  // Every block below writes its equations; the others (none in a model
  // ZAV1 numbers) get 0.
  {
    std::vector<std::pair<std::int64_t, std::int64_t>> blocks{{0, F}};
    for (std::int32_t k = 1; k <= st.NR(); ++k)
      blocks.push_back(
          {st.mi.NBEGRA(k),
           st.mi.NBEGRA(k) + static_cast<std::int64_t>(st.mi.RMAT(k).n_rc) * st.mi.NRALEV(k)});
    if (gs)
      blocks.push_back(
          {st.plan.gs_base, st.plan.gs_base + static_cast<std::int64_t>(NA) * st.plan.gs_levels});
    std::sort(blocks.begin(), blocks.end());
    std::int64_t at = 0;
    for (const auto& [lo, hi] : blocks) {
      if (lo > at) std::fill(z + at, z + std::min(lo, neq), 0.0);
      at = std::max(at, hi);
    }
    if (at < neq) std::fill(z + at, z + neq, 0.0);
  }
  if (F > 0) {
    std::copy(r, r + F, z);
    fixed_block_solve(st.run, st.fixed, z);
  }
  for (const LevelBlocks& lb : level_blocks(st))
    for_slices(T, lb.levels,
               [&](std::int32_t, Slice sl) { precond_levels(lb.D, lb.base, lb.b, sl, r, z); });
}

namespace {

// The update of a PCG round (update_rows), then z := M^-1 RHS with its
// restricted equations 0, returning RHS'z: in one pass by slices when
// precond_in_update, otherwise as APPLY_PRECOND and dot(). With a step
// that is not finite only the update is made (the caller stops).
double update_and_precondition(Zav5State& st, Indicators& ind, bool fused, double alpha,
                               const double* P, const double* Q, double* Z) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  const RoundRanges rr = round_ranges(ind);
  const std::size_t R = rr.rows.size();
  std::vector<RangeStats> part(static_cast<std::size_t>(T) * R);  // cleared
  const bool finite = std::isfinite(alpha);
  fused = fused && finite;
  std::vector<double> rz(static_cast<std::size_t>(T), 0.0);
  const std::vector<LevelBlocks> blocks = level_blocks(st);
  const std::int32_t F = st.n.NFIX_EQ;
  if (fused) flush_listing(st.run);
  // Chunks of rows that stay in the cache from the update to r'z; they
  // keep levels whole, so that each level's z is formed from its updated
  // residual within the chunk.
  constexpr std::int64_t kChunk = 2048;
  const double* rhs = st.RHS.data();
  for_slices(T, neq, [&](std::int32_t t, Slice sl) {
    RangeStats* own = part.data() + static_cast<std::size_t>(t) * R;
    double s = 0.0;
    std::int64_t done = sl.lo;  // rows of z formed and added to r'z
    for_chunks(st.level_spans, sl, kChunk, [&](Slice c) {
      update_rows(st, rr, c, alpha, P, Q, own);
      if (!fused) return;
      for (const LevelBlocks& lb : blocks)
        precond_levels(lb.D, lb.base, lb.b, levels_of(lb, c), rhs, Z);
      // The fixed equations, which lie in slice 0 (precond_in_update), once
      // all their residuals are updated.
      if (c.hi < F) return;
      if (c.lo < F && F > 0) {
        std::copy(rhs, rhs + F, Z);
        fixed_block_solve(st.run, st.fixed, Z);
      }
      if (st.par.L_REST)
        for (std::int32_t i = 1; i <= st.rest.NREST; ++i) {
          const std::int64_t e = st.rest.I_EQ_REST(i) - 1;
          if (e >= done && e < c.hi) Z[e] = 0.0;
        }
      for (std::int64_t i = done; i < c.hi; ++i) s += rhs[i] * Z[i];
      done = c.hi;
    });
    rz[static_cast<std::size_t>(t)] = s;
  });
  std::swap(st.SOL, st.GSOL);
  gather_indicators(ind, rr, T, part);
  if (!finite) return 0.0;
  if (!fused) {
    APPLY_PRECOND(st, st.RHS.data(), Z);
    zero_restricted(st, Z);
    return dot(T, neq, st.RHS.data(), Z);
  }
  double total = 0.0;
  for (const double v : rz) total += v;
  return total;
}

// The first round from x = 0: P = M^-1 r, rho = r'P, the step alpha
// along P (0 for a zero residual), the first row of the Lanczos
// tridiagonal and the updated solution and residual.
double first_step(Zav5State& st, GatherVector& P, Array1<double>& Q, LanczosTridiagonal& lanczos,
                  double& rho) {
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  const std::int32_t it = 1;
  double* rhs = st.RHS.data();
  APPLY_PRECOND(st, rhs, P.data());
  rho = dot(T, neq, rhs, P.data());
  if (rho < 0.0) not_definite(st, "r'M^-1 r", rho, it);
  const double pq = product_dot(st, 1, P.data(), Q.data());
  // A zero residual is the exact solution 0: nothing to iterate.
  if (rho != 0.0) check_curvature(st, pq, it);
  const double alpha = rho == 0.0 ? 0.0 : rho / pq;
  check_finite(st, alpha, it);
  if (rho != 0.0) lanczos.add_row(1.0 / alpha, 0.0);
  // GSOL := SOL; SOL += alpha P, a zero stored as +0; RHS -= alpha Q.
  const double* q = Q.data();
  double* sol = st.SOL.data();
  double* gsol = st.GSOL.data();
  for_slices(T, neq, [&](std::int32_t, Slice sl) {
    for (std::int64_t i = sl.lo; i < sl.hi; ++i) {
      gsol[i] = sol[i];
      const double x = sol[i] + alpha * P[i];
      sol[i] = x == 0.0 ? 0.0 : x;
      rhs[i] += -alpha * q[i];
    }
  });
  return alpha;
}

// The vectors and scalars MINRES carries from round to round: the last two
// Lanczos residuals r1, r2, y = M^-1 r2, the Lanczos vector v, the search
// directions w, w1, w2, and the rotation (c, s) with its carried terms.
struct MinresWork {
  std::vector<double> r1, r2, y, w, w1, w2;
  std::optional<GatherVector> v;
  double beta = 0.0, beta_old = 0.0;
  double phibar = 0.0, c = -1.0, s = 0.0, dbar = 0.0, eps = 0.0;
};

// One Lanczos step from v = y / beta: alfa = v'Av, the next residual r2
// (also in RHS, restricted equations zeroed), y = M^-1 r2 and beta.
double lanczos_step(Zav5State& st, MinresWork& m, LanczosTridiagonal& lanczos, std::int32_t it) {
  const std::int64_t neq = st.n.neq;
  const std::int32_t T = st.par.NTHREADS;
  GatherVector& v = *m.v;
  double* rhs = st.RHS.data();
  const double rb = 1.0 / m.beta;
  for_slices(T, neq, [&](std::int32_t, Slice sl) {
    for (std::int64_t i = sl.lo; i < sl.hi; ++i) v[i] = m.y[i] * rb;
  });
  MME_TIMES_VEC(st, it, v.data(), m.y.data());
  if (it >= 2) axpy(T, neq, -(m.beta / m.beta_old), m.r1.data(), m.y.data());
  zero_restricted(st, m.y.data());
  const double alfa = dot(T, neq, v.data(), m.y.data());
  check_lanczos_curvature(st, alfa, it);
  check_lanczos_pivot(st, lanczos, alfa, m.beta, it);
  axpy(T, neq, -(alfa / m.beta), m.r2.data(), m.y.data());
  std::swap(m.r1, m.r2);
  m.r2 = m.y;
  std::copy(m.r2.begin(), m.r2.end(), rhs);
  zero_restricted(st, rhs);
  APPLY_PRECOND(st, rhs, m.y.data());
  zero_restricted(st, m.y.data());
  m.beta_old = m.beta;
  const double b2 = dot(T, neq, m.r2.data(), m.y.data());
  if (b2 < 0.0) not_definite(st, "r'M^-1 r", b2, it);
  m.beta = std::sqrt(b2);
  return alfa;
}

// The next rotation of the tridiagonal's QR factorisation, the new search
// direction w and the solution step phi w (GSOL keeps the solution before).
void minres_update(Zav5State& st, MinresWork& m, double alfa, std::int32_t it) {
  const std::int64_t neq = st.n.neq;
  const std::int32_t T = st.par.NTHREADS;
  const GatherVector& v = *m.v;
  double* sol = st.SOL.data();
  double* gsol = st.GSOL.data();
  const double gbar = m.s * m.dbar - m.c * alfa;
  const double delta = m.c * m.dbar + m.s * alfa;
  const double ginv = 1.0 / std::sqrt(gbar * gbar + m.beta * m.beta);
  const double cn = gbar * ginv;
  const double phi = cn * m.phibar;
  check_finite(st, phi, it);
  const double eps = m.eps;
  for_slices(T, neq, [&](std::int32_t, Slice sl) {
    for (std::int64_t i = sl.lo; i < sl.hi; ++i) {
      m.w1[i] = m.w2[i];
      m.w2[i] = m.w[i];
      m.w[i] = (v[i] - delta * m.w2[i] - eps * m.w1[i]) * ginv;
      gsol[i] = sol[i];
      sol[i] = sol[i] + phi * m.w[i];
    }
  });
  m.eps = m.s * m.beta;
  m.dbar = -m.c * m.beta;
  m.s = m.beta * ginv;
  m.phibar = m.phibar * m.s;
  m.c = cn;
}

}  // namespace

SolverResult ZAVPCG(Zav5State& st) {
  STEP_TIMING(st.run, st.timer, 0, 2, "PCG");
  start_solver(st, "ZAVPCG");
  const std::int32_t T = st.par.NTHREADS;
  const std::int64_t neq = st.n.neq;
  Array1<double> Z(neq, 0.0), Q(neq, 0.0);
  std::optional<GatherVector> P_vec;
  checked_alloc_with(st.run, "ZAVPCG", "P_VEC", neq, [&] { P_vec.emplace(neq); });
  GatherVector& P = *P_vec;
  double* sol = st.SOL.data();
  double* gsol = st.GSOL.data();
  STEP_TIMING(st.run, st.timer, 1, 2, "PCG - initialization");
  for_slices(T, neq, [&](std::int32_t, Slice sl) {
    std::fill(sol + sl.lo, sol + sl.hi, 0.0);
    std::fill(gsol + sl.lo, gsol + sl.hi, 0.0);
  });
  Indicators ind = make_indicators(st);

  std::int32_t it = 1;
  // The Lanczos tridiagonal of the rounds: row k has 1/alpha_k +
  // beta_k/alpha_(k-1) on the diagonal and beta_k/alpha_(k-1)^2 for the
  // square of its coupling with row k-1.
  LanczosTridiagonal lanczos;
  double rho = 0.0;
  double alpha = first_step(st, P, Q, lanczos, rho);
  compute(st, ind);
  stats_line(st, it, ind);
  STEP_TIMING(st.run, st.timer, 1, 2, "PCG - 1st iteration");
  ind.CD = 1.0;

  // From round 2 on, z = M^-1 r and r'z of the next round are formed in
  // the update pass of the round before.
  const bool fused = precond_in_update(st);
  bool have_rz = false, stopped_by_file = false, exact = rho == 0.0;
  double rz = 0.0;
  while (it < st.par.MAXROUND && ind.CD > st.par.CD_CRIT) {
    ++it;
    if (!have_rz) {
      APPLY_PRECOND(st, st.RHS.data(), Z.data());
      zero_restricted(st, Z.data());
      rz = dot(T, neq, st.RHS.data(), Z.data());
    }
    const double rho_old = rho;
    rho = rz;
    if (rho == 0.0) {  // the residual vanished: the solution is exact
      exact = true;
      break;
    }
    if (rho < 0.0) not_definite(st, "r'M^-1 r", rho, it);
    const double beta = rho * (1.0 / rho_old);
    for_slices(T, neq, [&](std::int32_t, Slice sl) {
      for (std::int64_t i = sl.lo; i < sl.hi; ++i) P[i] = P[i] * beta + Z(i + 1);
    });
    const double pq_it = product_dot(st, it, P.data(), Q.data());
    check_curvature(st, pq_it, it);
    const double alpha_old = alpha;
    alpha = rho / pq_it;
    lanczos.add_row(1.0 / alpha + beta / alpha_old, beta / (alpha_old * alpha_old));
    rz = update_and_precondition(st, ind, fused, alpha, P.data(), Q.data(), Z.data());
    have_rz = true;
    if (st.out.page_after(77)) {
      header();
      st.out.count(6);
    }
    for (int g = 0; g < 3; ++g) ind.cd[g] = ind.present[g] ? ind.dx[g] / ind.x[g] : 0.0;
    ind.CD = across(ind);
    check_finite(st, alpha, it);
    if (ind.x[kFixed] + ind.x[kRandom] + ind.x[kAnimal] > 0.0) check_finite(st, ind.CD, it);
    stats_line(st, it, ind);
    if (stop_requested()) {
      stopped_by_file = true;
      break;
    }
  }
  final_listing(st, ind);
  free_line();
  STEP_TIMING(st.run, st.timer, 2, 2, "PCG");
  const SolverStop stop = stopped_by_file                     ? SolverStop::stop_file
                          : ind.CD > st.par.CD_CRIT && !exact ? SolverStop::round_limit
                                                              : SolverStop::converged;

  st.previous.assign(neq, 0.0);
  for (std::int64_t i = 1; i <= neq; ++i) st.previous(i) = st.SOL(i) - alpha * P[i - 1];
  st.work = std::move(Z);
  SolverResult result{alpha, it, stop};
  result.spectrum_known = lanczos.extremes(result.eig_low, result.eig_high);
  return result;
}

SolverResult ZAVMINRES(Zav5State& st) {
  STEP_TIMING(st.run, st.timer, 0, 2, "MINRES");
  st.n.neq = st.n.NFIX_EQ + st.n.NRAND_EQ + st.n.NGS_EQ;
  const std::int64_t neq = st.n.neq;
  const std::int32_t T = st.par.NTHREADS;
  MinresWork m;
  checked_alloc_with(st.run, "ZAVMINRES", "MINRES vectors", 7 * neq, [&] {
    for (std::vector<double>* a : {&m.r1, &m.r2, &m.y, &m.w, &m.w1, &m.w2})
      a->assign(static_cast<std::size_t>(neq), 0.0);
    m.v.emplace(neq);
  });
  start_solver(st, "ZAVMINRES");
  Indicators ind = make_indicators(st);
  st.SOL.fill(0.0);
  st.GSOL.fill(0.0);
  double* rhs = st.RHS.data();
  std::int32_t it = 0;
  bool stopped_by_file = false, exact = false;
  LanczosTridiagonal lanczos;
  SolutionProof proof;

  std::copy(rhs, rhs + neq, m.r1.begin());
  APPLY_PRECOND(st, rhs, m.y.data());
  const double beta1 = dot(T, neq, rhs, m.y.data());
  check_finite(st, beta1, it);
  if (beta1 < 0.0) not_definite(st, "r'M^-1 r", beta1, it);
  if (beta1 > 0.0) {
    m.r2 = m.r1;
    m.beta = std::sqrt(beta1);
    m.phibar = m.beta;
    STEP_TIMING(st.run, st.timer, 1, 2, "MINRES - initialization");
    ind.CD = 1.0;
    while (it < st.par.MAXROUND && !(ind.CD <= st.par.CD_CRIT && proof.holds)) {
      if (ind.CD <= st.par.CD_CRIT && proof.stagnated(it)) break;
      ++it;
      const double alfa = lanczos_step(st, m, lanczos, it);
      minres_update(st, m, alfa, it);
      if (st.out.page_after(77)) {
        header();
        st.out.count(8);
      }
      compute(st, ind);
      for (int g = 0; g < 3; ++g)
        if (ind.present[g] && std::fabs(ind.x[g]) > 1e-9) ind.cd[g] = ind.dx[g] / ind.x[g];
      stats_line(st, it, ind);
      if (it == 1) STEP_TIMING(st.run, st.timer, 1, 2, "MINRES - 1st iteration");
      ind.CD = across(ind);
      if (ind.x[kFixed] + ind.x[kRandom] + ind.x[kAnimal] > 0.0) check_finite(st, ind.CD, it);
      proof.add(lanczos, std::fabs(m.phibar) / std::sqrt(beta1));
      if (stop_requested()) {
        stopped_by_file = true;
        break;
      }
      if (m.beta == 0.0) {  // the Krylov space holds the solution
        exact = true;
        break;
      }
    }
  }
  // b = 0 (beta1 = 0) is solved exactly by x = 0.
  const bool converged = beta1 == 0.0 || exact || (ind.CD <= st.par.CD_CRIT && proof.holds);
  const SolverStop stop = stopped_by_file ? SolverStop::stop_file
                          : converged     ? SolverStop::converged
                          : ind.CD <= st.par.CD_CRIT && proof.stagnated(it)
                              ? SolverStop::stagnated
                              : SolverStop::round_limit;
  final_listing(st, ind);
  st.previous = st.GSOL;
  st.work.assign(neq, 0.0);
  std::copy(m.v->data(), m.v->data() + neq, st.work.data());
  SolverResult result{0.0, it, stop};
  result.spectrum_known = lanczos.extremes(result.eig_low, result.eig_high);
  return result;
}

}  // namespace zav::iod
