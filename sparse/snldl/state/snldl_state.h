// The package state of the supernodal sparse solver SNLDL: the phase state,
// the 128 integer and 128 real parameters and the arrays of the one matrix
// in work. One PackageState per program run, owned by the program's state
// object and passed to DUVERER (duverer.h) and to every phase.
//
// Contract:
// - A default-constructed state has needs_init = true and nothing else set:
//   the first DUVERER call (or snldl_init) gives every parameter its default.
// - ipar(1) is the phase state (Phase below). The phases run strictly in the
//   order ordering (10) -> symbolic factorisation (20) -> numeric
//   factorisation (30) -> selected inverse (40); a phase that fails leaves
//   the phase state where it was and keeps what it allocated until the next
//   snldl_init.
// - Arrays, each empty until the phase named builds it and released by
//   snldl_init:
//     perm, iperm   (ordering, rewritten by the symbolic factorisation)
//                   perm(k) = the caller's equation at pivot position k,
//                   iperm(i) = the pivot position of equation i; N entries
//     xsuper        nsuper+1: first column of each supernode, xsuper(nsuper+1) = N+1
//     snode         N: supernode of column j
//     xlindx        nsuper+1: start of supernode s's rows-below list in lindx
//     lindx         ipar(46): for each supernode, ascending, the rows of L below
//                   its own columns
//     xlnz          nsuper+1: start of supernode s's values in lnz;
//                   xlnz(nsuper+1) - 1 = ipar(44)
//     lnz           ipar(44) factor values (allocated by the symbolic
//                   factorisation, filled by the numeric one); layout in
//                   snldl_symbolic.h
//     eqflag        N, pivot order: bit 0 set = the equation's solution is
//                   forced to 0 (constraints, near-zero pivots); zeroed by the
//                   symbolic factorisation
//   All positions and counts are 1-based. Counts that could pass 2^31 are
//   formed in 64 bits and rejected (status 90) before they are stored.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/dependency/dependency_rule.h"
#include "common/memory/array1.h"
#include "common/memory/zeroed_array.h"

namespace zav::snldl {

inline constexpr int kParamCount = 128;

// Phase states (integer parameter 1).
enum Phase : std::int32_t {
  kInitialised = 1,
  kOrdered = 10,
  kSymbolic = 20,
  kNumeric = 30,
  kInverse = 40,
};

// Integer parameter numbers.
namespace ip {
inline constexpr int kPhase = 1;
inline constexpr int kConstraints = 2;  // 1: user constraints present
inline constexpr int kPanelSize = 10;   // panel size t of the factor storage
inline constexpr int kBlockSize = 11;   // block size of a dense diagonal block
inline constexpr int kSplitWidth = 12;  // widest non-root supernode left whole
inline constexpr int kMethod = 13;      // 0 METIS, 1 AMD, 2 QAMD, 3 AMF, 4 MMD, 9 user
inline constexpr int kLogdetInNumfac = 14;
inline constexpr int kKachman = 15;  // near-zero pivot rule on when > 0
inline constexpr int kSpinv16 = 16;  // selected-inverse settings
inline constexpr int kSpinv17 = 17;
inline constexpr int kSpinv18 = 18;
inline constexpr int kFactorType = 19;  // 1 Cholesky, 2 LDL'
inline constexpr int kMmdDelta = 29;
inline constexpr int kMetisFirst = 30;  // 30..37: the eight METIS options
inline constexpr int kMetisLast = 37;
inline constexpr int kN = 41;    // order of the matrix in work
inline constexpr int kNnz = 42;  // its stored entries
inline constexpr int kNsuper = 43;
inline constexpr int kLnzLength = 44;
inline constexpr int kNsub = 45;  // compressed subscripts
inline constexpr int kLindxLength = 46;
inline constexpr int kMaxColCount = 47;
inline constexpr int kMethodRun = 48;
inline constexpr int kNumfacMemory = 49;  // 8-byte words
inline constexpr int kSpinvMemory = 50;
inline constexpr int kRank = 51;
inline constexpr int kFlagged = 53;
}  // namespace ip

// Real parameter numbers.
namespace rp {
inline constexpr int kRelPivot = 10;
inline constexpr int kAbsPivot = 11;
inline constexpr int kLogdet = 41;
inline constexpr int kOrderCpu = 51, kOrderWall = 52;
inline constexpr int kSymfacCpu = 53, kSymfacWall = 54;
inline constexpr int kNumfacCpu = 55, kNumfacWall = 56;
inline constexpr int kSolveCpu = 57, kSolveWall = 58;
inline constexpr int kSpinvCpu = 59, kSpinvWall = 60;
}  // namespace rp

// Defaults that are not 0.
inline constexpr std::int32_t kDefaultPanelSize = 256;
inline constexpr std::int32_t kDefaultBlockSize = 256;
inline constexpr std::int32_t kDefaultSplitWidth = 2147483647;
inline constexpr std::int32_t kDefaultMethod = 1;
inline constexpr std::int32_t kDefaultKachman = 1;
inline constexpr std::int32_t kDefaultSpinv16 = 8192;
inline constexpr std::int32_t kDefaultSpinv17 = 256;
inline constexpr std::int32_t kDefaultFactorType = 2;
inline constexpr std::int32_t kDefaultMethodRun = -1;
// The thresholds of the dependency rule that SPFAC and the dense path share.
inline constexpr double kDefaultRelPivot = sparse::kDependentPivot;
inline constexpr double kDefaultAbsPivot = sparse::kAbsolutePivot;

// The version text of the package (16 characters), also the first record of
// its state file.
inline constexpr std::string_view kVersion = "0.9.10          ";

// Status codes (texts: snldl_errmsg in snldl_params.h).
namespace st {
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNoTempMemory = 1;
inline constexpr std::int32_t kNoFactorMemory = 2;
inline constexpr std::int32_t kInvalidStep = 3;
inline constexpr std::int32_t kAbnormalArgs = 4;
inline constexpr std::int32_t kSizeMismatch = 5;
inline constexpr std::int32_t kOrderingTrouble = 6;
inline constexpr std::int32_t kSymbolicTrouble = 7;
inline constexpr std::int32_t kNumericTrouble = 8;
inline constexpr std::int32_t kLogdetTrouble = 9;
inline constexpr std::int32_t kFactorType = 10;
inline constexpr std::int32_t kKindMismatch = 11;
inline constexpr std::int32_t kSolveTrouble = 12;
inline constexpr std::int32_t kSaveTrouble = 13;
inline constexpr std::int32_t kLoadTrouble = 14;
inline constexpr std::int32_t kMissingArgs = 20;
inline constexpr std::int32_t kSetcGetc = 21;
inline constexpr std::int32_t kBadParamNumber = 22;
inline constexpr std::int32_t kOverflow = 90;
// A phase of this build that is not there yet (its text is the table's
// "Unknown error" line).
inline constexpr std::int32_t kNotBuilt = 99;
}  // namespace st

// A copy of a matrix pattern (row starts and column numbers) kept by the
// memos below, compared in full with the pattern of a later call.
struct PatternCopy {
  std::vector<std::int32_t> ia, ja;
  // Throws std::bad_alloc when there is no memory for the copy.
  void keep(std::int32_t n, const Array1<std::int32_t>& ia_in, const Array1<std::int32_t>& ja_in);
  bool same(std::int32_t n, const Array1<std::int32_t>& ia_in,
            const Array1<std::int32_t>& ja_in) const;
};

// The last ordering the package computed, kept across snldl_init: ordering
// the same pattern again with the same method and settings (ZAVAI does so
// every round) gives the permutation it gave before without running the
// ordering again. The pattern is compared in full, so the result is the one
// the ordering would give.
struct OrderingMemo {
  bool valid = false;
  std::int32_t method = 0;
  std::array<std::int32_t, 9> settings{};
  PatternCopy pattern;
  std::vector<std::int32_t> perm, iperm;
};

// The last symbolic factorisation, kept across snldl_init in the same way:
// the same pattern with the same permutation pair, panel size and split
// width gives the structure found before (pattern and permutations compared
// in full).
struct SymbolicMemo {
  bool valid = false;
  std::int32_t panel = 0, split_width = 0;
  PatternCopy pattern;
  std::vector<std::int32_t> perm_in, iperm_in;
  // The results: the postordered pair, the supernodal index and ipar(43..47).
  std::vector<std::int32_t> perm, iperm, xsuper, snode, xlindx, lindx, xlnz;
  std::array<std::int32_t, 5> counts{};
  // The places in the factor storage of the pattern's entries, found by the
  // first numeric phase on this structure (places_found) and taken by the
  // later ones, which load and gather the same pattern every round.
  bool places_found = false;
  std::vector<std::int64_t> places;
  // The numeric kernel's work size on this structure, once found (-1 before).
  std::int64_t numeric_work = -1;
};

struct PackageState {
  bool needs_init = true;
  OrderingMemo last_ordering;
  SymbolicMemo last_symbolic;
  Array1<std::int32_t> ipar{kParamCount};
  Array1<double> rpar{kParamCount};

  Array1<std::int32_t> perm, iperm;
  Array1<std::int32_t> xsuper, snode, xlindx, lindx, xlnz, eqflag;
  ZeroedArray1<double> lnz;
  // Of the last numeric factorisation: replaced pivots that were negative
  // (the matrix is not positive semi-definite), and the caller's equation
  // of the first one (0: none).
  std::int32_t negative_pivots = 0;
  std::int32_t first_negative_equation = 0;
  // The dependency rule's scale of every equation (caller's numbering,
  // from 0), as the last numeric task gave it; empty: 1.
  std::vector<double> pivot_scale;

  std::int32_t phase() const { return ipar(ip::kPhase); }
  void set_phase(std::int32_t p) { ipar(ip::kPhase) = p; }
};

}  // namespace zav::snldl
