/*
 * Holds the parameter table of a PackageState and moves values in and out of it, along with the
 * constraint flags. Caller values for integer parameters pass one acceptance test, so a refused
 * value leaves the old one standing. Constraint flags arrive in the caller's numbering and are
 * kept in pivot order, which makes iperm the bridge in both directions. That is why those calls
 * depend on the phase state: the symbolic factorisation must have built eqflag before flags can be
 * stored, and reading them back waits for the numeric one.
 */
#include "sparse/snldl/state/snldl_params.h"

#include <algorithm>
#include <array>
#include <string>

namespace zav::snldl {

namespace {

// Only bit 0 counts: 1, 3 and -1 are true, while 0 and 2 are false.
bool flag_true(std::int32_t v) {
  return (v & 1) != 0;
}

// Writes only the defaults listed here, so both callers zero the arrays first. The bound upto
// protects shorter arrays: with upto = 12 the integer entries 1, 10, 11 and 12 and both pivot
// thresholds are set, and the rest is skipped.
void set_defaults(Array1<std::int32_t>& ipar, Array1<double>& rpar, std::int32_t upto) {
  auto put_i = [&](int k, std::int32_t v) {
    if (k <= upto) ipar(k) = v;
  };
  auto put_r = [&](int k, double v) {
    if (k <= upto) rpar(k) = v;
  };
  put_i(ip::kPhase, kInitialised);
  put_i(ip::kPanelSize, kDefaultPanelSize);
  put_i(ip::kBlockSize, kDefaultBlockSize);
  put_i(ip::kSplitWidth, kDefaultSplitWidth);
  put_i(ip::kMethod, kDefaultMethod);
  put_i(ip::kKachman, kDefaultKachman);
  put_i(ip::kSpinv16, kDefaultSpinv16);
  put_i(ip::kSpinv17, kDefaultSpinv17);
  put_i(ip::kFactorType, kDefaultFactorType);
  put_i(ip::kMethodRun, kDefaultMethodRun);
  put_r(rp::kRelPivot, kDefaultRelPivot);
  put_r(rp::kAbsPivot, kDefaultAbsPivot);
}

bool accepts_ipar(std::int32_t k, std::int32_t v) {
  switch (k) {
    case ip::kPanelSize:
    case ip::kBlockSize:
    case ip::kSplitWidth:
    case ip::kSpinv16:
    case ip::kSpinv17:
      return v > 1;
    case ip::kMethod:
      return v == 0 || v == 1 || v == 2 || v == 3 || v == 4 || v == 9;
    case ip::kLogdetInNumfac:
    case ip::kKachman:
    case ip::kSpinv18:
      return v >= 0;
    case ip::kFactorType:
      return v == 1 || v == 2;
    case ip::kMmdDelta:
      return true;
    default:
      // Everything not named above ends here, so the phase state, the matrix order and the other
      // computed counts are refused and a caller cannot overwrite them through the setters.
      return k >= ip::kMetisFirst && k <= ip::kMetisLast && v > 1;
  }
}

bool in_range(std::int32_t pno) {
  return pno >= 1 && pno <= kParamCount;
}

void put_status(std::int32_t* status, std::int32_t v) {
  if (status) *status = v;
}

// The order of the matrix in work and an array of n values.
template <class T>
bool fits(const PackageState& s, std::int32_t n, const Array1<T>& flags) {
  // Larger arrays pass, but n must equal the stored order exactly, because the callers index
  // eqflag through iperm(i) for i up to n.
  return n == s.ipar(ip::kN) && flags.size() >= n && s.iperm.size() >= n && s.eqflag.size() >= n;
}

}  // namespace

// The two memos, last_ordering and last_symbolic, are deliberately not touched, so a repeated
// pattern can still reuse them after a reset.
void snldl_init(PackageState& s) {
  s.perm = {};
  s.iperm = {};
  s.xsuper = {};
  s.snode = {};
  s.xlindx = {};
  s.lindx = {};
  s.xlnz = {};
  s.eqflag = {};
  s.lnz = {};
  s.ipar.assign(kParamCount, 0);
  s.rpar.assign(kParamCount, 0.0);
  set_defaults(s.ipar, s.rpar, kParamCount);
  s.pivot_scale.clear();
  s.needs_init = false;
}

void snldl_clear(PackageState& s) {
  const std::int32_t len = s.ipar(ip::kLnzLength);
  if (s.phase() < kSymbolic || len <= 0) return;
  // The smaller of the recorded length and the actual size bounds the loop, so an unallocated lnz
  // is simply not written. The 64-bit counter can step past a length of 2147483647 without
  // overflowing.
  const std::int64_t upto = std::min<std::int64_t>(len, s.lnz.size());
  for (std::int64_t k = 1; k <= upto; ++k) s.lnz(k) = 0.0;
  s.set_phase(kSymbolic);
}

void snldl_put_ipar(PackageState& s, std::int32_t pno, std::int32_t value) {
  if (in_range(pno) && accepts_ipar(pno, value)) s.ipar(pno) = value;
}

bool snldl_accepts_ipar(std::int32_t pno, std::int32_t value) {
  return in_range(pno) && accepts_ipar(pno, value);
}

void snldl_set_ipar(PackageState& s, std::int32_t pno, std::int32_t value, std::int32_t* status) {
  if (!in_range(pno)) return put_status(status, st::kBadParamNumber);
  // Status reports on the parameter number alone: setting parameter 13 to 5 returns 0 and keeps
  // the previous method.
  put_status(status, st::kOk);
  snldl_put_ipar(s, pno, value);
}

void snldl_set_rpar(PackageState& s, std::int32_t pno, double value, std::int32_t* status) {
  if (!in_range(pno)) return put_status(status, st::kBadParamNumber);
  put_status(status, st::kOk);
  // A NaN fails the comparison and is therefore not stored.
  if ((pno == rp::kRelPivot || pno == rp::kAbsPivot) && value >= 0.0) s.rpar(pno) = value;
}

void snldl_get_ipar(PackageState& s, std::int32_t pno, std::int32_t& value, std::int32_t* status) {
  // On a bad number the caller's value keeps what it held before.
  if (!in_range(pno)) return put_status(status, st::kBadParamNumber);
  put_status(status, st::kOk);
  value = s.ipar(pno);
}

void snldl_get_rpar(PackageState& s, std::int32_t pno, double& value, std::int32_t* status) {
  if (!in_range(pno)) return put_status(status, st::kBadParamNumber);
  put_status(status, st::kOk);
  value = s.rpar(pno);
}

void snldl_setall(PackageState& s, const Array1<std::int32_t>* ipars, const Array1<double>* rpars) {
  if (ipars) {
    // Each entry is judged separately, so an array filled by snldl_getall can be handed back: its
    // phase state and counts are passed over while the settings are taken.
    for (std::int32_t k = 1; k <= kParamCount && k <= ipars->hi(); ++k)
      snldl_put_ipar(s, k, (*ipars)(k));
  }
  if (rpars) {
    for (int k : {rp::kRelPivot, rp::kAbsPivot})
      if (k <= rpars->hi() && (*rpars)(k) >= 0.0) s.rpar(k) = (*rpars)(k);
  }
}

void snldl_getall(PackageState& s, Array1<std::int32_t>* ipars, Array1<double>* rpars) {
  for (std::int32_t k = 1; k <= kParamCount; ++k) {
    if (ipars && k <= ipars->hi()) (*ipars)(k) = s.ipar(k);
    if (rpars && k <= rpars->hi()) (*rpars)(k) = s.rpar(k);
  }
}

void snldl_setc(PackageState& s, std::int32_t n, const Array1<std::int32_t>& cin,
                std::int32_t& status) {
  if (s.needs_init) {
    snldl_init(s);
    status = st::kInvalidStep;
    return;
  }
  if (s.phase() < kSymbolic || s.eqflag.empty()) {
    status = st::kInvalidStep;
    return;
  }
  if (!fits(s, n, cin)) {
    status = st::kSizeMismatch;
    return;
  }
  // With iperm = (3, 1, 2) and cin = (1, 0, 0), eqflag(3) becomes 1 and the others 0. All n flags
  // are overwritten, including those set earlier for near-zero pivots.
  for (std::int32_t i = 1; i <= n; ++i) s.eqflag(s.iperm(i)) = cin(i);
  s.ipar(ip::kConstraints) = 1;
  status = st::kOk;
}

void snldl_getc(PackageState& s, std::int32_t n, Array1<std::int32_t>& cout, std::int32_t& status) {
  if (s.needs_init) {
    snldl_init(s);
    status = st::kInvalidStep;
    return;
  }
  if (s.phase() < kNumeric) {
    status = st::kInvalidStep;
    return;
  }
  if (!fits(s, n, cout)) {
    status = st::kSizeMismatch;
    return;
  }
  // Inverse of the mapping in snldl_setc. The stored integers are copied whole, not reduced to
  // their lowest bit.
  for (std::int32_t i = 1; i <= n; ++i) cout(i) = s.eqflag(s.iperm(i));
  status = st::kOk;
}

std::string_view snldl_errmsg(std::int32_t status) {
  // Each text in a 60-character field.
  static const auto padded = [](std::string_view t) {
    std::string s(t);
    // Pads short texts and would cut one longer than 60; the longest ones here fill the field
    // exactly.
    s.resize(60, ' ');
    return s;
  };
  // Static storage keeps the returned view valid after the call.
  static const std::array<std::string, 21> texts = {
      padded("Completed without error."),
      padded("No temporary memory available."),
      padded("No enough memory for the factorization."),
      padded("Invalid step of operation: ordering>symfac>numfac>sol>spinv."),
      padded("Abnormal parameters or arguments."),
      padded("Size mismatch."),
      padded("Trouble in ordering."),
      padded("Trouble in symbolic fact."),
      padded("Trouble in numerical fact (maybe BLAS/LAPACK error)."),
      padded("Trouble in computing the log-determinant."),
      padded("Invalid factor type - LDL or Cholesky."),
      padded("Mismatch kind of variables."),
      padded("Trouble in solution (unexpected modification on the factor)."),
      padded("Trouble in saving the current state to file."),
      padded("Trouble in loading the state from a file."),
      padded("Trouble in DUVERER: the lack of argument(s)."),
      padded("Trouble in DUVERER: setc and getc are exclusive options."),
      padded("OVERFLOW: too many elements / too huge matrix."),
      padded("Unknown error --- please contact the author."),
  };
  // Codes 0 to 14 index the table directly. Codes 20, 21 and 90 are mapped to places 15, 16 and
  // 17, and others, such as 22 or 99, get the unknown-error text.
  if (status >= 0 && status <= 14) return texts[static_cast<std::size_t>(status)];
  if (status == st::kMissingArgs) return texts[15];
  if (status == st::kSetcGetc) return texts[16];
  if (status == st::kOverflow) return texts[17];
  return texts[18];
}

std::int32_t snldl_default_params(std::int32_t n, Array1<std::int32_t>& ipars,
                                  Array1<double>& rpars) {
  // The shortest of the three lengths wins; zero or less writes nothing.
  const std::int32_t upto = std::min<std::int64_t>({n, ipars.hi(), rpars.hi()});
  for (std::int32_t k = 1; k <= upto; ++k) {
    ipars(k) = 0;
    rpars(k) = 0.0;
  }
  set_defaults(ipars, rpars, upto);
  return 0;
}

std::string_view snldl_version() {
  return kVersion;
}

std::int64_t snldl_packed_index(std::int64_t i, std::int64_t j, std::int64_t n) {
  // For n = 4, entry (3, 2) gives 3 + 1 * 6 / 2 = 6: column 1 takes places 1 to 4 and (2, 2) is 5.
  // The division is exact because one of j - 1 and 2n - j is always even.
  return i + (j - 1) * (2 * n - j) / 2;
}

void snldl_constrain_matrix(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                            const Array1<std::int32_t>& ja, Array1<double>& a,
                            const Array1<std::int32_t>& cin, double diagonal, std::int32_t& status,
                            Array1<double>* rhs) {
  // The size of ia is tested first, since the later conditions read ia(n + 1).
  if (n < 1 || ia.size() < n + 1 || cin.size() < n || ia(n + 1) - 1 > ja.size() ||
      ia(n + 1) - 1 > a.size()) {
    status = st::kAbnormalArgs;
    return;
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t k = ia(i); k < ia(i + 1); ++k) {
      const std::int32_t j = ja(k);
      // Must precede the flag test, which uses j as an index into cin.
      if (j < 1 || j > n) continue;
      // Clearing both row and column reduces a flagged equation to diagonal * x(i) = rhs(i), and
      // the zero put into rhs below then makes x(i) 0 for a nonzero diagonal.
      if (flag_true(cin(i)) || flag_true(cin(j))) a(k) = j == i ? diagonal : 0.0;
    }
    if (rhs && i <= rhs->hi() && flag_true(cin(i))) (*rhs)(i) = 0.0;
  }
  // If no matching matrix is in work, the caller's arrays are still changed and the status is
  // still 0; only the storing of flags is skipped.
  if (!s.eqflag.empty() && fits(s, n, cin)) {
    for (std::int32_t i = 1; i <= n; ++i) s.eqflag(s.iperm(i)) = cin(i);
    s.ipar(ip::kConstraints) = 1;
  }
  status = st::kOk;
}

}  // namespace zav::snldl
