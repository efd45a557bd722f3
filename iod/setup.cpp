#include "iod/setup.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/memory/checked_alloc.h"
#include "common/numeric/heapsort_int.h"
#include "common/numeric/sweep_packed.h"
#include "common/process/stop.h"
#include "iod/inv_varstr.h"
#include "iod/listing.h"
#include "mme/equation_groups.h"
#include "mme/equation_names.h"

namespace zav::iod {

namespace {

// Work arrays of the fixed part of one record: the fixed entries' sorted
// equations and entry numbers, and one packed block.
struct FixedWork {
  // After sorting, iw1[i] is the equation and iw2[i] the 0-based entry number at sorted position
  // i.
  std::vector<std::int32_t> iw1, iw2;
  // Lower triangle stored row by row, m (m + 1) / 2 elements: 1275 for m = 50. The caller passes
  // the plan's maxent as m, so one object serves all records of a batch without a new allocation.
  std::vector<double> zmat;
  explicit FixedWork(std::int32_t m)
      : iw1(static_cast<std::size_t>(m)),
        iw2(static_cast<std::size_t>(m)),
        zmat(static_cast<std::size_t>(m) * (m + 1) / 2) {}
};

// The record's fixed pairs into the block, as the preconditioner option
// keeps them. The entries are taken in ascending equation order (the
// regressions, whose equations come first, then the class effects); the
// pair value of sorted positions j <= i is riif(t_j, t_i) z_i z_j, doubled
// for two entries of one equation. Options 1, 2 and 3 add a pair in the row
// of the smaller equation, options 0, 4 and 5 in the row of the larger.
void add_fixed_part(FixedBlock& b, std::int32_t option, const Entries& e, const double* R,
                    std::int32_t NT, FixedWork& w) {
  // Relies on the entry order of build_entries: entries 0..nr-1 are regressions, nr..nf-1 class
  // effects.
  const std::int32_t nf = e.nfix, nr = e.nreg;
  if (nf < 1) return;
  std::int32_t* iw1 = w.iw1.data();
  std::int32_t* iw2 = w.iw2.data();
  for (std::int32_t i = 0; i < nf; ++i) {
    iw1[i] = e.eq[static_cast<std::size_t>(i)];
    // The entry number is absolute, also for the class effects, so the second sort below needs no
    // offset when iw2 is used to index e.
    iw2[i] = i;
  }
  const auto n_reg = static_cast<std::size_t>(nr), n_cls = static_cast<std::size_t>(nf - nr);
  // The two parts are sorted separately so that positions below nr stay regressions, which the
  // options depend on. With regression equations 3, 1 and class equations 9, 7, iw1 becomes 1, 3,
  // 7, 9 and iw2 becomes 1, 0, 3, 2. The whole list is ascending only because regression equations
  // precede class equations.
  HEAPSORT_INT(nr, std::span<std::int32_t>(iw1, n_reg), std::span<std::int32_t>(iw2, n_reg));
  HEAPSORT_INT(nf - nr, std::span<std::int32_t>(iw1 + nr, n_cls),
               std::span<std::int32_t>(iw2 + nr, n_cls));
  auto trait = [&](std::int32_t i) { return e.trait[static_cast<std::size_t>(iw2[i])]; };
  // Takes sorted positions, not entry numbers.
  auto v = [&](std::int32_t i, std::int32_t j) {
    const auto si = static_cast<std::size_t>(iw2[i]), sj = static_cast<std::size_t>(iw2[j]);
    double x = R[(e.trait[si] - 1) * NT + (e.trait[sj] - 1)] * e.coef[si] * e.coef[sj];
    // The loops visit each pair once, but when both entries belong to one equation, (i, j) and (j,
    // i) fall on the same diagonal element. Coefficients 2 and 3 with a residual element of 1 must
    // give (2 + 3) squared = 25, which is 4 + 9 + 2 * 6.
    if (i != j && iw1[i] == iw1[j]) x += x;
    return x;
  };
  // Takes the first dim sorted positions, so dim = nr means the regressions alone. Element (i, j)
  // goes to i (i + 1) / 2 + j, for example (2, 1) to 4. Every element that belongs to dim is
  // rewritten, so values left by the previous record do no harm.
  auto packed = [&](std::int32_t dim) {
    for (std::int32_t i = 0; i < dim; ++i)
      for (std::int32_t j = 0; j <= i; ++j)
        w.zmat[static_cast<std::size_t>(i) * (i + 1) / 2 + static_cast<std::size_t>(j)] = v(i, j);
    fixed_block_add_packed(b, std::span<const std::int32_t>(iw1, static_cast<std::size_t>(dim)),
                           w.zmat, dim);
  };
  // Options 1, 2 and 3: the regression part as one block across traits.
  auto regressions_full = [&] {
    for (std::int32_t i = 0; i < nr; ++i)
      for (std::int32_t j = 0; j <= i; ++j) fixed_block_add(b, iw1[j], iw1[i], v(i, j));
  };
  // The options differ in the pairs they keep. Take a record with a regression and a class effect
  // for each of two traits, four entries and ten pairs: option 0 keeps 10, option 1 keeps 6 (no
  // regression by class pairs), option 2 keeps 7 (class effects paired only within their trait),
  // option 3 keeps 5, option 4 keeps 6 (no pair across traits), option 5 keeps 5, and any other
  // value keeps the 4 squares.
  switch (option) {
    case 0:
      packed(nf);
      break;
    case 1:
      regressions_full();
      for (std::int32_t i = nr; i < nf; ++i)
        for (std::int32_t j = nr; j <= i; ++j) fixed_block_add(b, iw1[j], iw1[i], v(i, j));
      break;
    case 2:
      regressions_full();
      // Here j starts at 0, not nr, so a class effect is also paired with the regressions of its
      // own trait.
      for (std::int32_t i = nr; i < nf; ++i)
        for (std::int32_t j = 0; j <= i; ++j)
          if (trait(j) == trait(i)) fixed_block_add(b, iw1[j], iw1[i], v(i, j));
      break;
    case 3:
      regressions_full();
      for (std::int32_t i = nr; i < nf; ++i) fixed_block_add(b, iw1[i], iw1[i], v(i, i));
      break;
    case 4:
      // Unlike options 1 to 3, regressions of different traits are not paired either.
      for (std::int32_t i = 0; i < nf; ++i)
        for (std::int32_t j = 0; j <= i; ++j)
          if (trait(j) == trait(i)) fixed_block_add(b, iw1[i], iw1[j], v(i, j));
      break;
    case 5:
      // The regressions as one packed block; the class effects their
      // diagonal only.
      packed(nr);
      for (std::int32_t i = nr; i < nf; ++i) fixed_block_add(b, iw1[i], iw1[i], v(i, i));
      break;
    default:
      // Option 6: each entry its own square term on the diagonal.
      for (std::int32_t i = 0; i < nf; ++i) fixed_block_add(b, iw1[i], iw1[i], v(i, i));
      break;
  }
}

// The counts passed to st.out keep the page length of the listing in step with the lines printed
// here, so a line added or removed needs its count changed too.
void print_structure(Zav5State& st) {
  const std::int32_t F = st.n.NFIX_EQ;
  st.out.page_after(66);
  free_line();
  free_line();
  fmt_line("(1X,T1,A64,I10)",
           std::string("SIZE AND STRUCTURE OF MODEL EQUATIONS") + std::string(9, ' '));
  free_line();
  label_line("No of equations in system ...........................", st.n.neq);
  label_line("No of fixed equations ...............................", F);
  label_line("No of random equations ..............................", st.n.NRAND_EQ);
  bool ped = false;
  std::int64_t elements = 0;
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    ped = ped || st.mi.RMAT(k).type == "PED";
    // Summed over all random factors, but printed only when at least one of them is of type PED.
    elements += st.INV_VARSTR[static_cast<std::size_t>(k)].file_elements;
  }
  if (ped) {
    label_line("No of Fixed Equations not in G-S ....................", F);
    label_line("No of non-zero elements in A-inverse ................", elements);
  }
  st.out.count(13);
  free_line();
  free_line("First Equation Number for Fixed Effects");
  for (std::int32_t t = 1; t <= st.NT(); ++t) {
    std::vector<std::int32_t> first;
    // NBEGF and NBEGRA are offsets, the number of equations before the effect, hence the + 1:
    // offset 0 means that the effect starts at equation 1.
    for (std::int32_t j = 1; j <= st.mi.MODEL(t).n_fixed; ++j)
      first.push_back(st.mi.NBEGF(t, j) + 1);
    fmt_line("(/,9X,I5,(T18,'$',6I16))", t, first);
    st.out.count(2);
  }
  if (st.NR() > 0) {
    free_line();
    free_line("First Equation Number for Random factors");
    free_line();
    std::vector<std::int32_t> first;
    for (std::int32_t k = 1; k <= st.NR(); ++k) first.push_back(st.mi.NBEGRA(k) + 1);
    fmt_line("(/,14X,(T18,'$',6I16))", first);
    st.out.count(4);
  }
}

// A pivot of a diagonal block is singular below 1e-12 of its diagonal
// element, and worth a warning below the single-precision value of 1e-9 of
// it: relative to the element, so that a trait recorded in other units
// (its block scaled by 1/c^2) is swept alike.
constexpr double kSingularPivot = 1e-12;

// Copies the diagonal out of a packed triangle, whose element j sits at 1-based position j (j + 1)
// / 2: positions 1, 3 and 6 for n = 3. Callers take this copy before sweeping, because a sweep
// changes the diagonal elements still to come and the pivot tests need the original ones.
std::vector<double> packed_diagonal(std::span<const double> packed, std::int32_t n) {
  std::vector<double> d(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t j = 1; j <= n; ++j)
    d[static_cast<std::size_t>(j - 1)] = packed[static_cast<std::size_t>(j * (j + 1) / 2 - 1)];
  return d;
}

// A zero element has no scale: its pivot is singular unless it is
// clearly not zero.
double singular_below(double diagonal) {
  // A diagonal of 4 gives the bound 4e-12; a zero or negative one falls back to the absolute bound
  // 1e-12.
  return diagonal > 0.0 ? kSingularPivot * diagonal : kSingularPivot;
}

// Decides whether a sweep result deserves a warning. Code -1 always does; code -2 only when the
// pivot has shrunk below 1e-9 of the original diagonal. With a diagonal of 4, a pivot of 3e-9 is
// reported and one of 5e-9 is not. With a diagonal of 0 the bound is 0, so code -2 is then not
// reported.
bool block_singular(std::int32_t ier, double pivot, double diagonal) {
  if (ier == -1) return true;
  return ier == -2 && std::fabs(pivot) < static_cast<double>(1e-9f) * std::fabs(diagonal);
}

// A diagonal of the fixed block below 1e-12 of its largest counts as empty,
// whatever the units of the data.
double empty_diagonal_bound(FixedBlock& b) {
  // Elements that are not finite are skipped, since one infinity would make the bound infinite and
  // every finite diagonal would count as empty. A largest diagonal of 5e6 gives the bound 5e-6; a
  // block of zeros gives 1e-12.
  double largest = 0.0;
  for (std::int32_t i = 1; i <= b.F; ++i)
    if (std::isfinite(b.diag(i))) largest = std::max(largest, std::fabs(b.diag(i)));
  return largest > 0.0 ? 1e-12 * largest : 1e-12;
}

// The fixed block's empty diagonals (at most 199) and its first 250
// diagonal elements with the number of other elements of their rows.
void print_fixed_diagonal(Zav5State& st) {
  // Uses the same bound as the warning in ZAVBMM5, so both judge a diagonal against one scale.
  FixedBlock& b = st.fixed;
  const double small = empty_diagonal_bound(b);
  std::int32_t shown = 0;
  for (std::int32_t i = 1; i <= b.F && shown < 199; ++i)
    if (b.diag(i) < small) {
      free_line("Error: ZHZ diagonal element no ", i, " = ", b.diag(i));
      ++shown;
    }
  st.out.page();
  free_line(std::string("                      First 250 Diagonal elements") +
            " in fixed diagonal block");
  free_line();
  free_line(std::string("                      EQ-NO             DIAG-E    ") + "     N-OFF-D");
  for (std::int32_t i = 1; i <= std::min<std::int32_t>(250, b.F); ++i)
    fmt_line("(19X,I8,G24.8,I11,G21.8)", i, b.diag(i), b.off_diagonal(i));
}

// Lists the packed blocks of at most 30 levels per random factor. The Gauss-Seidel blocks at index
// NR + 1 are not included. Level l starts at (l - 1) * bs, so with b = 2 and bs = 3 level 4 starts
// at element 9.
void print_levels(const Zav5State& st) {
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const std::int32_t b = st.mi.RMAT(k).n_rc;
    const std::size_t bs = static_cast<std::size_t>(b) * (b + 1) / 2;
    for (std::int32_t l = 1; l <= std::min<std::int32_t>(st.mi.NRALEV(k), 30); ++l) {
      const auto* d = st.D_BLOCK[static_cast<std::size_t>(k)].data() + (l - 1) * bs;
      free_line("k,l,d_block(k)%elem(:,l) : ", k, l, std::vector<double>(d, d + bs));
    }
  }
}

// The weights in force of a record (1 for a trait without a weight; the
// buffering has put the weight in force in place of one of 0 or below).
std::vector<double> weight_vec(const DesignPlan& dp, const float* V) {
  std::vector<double> w(static_cast<std::size_t>(dp.NT), 1.0);
  // Column number 0 marks a trait without a weight column; the other column numbers are 1-based,
  // hence the c - 1.
  for (std::int32_t t = 0; t < dp.NT; ++t)
    if (const std::int32_t c = dp.wgt_rci[static_cast<std::size_t>(t)]; c != 0)
      w[static_cast<std::size_t>(t)] = V[c - 1];
  return w;
}

}  // namespace

// Prints the raw record, its residual inverse and its weights ahead of the entry lines. r is
// 1-based, and r = 1 also prints the title and column heads. It stands outside the unnamed
// namespace, so other source files can call it.
void record_heading(std::int64_t r, const DesignPlan& dp, const std::int32_t* I, const float* V,
                    const std::vector<double>& riif) {
  if (r == 1) {
    free_line();
    free_line();
    free_line("  Contributions to MME for first 10 observations");
    free_line();
    free_line("        No     Equation  Trait  Cont. no. R. factor Contribution");
  }
  free_line();
  free_line("OBS= ", r);
  free_line("IINP : ", std::vector<std::int32_t>(I, I + dp.NI));
  free_line();
  free_line("RINP : ", std::vector<float>(V, V + dp.NR));
  free_line();
  free_line("RIIF : ", riif);
  free_line();
  free_line("WEIGHT_VEC : ", weight_vec(dp, V));
  free_line();
}

namespace {

// The test listing of a record of the set-up: its entries in the order of
// their equations, each with its number, equation, trait, level, kind (-1
// a regression, 0 a class effect, k random factor k, NR + 1 the Gauss-Seidel
// effect), position in its level block and coefficient.
void setup_record_listing(const Zav5State& st, std::int64_t r, const std::int32_t* I,
                          const float* V, const Entries& e, const std::vector<double>& R) {
  const DesignPlan& dp = st.plan;
  record_heading(r, dp, I, V, R);
  // Only the first e.n elements are copied: the vectors of e are sized for maxent, and what
  // follows may stem from an earlier record.
  std::vector<std::int32_t> eq(e.eq.begin(), e.eq.begin() + e.n), at(static_cast<std::size_t>(e.n));
  // Entry numbers are 1-based here, so that s can be printed as it is and compared directly with
  // nreg and nfix; q is the 0-based index again.
  for (std::int32_t i = 0; i < e.n; ++i) at[static_cast<std::size_t>(i)] = i + 1;
  HEAPSORT_INT(e.n, eq, at);
  for (const std::int32_t s : at) {
    const auto q = static_cast<std::size_t>(s - 1);
    std::int32_t level = 1, pos = 0, kind = s <= e.nreg ? -1 : 0;
    if (s > e.nfix) {
      kind = e.factor[q];
      level_of(st, kind, e.eq[q], level, pos);
      pos = e.pos[q];
      // Slots run over regs, fixes, rans and the GS traits, so subtracting the first two sizes
      // gives the index into rans: with 2 regressions and 3 class effects, slot 6 is rans[1].
      const auto term = static_cast<std::size_t>(e.slot[q]) - dp.regs.size() - dp.fixes.size();
      // The test on kind must come first: for a Gauss-Seidel entry, term lies past the end of
      // rans. For an ordinary random effect the level shown is the one stored in the record; SNP
      // and Gauss-Seidel entries keep the level found by level_of.
      if (kind <= dp.NRAND && !dp.rans[term].snp) level = I[dp.rans[term].rci - 1];
    }
    fmt_line("(2X,5I9,I10,G19.8)", s, e.eq[q], e.trait[q], level, kind, pos, e.coef[q]);
  }
}

}  // namespace

// Adds one batch to st.fixed, st.D_BLOCK and, if present, st.RHS. It clears none of them, so
// ZAVBMM5 must have allocated and zeroed them before the first batch. For each record,
// build_entries gives the design coefficients z and residual_inverse the weighted R; the
// contributions are then products z R z for the blocks and z R y for the right-hand side.
void SETUP_DIAG_RHS(Zav5State& st, const Batch& batch) {
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT, NI = dp.NI, NR = dp.NR;
  const std::int32_t option = st.par.IPRECOND;
  Entries e;
  e.reserve(dp.maxent);
  std::vector<double> R(static_cast<std::size_t>(NT) * NT), s(static_cast<std::size_t>(NT)),
      y(static_cast<std::size_t>(NT));
  // Filled only for entries with a factor above 0, and read only from e.nfix on; elements of fixed
  // entries may hold values of earlier records.
  std::vector<std::int32_t> lev(static_cast<std::size_t>(dp.maxent)),
      pos(static_cast<std::size_t>(dp.maxent));
  FixedWork fixed_work(dp.maxent);
  // Without a right-hand side vector the pass forms the diagonal blocks only.
  const bool rhs = st.RHS.size() > 0;
  const bool listing = st.mi.IPRINT >= 2;
  for (std::int64_t r = 0; r < batch.count; ++r) {
    const std::int32_t* I = batch.I + r * NI;
    const float* V = batch.R + r * NR;
    if (listing && (r + 1) % 100000 == 0) free_line("Records processed: ", r + 1);
    build_entries(dp, I, V, e);
    residual_inverse(dp, I, V, R.data(), s.data());
    // r counts within the batch, so the first ten records are those of the batch at hand.
    if (listing && r < 10) setup_record_listing(st, r + 1, I, V, e, R);
    for (std::int32_t t = 0; t < NT; ++t)
      y[static_cast<std::size_t>(t)] = V[dp.trait_rci[static_cast<std::size_t>(t)] - 1];
    for (std::int32_t q = 0; q < e.n; ++q) {
      const std::int32_t tq = e.trait[q] - 1;
      if (rhs) {
        double sum = 0.0;
        // The right-hand side element is the coefficient times the row of R for the entry's trait
        // times y. With row (2, -1), y = (10, 4) and coefficient 0.5 the entry adds 0.5 * (20 - 4)
        // = 8.
        for (std::int32_t j = 0; j < NT; ++j)
          sum += y[static_cast<std::size_t>(j)] * (R[tq * NT + j] * e.coef[q]);
        st.RHS(e.eq[q]) += sum;
      }
      if (e.factor[q] > 0)
        level_of(st, e.factor[q], e.eq[q], lev[static_cast<std::size_t>(q)],
                 pos[static_cast<std::size_t>(q)]);
    }
    if (st.fixed.F >= 1) add_fixed_part(st.fixed, option, e, R.data(), NT, fixed_work);
    // Random level blocks.
    for (std::int32_t i = e.nfix; i < e.n; ++i)
      for (std::int32_t j = e.nfix; j <= i; ++j) {
        const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
        // Only pairs within one level of one factor belong to a diagonal block; couplings between
        // levels or factors are dropped here.
        if (e.factor[i] != e.factor[j] || lev[ui] != lev[uj]) continue;
        const std::int32_t k = e.factor[i];
        // Factor number NR + 1 is the Gauss-Seidel effect, whose block order is the number of
        // absorbed traits.
        const std::int32_t b = k > st.NR() ? st.plan.NA : st.mi.RMAT(k).n_rc;
        double w = R[(e.trait[i] - 1) * NT + (e.trait[j] - 1)] * e.coef[i] * e.coef[j];
        // Two entries of one equation meet on the diagonal, so their product counts twice, as in
        // add_fixed_part.
        if (i != j && e.eq[i] == e.eq[j]) w += w;
        // Blocks lie level after level: for b = 3 each takes 6 elements, so level 2 starts at 6.
        // The cast comes first so that the whole product is formed in 64 bits.
        const std::int64_t at =
            static_cast<std::int64_t>(lev[ui] - 1) * b * (b + 1) / 2 + ipos(pos[ui], pos[uj]) - 1;
        st.D_BLOCK[static_cast<std::size_t>(k)][static_cast<std::size_t>(at)] += w;
      }
  }
  // Keeps the residual inverse of the last record in the batch. An empty batch, such as no records
  // in memory, leaves the earlier value alone.
  if (batch.count > 0) st.riif = R;
}

namespace {

// The level blocks of the random effects and of the Gauss-Seidel effect,
// zeroed.
void allocate_level_blocks(Zav5State& st) {
  const std::int32_t NR = st.NR();
  st.D_BLOCK.assign(static_cast<std::size_t>(NR + 2), {});
  if (st.plan.NA > 0) {
    const std::int64_t a = st.plan.NA;
    checked_alloc(st.run, "ZAVBMM5", "D_BLOCK", st.D_BLOCK[static_cast<std::size_t>(NR + 1)],
                  a * (a + 1) / 2 * st.plan.gs_levels, 0.0);
  }
  for (std::int32_t k = 1; k <= NR; ++k) {
    const std::int64_t b = st.mi.RMAT(k).n_rc;
    const std::int64_t count = b * (b + 1) / 2 * st.mi.NRALEV(k);
    checked_alloc(st.run, "ZAVBMM5", "D_BLOCK", st.D_BLOCK[static_cast<std::size_t>(k)], count,
                  0.0);
  }
}

// The restrictions on the fixed equations, in the stored block and the
// right-hand side; without any, the run goes on unrestricted.
void impose_fixed_restrictions(Zav5State& st) {
  const std::int32_t F = st.n.NFIX_EQ;
  fmt_line("(1X,T1,A64,I10)",
           std::string("Impose restriction on fixed equations") + std::string(31, ' '));
  free_line();
  std::int32_t ierr = 0;
  modelinfo::SET_EQ_RESTRICTIONS(st.run, st.mi, st.eqc, st.rest, 1, ierr);
  if (st.rest.NREST < 1) {
    st.par.L_REST = false;
    return;
  }
  // Only the values of the stored elements change; equations past the
  // fixed ones are outside the block and keep their right-hand side.
  std::vector<double> no_rhs;
  if (st.RHS.size() == 0) no_rhs.assign(static_cast<std::size_t>(F), 0.0);
  modelinfo::MmeForRestrictions mme;
  mme.IA = st.fixed.ia();
  mme.JA = st.fixed.ja();
  mme.A = st.fixed.values();
  mme.rhs = st.RHS.size() > 0
                ? std::span<double>(st.RHS.data(), static_cast<std::size_t>(st.RHS.size()))
                : std::span<double>(no_rhs);
  modelinfo::SET_EQ_RESTRICTIONS(st.run, st.mi, st.eqc, st.rest, 2, ierr, mme);
}

// A warning naming the fixed equations whose diagonal is (nearly) empty.
void warn_empty_covariables(Zav5State& st) {
  const std::int32_t F = st.n.NFIX_EQ;
  std::int32_t empty = 0;
  const double small = empty_diagonal_bound(st.fixed);
  for (std::int32_t i = 1; i <= F; ++i) {
    if (st.fixed.diag(i) >= small) continue;
    if (empty == 0) {
      free_line("WARNING !!!!!!!");
      free_line();
      free_line("   Sum of Square for covariable = null");
      free_line();
    }
    free_line("   Covariable no. ", i);
    ++empty;
  }
  if (empty > 0) {
    free_line();
    free_line("No. of equations for covariables with SSQ = null :", empty);
    free_line();
    free_line("CHECK DATA AND MODEL TO VERIFY THIS");
    free_line(std::string(35, '-'));
    free_line();
  }
}

// The fixed block as stored rows, restricted and factored.
void factor_fixed_block(Zav5State& st) {
  fixed_block_to_csr(st.fixed);
  if (st.par.L_REST) impose_fixed_restrictions(st);
  warn_empty_covariables(st);
  if (st.mi.IPRINT >= 1) {
    free_line();
    label_line("Number of non-zeros in fixed diagonal block .........", st.fixed.nze);
    free_line();
  }
  if (st.mi.IPRINT >= 2) print_fixed_diagonal(st);
  const mme::SetupContext cx = st.setup();
  FIX_BLOCK_FACTOR(
      st.run, st.fixed, st.mi.IFSPWSP,
      [&cx](std::span<const double> diag) { return mme::dependency_scales(cx, diag); },
      [&cx](std::int64_t e) { return mme::equation_name(cx, e); },
      std::span<const double>(st.RHS.data(), static_cast<std::size_t>(st.RHS.size())));
}

// Each level block of the random effects with its inverse variance added
// (scaled by the level's relationship diagonal), swept in place.
void invert_random_blocks(Zav5State& st) {
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t b = r.n_rc;
    const std::size_t bs = static_cast<std::size_t>(b) * (b + 1) / 2;
    const bool related = r.type == "PED" || r.type == "COR" || r.type == "GREL" ||
                         r.type == "DOM" || r.type == "PGMIX";
    const std::vector<double>& ad = st.A_DIAG[static_cast<std::size_t>(k)];
    std::vector<double> tmp(bs);
    std::vector<std::uint8_t> swept(static_cast<std::size_t>(b));
    for (std::int32_t l = 1; l <= st.mi.NRALEV(k); ++l) {
      double* blk = st.D_BLOCK[static_cast<std::size_t>(k)].data() + (l - 1) * bs;
      const double d = related && !ad.empty() ? ad[static_cast<std::size_t>(l)] : 1.0;
      for (std::size_t i = 0; i < bs; ++i)
        tmp[i] = blk[i] + d * st.GI(static_cast<std::int64_t>(i) + 1, k);
      std::fill(swept.begin(), swept.end(), 0);
      const std::vector<double> diagonal = packed_diagonal(tmp, b);
      for (std::int32_t j = 1; j <= b; ++j) {
        double pivot = 0;
        std::int32_t ier = 0;
        const double d_j = diagonal[static_cast<std::size_t>(j - 1)];
        SWEEP_PACKED(j, tmp, b, singular_below(d_j), swept, pivot, ier);
        if (block_singular(ier, pivot, d_j))
          run_log_message(st.run, LogMessage::Warning, "Diagonal block singular",
                          "Random effect no. " + INT_TO_TEXT(k),
                          "Consecutive block no. " + INT_TO_TEXT(l));
      }
      std::copy(tmp.begin(), tmp.end(), blk);
    }
  }
}

// The Gauss-Seidel level blocks swept in place: a trait without records at
// a level keeps a zero row and column.
void invert_gauss_seidel_blocks(Zav5State& st) {
  if (st.plan.NA < 1) return;
  const std::int32_t NR = st.NR();
  const std::int32_t a = st.plan.NA;
  const std::size_t bs = static_cast<std::size_t>(a) * (a + 1) / 2;
  std::vector<std::uint8_t> swept(static_cast<std::size_t>(a));
  for (std::int32_t l = 1; l <= st.plan.gs_levels; ++l) {
    double* blk = st.D_BLOCK[static_cast<std::size_t>(NR + 1)].data() + (l - 1) * bs;
    std::fill(swept.begin(), swept.end(), 0);
    const std::span<double> block(blk, bs);
    const std::vector<double> diagonal = packed_diagonal(block, a);
    const double largest = *std::max_element(diagonal.begin(), diagonal.end());
    for (std::int32_t j = 1; j <= a; ++j) {
      const double d_j = diagonal[static_cast<std::size_t>(j - 1)];
      if (d_j <= kSingularPivot * largest) continue;
      double pivot = 0;
      std::int32_t ier = 0;
      SWEEP_PACKED(j, block, a, singular_below(d_j), swept, pivot, ier);
      if (block_singular(ier, pivot, d_j))
        run_log_message(st.run, LogMessage::Warning, "Diagonal block singular",
                        "Random effect no. " + INT_TO_TEXT(NR + 1),
                        "Consecutive block no. " + INT_TO_TEXT(l));
    }
  }
}

void print_first_rhs(const Zav5State& st) {
  free_line();
  free_line("First max. 250 RHS");
  free_line();
  free_line("      EQ-NO.     RHS");
  for (std::int32_t i = 1; i <= std::min<std::int64_t>(250, st.RHS.size()); ++i)
    fmt_line("(I10,T15,G15.8)", i, st.RHS(i));
}

}  // namespace

void ZAVBMM5(Zav5State& st, std::int32_t& status) {
  status = 0;
  const std::int32_t F = st.n.NFIX_EQ;
  if (st.mi.IPRINT >= 1) print_structure(st);
  fixed_block_alloc(st.run, st.fixed, F, st.par.IPRECOND);
  allocate_level_blocks(st);
  if (st.RHS.size() > 0) st.RHS.fill(0.0);
  for_each_batch(st.rec, [&](const Batch& b) { SETUP_DIAG_RHS(st, b); });
  if (F >= 1) factor_fixed_block(st);
  if (st.mi.IPRINT >= 2) print_levels(st);
  invert_random_blocks(st);
  invert_gauss_seidel_blocks(st);
  if (st.mi.IPRINT >= 2) {
    free_line("After adding inverse variance structure");
    print_levels(st);
  }
  if (st.mi.IPRINT >= 1 && st.RHS.size() > 0) print_first_rhs(st);
}

}  // namespace zav::iod
