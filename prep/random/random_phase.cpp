/*
 * Turns the codes of the random factors into levels and matrices and then gives every effect its
 * place among the equations. RANDOM_FACTOR_PHASE must run first: it leaves the random offsets in
 * NBEGRA and NBEGRAT counted from zero, and their total in eq.n_random_eq. NUMBER_EQUATIONS puts
 * the regressions and fixed levels in front and shifts those offsets by their number. It shifts
 * them in place, so a second call without a new random phase would move them twice. Sums are
 * formed in 64 bits and checked against the 4-byte limit.
 */
#include "prep/random/random_phase.h"

#include <algorithm>
#include <string>

#include "common/process/stop.h"
#include "prep/core/number_levels.h"
#include "prep/pedigree/pedigree_phase.h"
#include "prep/structures/pgmix_check.h"
#include "prep/structures/structure_phase.h"

namespace zav::prep::data {

namespace {

using modelinfo::ModelRecord;
using modelinfo::RmatRecord;

// These types have no matrix file and no pedigree, so their levels come from the data codes or, in
// pass 5, from the regressions.
bool is_level_type(const RmatRecord& r) {
  return r.type == "I" || r.type == "SNP";
}

// Regression levels of a factor that has one level in the data: the
// largest number, over the traits, of their level-numbered regressions
// nested within the factor.
std::int32_t regression_levels(const ModelState& ms, std::int32_t k) {
  std::int32_t n = 0;
  for (std::int32_t i = 1; i <= ms.NTRAIT; ++i) {
    const ModelRecord& m = ms.MODEL(i);
    if (m.n_r_n_reg <= 0) continue;
    std::int32_t c = 0;
    // The comparison adds 0 or 1: of three regressions, two of which name factor k with a level
    // number above 0, c becomes 2.
    for (std::int32_t r = 1; r <= m.n_reg; ++r) c += m.reg_r_matno(r) == k && m.reg_n_level(r) > 0;
    // The traits share the factor's levels, so the largest count is enough: 2 and 3 regressions in
    // two traits give 3 levels, not 5.
    n = std::max(n, c);
  }
  return n;
}

}  // namespace

// Goes through all factors even after one has failed, so the log names every unsuitable factor
// before the caller ends the run.
bool structures_prepared(RunContext& run, const ModelState& ms) {
  bool all = true;
  for (std::int32_t k = 1; k <= ms.NRANDOM; ++k) {
    const RmatRecord& r = ms.RMAT(k);
    if (is_level_type(r) || pedigree::is_pedigree_type(r) || structures::is_user_matrix(r))
      continue;
    run_log_message(run, LogMessage::Warning,
                    "Random factor " + INT_TO_TEXT(k) + " has the variance structure " +
                        std::string(r.type.trimmed()),
                    "ZAV1 prepares the structures I, SNP, PED, PGMIX, COR, DOM, ABS_QTL and GREL",
                    "");
    all = false;
  }
  return all;
}

void RANDOM_FACTOR_PHASE(RunContext& run, StepTimer& timer, ModelState& ms, WorkArrays& w,
                         ModelDims& dims, EquationCounts& eq,
                         const pedigree::PedigreeSettings& ped) {
  if (!structures_prepared(run, ms)) {
    fatal_stop(run, "Illegal variance structure for the random-factor phase", "", "");
  }
  const std::int32_t NRANDOM = ms.NRANDOM;
  // The passes insert into trees whose roots are kept here; 0 means an empty tree, so the roots
  // must be cleared before the first insertion.
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    dims.NRALEV(k) = 0;
    dims.ITPHGS(k) = 0;
    dims.ITP_FPHGS(k) = 0;
    dims.ITOPAS(k) = 0;
  }
  eq.n_random_eq = 0;
  eq.n_ids = 0;

  // Pass 1: the pedigrees.
  pedigree::PedigreeRun pr{run, w, dims, ms.RMAT, ped.ITASK, ped.IMETHOD, ped.IPRINT, ped.NTHREADS};
  structures::StructureRun s{run, w, dims, ms.RMAT, NRANDOM, ped.IPRINT};
  // Shared by passes 1 and 2 and tested only after both, so that the errors of several factors are
  // reported in one run.
  std::int32_t error_status = 0;
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    if (pedigree::is_pedigree_type(ms.RMAT(k))) pedigree::PEDIGREE_READ_PASS(pr, k, error_status);
  STEP_TIMING(run, timer, 1, 1, "Recoding effect codes");

  // Pass 2: the user-supplied and genomic matrices are checked; the other
  // factors get their levels in ascending code order.
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    if (!structures::CHECK_STRUCTURE_FILE(s, k, error_status))
      NUMBER_LEVELS(w, run, dims.ITOPR(k), dims.ITOPRS(k), 0, dims.NRALEV(k));
  STEP_TIMING(run, timer, 1, 1, "Checking $VAR_STR files");
  if (error_status != 0)
    RUN_LOG(run, "Error(s) found in variance structure file(s)", "", "", error_status);

  // Pass 3: completion, inbreeding and the inverse relationship matrices;
  // the single-step inverse of a PGMIX factor from its A^(-1).
  std::int32_t animals = 0;
  // The order within a factor matters: the single-step inverse is built from the A^(-1) that
  // PEDIGREE_PROCESS_PASS has just made.
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    if (!pedigree::is_pedigree_type(ms.RMAT(k))) continue;
    pedigree::PEDIGREE_PROCESS_PASS(pr, timer, k, animals, eq.n_ids);
    if (!pedigree::is_pgmix(ms.RMAT(k))) continue;
    // One work object per PGMIX factor, used by both PGMIX_CHECK calls, so the second call works
    // with the same object as the checking call and nothing passes to the next factor.
    structures::PgmixWork work;
    structures::PgmixRun pg{s, timer, work};
    structures::PGMIX_CHECK(pg, structures::PgmixMode::checking, k);
    structures::PGMIX_CHECK(
        pg, ms.RMAT(k).l_reuse ? structures::PgmixMode::reusing : structures::PgmixMode::computing,
        k);
  }

  // Pass 4: the user-supplied and genomic matrices are recoded.
  for (std::int32_t k = 1; k <= NRANDOM; ++k) structures::RECODE_STRUCTURE_FILE(s, pr, k);

  // Pass 5: a factor of type I or SNP with one level that carries
  // level-numbered random regressions gets the levels 1..n (without such
  // regressions it keeps its one level); the levels of the matrix types.
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    // True means that the levels of this factor have been dealt with there, and the one-level rule
    // below is skipped.
    if (structures::STRUCTURE_LEVELS(s, k)) continue;
    if (!is_level_type(ms.RMAT(k)) || dims.NRALEV(k) != 1) continue;
    const std::int32_t n = regression_levels(ms, k);
    if (n <= 0) continue;
    // Starting from an empty tree drops the single code from the data; the codes 1..n are inserted
    // instead and numbered anew, which replaces NRALEV(k).
    dims.ITOPR(k) = 0;
    std::int32_t flag = 0;
    for (std::int32_t c = 1; c <= n; ++c) ifl_insert(w, run, c, dims.ITOPR(k), 1, flag);
    NUMBER_LEVELS(w, run, dims.ITOPR(k), dims.ITOPRS(k), 0, dims.NRALEV(k));
  }

  // Equation offsets of the random factors (before the fixed equations are known).
  std::int64_t G = 0;
  // Offsets are the number of equations in front of a block. If factor 1 has 100 levels and n_rc =
  // 2, it gets offset 0 and factor 2 gets offset 200.
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    RmatRecord& r = ms.RMAT(k);
    dims.NBEGRA(k) = static_cast<std::int32_t>(G);
    r.n_anim(1) = dims.NRALEV(k);
    if (r.n_traits >= 1) dims.NBEGRAT(1, k) = static_cast<std::int32_t>(G);
    // trait_blk_start counts from 1, so 1 is taken off to get an offset; the first trait starts
    // with the factor itself.
    for (std::int32_t j = 2; j <= r.n_traits; ++j)
      dims.NBEGRAT(j, k) = static_cast<std::int32_t>(G + r.trait_blk_start(j) - 1);
    G += std::int64_t{dims.NRALEV(k)} * r.n_rc;
  }
  // G never falls from factor to factor, so a total within the limit proves that the offsets
  // narrowed to 4 bytes above were within it too.
  if (G > 2147483647) {
    fatal_stop(run, "The number of random equations exceeds the 4-byte integer range",
               "Number of random equations: " + INT8_TO_TEXT(G), "");
  }
  eq.n_random_eq = static_cast<std::int32_t>(G);
  STEP_TIMING(run, timer, 1, 1, "Processing $VAR_STR data files");
}

// Works in three stages: number the fixed levels, place the regressions by type, then shift the
// fixed and random blocks behind what precedes them. The levels must come first because a nested
// regression needs NLEV.
void NUMBER_EQUATIONS(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims,
                      EquationCounts& eq) {
  const std::int32_t NT = ms.NTRAIT;
  dims.NLEV.fill(0);
  std::int64_t F = 0;
  for (std::int32_t i = 1; i <= NT; ++i) {
    const ModelRecord& m = ms.MODEL(i);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      std::int32_t count = 0;
      NUMBER_LEVELS(w, run, dims.IFT(i, j), dims.IFTS(i, j), 0, count);
      dims.NLEV(i, j) = count;
      // An effect without an intercept takes no equations of its own, but its NLEV is still needed
      // by regressions nested within it.
      if (m.intercept(j)) {
        dims.NBEGF(i, j) = static_cast<std::int32_t>(F);
        F += count;
      } else {
        dims.NBEGF(i, j) = 0;
      }
    }
  }

  std::int64_t R = 0;
  eq.n_covariables = 0;
  for (std::int32_t i = 1; i <= NT; ++i) eq.n_covariables += ms.MODEL(i).n_reg;
  // Types 0 and 1 have separate loops over all traits so that every overall regression precedes
  // every nested one.
  for (std::int32_t i = 1; i <= NT; ++i) {
    ModelRecord& m = ms.MODEL(i);
    for (std::int32_t r = 1; r <= m.n_reg; ++r) {
      if (m.reg_type(r) != 0) continue;
      dims.NBEGREG(i, r) = static_cast<std::int32_t>(R);
      ++R;
      m.reg_n_rci(r) = 0;
    }
  }
  for (std::int32_t i = 1; i <= NT; ++i) {
    ModelRecord& m = ms.MODEL(i);
    for (std::int32_t r = 1; r <= m.n_reg; ++r) {
      if (m.reg_type(r) != 1) continue;
      const std::int32_t e = m.reg_n_ef_no(r);
      dims.NBEGREG(i, r) = static_cast<std::int32_t>(R);
      // One equation for each level of the fixed effect e: a regression nested within an effect of
      // 12 levels moves R on by 12.
      R += dims.NLEV(i, e);
      m.reg_n_rci(r) = m.ef_rci(e);
    }
  }
  // Regressions of type 2 lie inside the block of a random factor and add nothing to R. They need
  // the final R and F, so this loop follows the other two.
  for (std::int32_t i = 1; i <= NT; ++i) {
    const ModelRecord& m = ms.MODEL(i);
    for (std::int32_t r = 1; r <= m.n_reg; ++r) {
      if (m.reg_type(r) != 2) continue;
      const std::int32_t k = m.reg_r_matno(r);
      // NBEGRA(k) is still relative to the random block here, hence the added F + R. With R = 5, F
      // = 20, NBEGRA(k) = 100 and position 2 the offset is 126. Had the shift below been done
      // first, R + F would be counted twice.
      dims.NBEGREG(i, r) =
          static_cast<std::int32_t>(m.reg_rmat_pos(r) + dims.NBEGRA(k) + F + R - 1);
    }
  }

  const std::int64_t total = R + F + eq.n_random_eq;
  if (total > 2147483647) {
    fatal_stop(run, "The number of equations exceeds the 4-byte integer range",
               "Number of equations: " + INT8_TO_TEXT(total), "");
  }
  // The fixed offsets were counted from 0 before R was known; now they move behind the
  // regressions.
  for (std::int32_t i = 1; i <= NT; ++i)
    for (std::int32_t j = 1; j <= ms.MODEL(i).n_fixed; ++j)
      dims.NBEGF(i, j) += static_cast<std::int32_t>(R);
  for (std::int32_t k = 1; k <= ms.NRANDOM; ++k) {
    dims.NBEGRA(k) += static_cast<std::int32_t>(R + F);
    for (std::int32_t j = 1; j <= ms.RMAT(k).n_traits; ++j)
      dims.NBEGRAT(j, k) += static_cast<std::int32_t>(R + F);
  }
  // An end mark after the last factor: NBEGRA(k + 1) - NBEGRA(k) is the number of equations of
  // factor k for the last one too. NBEGRA must have room for NRANDOM + 1 entries.
  dims.NBEGRA(ms.NRANDOM + 1) = static_cast<std::int32_t>(total);
  eq.n_fixed_reg = static_cast<std::int32_t>(R);
  eq.n_fixed_levels = static_cast<std::int32_t>(F);
  eq.n_fixed_eq = static_cast<std::int32_t>(R + F);
}

}  // namespace zav::prep::data
