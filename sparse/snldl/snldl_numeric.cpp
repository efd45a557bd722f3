// The numeric phases on the package state: numeric factorisation (task 40),
// solve (task 50), log-determinant (tasks 54, 55) and selected inverse
// (task 61).
#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "sparse/snldl/factor/factor_ref.h"
#include "sparse/snldl/factor/numfac_kernel.h"
#include "sparse/snldl/inverse/spinv_kernel.h"
#include "sparse/snldl/snldl_phases.h"
#include "sparse/snldl/state/snldl_timing.h"
#include "sparse/snldl/substitution/solve_kernels.h"
#include "sparse/snldl/symbolic/entry_places.h"

namespace zav::snldl {

namespace {

// Runs the numeric side of the solver on one PackageState: a factorisation fills the factor
// storage, and solves, log-determinant and selected inverse work from it. The phase number guards
// the order of calls: the solves and the inverse need exactly kNumeric, and since the inverse
// moves the state on to kInverse, another solve needs a new factorisation first. The factorisation
// and the inverse share the entry places kept in last_symbolic. Status is set to a step's error
// code before that step starts, so an early return reports the step that failed, and times are
// stored just on success.
std::int32_t clamp32(std::int64_t v) {
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                      : static_cast<std::int32_t>(v);
}

// Gives the kernels a 0-based window on a 1-based array without copying: element i of the span is
// a(i + 1). The window is good only while the array keeps its storage.
template <class T>
std::span<const T> view(const Array1<T>& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}
template <class T>
std::span<T> view(Array1<T>& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}

// The caller's matrix has the order and the stored entries of the ordered
// one, and its arrays hold them.
bool matches_ordered(const PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                     const Array1<std::int32_t>& ja, std::int64_t values) {
  // The length of ia is tested first because the next line reads ia(n + 1).
  if (n != s.ipar(ip::kN) || ia.size() <= n) return false;
  // The last pointer is one past the last entry: with n = 3 and ia = 1, 3, 4, 5 there are 5 - 1 =
  // 4 entries. The arrays ja and a may be longer than that, but not shorter.
  const std::int64_t nnz = static_cast<std::int64_t>(ia(n + 1)) - 1;
  return nnz == s.ipar(ip::kNnz) && ja.size() >= nnz && values >= nnz;
}

// Factor type 2 means LDL'; any other value is handled as Cholesky throughout these phases.
bool ldl_factor(const PackageState& s) {
  return s.ipar(ip::kFactorType) == 2;
}

// Lengths are compared before contents, so std::equal cannot read past the end of a.
bool same_as(const std::vector<std::int32_t>& kept, const Array1<std::int32_t>& a) {
  return kept.size() == static_cast<std::size_t>(a.size()) &&
         std::equal(kept.begin(), kept.end(), a.data());
}

// The places of the caller's entries in the factor storage, kept with the
// symbolic memo: taken from there when the package's permutation, partition
// and row lists and the caller's pattern are the memo's (compared in full),
// found and kept there the first time. nullptr otherwise (and when they
// cannot be found): the kernels then find them, or report the entry without
// a place.
const std::vector<std::int64_t>* kept_places(PackageState& s, std::int32_t n,
                                             const Array1<std::int32_t>& ia,
                                             const Array1<std::int32_t>& ja, std::size_t values) {
  SymbolicMemo& m = s.last_symbolic;
  // The length tests on both inverse permutations stand before the std::equal that reads n entries
  // of each, so their order matters. A single difference rejects the memo, because a place is an
  // offset that holds for one structure and one pattern.
  if (!m.valid || m.panel != s.ipar(ip::kPanelSize) || m.counts[0] != s.ipar(ip::kNsuper) ||
      s.iperm.size() < n || m.iperm.size() != static_cast<std::size_t>(n) ||
      !std::equal(m.iperm.begin(), m.iperm.end(), s.iperm.data()) || !same_as(m.xsuper, s.xsuper) ||
      !same_as(m.xlindx, s.xlindx) || !same_as(m.lindx, s.lindx) || !same_as(m.xlnz, s.xlnz) ||
      !m.pattern.same(n, ia, ja))
    return nullptr;
  // The search runs once per memo. Running out of memory here is no failure of the phase: the list
  // is emptied, places_found stays false, and the nullptr makes the kernels do their own search.
  if (!m.places_found) {
    try {
      if (!entry_places(factor_of(s), view(ia), view(ja), values, s.iperm, m.places)) {
        m.places.clear();
        return nullptr;
      }
    } catch (const std::bad_alloc&) {
      m.places.clear();
      return nullptr;
    }
    m.places_found = true;
  }
  return &m.places;
}

}  // namespace

void snldl_logdet(const PackageState& s, double& value, std::int32_t& status) {
  // The factor is only read here.
  value = snldl_logdet(factor_of(const_cast<PackageState&>(s)),
                       ldl_factor(s) ? kLdlFlag : kCholeskyFlag);
  status = st::kOk;
}

void SNLDL_NUMFAC(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                  const Array1<std::int32_t>& ja, const Array1<double>& a, std::int32_t& rank,
                  std::int32_t& status) {
  const bool constraints = s.ipar(ip::kConstraints) > 0;
  const bool kachman = s.ipar(ip::kKachman) > 0 && !constraints;
  // Later phases pass this test too, so a matrix with new values can be factorised again on the
  // same structure without repeating the symbolic phase.
  if (s.phase() < kSymbolic) {
    status = st::kInvalidStep;
    return;
  }
  if (!matches_ordered(s, n, ia, ja, a.size())) {
    status = st::kAbnormalArgs;
    return;
  }
  const PhaseClock clock;
  status = st::kSizeMismatch;
  const FactorRef f = factor_of(s);
  const std::vector<std::int64_t>* places =
      kept_places(s, n, ia, ja, static_cast<std::size_t>(a.size()));
  // Loading is a lambda because a failed threaded run needs it a second time. Without constraints
  // the equation flags start from zero; with them the flags present on entry are kept.
  const auto load = [&] {
    if (!constraints) s.eqflag.fill(0);
    return snldl_load_matrix(f, view(ia), view(ja), view(a), s.iperm, {}, false, places);
  };
  if (load() != 0) return;
  // On the memo's structure (places kept) its work size is the one found
  // before.
  std::int64_t& kept_work = s.last_symbolic.numeric_work;
  const std::int64_t work =
      places != nullptr && kept_work >= 0 ? kept_work : snldl_work_size(f).work;
  if (places != nullptr) kept_work = work;
  status = st::kNumericTrouble;
  KernelOptions opt;
  opt.kachman = kachman;
  opt.ldl = ldl_factor(s);
  opt.tau = s.rpar(rp::kAbsPivot);
  opt.rho = s.rpar(rp::kRelPivot);
  std::vector<double> scale;
  // The scales are kept in the caller's equation order and the kernel wants factor order, so they
  // go through perm. Element 0 is a filler that makes the index 1-based: with perm(1) = 3,
  // scale[1] takes pivot_scale[2], the value of equation 3.
  if (s.pivot_scale.size() == static_cast<std::size_t>(n)) {
    scale.assign(static_cast<std::size_t>(n) + 1, 1.0);
    for (std::int32_t k = 1; k <= n; ++k)
      scale[static_cast<std::size_t>(k)] = s.pivot_scale[static_cast<std::size_t>(s.perm(k) - 1)];
    opt.scale = scale;
  }
  opt.block = s.ipar(ip::kBlockSize);
  opt.maxcol = s.ipar(ip::kMaxColCount);
  KernelResult res = snldl_numfac_kernel(f, opt, work);
  if (res.status != 0 && res.threaded) {
    // The partial factor of a failure as one pass leaves it: loaded again
    // and factorised on one thread up to the failing supernode.
    if (load() != 0) return;
    // One thread makes the failing supernode, and so the factor left behind, independent of how
    // the work was shared.
    opt.threads = 1;
    res = snldl_numfac_kernel(f, opt, work);
  }
  // These are stored ahead of the failure return, so they describe a failed factorisation as well.
  // The kernel's position is turned into the caller's equation number, with 0 for none.
  s.negative_pivots = res.negative.count;
  s.first_negative_equation = res.negative.count > 0 ? s.perm(res.negative.first) : 0;
  if (res.status != 0) return;
  rank = res.rank;
  // The phase is raised before the log-determinant, so trouble there still leaves a factor that
  // can be used for solves.
  s.set_phase(kNumeric);
  if (s.ipar(ip::kLogdetInNumfac) > 0) {
    status = st::kLogdetTrouble;
    double v = 0.0;
    std::int32_t ls = st::kOk;
    snldl_logdet(s, v, ls);
    if (ls != st::kOk) return;
    s.rpar(rp::kLogdet) = v;
  }
  std::int32_t flagged = 0;
  // Only the lowest bit counts: flags 0, 1, 2 and 3 give a count of 2.
  for (std::int64_t j = 1; j <= s.eqflag.size(); ++j) flagged += (s.eqflag(j) & 1) != 0 ? 1 : 0;
  s.ipar(ip::kRank) = res.rank;
  s.ipar(ip::kNumfacMemory) = clamp32(work);
  s.ipar(ip::kFlagged) = flagged;
  clock.store(s, rp::kNumfacCpu);
  status = st::kOk;
}

void snldl_solve(PackageState& s, const Array1<double>& rhs, Array1<double>& sol,
                 std::int32_t& status) {
  if (s.phase() != kNumeric) {
    status = st::kInvalidStep;
    return;
  }
  const std::int32_t n = s.ipar(ip::kN);
  if (rhs.size() != n || sol.size() != n) {
    status = st::kAbnormalArgs;
    return;
  }
  const PhaseClock clock;
  std::vector<double> w(static_cast<std::size_t>(n));
  status = st::kSolveTrouble;
  // The right-hand side is copied into w before sol is cleared, so rhs and sol may be the same
  // array. After a kernel failure sol holds zeros, not a half-finished solution.
  snldl_permute(n, s.perm, view(rhs), w);
  sol.fill(0.0);
  const FactorRef f = factor_of(s);
  const std::int32_t flag = ldl_factor(s) ? kLdlFlag : kCholeskyFlag;
  if (snldl_forward(f, 1, w, flag) != 0 || snldl_diagsolve(f, 1, w, flag) != 0 ||
      snldl_backward(f, 1, w, flag) != 0)
    return;
  snldl_unpermute(n, s.perm, w, view(sol));
  clock.store(s, rp::kSolveCpu);
  status = st::kOk;
}

void snldl_solve_many(PackageState& s, std::span<const Array1<double>* const> rhs,
                      std::span<Array1<double>* const> sol, std::int32_t& status) {
  if (s.phase() != kNumeric) {
    status = st::kInvalidStep;
    return;
  }
  const std::int32_t n = s.ipar(ip::kN);
  const auto k = static_cast<std::int32_t>(rhs.size());
  if (sol.size() != rhs.size()) {
    status = st::kAbnormalArgs;
    return;
  }
  for (std::int32_t c = 0; c < k; ++c)
    if (rhs[c] == nullptr || sol[c] == nullptr || rhs[c]->size() != n || sol[c]->size() != n) {
      status = st::kAbnormalArgs;
      return;
    }
  const PhaseClock clock;
  // One block holds all right-hand sides row by row: equation j (from 1) in factor order of
  // right-hand side c (from 0) is at w[(j - 1) * k + c]. With k = 3, equation 2 of c = 1 is at
  // w[4]. That is why the copies start at subspan(c) and use stride k.
  std::vector<double> w(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
  status = st::kSolveTrouble;
  const FactorRef f = factor_of(s);
  if (k > 0 && f.n <= 0) return;  // as the kernels of a single solve report it
  for (std::int32_t c = 0; c < k; ++c) {
    snldl_permute(n, s.perm, view(*rhs[c]), std::span<double>(w).subspan(c), k);
    // sol[c] is cleared before the next right-hand side is read, so it may be the same array as
    // rhs[c] but not as a later one.
    sol[c]->fill(0.0);
  }
  snldl_solve_rows(f, k, w, ldl_factor(s) ? kLdlFlag : kCholeskyFlag);
  for (std::int32_t c = 0; c < k; ++c)
    snldl_unpermute(n, s.perm, std::span<const double>(w).subspan(c), view(*sol[c]), k);
  clock.store(s, rp::kSolveCpu);
  status = st::kOk;
}

void snldl_spinv(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                 const Array1<std::int32_t>& ja, Array1<double>& a, std::int32_t& status) {
  if (s.phase() != kNumeric) {
    status = st::kInvalidStep;
    return;
  }
  if (!matches_ordered(s, n, ia, ja, a.size())) {
    status = st::kAbnormalArgs;
    return;
  }
  if (!ldl_factor(s)) {
    status = st::kFactorType;
    return;
  }
  const PhaseClock clock;
  const FactorRef f = factor_of(s);
  const SpinvSettings set{s.ipar(ip::kSpinv16), s.ipar(ip::kSpinv17), s.ipar(ip::kSpinv18)};
  SpinvWorkspace ws;
  snldl_spinv_workspace(f, true, set, ws);
  snldl_spinv_kernel(f, true, set, ws);
  status = st::kSizeMismatch;
  // The phase changes before the gather because the kernel has already overwritten the factor;
  // even if the gather fails, no solve may run on this storage.
  s.set_phase(kInverse);
  if (snldl_spinv_gather(f, view(ia), view(ja), view(a), s.iperm, {},
                         kept_places(s, n, ia, ja, static_cast<std::size_t>(a.size()))) != 0)
    return;
  s.ipar(ip::kSpinvMemory) = clamp32(ws.work);
  clock.store(s, rp::kSpinvCpu);
  status = st::kOk;
}

}  // namespace zav::snldl
