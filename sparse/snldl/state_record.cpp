/*
 * Moves the whole package state between the live arrays, a caller's record and a file unit. One
 * visitor fixes the order of the nine arrays, and copying, resetting, writing and reading all go
 * through it, so the forms stay in step. Saving to a unit writes straight from the live state.
 * Loading from a unit fills a local record, checks it and only then hands it to the in-memory
 * load, so a rejected file changes nothing in the package.
 */
#include "sparse/snldl/state_record.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/fio/status.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "sparse/snldl/phases.h"
#include "sparse/snldl/snldl_files.h"

namespace zav::snldl {

namespace {

// Calls f on the nine arrays in file order.
template <class R, class F>
void for_arrays(R& r, F f) {
  // This order is the file layout. Exchanging perm and iperm, for instance, would go unnoticed
  // when older files are read, because a swapped inverse pair still passes the check in
  // consistent.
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

// Copies every array of `from` into `to` (deep), releasing absent ones.
template <class A, class B>
void copy_arrays(const A& from, B& to) {
  // The two sides can be different types, a record and a set of references, so the destination
  // addresses are collected first and paired by position. The cast back relies on both sides
  // having the same array type at each position.
  auto dst = std::vector<void*>{};
  for_arrays(to, [&](auto& x) { dst.push_back(&x); });
  std::size_t k = 0;
  for_arrays(from, [&](const auto& x) {
    using T = std::remove_cvref_t<decltype(x)>;
    *static_cast<T*>(dst[k++]) = x;
  });
}

template <class R>
void copy_params(const R& from, std::span<std::int32_t, 128> ipar, std::span<double, 128> rpar) {
  std::copy(from.ipar.begin(), from.ipar.end(), ipar.begin());
  std::copy(from.rpar.begin(), from.rpar.end(), rpar.begin());
}

// Rejecting every other value lets consistent decide with plain < comparisons which arrays a phase
// must have.
bool valid_phase(std::int32_t p) {
  return p == kPhaseInit || p == kPhaseOrdered || p == kPhaseSymbolic || p == kPhaseFactor ||
         p == kPhaseInverse;
}

// Whether a record read from a file describes a state the phases can use.
bool consistent(const SNLDL_STATE& r) {
  const std::int32_t phase = r.ipar[0];
  if (!valid_phase(phase)) return false;
  if (phase < kPhaseOrdered) return true;
  // Indices into ipar count from 0 here: [40] is the parameter that StateRefs reads as ip(41).
  const std::int64_t n = r.ipar[40];
  if (n < 1 || r.perm.size() != n || r.iperm.size() != n) return false;
  for (std::int64_t k = 1; k <= n; ++k) {
    const std::int32_t p = r.perm(k);
    // The range test comes first because p indexes iperm. The inverse test also excludes
    // duplicates: if perm(1) and perm(3) were both 2, iperm(2) could not equal both 1 and 3.
    if (p < 1 || p > n || r.iperm(p) != k) return false;
  }
  if (phase < kPhaseSymbolic) return true;
  const std::int64_t nsuper = r.ipar[42], t = r.ipar[9];
  // The lengths are settled before the tests below index these arrays.
  if (nsuper < 1 || t < 1 || r.xsuper.size() != nsuper + 1 || r.xlnz.size() != nsuper + 1 ||
      r.xlindx.size() != nsuper + 1 || r.snode.size() != n || r.eqflag.size() != n ||
      r.lindx.size() != r.ipar[45] || r.lnz.size() != r.ipar[43])
    return false;
  // Start positions count from 1 and the last one points just past the end, so last minus 1 must
  // equal the array length.
  if (r.xsuper(1) != 1 || r.xsuper(nsuper + 1) != n + 1 || r.xlindx(1) != 1 ||
      r.xlindx(nsuper + 1) - 1 != r.lindx.size() || r.xlnz(1) != 1 ||
      r.xlnz(nsuper + 1) - 1 != r.lnz.size())
    return false;
  for (std::int64_t s = 1; s <= nsuper; ++s) {
    const std::int64_t first = r.xsuper(s), c = r.xsuper(s + 1) - first;
    const std::int64_t b = static_cast<std::int64_t>(r.xlindx(s + 1)) - r.xlindx(s);
    if (c < 1 || b < 0) return false;
    for (std::int64_t j = first; j < first + c; ++j)
      if (r.snode(j) != s) return false;
    // Rows below must ascend strictly, starting after the supernode's own columns: with first = 4
    // and c = 2, prev is 5 and the first row must be at least 6.
    std::int64_t prev = first + c - 1;
    for (std::int64_t x = r.xlindx(s); x < r.xlindx(s + 1); ++x) {
      if (r.lindx(x) <= prev || r.lindx(x) > n) return false;
      prev = r.lindx(x);
    }
    // Expected storage of the supernode. Without rows below and with two or more columns it is a
    // triangle of t by t blocks: c = 5, t = 2 gives h = 3 and 4 * 3 * 4 / 2 = 24. Otherwise it is
    // a full rectangle: c = 2, b = 3 gives 10.
    const std::int64_t h = (c + t - 1) / t;
    const std::int64_t size = b == 0 && c >= 2 ? t * t * h * (h + 1) / 2 : c * (c + b);
    if (static_cast<std::int64_t>(r.xlnz(s + 1)) - r.xlnz(s) != size) return false;
  }
  return true;
}

// Connects the unit to "fort.<unit>" when it is not connected. Returns
// false when the unit cannot be used; `opened` tells whether it was
// connected here.
bool connect(std::int32_t unit, fio::Status status, bool& opened) {
  opened = false;
  const fio::UnitInfo info = fio::inquire(unit);
  // The status applies only to a unit connected here; one the caller connected is used as it is,
  // unless it is formatted.
  if (!info.opened) {
    fio::OpenSpec spec;
    spec.status = status;
    spec.form = fio::Form::Unformatted;
    if (!fio::open(unit, spec).ok()) return false;
    opened = true;
  } else if (info.form == fio::Form::Formatted) {
    return false;
  }
  // Saving and loading both start at the first record, wherever the caller left the unit.
  return fio::rewind(unit).ok();
}

bool read_file(std::int32_t unit, SNLDL_STATE& r) {
  std::string version(kVersionText.size(), ' ');
  if (!fio::read_record(unit, fio::fixed(version, kVersionText.size())).ok() ||
      version != kVersionText)
    return false;
  bool ok = true;
  // The visitor cannot stop early, so after a failed read the remaining arrays are passed over. A
  // count of 0 or less leaves the array empty, with no element record to read.
  for_arrays(r, [&](auto& x) {
    if (!ok) return;
    std::int32_t count = 0;
    ok = fio::read_record(unit, count).ok();
    x.assign(0);
    if (ok && count > 0) {
      x.assign(count);
      ok = fio::read_record(unit, x).ok();
    }
  });
  return ok && fio::read_record(unit, r.ipar).ok() && fio::read_record(unit, r.rpar).ok() &&
         fio::read_record(unit, r.needs_init).ok();
}

}  // namespace

void snldl_fresh_params(std::span<std::int32_t, 128> ipar, std::span<double, 128> rpar) {
  std::fill(ipar.begin(), ipar.end(), 0);
  std::fill(rpar.begin(), rpar.end(), 0.0);
  ipar[0] = 1;
  ipar[9] = 256;
  ipar[10] = 256;
  ipar[11] = 2147483647;
  ipar[12] = 1;
  ipar[14] = 1;
  ipar[15] = 8192;
  ipar[16] = 256;
  ipar[18] = 2;
  ipar[47] = -1;
  // Single-precision constants widened to double, so they differ slightly from the double literals
  // 1e-9 and 1e-8.
  rpar[9] = static_cast<double>(1e-9f);
  rpar[10] = static_cast<double>(1e-8f);
}

void SNLDL_STATE::reset() {
  for_arrays(*this, [](auto& x) { x.assign(0); });
  snldl_fresh_params(ipar, rpar);
  needs_init = true;
}

std::int32_t SNLDL_SAVE(const StateRefs& st, SNLDL_STATE& record) {
  record.reset();
  copy_arrays(st, record);
  std::copy(st.ipar.begin(), st.ipar.end(), record.ipar.begin());
  std::copy(st.rpar.begin(), st.rpar.end(), record.rpar.begin());
  record.needs_init = st.needs_init;
  return kStatusOk;
}

// Takes the record as it stands; SNLDL_LOADF runs its checks before calling this.
std::int32_t SNLDL_LOAD(const StateRefs& st, const SNLDL_STATE& record) {
  // Copies references only, so assignments through it reach the package's own arrays.
  StateRefs to = st;
  copy_arrays(record, to);
  copy_params(record, st.ipar, st.rpar);
  st.needs_init = record.needs_init;
  return kStatusOk;
}

std::int32_t SNLDL_SAVEF(const StateRefs& st, std::int32_t unit) {
  if (unit < 1) return kStatusSaveTrouble;
  bool opened = false;
  if (!connect(unit, fio::Status::Replace, opened)) return kStatusSaveTrouble;
  if (!fio::write_record(unit, fio::fixed(kVersionText, kVersionText.size())).ok())
    return kStatusSaveTrouble;
  bool ok = true;
  for_arrays(st, [&](const auto& x) {
    const auto count = static_cast<std::int32_t>(x.size());
    // An empty array writes its count alone, matching what read_file expects; the first failure
    // suppresses all later writes.
    ok = ok && fio::write_record(unit, count).ok() && (count == 0 || fio::write_record(unit, x).ok());
  });
  ok = ok && fio::write_record(unit, st.ipar).ok() && fio::write_record(unit, st.rpar).ok() &&
       fio::write_record(unit, st.needs_init).ok();
  // The close stands first so that it runs even after a failed write, and its own failure fails
  // the save.
  if (opened) ok = fio::close(unit).ok() && ok;
  return ok ? kStatusOk : kStatusSaveTrouble;
}

std::int32_t SNLDL_LOADF(const StateRefs& st, std::int32_t unit) {
  if (unit < 1) return kStatusLoadTrouble;
  bool opened = false;
  // Status Old makes a missing file an error instead of creating an empty one.
  if (!connect(unit, fio::Status::Old, opened)) return kStatusLoadTrouble;
  SNLDL_STATE r;
  const bool ok = read_file(unit, r) && consistent(r);
  if (opened) fio::close(unit);
  if (!ok) return kStatusLoadTrouble;
  return SNLDL_LOAD(st, r);
}

}  // namespace zav::snldl
