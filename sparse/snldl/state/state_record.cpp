#include "sparse/snldl/state/state_record.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "common/fio/status.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "sparse/snldl/factor/panel_index.h"
#include "sparse/snldl/state/snldl_params.h"

namespace zav::snldl {

namespace {

// Calls f on the nine arrays of a state or a record, in file order.
template <class R, class F>
void for_arrays(R& r, F f) {
  f(r.perm);
  f(r.iperm);
  f(r.xsuper);
  f(r.snode);
  f(r.xlnz);
  f(r.xlindx);
  f(r.lindx);
  f(r.lnz);
  f(r.eqflag);
}

// Deep copy of arrays, parameters and needs_init; absent arrays released.
template <class A, class B>
void copy_state(const A& from, B& to) {
  to.perm = from.perm;
  to.iperm = from.iperm;
  to.xsuper = from.xsuper;
  to.snode = from.snode;
  to.xlnz = from.xlnz;
  to.xlindx = from.xlindx;
  to.lindx = from.lindx;
  to.lnz = from.lnz;
  to.eqflag = from.eqflag;
  to.ipar = from.ipar;
  to.rpar = from.rpar;
  to.needs_init = from.needs_init;
}

bool valid_phase(std::int32_t p) {
  return p == kInitialised || p == kOrdered || p == kSymbolic || p == kNumeric || p == kInverse;
}

// Whether a record read from a file describes a state the phases can use
// (lnz_size elements of LNZ, which the record may not hold yet): the arrays
// its phase state needs are there with the sizes its parameters give, the permutation pair is one,
// and the supernodal index arrays and storage sizes agree.
bool consistent(const SnldlStateRecord& r, std::int64_t lnz_size) {
  if (r.ipar.size() != kParamCount || r.rpar.size() != kParamCount) return false;
  const std::int32_t phase = r.ipar(ip::kPhase);
  if (!valid_phase(phase)) return false;
  // The settings the phases divide by and size their work with (panel and
  // block sizes, split width, ordering, pivot and inverse options) hold
  // values the package would accept from a caller.
  for (std::int32_t k = ip::kPanelSize; k <= ip::kFactorType; ++k)
    if (!snldl_accepts_ipar(k, r.ipar(k))) return false;
  if (phase < kOrdered) return true;
  const std::int64_t n = r.ipar(ip::kN);
  if (n < 1 || r.perm.size() != n || r.iperm.size() != n) return false;
  for (std::int64_t k = 1; k <= n; ++k) {
    const std::int32_t p = r.perm(k);
    if (p < 1 || p > n || r.iperm(p) != k) return false;
  }
  if (phase < kSymbolic) return true;
  const std::int64_t nsuper = r.ipar(ip::kNsuper), t = r.ipar(ip::kPanelSize);
  if (nsuper < 1 || t < 1 || r.xsuper.size() != nsuper + 1 || r.xlnz.size() != nsuper + 1 ||
      r.xlindx.size() != nsuper + 1 || r.snode.size() != n || r.eqflag.size() != n ||
      r.lindx.size() != r.ipar(ip::kLindxLength) || lnz_size != r.ipar(ip::kLnzLength))
    return false;
  if (r.xsuper(1) != 1 || r.xsuper(nsuper + 1) != n + 1 || r.xlindx(1) != 1 ||
      std::int64_t{r.xlindx(nsuper + 1)} - 1 != r.lindx.size() || r.xlnz(1) != 1 ||
      std::int64_t{r.xlnz(nsuper + 1)} - 1 != lnz_size)
    return false;
  std::int64_t maxcol = 0;
  for (std::int64_t s = 1; s <= nsuper; ++s) {
    const std::int64_t first = r.xsuper(s), c = r.xsuper(s + 1) - first;
    const std::int64_t b = static_cast<std::int64_t>(r.xlindx(s + 1)) - r.xlindx(s);
    // Supernode s and its row indices lie inside the arrays (checked before
    // the elements are read: a later supernode may not go back).
    if (c < 1 || b < 0 || first + c - 1 > n || std::int64_t{r.xlindx(s + 1)} - 1 > r.lindx.size())
      return false;
    for (std::int64_t j = first; j < first + c; ++j)
      if (r.snode(j) != s) return false;
    std::int64_t prev = first + c - 1;
    for (std::int64_t x = r.xlindx(s); x < r.xlindx(s + 1); ++x) {
      if (r.lindx(x) <= prev || r.lindx(x) > n) return false;
      prev = r.lindx(x);
    }
    const std::int64_t stored = static_cast<std::int64_t>(r.xlnz(s + 1)) - r.xlnz(s);
    const std::int64_t size =
        b == 0 && c >= 2 ? root_size(c, stored_panel_width(c, t, stored)) : c * (c + b);
    if (stored != size) return false;
    maxcol = std::max(maxcol, c + b);
  }
  // The rows below a supernode lie in the columns and rows of the supernode
  // of its first row below (its parent): the structure of the factor is
  // closed, as the numeric phases' lookups of an element assume.
  for (std::int64_t s = 1; s <= nsuper; ++s) {
    const std::int64_t below = r.xlindx(s), end = r.xlindx(s + 1);
    if (below == end) continue;
    const std::int32_t p = r.snode(r.lindx(below));
    const std::int64_t last = r.xsuper(p + 1) - 1, pend = r.xlindx(p + 1);
    std::int64_t x = r.xlindx(p);
    for (std::int64_t y = below + 1; y < end; ++y) {
      const std::int32_t row = r.lindx(y);
      if (row <= last) continue;
      while (x < pend && r.lindx(x) < row) ++x;
      if (x == pend || r.lindx(x) != row) return false;
    }
  }
  // The widest column sizes the work arrays of the phases: no count beyond n.
  return r.ipar(ip::kMaxColCount) >= maxcol && r.ipar(ip::kMaxColCount) <= n;
}

// Connects the unit to "fort.<unit>" when it is not connected and rewinds
// it. False when the unit cannot be used; `opened` tells whether it was
// connected here.
bool connect(std::int32_t unit, fio::Status status, bool& opened) {
  opened = false;
  const fio::UnitInfo info = fio::inquire(unit);
  if (!info.opened) {
    fio::OpenSpec spec;
    spec.status = status;
    spec.form = fio::Form::Unformatted;
    if (!fio::open(unit, spec).ok()) return false;
    opened = true;
  } else if (info.form == fio::Form::Formatted) {
    return false;
  }
  return fio::rewind(unit).ok();
}

// Reads the file into r. The factor values (LNZ, by far the largest array)
// are only stepped over when their record holds exactly the count it
// promises in one piece: `deferred` is then that count, to be read straight
// into the package once the rest has been checked; otherwise they go into
// r.lnz and `deferred` is -1.
bool read_file(std::int32_t unit, SnldlStateRecord& r, std::int64_t& deferred) {
  deferred = -1;
  std::string version(kVersion.size(), ' ');
  if (!fio::read_record(unit, fio::fixed(version, kVersion.size())).ok() || version != kVersion)
    return false;
  // No count may promise more elements than the file has bytes for: a
  // corrupt count is refused before it sizes an array.
  const std::int64_t bytes = fio::file_size(unit);
  bool ok = true;
  for_arrays(r, [&](auto& x) {
    if (!ok) return;
    std::int32_t count = 0;
    ok = fio::read_record(unit, count).ok();
    x.assign(0);
    const auto element = static_cast<std::int64_t>(sizeof(*x.begin()));
    if (ok && count > bytes / element) ok = false;
    if (!ok || count == 0) return;
    if (static_cast<const void*>(&x) == static_cast<const void*>(&r.lnz) &&
        count * element <= fio::subrecord_limit()) {
      const std::int64_t from = fio::stream_position(unit);
      ok = fio::read_record(unit).ok() && fio::stream_position(unit) - from == count * element + 8;
      deferred = count;
      return;
    }
    x.assign(count);
    ok = fio::read_record(unit, x).ok();
  });
  return ok && fio::read_record(unit, r.ipar).ok() && fio::read_record(unit, r.rpar).ok() &&
         fio::read_record(unit, r.needs_init).ok();
}

// Reads the factor values that read_file stepped over into lnz: back over
// the records after them (EQFLAG's count and elements, the two parameter
// records, NEEDS_INIT) and over the values' own, then the values in place
// of lnz's old ones.
bool read_deferred(std::int32_t unit, const SnldlStateRecord& r, std::int64_t count,
                   ZeroedArray1<double>& lnz) {
  const int back = (r.eqflag.empty() ? 4 : 5) + 1;
  for (int k = 0; k < back; ++k)
    if (!fio::backspace(unit).ok()) return false;
  if (lnz.size() != count) lnz.assign(count);
  return fio::read_record(unit, lnz).ok();
}

// Moves what a checked record holds into the package (the arrays absent
// from it released); LNZ too unless it is read in place afterwards.
void take_over(SnldlStateRecord& r, PackageState& s, bool with_lnz) {
  s.perm = std::move(r.perm);
  s.iperm = std::move(r.iperm);
  s.xsuper = std::move(r.xsuper);
  s.snode = std::move(r.snode);
  s.xlnz = std::move(r.xlnz);
  s.xlindx = std::move(r.xlindx);
  s.lindx = std::move(r.lindx);
  if (with_lnz) s.lnz = std::move(r.lnz);
  s.eqflag = std::move(r.eqflag);
  s.ipar = std::move(r.ipar);
  s.rpar = std::move(r.rpar);
  s.needs_init = r.needs_init;
}

}  // namespace

void SnldlStateRecord::reset() {
  for_arrays(*this, [](auto& x) { x.assign(0); });
  snldl_default_params(kParamCount, ipar, rpar);
  needs_init = true;
}

void snldl_initst(SnldlStateRecord& record, std::int32_t& status) {
  record.reset();
  status = st::kOk;
}

void SNLDL_SAVE(const PackageState& s, SnldlStateRecord& record, std::int32_t& status) {
  record.reset();
  copy_state(s, record);
  status = st::kOk;
}

void SNLDL_LOAD(PackageState& s, const SnldlStateRecord& record, std::int32_t& status) {
  copy_state(record, s);
  status = st::kOk;
}

void SNLDL_SAVEF(PackageState& s, std::int32_t unit, std::int32_t& status) {
  status = st::kSaveTrouble;
  if (unit < 1) return;
  bool opened = false;
  if (!connect(unit, fio::Status::Replace, opened)) return;
  if (!fio::write_record(unit, fio::fixed(kVersion, kVersion.size())).ok()) return;
  bool ok = true;
  for_arrays(s, [&](const auto& x) {
    const auto count = static_cast<std::int32_t>(x.size());
    ok = ok && fio::write_record(unit, count).ok() &&
         (count == 0 || fio::write_record(unit, x).ok());
  });
  ok = ok && fio::write_record(unit, s.ipar).ok() && fio::write_record(unit, s.rpar).ok() &&
       fio::write_record(unit, s.needs_init).ok();
  // The last buffered records reach the file at the close.
  if (opened) ok = fio::close(unit).ok() && ok;
  if (ok) status = st::kOk;
}

void SNLDL_LOADF(PackageState& s, std::int32_t unit, std::int32_t& status) {
  status = st::kLoadTrouble;
  if (unit < 1) return;
  bool opened = false;
  if (!connect(unit, fio::Status::Old, opened)) return;
  SnldlStateRecord r;
  std::int64_t deferred = -1;
  bool ok = read_file(unit, r, deferred) && consistent(r, deferred >= 0 ? deferred : r.lnz.size());
  if (ok && deferred >= 0) {
    // Everything but the values has been checked; the values are read over
    // the package's own (no new storage of that size each time). Should
    // that read still fail, the package is left as right after the
    // initialisation rather than with half of a factor.
    if (!read_deferred(unit, r, deferred, s.lnz)) {
      ok = false;
      SnldlStateRecord fresh;
      take_over(fresh, s, true);
    }
  }
  if (opened) fio::close(unit);
  if (!ok) return;
  take_over(r, s, deferred < 0);
  status = st::kOk;
}

}  // namespace zav::snldl
