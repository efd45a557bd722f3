#include "mme/mme_store.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/text_fields.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"

namespace zav::mme {

namespace {

constexpr const char* kRoutine = "MME_ALLOC";
constexpr std::int64_t kInt4Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kChunk = 100000;

// Whole megabytes of one array, truncated.
float megabytes(std::int64_t elements, std::int64_t bytes) {
  return static_cast<float>(elements * bytes / (1024 * 1024));
}

template <class T>
void alloc_vector(RunContext& run, const char* name, Array1<T>& a, std::int64_t n, float& mem_mb) {
  checked_alloc(run, kRoutine, name, a, n);
  mem_mb += megabytes(n, sizeof(T));
}
template <class T>
void alloc_vector(RunContext& run, const char* name, ZeroedArray1<T>& a, std::int64_t n,
                  float& mem_mb) {
  checked_alloc_with(run, kRoutine, name, n, [&] { a.assign(n); });
  mem_mb += megabytes(n, sizeof(T));
}

bool type_is(const std::string& type, std::string_view name) {
  return trim_right(type) == name;
}

void allocate_dense(RunContext& run, MmeStore& s, const MmeAllocInput& in, float& mem_mb) {
  const std::int64_t n = s.neq;
  checked_alloc_with(run, kRoutine, "zhz_f", n * n, [&] { s.zhz_f.assign(n, n, 0.0); });
  mem_mb += megabytes(n * n, sizeof(double));
  if (in.IMETHOD >= 41 && in.IMETHOD <= 44) alloc_vector(run, "ipiv", s.ipiv, n, mem_mb);
  alloc_vector(run, "rhs", s.rhs, n, mem_mb);
  alloc_vector(run, "sol", s.sol, n, mem_mb);
  if (in.IMETHOD > 7) alloc_vector(run, "PEV", s.PEV, n, mem_mb);
  checked_alloc_with(run, kRoutine, "dsol", n, [&] { s.dsol.assign(n, 1, 0.0); });
  mem_mb += megabytes(n, sizeof(double));
  alloc_vector(run, "l_eq_rest", s.l_eq_rest, n, mem_mb);
  alloc_vector(run, "fixe_df", s.fixe_df, in.NTRAIT, mem_mb);
  alloc_vector(run, "fixe_eq_trait", s.fixe_eq_trait, s.NFIXEQ, mem_mb);
}

void allocate_lists(RunContext& run, MmeStore& s, const MmeAllocInput& in, float& mem_mb) {
  if (in.ITASK == 12) {
    s.MAXZHZ = std::max(s.MAXZHZ, mme_square_estimate(s.NFIXEQ));
  } else {
    const std::int64_t e = mme_size_estimate(in, s.neq, s.MAXZHZ);
    if (e >= kInt4Max) mme_too_large(e);
    s.MAXZHZ = static_cast<std::int32_t>(e);
  }
  alloc_vector(run, "ifirst", s.ifirst, static_cast<std::int64_t>(s.neq) + 1, mem_mb);
  alloc_vector(run, "inext", s.inext, s.MAXZHZ, mem_mb);
  alloc_vector(run, "ivcol", s.list_col, s.MAXZHZ, mem_mb);
  alloc_vector(run, "zhz", s.list_val, s.MAXZHZ, mem_mb);
  s.lists_blank = true;
  if (in.ITASK == 1 || in.ITASK == 11) {
    alloc_vector(run, "fixe_df", s.fixe_df, in.NTRAIT, mem_mb);
    alloc_vector(run, "fixe_eq_trait", s.fixe_eq_trait, s.NFIXEQ, mem_mb);
  }
  if (in.ITASK == 12) return;
  alloc_vector(run, "rhs", s.rhs, s.neq, mem_mb);
  alloc_vector(run, "sol", s.sol, s.neq, mem_mb);
  if (in.IMETHOD > 7) alloc_vector(run, "PEV", s.PEV, s.neq, mem_mb);
}

void check_scratch(const fio::IoStatus& st) {
  if (st.ok()) return;
  fio::write_list(fio::kStdout, "MME_ALLOC: scratch file of the MME growth: " + st.message);
  stop_run(16);
}

template <class F>
void for_each_chunk(std::int64_t old, F&& f) {
  const std::int64_t c = std::min<std::int64_t>(old, kChunk);
  for (std::int64_t first = 1; c > 0 && first <= old; first += c)
    f(first, std::min(c, old - first + 1));
}

template <class T>
std::span<T> part(ZeroedArray1<T>& a, std::int64_t first, std::int64_t count) {
  return std::span<T>(&a(first), static_cast<std::size_t>(count));
}

// Moves elements 1..old of the three element arrays into arrays of
// `capacity` elements through a scratch stream file, chunk by chunk, so that
// the old and the new arrays are never held at once.
void grow(RunContext& run, MmeStore& s, std::int64_t capacity, float& mem_mb) {
  const std::int64_t old = s.MAXZHZ;
  check_scratch(fio::open(unit::kScratch, {.file = {},
                                           .status = fio::Status::Scratch,
                                           .form = fio::Form::Unformatted,
                                           .access = fio::Access::Stream}));
  for_each_chunk(old, [&](std::int64_t first, std::int64_t count) {
    check_scratch(fio::write_stream(unit::kScratch, part(s.inext, first, count),
                                    part(s.list_col, first, count)));
    check_scratch(fio::write_stream(unit::kScratch, part(s.list_val, first, count)));
  });

  s.lists_blank = false;  // the old elements come back
  mem_mb -= 2 * megabytes(old, 4) + megabytes(old, 8);
  s.inext = ZeroedArray1<std::int32_t>();
  s.list_col = ZeroedArray1<std::int32_t>();
  s.list_val = ZeroedArray1<double>();
  alloc_vector(run, "INEXT", s.inext, capacity, mem_mb);
  alloc_vector(run, "IVCOL", s.list_col, capacity, mem_mb);
  alloc_vector(run, "ZHZ", s.list_val, capacity, mem_mb);

  check_scratch(fio::rewind(unit::kScratch));
  for_each_chunk(old, [&](std::int64_t first, std::int64_t count) {
    auto next = part(s.inext, first, count);
    auto col = part(s.list_col, first, count);
    auto val = part(s.list_val, first, count);
    check_scratch(fio::read_stream(unit::kScratch, next, col));
    check_scratch(fio::read_stream(unit::kScratch, val));
  });
  check_scratch(fio::close(unit::kScratch));
  s.MAXZHZ = static_cast<std::int32_t>(capacity);
}

}  // namespace

std::int32_t mme_square_estimate(std::int32_t n) {
  const std::uint32_t u = static_cast<std::uint32_t>(n);
  const std::uint32_t half = (u * u) >> 1;  // the square wraps modulo 2^32
  return static_cast<std::int32_t>(static_cast<float>(half) * 0.01f);
}

std::int64_t mme_effect_estimate(const EffectSize& e) {
  const std::int32_t t = e.n_rc;
  const std::int64_t lower = static_cast<std::int64_t>(t * (t + 1));
  const std::int64_t square = static_cast<std::int64_t>(t * t);
  if (type_is(e.type, "I")) return lower * e.n_elem / 2;
  return lower * e.n_levels / 2 + square * (e.n_elem - e.n_levels);
}

std::int64_t mme_size_estimate(const MmeAllocInput& in, std::int32_t neq, std::int32_t maxzhz) {
  std::int64_t e = 0;
  for (const EffectSize& k : in.random) e += mme_effect_estimate(k);
  return e + std::max(maxzhz, mme_square_estimate(neq));
}

std::int64_t mme_grown_capacity(std::int32_t nze, std::int32_t old) {
  const float product = 1.1f * static_cast<float>(old);
  // The 4-byte conversion of a product beyond its range is the most negative integer.
  const std::int64_t by_rule = product >= 2147483648.0f ? std::numeric_limits<std::int32_t>::min()
                                                        : static_cast<std::int64_t>(product);
  return std::max(static_cast<std::int64_t>(nze) + 1000, by_rule);
}

void mme_too_large(std::int64_t count) {
  fio::write_list(fio::kStdout, "Problem to large");
  fio::write_list(fio::kStdout, "No of elements in MME to large: ", count);
  stop_run(16);
}

MmeAllocRequest mme_alloc_request(std::int32_t kind) {
  if (kind < 0) return {MmeAllocKind::dense};
  if (kind == 0) return {MmeAllocKind::lists};
  if (kind == 1) return {MmeAllocKind::grow};
  return {MmeAllocKind::grow_to, kind};
}

void MME_ALLOC(RunContext& run, MmeStore& s, const MmeAllocInput& in, MmeAllocRequest request,
               float& mem_mb) {
  s.run = &run;
  s.mem_mb = &mem_mb;
  switch (request.kind) {
    case MmeAllocKind::dense:
      allocate_dense(run, s, in, mem_mb);
      return;
    case MmeAllocKind::lists:
      allocate_lists(run, s, in, mem_mb);
      return;
    case MmeAllocKind::grow:
    case MmeAllocKind::grow_to:
      break;
  }
  const bool by_rule = request.kind == MmeAllocKind::grow;
  std::int64_t capacity = by_rule ? mme_grown_capacity(s.nze, s.MAXZHZ) : request.elements;
  capacity = std::max<std::int64_t>(capacity, s.MAXZHZ);  // a growth never shrinks
  // The capacity is a 4-byte field: take what is left of its range, and stop
  // when nothing is.
  if (capacity > kInt4Max) capacity = kInt4Max;
  if (capacity <= s.MAXZHZ) {
    if (by_rule) mme_too_large(static_cast<std::int64_t>(s.MAXZHZ) + 1);
    return;
  }
  grow(run, s, capacity, mem_mb);
}

void MME_ALLOC(RunContext& run, MmeStore& s, const MmeAllocInput& in, std::int32_t kind,
               std::int32_t& status, float& mem_mb) {
  status = 0;
  MME_ALLOC(run, s, in, mme_alloc_request(kind), mem_mb);
}

namespace {

// A growth on behalf of the store's users, through the run and counter
// that MME_ALLOC recorded.
void grow_recorded(MmeStore& s, MmeAllocRequest request) {
  if (s.run == nullptr || s.mem_mb == nullptr) {
    fio::write_list(fio::kStdout, "MME_ALLOC: the store grows only after it has been allocated");
    stop_run(16);
  }
  MME_ALLOC(*s.run, s, MmeAllocInput{}, request, *s.mem_mb);
}

}  // namespace

void MME_GROW_FULL(MmeStore& s) {
  grow_recorded(s, {MmeAllocKind::grow});
}

namespace {

// One locked "or 0" on a byte of every 4 KB of elements first..last: the
// write that takes the page, whatever the element holds.
template <class T>
void touch_pages(ZeroedArray1<T>& a, std::int64_t first, std::int64_t last) {
  auto* bytes = reinterpret_cast<unsigned char*>(a.data());
  for (std::int64_t b = (first - a.lo()) * static_cast<std::int64_t>(sizeof(T)),
                    end = (last - a.lo() + 1) * static_cast<std::int64_t>(sizeof(T));
       b < end; b += 4096)
    __atomic_fetch_or(bytes + b, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

}  // namespace

void mme_touch_ahead(MmeStore& s, std::int64_t e) {
  const std::int64_t last = std::min({static_cast<std::int64_t>(s.MAXZHZ), e + kTouchAhead,
                                      s.inext.hi(), s.list_col.hi(), s.list_val.hi()});
  if (last <= e) return;
  touch_pages(s.inext, e + 1, last);
  touch_pages(s.list_col, e + 1, last);
  touch_pages(s.list_val, e + 1, last);
}

void MME_RESET_LISTS(MmeStore& s) {
  // Every row needs its diagonal element: a capacity below neq is raised first.
  if (s.MAXZHZ < s.neq) grow_recorded(s, mme_alloc_request(s.neq));  // as the kind code
  // Arrays fresh from the allocation are zero already: clearing them again
  // would only pass over hundreds of megabytes once more.
  // Elements above nze have not been used since then and hold zeros: only
  // those in use are cleared, so a later round touches no more pages of the
  // lists than its own elements.
  if (!s.lists_blank) {
    const auto used = static_cast<std::size_t>(std::clamp<std::int64_t>(
        s.nze, 0,
        std::min({std::int64_t{s.MAXZHZ}, s.inext.size(), s.list_col.size(), s.list_val.size()})));
    std::fill_n(s.list_val.data(), used, 0.0);
    s.ifirst.fill(0);
    std::fill_n(s.list_col.data(), used, 0);
    std::fill_n(s.inext.data(), used, 0);
  }
  s.lists_blank = false;
  s.ivcol = Array1<std::int32_t>();
  s.zhz = Array1<double>();
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    s.ifirst(i) = i;
    s.list_col(i) = i;
  }
  s.nze = s.neq;
  mme_touch_ahead(s, s.neq);
}

}  // namespace zav::mme
