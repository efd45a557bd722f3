/*
 * Allocates and enlarges the three array families and wraps the code tree calls that work on IFL.
 * An expansion fixes the new capacity, writes the old contents to a scratch stream, frees the old
 * arrays, allocates zeroed ones and reads the contents back. Capacity and arrays therefore change
 * together, and pointers into a family must be fetched again after its routine has run. The
 * expansion routines expect an earlier mode 0 call, and failures of memory or of the scratch file
 * end the run.
 */
#include "prep/core/work_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/process/stop.h"

namespace zav::prep::data {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Anonymous scratch stream (raw bytes, removed when closed) through which a
// family's old contents pass during an expansion.
class ScratchStream {
 public:
  ScratchStream() : f_(std::tmpfile()) {
    if (f_ == nullptr) fail("open");
  }
  ~ScratchStream() {
    if (f_ != nullptr) std::fclose(f_);
  }
  // A copy would close the same FILE twice.
  ScratchStream(const ScratchStream&) = delete;
  ScratchStream& operator=(const ScratchStream&) = delete;

  template <class T>
  void write(const T* p, std::int64_t n) {
    // A short count, as on a full disk, ends the run here, before the only other copy of the data
    // is released.
    if (n > 0 &&
        std::fwrite(p, sizeof(T), static_cast<std::size_t>(n), f_) != static_cast<std::size_t>(n))
      fail("write");
  }
  template <class T>
  void read(T* p, std::int64_t n) {
    if (n > 0 &&
        std::fread(p, sizeof(T), static_cast<std::size_t>(n), f_) != static_cast<std::size_t>(n))
      fail("read");
  }
  // The C library requires a flush or a reposition between writing and reading the same stream, so
  // this must stand between the last write and the first read.
  void rewind() {
    if (std::fflush(f_) != 0 || std::fseek(f_, 0, SEEK_SET) != 0) fail("rewind");
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::printf(" ERROR - Scratch file (unit 99) of the growable work arrays: %s failed\n", what);
    stop_run(16);
  }
  std::FILE* f_;
};

// Counts up to 2147483647 go to the 4-byte reporter and larger ones to the 8-byte reporter.
// Neither path returns, so code after an allocate call can rely on the array being there.
[[noreturn]] void report_alloc(RunContext& run, const char* routine, const char* name,
                               std::int64_t count) {
  if (count <= kInt32Max) ALLOC_ERROR4(run, routine, name, static_cast<std::int32_t>(count), 1);
  ALLOC_ERROR8(run, routine, name, count, 1);
}

// Catches both ways a request can fail: memory runs out, or the size is beyond what a container
// can hold. T{} supplies the zeros that elements past the old capacity must show after an
// expansion.
template <class T>
void allocate(Array1<T>& a, std::int64_t n, RunContext& run, const char* routine,
              const char* name) {
  try {
    a.assign(n, T{});
  } catch (const std::bad_alloc&) {
    report_alloc(run, routine, name, n);
  } catch (const std::length_error&) {
    report_alloc(run, routine, name, n);
  }
}

void allocate(RowTable& t, std::int32_t rowlen, std::int64_t rows, RunContext& run,
              const char* routine, const char* name) {
  try {
    t.assign(rowlen, rows, 0);
  } catch (const std::bad_alloc&) {
    report_alloc(run, routine, name, rowlen * rows);
  } catch (const std::length_error&) {
    report_alloc(run, routine, name, rowlen * rows);
  }
}

// The swap moves the old contents into the local, which is destroyed on return. Callers do this
// before allocate, so that the old and new arrays do not occupy memory together.
template <class A>
void release(A& a) {
  A empty;
  std::swap(a, empty);
}

// Expansion multiplies the capacity, so a start at 0 would stay at 0 however often it grew.
void check_first_capacity(RunContext& run, const char* name, std::int32_t n) {
  if (n >= 1) return;
  fatal_stop(
      run,
      std::string("Illegal initial capacity of the work arrays: ") + name + " = " + INT_TO_TEXT(n),
      "The capacities given in ZAVDIM must be at least 1", "");
}

// Stores and returns the new capacity of a family; a capacity beyond the
// 4-byte range cannot be addressed by row numbers and ends the run.
std::int32_t next_capacity(RunContext& run, const char* routine, const char* name,
                           std::int32_t rowlen, std::int32_t n, float f, GrowthRecord& g) {
  // The range is tested before the record or any array changes. The reported count is in elements,
  // hence the factor rowlen.
  const std::int64_t c = grown_capacity(n, f);
  if (c > kInt32Max) report_alloc(run, routine, name, c * rowlen);
  ++g.expansions;
  g.latest_capacity = static_cast<std::int32_t>(c);
  return static_cast<std::int32_t>(c);
}

// Callers evaluate this before next_capacity raises the counter, so counter values 0 to 9 give the
// ten expansions by 1.5. From 300000 the first two lead to 450000 and 675000.
float growth_factor(const GrowthRecord& g) {
  return g.expansions < 10 ? 1.5f : 1.1f;
}

}  // namespace

std::int64_t grown_capacity(std::int32_t n, float f) {
  // Product and rounding in single precision, as the capacities always grew.
  const float x = static_cast<float>(n) * f;
  // Rounding to float comes first and affects the result: 100000 * 1.1f is slightly above 110000
  // but rounds to it, so the capacity is 110000, where a double product would give 110001. For n
  // of at least 1 and the factors used here, the ceiling adds at least one row.
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(x)));
}

void ALLOC_MFL(WorkArrays& w, RunContext& run, std::int32_t mode) {
  constexpr std::int64_t kBlockRows = 10000;
  if (mode == 0) {
    check_first_capacity(run, "MFL", w.MFL);
    w.mfl_growth = GrowthRecord{};
    w.mfl_growth.first_capacity = w.MFL;
    allocate(w.IFL, kIflRowLength, w.MFL, run, "ALLOC_MFL", "IFL");
    return;
  }
  const std::int32_t old = w.MFL;
  w.MFL = next_capacity(run, "ALLOC_MFL", "IFL", kIflRowLength, old, 1.1f, w.mfl_growth);
  ScratchStream s;
  // The table passes in blocks of 10000 rows, the last one possibly shorter: 25000 rows go as
  // 10000, 10000 and 5000. The loop that reads back uses the old capacity too, so the added rows
  // stay zero.
  for (std::int64_t r0 = 0; r0 < old; r0 += kBlockRows) {
    const std::int64_t n = std::min<std::int64_t>(kBlockRows, old - r0);
    s.write(w.IFL.data() + r0 * kIflRowLength, n * kIflRowLength);
  }
  release(w.IFL);
  allocate(w.IFL, kIflRowLength, w.MFL, run, "ALLOC_MFL", "IFL");
  s.rewind();
  for (std::int64_t r0 = 0; r0 < old; r0 += kBlockRows) {
    const std::int64_t n = std::min<std::int64_t>(kBlockRows, old - r0);
    s.read(w.IFL.data() + r0 * kIflRowLength, n * kIflRowLength);
  }
}

void ALLOC_MDL(WorkArrays& w, RunContext& run, std::int32_t mode, std::int32_t& status) {
  status = 0;
  if (mode == 0) {
    check_first_capacity(run, "MDL", w.MDL);
    w.NRM_USED = 0;
    w.mdl_growth = GrowthRecord{};
    w.mdl_growth.first_capacity = w.MDL;
    allocate(w.IDL, kIdlRowLength, w.MDL, run, "ALLOC_MDL", "IDL");
    allocate(w.AD, w.MDL, run, "ALLOC_MDL", "AD");
    allocate(w.LD, w.MDL, run, "ALLOC_MDL", "LD");
    return;
  }
  const std::int32_t old = w.MDL;
  w.MDL = next_capacity(run, "ALLOC_MDL", "IDL", kIdlRowLength, old, growth_factor(w.mdl_growth),
                        w.mdl_growth);
  ScratchStream s;
  // The stream holds no names or sizes, so the reads below must follow this same order and these
  // same lengths.
  s.write(w.IDL.data(), std::int64_t{kIdlRowLength} * old);
  s.write(w.AD.data(), old);
  s.write(w.LD.data(), old);
  s.rewind();
  release(w.IDL);
  release(w.AD);
  release(w.LD);
  allocate(w.IDL, kIdlRowLength, w.MDL, run, "ALLOC_MDL", "IDL");
  allocate(w.AD, w.MDL, run, "ALLOC_MDL", "AD");
  allocate(w.LD, w.MDL, run, "ALLOC_MDL", "LD");
  s.read(w.IDL.data(), std::int64_t{kIdlRowLength} * old);
  s.read(w.AD.data(), old);
  s.read(w.LD.data(), old);
}

void ALLOC_MAXNRM(WorkArrays& w, RunContext& run, std::int32_t mode) {
  if (mode == 0) {
    check_first_capacity(run, "MAXNRM", w.MAXNRM);
    w.maxnrm_growth = GrowthRecord{};
    w.maxnrm_growth.first_capacity = w.MAXNRM;
    allocate(w.AI, w.MAXNRM, run, "ALLOC_MAXNRM", "AI");
    allocate(w.IN, w.MAXNRM, run, "ALLOC_MAXNRM", "IN");
    allocate(w.IV, w.MAXNRM, run, "ALLOC_MAXNRM", "IV");
    if (w.has_pgmix) allocate(w.IV1, w.MAXNRM, run, "ALLOC_MAXNRM", "IV1");
    allocate(w.IFV, w.MAXNRM, run, "ALLOC_MAXNRM", "IFV");
    return;
  }
  // All five arrays share one capacity and must grow together, even when a caller has run out of
  // room in just one. Callers such as the level walk hold live data in IN and IV, which is why the
  // full old length is saved rather than the part in use.
  const std::int32_t old = w.MAXNRM;
  w.MAXNRM = next_capacity(run, "ALLOC_MAXNRM", "AI", 1, old, growth_factor(w.maxnrm_growth),
                           w.maxnrm_growth);
  ScratchStream s;
  s.write(w.AI.data(), old);
  s.write(w.IN.data(), old);
  s.write(w.IV.data(), old);
  // has_pgmix must not change after the first allocation: IV1 is written, released, allocated and
  // read under this same test, and a change would leave it without the old elements.
  if (w.has_pgmix) s.write(w.IV1.data(), old);
  s.write(w.IFV.data(), old);
  release(w.AI);
  release(w.IN);
  release(w.IV);
  if (w.has_pgmix) release(w.IV1);
  release(w.IFV);
  allocate(w.AI, w.MAXNRM, run, "ALLOC_MAXNRM", "AI");
  allocate(w.IN, w.MAXNRM, run, "ALLOC_MAXNRM", "IN");
  allocate(w.IV, w.MAXNRM, run, "ALLOC_MAXNRM", "IV");
  if (w.has_pgmix) allocate(w.IV1, w.MAXNRM, run, "ALLOC_MAXNRM", "IV1");
  allocate(w.IFV, w.MAXNRM, run, "ALLOC_MAXNRM", "IFV");
  s.rewind();
  s.read(w.AI.data(), old);
  s.read(w.IN.data(), old);
  s.read(w.IV.data(), old);
  if (w.has_pgmix) s.read(w.IV1.data(), old);
  s.read(w.IFV.data(), old);
}

std::int32_t ifl_insert(WorkArrays& w, RunContext& run, std::int32_t code, std::int32_t& root,
                        std::int32_t incr, std::int32_t& flag) {
  std::int32_t row = CODE_TREE(code, root, incr, w.IFL, kIflLinkOffset, w.MFL, kIflRowLength,
                               kTreeInsert, w.IFL_USED, flag);
  // The retry passes the enlarged w.MFL and the same root and increment. One expansion adds at
  // least one row, which is what a single new code takes.
  if (row == kTableFull) {
    ALLOC_MFL(w, run, 1);
    row = CODE_TREE(code, root, incr, w.IFL, kIflLinkOffset, w.MFL, kIflRowLength, kTreeInsert,
                    w.IFL_USED, flag);
  }
  return row;
}

std::int32_t ifl_find(WorkArrays& w, std::int32_t code, std::int32_t root) {
  std::int32_t flag = 0;
  // The lookup works on copies of the row count and the root, so the caller's values cannot
  // change.
  std::int32_t used = w.IFL_USED;
  return CODE_TREE(code, root, 0, w.IFL, kIflLinkOffset, w.MFL, kIflRowLength, kTreeFind, used,
                   flag);
}

}  // namespace zav::prep::data
