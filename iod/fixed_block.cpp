#include "iod/fixed_block.h"

#include <algorithm>
#include <limits>
#include <new>

#include "common/dependency/dependent_rows.h"
#include "common/fio/work_units.h"
#include "iod/listing.h"
#include "mme/ll_insert.h"
#include "mme/ll_to_csr.h"

namespace zav::iod {

namespace {

// The first capacity of the row lists grows with F^2 / 200; beyond 20
// elements per equation the lists start there and grow when they fill, so
// that a block of many fixed equations takes memory for its stored pairs.
constexpr std::int64_t kFirstPerEquation = 20;

std::int32_t call(FixedBlock& b, std::int32_t option, std::span<double> sol = {}) {
  spfac::SpfacArgs x;
  x.option = option;
  x.n = b.F;
  x.ia = b.ia();
  x.ja = b.ja();
  x.a = b.values();
  x.sol = sol;
  x.iout = unit::kSpfacMessages;
  x.ioor = unit::kSpfacOrdering;
  x.navail = b.iavail;
  x.iwksp = b.iwksp;
  x.rank = b.rank;
  x.pivot_scale = b.pivot_scale;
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

// The zeroed equations' rows of M x = M v with v_i = 1 + (i mod 7) / 8 (a
// right-hand side in the range of M, so that the rows of truly dependent
// equations hold to rounding) and of M x = r, r the fixed equations' own
// right-hand side (when given): a dependency of the data leaves r in the
// range of M as well, while an equation nearly, not exactly, dependent
// leaves its row unsatisfied, which v alone does not show.
void check_zeroed_rows(RunContext& run, FixedBlock& b,
                       const std::function<std::string(std::int64_t)>& name,
                       std::span<const double> own_rhs) {
  const std::vector<std::int32_t> zeroed = spfac::spfac_zeroed_equations(b.spfac, b.F, b.iwksp);
  if (zeroed.empty()) return;
  std::vector<double> v(static_cast<std::size_t>(b.F)), rhs, x;
  for (std::int32_t i = 1; i <= b.F; ++i) v[static_cast<std::size_t>(i - 1)] = 1.0 + (i % 7) / 8.0;
  dense::upper_product(b.F, b.ia(), b.ja(), b.values(), v, rhs, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (own_rhs.size() < static_cast<std::size_t>(b.F)) break;
      rhs.assign(own_rhs.begin(), own_rhs.begin() + b.F);
    }
    x = rhs;
    const std::int32_t flag = call(b, 50, x);
    if (flag != 0) spfac::SPFAC_ERROR(run, flag, 50, b.iavail, b.needed);
    dense::stop_on_unsatisfied_rows(
        run, "SPFAC (the fixed block of the preconditioner)",
        dense::unsatisfied_rows(b.F, b.ia(), b.ja(), b.values(), x, rhs, zeroed), name,
        "the diagonal preconditioner ($PRECOND D D D) and ZAV4's methods 1 to 5 solve such "
        "equations");
  }
}

}  // namespace

void fixed_block_alloc(RunContext& run, FixedBlock& b, std::int32_t F, std::int32_t option) {
  b.F = F;
  b.diagonal = option == 6;
  b.compressed = false;
  b.rank = 0;
  b.nze = 0;
  if (F < 1) return;
  mme::MmeStore& s = b.store;
  // NFIXEQ stays 0: the store holds the fixed block alone, and MME_ALLOC
  // then gives it the room MAXZHZ set here instead of its own estimate of
  // F^2 / 200 elements (which would hold even the diagonal of option 6).
  s.neq = F;
  // MAXZHZ: F under option 6, else 0.01 trunc(F^2 / 2) + F in single precision.
  std::int64_t first = F;
  if (!b.diagonal) {
    const std::int64_t half = static_cast<std::int64_t>(F) * F / 2;
    const float estimate = 0.01f * static_cast<float>(half) + static_cast<float>(F);
    first = std::max<std::int64_t>(
        1, std::min<std::int64_t>(static_cast<std::int64_t>(estimate), kFirstPerEquation * F));
  }
  s.MAXZHZ = static_cast<std::int32_t>(
      std::min<std::int64_t>(first, std::numeric_limits<std::int32_t>::max()));
  mme::MmeAllocInput in;
  in.ITASK = 12;
  std::int32_t status = 0;
  mme::MME_ALLOC(run, s, in, 0, status, b.mem_mb);
  if (status != 0)
    ALLOC_ERROR8(run, run.program_id, "MME Structure",
                 7 * static_cast<std::int64_t>(F) + 4 * static_cast<std::int64_t>(s.MAXZHZ),
                 status);
  mme::MME_RESET_LISTS(s);
}

void fixed_block_add(FixedBlock& b, std::int32_t r, std::int32_t c, double v) {
  mme::LNK_ADD_BLOCK(b.store, r - 1, c - 1, 1, &v);
}

void fixed_block_add_packed(FixedBlock& b, std::span<const std::int32_t> eq,
                            std::span<const double> a, std::int32_t dim) {
  mme::lnkMatmm(b.store, eq, a, dim);
}

void fixed_block_to_csr(FixedBlock& b) {
  if (b.F < 1 || b.compressed) return;
  b.nze = mme::MME_TO_CSR(b.store);
  b.compressed = true;
}

void FIX_BLOCK_FACTOR(RunContext& run, FixedBlock& b, std::int32_t ifspwsp,
                      const sparse::PivotScales& scales,
                      const std::function<std::string(std::int64_t)>& name,
                      std::span<const double> rhs) {
  const std::int32_t F = b.F;
  b.rank = 0;
  if (F < 1) return;
  fixed_block_to_csr(b);
  if (b.diagonal) {
    for (std::int32_t i = 1; i <= F; ++i) {
      double& v = b.diag(i);
      if (v != 0.0) {
        v = 1.0 / v;
        ++b.rank;
      }
    }
    return;
  }
  b.pivot_scale.clear();
  if (scales) b.pivot_scale = scales(sparse::csr_diagonal(F, b.ia(), b.ja(), b.values()));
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
  if (b.rank < F) check_zeroed_rows(run, b, name, rhs);
  const std::int32_t flag = call(b, 80);
  if (flag != 0) spfac::SPFAC_ERROR(run, flag, 80, ifspwsp, need);
}

void fixed_block_solve(RunContext& run, FixedBlock& b, double* z) {
  const std::int32_t F = b.F;
  if (F < 1) return;
  if (b.diagonal) {
    for (std::int32_t i = 1; i <= F; ++i) z[i - 1] = z[i - 1] * b.diag(i);
    return;
  }
  const std::int32_t flag = call(b, 50, std::span<double>(z, static_cast<std::size_t>(F)));
  if (flag != 0) spfac::SPFAC_ERROR(run, flag, 50, b.iavail, b.needed);
}

}  // namespace zav::iod
