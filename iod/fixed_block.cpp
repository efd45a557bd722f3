#include "iod/fixed_block.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>

#include "common/checked_alloc.h"
#include "common/fio/work_units.h"
#include "common/stop.h"
#include "iod/listing.h"

namespace zav::iod {

namespace {
// Largest order held in the packed form: 20000 equations take 1.6 GB.
constexpr std::int32_t kLargestDense = 20000;

std::int32_t call(FixedBlock& b, std::int32_t option, std::span<double> sol = {}) {
  spfac::SpfacArgs x;
  x.option = option;
  x.n = b.F;
  x.ia = b.ia;
  x.ja = b.ja;
  x.a = b.av;
  x.sol = sol;
  x.iout = unit::kSpfacMessages;
  x.ioor = unit::kSpfacOrdering;
  x.navail = b.iavail;
  x.iwksp = b.iwksp;
  x.rank = b.rank;
  spfac::SPFAC(b.spfac, x);
  b.needed = x.needed;
  b.rank = x.rank;
  return x.flag;
}

// IWKSP of `length` words; a failure lists "iavail N = " with the length
// and ends the run through ALLOC_ERROR4.
void allocate(RunContext& run, FixedBlock& b, std::int32_t length, const char* which) {
  b.iwksp.clear();
  b.iwksp.shrink_to_fit();
  try {
    b.iwksp.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    free_line(which, length);
    ALLOC_ERROR4(run, "ZAVBMM5", "IWKSP", length, 1);
  }
  b.iavail = length;
}

}  // namespace

std::int64_t FixedBlock::nonzeros() const {
  std::int64_t n = 0;
  for (const double v : a) n += v != 0.0;
  return n;
}

void fixed_block_alloc(RunContext& run, FixedBlock& b, std::int32_t F, std::int32_t option) {
  b.F = F;
  b.diagonal = option == 6;
  b.rank = 0;
  if (!b.diagonal && F > kLargestDense) {
    free_line("ERROR - the fixed block of the preconditioner has " + std::to_string(F) +
              " equations; more than " + std::to_string(kLargestDense) +
              " need the diagonal preconditioner ($PRECOND D D D)");
    free_line("Program terminates");
    stop_run(16);
  }
  const std::int64_t n = b.diagonal ? F : static_cast<std::int64_t>(F) * (F + 1) / 2;
  checked_alloc(run, "ZAVBMM5", "MME Structure", b.a, n, 0.0);
}

void fixed_block_restrict(FixedBlock& b, std::int32_t g) {
  if (b.diagonal) {
    b.a[static_cast<std::size_t>(g - 1)] = 1.0;
    return;
  }
  for (std::int64_t j = 1; j <= b.F; ++j)
    b.a[static_cast<std::size_t>(g >= j ? FixedBlock::pos(g, j) : FixedBlock::pos(j, g))] = 0.0;
  b.diag_ref(g) = 1.0;
}

void FIX_BLOCK_FACTOR(RunContext& run, FixedBlock& b, std::int32_t ifspwsp) {
  const std::int32_t F = b.F;
  b.rank = 0;
  if (b.diagonal) {
    for (double& v : b.a)
      if (v != 0.0) {
        v = 1.0 / v;
        ++b.rank;
      }
    return;
  }
  // Compressed rows of the stored triangle: the non-zeros left of the
  // diagonal, then the diagonal (always, so that an empty equation shows
  // as dependent).
  b.ia.assign(static_cast<std::size_t>(F) + 1, 1);
  b.ja.clear();
  b.av.clear();
  for (std::int64_t i = 1; i <= F; ++i) {
    const double* row = b.a.data() + FixedBlock::pos(i, 1);
    for (std::int64_t j = 1; j < i; ++j)
      if (row[j - 1] != 0.0) {
        b.ja.push_back(static_cast<std::int32_t>(j));
        b.av.push_back(row[j - 1]);
      }
    b.ja.push_back(static_cast<std::int32_t>(i));
    b.av.push_back(row[i - 1]);
    b.ia[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(b.ja.size()) + 1;
  }
  b.a.clear();
  b.a.shrink_to_fit();

  // First workspace: (2w + 5) F words, computed in single precision.
  const std::int32_t w = spfac::SPFAC_WORDS_PER_REAL();
  std::int32_t need =
      static_cast<std::int32_t>(static_cast<float>(2 * w + 5) * static_cast<float>(F));
  allocate(run, b, std::min(ifspwsp != 0 ? ifspwsp : need, need), "iavail 1 = ");
  // Ordering, symbolic and numeric factorisation; a short workspace grows
  // to what SPFAC asks for and the three start again.
  for (;;) {
    bool short_space = false;
    for (const std::int32_t option : {10, 20, 40}) {
      const std::int32_t flag = call(b, option);
      if (flag == option * 100 + spfac::kShortWorkspace) {
        short_space = true;
        break;
      }
      if (flag != 0) spfac::SPFAC_ERROR(run, flag, option, ifspwsp, need);
    }
    if (!short_space) break;
    need = b.needed;
    if (b.iavail < need) allocate(run, b, need, "iavail 2 = ");
  }
  label_line("Rank of fixed part ..................................", b.rank);
  const std::int32_t flag = call(b, 80);
  if (flag != 0) spfac::SPFAC_ERROR(run, flag, 80, ifspwsp, need);
}

void fixed_block_solve(RunContext& run, FixedBlock& b, double* z) {
  const std::int64_t F = b.F;
  if (b.diagonal) {
    for (std::int64_t i = 0; i < F; ++i) z[i] = z[i] * b.a[static_cast<std::size_t>(i)];
    return;
  }
  const std::int32_t flag = call(b, 50, std::span<double>(z, static_cast<std::size_t>(F)));
  if (flag != 0) spfac::SPFAC_ERROR(run, flag, 50, b.iavail, b.needed);
}

}  // namespace zav::iod
