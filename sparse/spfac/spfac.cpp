// The entry of SPFAC: option dispatch, the layout of IWKSP and the
// workspace tests.
//
// Layout (1-based words; N the order, Z = IA(N+1) - 1, H = 2Z, S = N_SUBS,
// F = NZE_FACTOR, odd(x) the next odd word):
//   PERM 1 (N), IPERM N+1 (N), L_COLSTART 2N+1 (N+1), L_SUBSTART 3N+2 (N+1),
//   L_SUBS 4N+3 (S), L_DIAG D = odd(4N+3+S) (2N), L_VALUES V = D+2N (2F),
//   scratch of options 40-61 from E = V+2F.
// Every position and need is computed in 64 bits; a need past 2^31 - 1
// words is reported as OPTION*100 + 2.
#include "sparse/spfac/spfac.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/fio/list_output.h"
#include "common/run/cpu_time.h"
#include "sparse/spfac/factor.h"
#include "sparse/spfac/genmmd.h"
#include "sparse/spfac/numeric.h"
#include "sparse/spfac/ordering_file.h"
#include "sparse/spfac/sparse_inverse.h"
#include "sparse/spfac/statistics.h"
#include "sparse/spfac/subset_solve.h"
#include "sparse/spfac/symbolic.h"
#include "sparse/spfac/workspace.h"

namespace zav::spfac {

namespace {

// NEEDED and the word positions kept in integer arrays are 32-bit, which sets this bound.
constexpr std::int64_t kMaxWords = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMmdTagLimit = 9999999;

// One call of SPFAC: the caller's state and arguments with the positions derived from them. An
// option returns false when a workspace test stopped it; bad input returns true and is told by
// FLAG alone.
class Call {
 public:
  // The usable room is the smaller of NAVAIL and the length of IWKSP, so the tests count only
  // words that exist.
  Call(SpfacState& st, SpfacArgs& x)
      : st_(st),
        x_(x),
        ws_(x.iwksp),
        navail_(std::min<std::int64_t>(x.navail, static_cast<std::int64_t>(x.iwksp.size()))),
        n_(x.n) {}

  // Returns false when a workspace test stopped the call.
  bool run();

 private:
  std::int64_t N() const { return n_; }
  std::int64_t Z() const { return st_.nze_upper; }
  std::int64_t S() const { return st_.n_subs; }
  std::int64_t F() const { return st_.nze_factor; }
  // For N = 5, S = 7 and F = 6, word 30 is rounded up to D = 31, then V = 41 and E = 53. A change
  // of N_SUBS or NZE_FACTOR moves the later blocks, so neither may change while their contents are
  // still wanted.
  std::int64_t D() const { return odd(4 * N() + 3 + S()); }
  std::int64_t V() const { return D() + 2 * N(); }
  std::int64_t E() const { return V() + 2 * F(); }

  bool space(std::int64_t need);
  template <class... T>
  bool bad_with(const T&... items);
  bool check_order();
  bool check_matrix(bool values);
  bool check_length(std::size_t have, std::int64_t need, std::string_view name);

  Ints1 ia() const { return Ints1(x_.ia.data(), static_cast<std::int64_t>(x_.ia.size())); }
  Ints1 ja() const { return Ints1(x_.ja.data(), static_cast<std::int64_t>(x_.ja.size())); }
  Doubles1 a() const { return Doubles1(x_.a); }
  Ints1 perm() const { return ws_.ints(1, N()); }
  Ints1 iperm() const { return ws_.ints(N() + 1, N()); }
  Factor factor() const { return factor_in_workspace(st_, n_, x_.iwksp); }

  bool order();                // 10
  bool read_order();           // 70
  bool symbolic();             // 20
  bool numeric();              // 40
  bool solve();                // 50
  bool prepare_subset();       // 51
  bool subset_solve();         // 52
  bool determinant(bool log);  // 54, 55
  bool check_solution();       // 56
  bool fast_inverse();         // 60
  bool inverse();              // 61

  SpfacState& st_;
  SpfacArgs& x_;
  Workspace ws_;
  std::int64_t navail_;
  std::int32_t n_;
};

// The workspace test: NEEDED and MAX_NEEDED get the need, FLAG the code of a
// short workspace.
bool Call::space(std::int64_t need) {
  // The maximum is raised before the tests, so it also records needs that stopped a call,
  // including those too large for NEEDED.
  st_.max_needed = std::max(st_.max_needed, need);
  if (need > kMaxWords) {
    x_.needed = static_cast<std::int32_t>(kMaxWords);
    x_.flag = x_.option * 100 + kWorkspaceBeyondLimit;
    return false;
  }
  x_.needed = static_cast<std::int32_t>(need);
  if (navail_ < need) {
    x_.flag = x_.option * 100 + kShortWorkspace;
    return false;
  }
  return true;
}

// The result is true so that an option can end normally after the message: the call was not
// stopped for lack of workspace.
template <class... T>
bool Call::bad_with(const T&... items) {
  (void)fio::write_list(x_.iout, "SPFAC: ", items...);
  x_.flag = kFlagBadInput;
  return true;
}

bool Call::check_order() {
  if (n_ >= 0) return true;
  bad_with("order ", n_, " is negative");
  return false;
}

bool Call::check_length(std::size_t have, std::int64_t need, std::string_view name) {
  if (static_cast<std::int64_t>(have) >= need) return true;
  bad_with("array ", name, " holds ", static_cast<std::int64_t>(have), " elements, ", need,
           " needed");
  return false;
}

// Row starts ascending from 1 and column numbers within 1..N: the checks
// that keep every later index inside the arrays.
bool Call::check_matrix(bool values) {
  // The length of IA is tested before its first element is read; N = 0 still needs the one element
  // IA(1).
  if (!check_order() || !check_length(x_.ia.size(), N() + 1, "IA")) return false;
  const Ints1 ia = this->ia();
  if (ia(1) != 1) {
    bad_with("IA(1) is ", ia(1), ", not 1");
    return false;
  }
  for (std::int32_t i = 1; i <= n_; ++i)
    if (ia(i + 1) < ia(i)) {
      bad_with("row starts IA descend at row ", i);
      return false;
    }
  // Only after the loop above is Z known to be non-negative, and only then can JA and A be
  // measured against it. JA is read after its length has passed.
  const std::int64_t z = std::int64_t{ia(N() + 1)} - 1;
  if (!check_length(x_.ja.size(), z, "JA")) return false;
  if (values && !check_length(x_.a.size(), z, "A")) return false;
  const Ints1 ja = this->ja();
  for (std::int32_t i = 1; i <= n_; ++i)
    for (std::int64_t p = ia(i); p < ia(i + 1); ++p)
      if (ja(p) < 1 || ja(p) > n_) {
        bad_with("row ", i, " stores column ", ja(p), " outside 1..", n_);
        return false;
      }
  return true;
}

bool Call::order() {
  if (!check_matrix(false)) return true;
  const std::int64_t n = N(), h = 2 * Z();
  // The scratch starts right behind PERM and IPERM, over the factor's structure, so options 20 and
  // 40 must follow again. For N = 5 and Z = 9 it runs from word 11 to word 54, and the need is 55.
  if (!space(7 * n + 2 + h)) return false;
  const Ints1 xadj = ws_.ints(2 * n + 1, n + 1), adj = ws_.ints(3 * n + 2, h),
              heads = ws_.ints(3 * n + 2 + h, n), sizes = ws_.ints(4 * n + 2 + h, n),
              links = ws_.ints(5 * n + 2 + h, n), marker = ws_.ints(6 * n + 2 + h, n);
  SPFAC_ADJACENCY(n_, ia(), ja(), xadj, adj, heads);
  std::int32_t v = 0, w = 0;
  // Repeats are refused before the ordering starts, since they would count one neighbour twice.
  if (!graph_has_no_repeats(n_, xadj, adj, marker, v, w)) {
    bad_with("the pair of equations ", v, w, " is stored twice (repeated, or in both triangles)");
    return true;
  }
  const double t0 = CPU_SECONDS();
  std::int64_t nofsub = 0;
  GENMMD(n_, xadj, adj, iperm(), perm(), 0, heads, sizes, links, marker, kMmdTagLimit, nofsub);
  st_.time_order += CPU_SECONDS() - t0;
  st_.n_subs = nofsub;
  // A failing unit sets only FLAG: the ordering stays in the workspace and N_SUBS in the state.
  if (!write_ordering(x_.ioor, n_, st_.n_subs, ws_.ints(1, 2 * n)).ok()) {
    (void)fio::write_list(x_.iout, "error in unit IOOR ");
    x_.flag = kFlagRestartUnit;
  }
  return true;
}

bool Call::read_order() {
  if (!check_order()) return true;
  if (!space(2 * N() + 1)) return false;
  // The reader's 0, -1 or -2 becomes FLAG unchanged. N_SUBS comes from the file and later fixes
  // the room option 20 gives to L_SUBS.
  x_.flag = read_ordering(x_.ioor, x_.iout, n_, st_.n_subs, ws_.ints(1, 2 * N()));
  return true;
}

bool Call::symbolic() {
  if (!check_matrix(false)) return true;
  const std::int64_t n = N(), h = 2 * Z(), s = S();
  if (!space(8 * n + 4 + s + h)) return false;
  const double t0 = CPU_SECONDS();
  // The adjacency is built afresh behind L_SUBS. Option 70 leaves none, and the one of option 10
  // lies where this option writes its column starts and subscripts.
  const Ints1 xadj = ws_.ints(4 * n + 3 + s, n + 1), adj = ws_.ints(5 * n + 4 + s, h),
              reach = ws_.ints(5 * n + 4 + s + h, n), merge = ws_.ints(6 * n + 4 + s + h, n),
              mark = ws_.ints(7 * n + 4 + s + h, n);
  SPFAC_ADJACENCY(n_, ia(), ja(), xadj, adj, reach);
  std::int32_t v = 0, w = 0;
  if (!graph_has_no_repeats(n_, xadj, adj, mark, v, w)) {
    bad_with("the pair of equations ", v, w, " is stored twice (repeated, or in both triangles)");
    return true;
  }
  // n_subs goes in as the room reserved for L_SUBS. The state takes the returned value only on
  // flag 0, because D, V and E depend on it.
  std::int64_t n_subs = s, nze = 0;
  std::int32_t flag = 0;
  SPFAC_SYMFAC(n_, xadj, adj, perm(), iperm(), ws_.ints(2 * n + 1, n + 1), nze,
               ws_.ints(3 * n + 2, n + 1), ws_.ints(4 * n + 3, s), n_subs, reach, merge, mark,
               flag);
  st_.time_symfac += CPU_SECONDS() - t0;
  if (flag == 1) {
    x_.flag = kFlagInaccurate;
  } else if (flag == 2) {
    x_.needed = static_cast<std::int32_t>(kMaxWords);
    x_.flag = x_.option * 100 + kWorkspaceBeyondLimit;
  } else {
    st_.n_subs = n_subs;
    st_.nze_factor = nze;
  }
  return true;
}

bool Call::numeric() {
  if (!check_matrix(true)) return true;
  const std::int64_t n = N(), z = Z(), e = E();
  // Behind the factor lie a row start list, the columns, the values from P and 2N words from Y.
  // With N = 5, Z = 9 and E = 53, the integers end before word 68, so the reals start at P = 69.
  const std::int64_t p = odd(e + n + 1 + z), y = odd(p + 2 * z);
  if (!space(y + 2 * n)) return false;
  const double t0 = CPU_SECONDS();
  const Factor f = factor();
  const Ints1 rowstart = ws_.ints(e, n + 1), cols = ws_.ints(e + n + 1, z);
  const Reals1 vals = ws_.reals(p, z);
  std::int32_t repeated = 0;
  // Loading reorders the matrix into scratch and puts its diagonal into the factor, so a factor
  // from an earlier call is lost from this point, even if a later check fails.
  if (!SPFAC_LOAD_VALUES(n_, ia(), ja(), a(), rowstart, cols, vals, f.diag, iperm(), ws_.ints(y, n),
                         ws_.ints(y + n, n), repeated)) {
    bad_with("the diagonal of equation ", repeated, " is stored twice");
    return true;
  }
  std::int32_t r = 0, c = 0;
  // r and c come back as pivot positions, and PERM turns them into the caller's equation numbers
  // for the message.
  if (!SPFAC_LOAD_FACTOR(n_, rowstart, cols, vals, f, ws_.reals(y, n), r, c)) {
    bad_with("the pair of equations ", perm()(r), perm()(c),
             " lies outside the pattern of the symbolic factorisation");
    return true;
  }
  // The loaded copy is no longer needed and its scratch is reused. A very sparse matrix can need
  // more here than before: with N = 10 and Z = 2 the first need was E + 38, this one is E + 40.
  if (!space(e + 4 * n)) return false;
  std::int32_t rank = 0, negative = 0, first_negative = 0;
  // The rule's scales in pivot order.
  std::vector<double> scale;
  // PIVOT_SCALE is given by equation and the factorisation works by pivot, so with PERM(1) = 3 the
  // first scale is that of equation 3. An empty array leaves the scales empty.
  if (!x_.pivot_scale.empty()) {
    if (!check_length(x_.pivot_scale.size(), N(), "PIVOT_SCALE")) return true;
    scale.resize(static_cast<std::size_t>(n_));
    const Ints1 pp = perm();
    for (std::int32_t k = 1; k <= n_; ++k)
      scale[static_cast<std::size_t>(k - 1)] = x_.pivot_scale[static_cast<std::size_t>(pp(k) - 1)];
  }
  SPFAC_NUMFAC(f, ws_.ints(e, n), ws_.ints(e + n, n), ws_.reals(e + 2 * n, n),
               sparse::kDependentPivot, rank, &negative, &first_negative, scale);
  st_.negative_pivots = negative;
  // The factorisation names a pivot position, which is turned into an equation; 0 stands for no
  // negative pivot.
  st_.first_negative_equation = negative > 0 ? perm()(first_negative) : 0;
  // Every column the rule accepted, however small its l_jj: a zeroed one
  // has 0.
  SPFAC_INVERT_DIAG(f, 0.0);
  x_.rank = rank;
  st_.time_numfac += CPU_SECONDS() - t0;
  st_.calls_numfac += 1.0;
  return true;
}

bool Call::solve() {
  if (!check_order() || !check_length(x_.sol.size(), N(), "SOL")) return true;
  const std::int64_t e = E();
  if (!space(e + 2 * N())) return false;
  const double t0 = CPU_SECONDS();
  // This vector takes the words where option 51 keeps its tree parents and markers, so option 51
  // must run again before the next option 52.
  const Reals1 x = ws_.reals(e, N());
  const Doubles1 sol(x_.sol);
  const Ints1 ip = iperm(), pp = perm();
  // SOL is in equation order and the factor in pivot order. With PERM = 3 1 2, SOL(3) goes to
  // place 1 and the result of place 1 returns to SOL(3).
  for (std::int32_t i = 1; i <= n_; ++i) x.set(ip(i), sol(i));
  SPFAC_SOLVE(factor(), x);
  for (std::int32_t k = 1; k <= n_; ++k) sol(pp(k)) = x(k);
  st_.time_solve += CPU_SECONDS() - t0;
  st_.calls_solve += 1.0;
  return true;
}

bool Call::prepare_subset() {
  if (!check_order()) return true;
  const std::int64_t n = N(), e = E();
  // From E come the parents (N), the markers (N), the real vector (2N), the path starts (N_RHS +
  // 1) and the pivot list (N_RHS); the path nodes begin at q. Option 52 computes the same
  // positions, so the two must change together.
  const std::int64_t q = e + 4 * n + 2 * std::int64_t{x_.n_rhs} + 1;
  if (!space(q + 200)) return false;
  const Reals1 w = ws_.reals(e + 2 * n, n);
  const Ints1 marker = ws_.ints(e + n, n);
  // Option 52 neither builds the parents nor presets the markers itself. This option must
  // therefore run after each new factorisation and after any option that uses the scratch from E
  // on.
  for (std::int32_t i = 1; i <= n_; ++i) {
    w.set(i, 0.0);
    marker(i) = 0;
  }
  SPFAC_TREE_PARENTS(factor(), ws_.ints(e, n));
  return true;
}

bool Call::subset_solve() {
  if (!check_order()) return true;
  const std::int64_t n = N(), e = E(), n_rhs = x_.n_rhs, n_sol = x_.n_sol;
  const bool same = x_.same_list == 1;
  const std::int64_t q = e + 4 * n + 2 * n_rhs + 1;
  if (!space(q + 200)) return false;
  // The lists and the arrays of values must hold what the counts promise
  // and name equations 1..N.
  if (n_rhs < 0 || n_sol < 0) {
    bad_with("list lengths ", x_.n_rhs, x_.n_sol, " are negative");
    return true;
  }
  // SOL is measured by the list that selects the results: LIST_RHS when both lists are the same,
  // otherwise LIST_SOL.
  if (!check_length(x_.list_rhs.size(), n_rhs, "LIST_RHS") ||
      !check_length(x_.v_rhs.size(), n_rhs, "V_RHS") ||
      !check_length(x_.sol.size(), same ? n_rhs : n_sol, "SOL") ||
      (!same && !check_length(x_.list_sol.size(), n_sol, "LIST_SOL")))
    return true;
  // One loop covers both lists: with N_RHS = 2 and N_SOL = 3, k = 4 looks at the third entry of
  // LIST_SOL. The entries index IPERM below, so they must be checked first.
  for (std::int64_t k = 0; k < (same ? n_rhs : n_rhs + n_sol); ++k) {
    const std::int32_t eq = k < n_rhs ? x_.list_rhs[static_cast<std::size_t>(k)]
                                      : x_.list_sol[static_cast<std::size_t>(k - n_rhs)];
    if (eq < 1 || eq > n_) {
      bad_with("list entry ", eq, " is not an equation 1..", n_);
      return true;
    }
  }
  const double t0 = CPU_SECONDS();
  const Ints1 parent = ws_.ints(e, n), marker = ws_.ints(e + n, n), ip = iperm();
  const Reals1 w = ws_.reals(e + 2 * n, n);
  const Factor f = factor();
  // The paths are written only once their room is known: when the whole
  // tree might not fit, their nodes are counted first.
  std::int64_t nf = 0;
  // The paths together have at most N distinct nodes, so room for N words makes counting
  // unnecessary.
  const bool forward_fits = q + n <= navail_;
  if (!forward_fits) nf = count_path_nodes(x_.list_rhs.data(), x_.n_rhs, ip, parent, marker);
  std::int64_t nb = 0;
  // The forward paths do not fit. The backward ones are still counted, so that NEEDED covers the
  // whole call and not just its first half.
  if (!forward_fits && q + nf > navail_) {
    st_.sum_fpath += static_cast<double>(nf);
    if (same) return space(q + nf);
    nb = count_path_nodes(x_.list_sol.data(), x_.n_sol, ip, parent, marker);
    return space(q + nf + 2 * n_sol + 1 + nb);
  }
  const Ints1 fptr = ws_.ints(e + 4 * n, n_rhs + 1), plist = ws_.ints(e + 4 * n + n_rhs + 1, n_rhs);
  for (std::int32_t k = 1; k <= x_.n_rhs; ++k)
    plist(k) = ip(x_.list_rhs[static_cast<std::size_t>(k - 1)]);
  const Ints1 fpath = ws_.ints(q, forward_fits ? n : nf);
  nf = SPFAC_PATHS(plist, x_.n_rhs, fptr, fpath, parent, marker);
  st_.sum_fpath += static_cast<double>(nf);
  // With one list for both purposes the backward solve uses the forward paths, and no second set
  // is stored.
  Ints1 bptr = fptr, bpath = fpath, slist = plist;
  std::int32_t b_items = x_.n_rhs;
  if (same) {
    if (!space(q + nf)) return false;
    nb = nf;
  } else {
    // The backward starts, list and nodes follow the forward nodes. With q = 100, nf = 8 and N_SOL
    // = 3, the starts take 108 to 111, the list 112 to 114 and the nodes begin at 115.
    const std::int64_t r = q + nf + 2 * n_sol + 1;
    const bool backward_fits = r + n <= navail_;
    if (!backward_fits) {
      nb = count_path_nodes(x_.list_sol.data(), x_.n_sol, ip, parent, marker);
      if (!space(r + nb)) return false;
    }
    bptr = ws_.ints(q + nf, n_sol + 1);
    slist = ws_.ints(q + nf + n_sol + 1, n_sol);
    for (std::int32_t k = 1; k <= x_.n_sol; ++k)
      slist(k) = ip(x_.list_sol[static_cast<std::size_t>(k - 1)]);
    bpath = ws_.ints(r, backward_fits ? n : nb);
    nb = SPFAC_PATHS(slist, x_.n_sol, bptr, bpath, parent, marker);
    // The paths are already in place; this records their exact need in NEEDED instead of the
    // estimate made at the start.
    if (!space(r + nb)) return false;
    b_items = x_.n_sol;
    SPFAC_ZERO_PATHS(w, bpath, bptr, b_items);
  }
  // The vector still holds values of earlier solves. Only nodes on the paths are cleared, which
  // keeps the work independent of N, and both sets must be cleared before the right-hand side goes
  // in.
  SPFAC_ZERO_PATHS(w, fpath, fptr, x_.n_rhs);
  // Values are set and not added, so an equation listed twice keeps its last value.
  for (std::int32_t k = 1; k <= x_.n_rhs; ++k)
    w.set(plist(k), x_.v_rhs[static_cast<std::size_t>(k - 1)]);
  SPFAC_SUBSET_SOLVE(fpath, fptr, x_.n_rhs, bpath, bptr, b_items, f, w);
  // SOL follows the list, not the equation numbers: SOL(k) belongs to the k-th listed equation.
  for (std::int32_t k = 1; k <= b_items; ++k) x_.sol[static_cast<std::size_t>(k - 1)] = w(slist(k));
  // Statistics; the maxima compare as integers.
  auto raise = [](double& stored, std::int64_t v) {
    stored = static_cast<double>(std::max<std::int64_t>(static_cast<std::int32_t>(stored), v));
  };
  raise(st_.max_path, nb);
  st_.sum_bpath += static_cast<double>(nb);
  st_.calls_subset_solve += 1.0;
  st_.time_subset_solve += CPU_SECONDS() - t0;
  raise(st_.max_list_rhs, n_rhs);
  raise(st_.max_path, n_sol);
  st_.sum_list_rhs += static_cast<double>(n_rhs);
  st_.sum_list_sol += static_cast<double>(n_sol);
  return true;
}

bool Call::determinant(bool log) {
  if (!check_order() || !check_length(x_.sol.size(), 1, "SOL")) return true;
  // L_DIAG must still hold the factor here; option 61 puts the diagonal of the inverse into the
  // same words.
  const Reals1 diag = ws_.reals(D(), N());
  x_.sol[0] = log ? SPFAC_LOGDET(n_, diag) : SPFAC_DET(n_, diag);
  st_.calls_det += 1.0;
  return true;
}

bool Call::check_solution() {
  if (!check_matrix(true) || !check_length(x_.sol.size(), N(), "SOL") ||
      !check_length(x_.v_rhs.size(), N(), "V_RHS"))
    return true;
  const std::int64_t e = E();
  if (!space(e + 2 * N())) return false;
  std::int32_t flag = 0;
  // A must still be the original matrix, so this check belongs before options 60 and 61, which
  // overwrite it. V_RHS is the full right-hand side in equation order, unlike in option 52, where
  // it follows a list.
  CHECKB(n_, ia(), ja(), a(), Doubles1(x_.sol), Doubles1(x_.v_rhs), kCheckTolerance,
         ws_.reals(e, N()), x_.iout, flag);
  x_.flag = flag;
  return true;
}

bool Call::fast_inverse() {
  if (!check_matrix(true)) return true;
  const std::int64_t n = N(), f = F(), e = E();
  // The areas in order are ZROW from E, ZVAL from P1, ZDIAG from P2, the four integer lists from
  // P3 and WORK from P4. With N = 5, F = 6 and E = 53, they start at 53, 65, 87, 97 and 125.
  const std::int64_t p1 = odd(e + n + f), p2 = p1 + 2 * (n + f), p3 = p2 + 2 * n,
                     p4 = odd(p3 + 4 * n + f + 1);
  if (!space(p4 + 2 * n)) return false;
  // The transposed pattern of A is built in a list of N + F words, so a longer matrix must stop
  // here. It could not consist of distinct pairs inside the factor's pattern anyway.
  if (Z() > n + f) {
    bad_with("the matrix stores ", Z(), " entries, more than the factor's pattern holds (", n + f,
             ")");
    return true;
  }
  const double t0 = CPU_SECONDS();
  const FastInverseAreas w{ws_.reals(p4, n),
                           ws_.reals(p1, n + f),
                           ws_.reals(p2, n),
                           ws_.ints(e, n + f),
                           ws_.ints(p3, n + 1),
                           ws_.ints(p3 + n + 1, n + f),
                           ws_.ints(p3 + 2 * n + f + 1, n),
                           ws_.ints(p3 + 3 * n + f + 1, n)};
  // The result is usually longer than Z, as every off-diagonal pair returns in two rows: 5
  // diagonals and 4 pairs give 13 elements. The views therefore span all the room in JA and A, not
  // just the first Z elements.
  const std::int64_t capacity = static_cast<std::int64_t>(std::min(x_.ja.size(), x_.a.size()));
  std::int32_t bx = 0, by = 0;
  const Ints1 ia_all(x_.ia.data(), N() + 1);
  const Ints1 ja_all(x_.ja.data(), capacity);
  const Doubles1 a_all(x_.a.data(), capacity);
  switch (SPFAC_SPINV_FAST(factor(), perm(), iperm(), w, ia_all, ja_all, a_all, capacity, bx, by)) {
    case FastInverseResult::ok:
      break;
    case FastInverseResult::repeated_position:
      bad_with("the pair of equations ", bx, by,
               " is stored twice (repeated, or in both triangles)");
      return true;
    case FastInverseResult::outside_pattern:
      bad_with("the pair of equations ", bx, by, " lies outside the pattern of the factor");
      return true;
    case FastInverseResult::output_too_long:
      bad_with("JA and A cannot hold the full symmetric pattern of the inverse");
      return true;
  }
  st_.time_spinv += CPU_SECONDS() - t0;
  st_.calls_spinv += 1.0;
  return true;
}

bool Call::inverse() {
  if (!check_matrix(true)) return true;
  const std::int64_t n = N(), e = E();
  if (!space(e + 5 * n + Z())) return false;
  const double t0 = CPU_SECONDS();
  // The integer areas start at the same words as the real ones, and SPFAC_SPINV uses them in turn.
  // Afterwards L_DIAG and L_VALUES hold the inverse, so option 40 must run again before anything
  // that reads the factor.
  SPFAC_SPINV(factor(), perm(), iperm(), ws_.reals(e, n), ws_.reals(e + 2 * n, n), ws_.ints(e, n),
              ws_.ints(e + 2 * n, n), ws_.ints(e + 4 * n, n + Z()), ia(), ja(), a());
  st_.time_spinv += CPU_SECONDS() - t0;
  st_.calls_spinv += 1.0;
  return true;
}

// The options build on one another: 10 or 70 gives the ordering, 20 the structure and 40 the
// values that 50 to 55, 60 and 61 read, with 51 before 52. Keeping that order is up to the caller;
// this only selects the routine.
bool Call::run() {
  switch (x_.option) {
    case 10:
      return order();
    case 70:
      return read_order();
    case 20:
      return symbolic();
    case 40:
      return numeric();
    case 50:
      return solve();
    case 51:
      return prepare_subset();
    case 52:
      return subset_solve();
    case 54:
      return determinant(false);
    case 55:
      return determinant(true);
    case 56:
      return check_solution();
    case 60:
      return fast_inverse();
    case 61:
      return inverse();
    case 80:
      SPFAC_STATISTICS(n_, x_.navail, x_.iout, st_, x_.rank);
      return true;
    default:
      (void)fio::write_list(x_.iout, "option no. ", x_.option, " not implemented");
      x_.flag = kFlagNoOption;
      return true;
  }
}

}  // namespace

// Repeats the positions of Call::D and Call::V for use outside a call, so the two must change
// together. The result is a set of views: it lasts no longer than IWKSP, and writing through it
// changes the workspace.
Factor factor_in_workspace(const SpfacState& state, std::int32_t n, std::span<std::int32_t> iwksp) {
  const Workspace ws(iwksp);
  const std::int64_t nn = n, d = odd(4 * nn + 3 + state.n_subs);
  return Factor{n,
                ws.ints(2 * nn + 1, nn + 1),
                ws.ints(3 * nn + 2, nn + 1),
                ws.ints(4 * nn + 3, state.n_subs),
                ws.reals(d, nn),
                ws.reals(d + 2 * nn, state.nze_factor)};
}

std::vector<std::int32_t> spfac_zeroed_equations(const SpfacState& state, std::int32_t n,
                                                 std::span<std::int32_t> iwksp) {
  const Factor f = factor_in_workspace(state, n, iwksp);
  const Ints1 perm = Workspace(iwksp).ints(1, n);
  std::vector<std::int32_t> zeroed;
  // A zeroed pivot keeps 0 on the diagonal. The negated comparison also catches a NaN, which a
  // test for d <= 0 would miss. This has meaning only after option 40 and before option 61
  // replaces the diagonal.
  for (std::int32_t k = 1; k <= n; ++k)
    if (!(f.diag(k) > 0.0)) zeroed.push_back(perm(k));
  std::sort(zeroed.begin(), zeroed.end());
  return zeroed;
}

// A double fills two 32-bit words. The layout above has this 2 written into its positions, so
// changing the value here would not move any block.
std::int32_t SPFAC_WORDS_PER_REAL() {
  return 2;
}

void SPFAC(SpfacState& state, SpfacArgs& args) {
  args.flag = 0;
  const double t0 = CPU_SECONDS();
  // The workspace is cleared on the first call only, since later options read what earlier ones
  // left in it. A state and its IWKSP therefore belong together. A negative NAVAIL clears nothing.
  if (!state.first_call_done) {
    state.words_per_real = SPFAC_WORDS_PER_REAL();
    state.first_call_done = true;
    const std::size_t words =
        std::min<std::size_t>(args.iwksp.size(), args.navail > 0 ? args.navail : 0);
    std::fill_n(args.iwksp.begin(), words, 0);
  }
  // Z is taken anew on each call because option 60 rewrites IA. Options that do not use the matrix
  // may pass a short IA, and then the last Z stays in force.
  if (args.n >= 0 && args.ia.size() > static_cast<std::size_t>(args.n))
    state.nze_upper = std::int64_t{args.ia[static_cast<std::size_t>(args.n)]} - 1;
  Call call(state, args);
  // A call stopped by a workspace test adds nothing to the total time; one that ended on bad input
  // does.
  if (call.run()) state.time_total += CPU_SECONDS() - t0;
}

}  // namespace zav::spfac
