/*
 * Turns the pedigree of random factor k into the inverse of its relationship matrix, along with
 * the log determinant and the listings. PEDIGREE_READ_PASS comes first and loads the pedigree;
 * PEDIGREE_PROCESS_PASS then builds the chain, counts it, computes the inverse by the factor's
 * method and, for type PED, writes it to disk. The steps share the IDL rows, linked from the head
 * through idl::kNext until 0, and a single sparse store. Because of that shared store, the reduced
 * inverse has to be written before the full one is started.
 */
#include "prep/pedigree/pedigree_phase.h"

#include <algorithm>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "prep/core/number_levels.h"
#include "prep/pedigree/ainv_contrib.h"
#include "prep/pedigree/ainv_noinbreed.h"
#include "prep/pedigree/inbreeding.h"
#include "prep/pedigree/parent_order.h"
#include "prep/pedigree/pedigree_chain.h"
#include "prep/pedigree/process_pedigree.h"
#include "prep/pedigree/read_pedigree.h"
#include "prep/pedigree/zavwai.h"

namespace zav::prep::pedigree {

namespace {

constexpr std::int32_t kListedAnimals = 250;
constexpr std::int32_t kListedGroups = 100;

void count_line(std::string_view text, std::int64_t value) {
  fio::write_formatted(fio::kStdout, "(1X,T18,A,T60,I12)", text, value);
}

void phantom_group_listing(PedigreeRun& p, std::int32_t k) {
  RunContext& run = p.run;
  Listing(run).page_after(68);
  screen_line(" ");
  fio::write_list(fio::kStdout, "Levels for phantom parent groups");
  fio::write_list(fio::kStdout, "for random factor", k);
  fio::write_list(fio::kStdout, "         Code    N-obs");
  // The count must match the lines just written, here one blank and three of text; change it
  // together with them.
  Listing(run).count(4);
  std::int32_t shown = 0;
  // The group rows form a linked list through IFL(1, r) that ends at 0; the listing stops after
  // 100 groups even if the list goes on.
  for (std::int32_t r = p.dims.ITPHGS(k); r != 0 && shown < kListedGroups;
       r = p.w.IFL(1, r), ++shown) {
    Listing(run).page_after(77);
    fio::write_formatted(fio::kStdout, "(1X,I13,I9)", p.w.IFL(2, r), p.w.IFL(3, r));
    Listing(run).count();
  }
}

void inbreeding_header(RunContext& run, std::int32_t k) {
  Listing(run).page_after(63);
  screen_line("");
  screen_line("");
  fio::write_formatted(fio::kStdout, "(A,I0)", "              Random factor ", k);
  screen_line("              Max first 250 values in AD and LD,");
  screen_line(std::string("              the diagonal elements in A and L") + " for L'L=A");
  screen_line("");
  fio::write_formatted(fio::kStdout, "(1X,7A11,A10,A11)", "Code", "N-Obs", "C-no", "B-D", "Sire",
                       "Dam/MGS", "N-desc", "A-D", "L-D");
  Listing(run).count(7);
}

// One line of the inbreeding listing: IDL elements 2 to 7 and 13, A(i,i), L(i,i).
std::string inbreeding_line(const PedigreeRun& p, std::int32_t row, double ad, double ld) {
  const auto& IDL = p.w.IDL;
  return fio::format_text("(1X,7I11,G14.4,G11.4)", IDL(idl::kId, row), IDL(idl::kRecords, row),
                          IDL(idl::kNumber, row), IDL(idl::kSort, row), IDL(idl::kSire, row),
                          IDL(idl::kDam, row), IDL(idl::kProgeny, row), ad, ld);
}

// The methods without inbreeding need no parent-first order, but a pedigree
// whose parents form a loop is no pedigree: refused as the inbreeding
// methods refuse it.
void refuse_parent_loops(PedigreeRun& p, std::int32_t k, std::int32_t head) {
  ParentPairs pairs;
  std::vector<std::int32_t> chain;
  chain_parents(p, head, p.dims.NRALEV(k), pairs, chain);
  // Phantom parent groups (identities below 1) have no parents of their own.
  const auto& IDL = p.w.IDL;
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    if (IDL(idl::kId, row) >= 1) continue;
    const std::int32_t a = IDL(idl::kNumber, row);
    // The pairs are indexed by recoded number, not by IDL row, hence the detour through
    // idl::kNumber.
    pairs.first(a) = 0;
    pairs.second(a) = 0;
  }
  ParentFirstOrder order;
  std::string error;
  // Only success matters here and the order itself is dropped. Besides loops, this also refuses an
  // animal that is its own parent and a parent number outside the range.
  if (!parent_first_order(pairs, chain, order, error))
    fatal_stop(p.run, "ERROR - the pedigree of random effect " + INT_TO_TEXT(k) + " cannot be used",
               error, "");
}

// Runs method 1 or 11, copies the diagonals into the factor's own record, writes one line per
// chain row and adds the contributions to the sparse store. The caller must have cleared the
// store, since contributions are added to what it holds.
void with_inbreeding(PedigreeRun& p, std::int32_t k, double& ln_sum) {
  modelinfo::RmatRecord& rm = p.RMAT(k);
  const std::int32_t n = p.dims.NRALEV(k);
  const std::int32_t head = p.dims.ITOPAS(k);
  p.w.AD.fill(0.0);
  p.w.LD.fill(0.0);
  ln_sum = 0.0;
  ParentPairs pairs;
  std::vector<std::int32_t> chain;
  chain_parents(p, head, n, pairs, chain);
  INBREEDING(p.run, rm.method, pairs, chain, p.w.AD, p.w.LD, ln_sum, p.NTHREADS);
  // Method 11 returns F and method 1 returns 1 + F; adding 1 puts both on the same scale, so F =
  // 0.25 becomes 1.25.
  if (rm.method == 11)
    for (std::int32_t i = 1; i <= n; ++i) p.w.AD(i) += 1.0;
  // INBREEDING sums ln LD, which is half of ln|A|. Two unrelated founders and their child have LD
  // 1, 1 and sqrt(0.5): the sum is -0.347 and doubling gives -0.693 = ln 0.5.
  ln_sum *= 2.0;

  std::vector<std::int32_t> rows;
  rows.reserve(static_cast<std::size_t>(n));
  // The chain can only be walked one link at a time, so its rows are collected in a vector that
  // the parallel loop can index.
  for (std::int32_t row = p.w.IDL(idl::kNext, head); row != 0; row = p.w.IDL(idl::kNext, row)) {
    const std::int32_t r = p.w.IDL(idl::kNumber, row);
    rm.ad(r) = p.w.AD(r);
    rm.ld(r) = p.w.LD(r);
    rows.push_back(row);
  }
  // The lines are laid out in blocks, in parallel where the run has
  // threads, and written in chain order.
  const bool listing = p.IPRINT > 1;
  if (listing) inbreeding_header(p.run, k);
  // Blocks limit how many formatted lines are held in memory at once: 70000 rows are handled as
  // 65536 and then 4464.
  constexpr std::size_t kBlock = 65536;
  std::vector<std::string> lines;
  for (std::size_t first = 0; first < rows.size(); first += kBlock) {
    const std::size_t count = std::min(kBlock, rows.size() - first);
    // The vector gets its full size before the parallel loop, so each iteration assigns only its
    // own element and none of them resizes it.
    lines.assign(count, std::string());
#pragma omp parallel for num_threads(std::max(p.NTHREADS, 1)) schedule(static)
    for (std::size_t q = 0; q < count; ++q) {
      const std::int32_t row = rows[first + q];
      const std::int32_t r = p.w.IDL(idl::kNumber, row);
      lines[q] = inbreeding_line(p, row, rm.ad(r), rm.ld(r));
    }
    // This loop stays serial to keep chain order. Each line goes to the inbreeding unit, but only
    // the first 250 of the whole chain, counted across blocks by first + q, reach the listing.
    for (std::size_t q = 0; q < count; ++q) {
      fio::write_line(unit::kInbreed, lines[q]);
      if (listing && first + q < static_cast<std::size_t>(kListedAnimals)) {
        Listing(p.run).page_after(77);
        screen_line(lines[q]);
        Listing(p.run).count();
      }
    }
  }
  SparseStore store = sparse_store(p);
  AINV_CONTRIB(store, chain_rows(p, head), p.w.LD);
}

// Lists the counts of animals with data, in the pedigree and of phantom
// parent groups, with the code of the extra group.
void report_pedigree_counts(PedigreeRun& p, std::int32_t k, std::int32_t head) {
  // Besides printing, this sets IEQNEP(k) and n_anim(1). For method 6 it needs n_phg as recounted
  // from the finished chain, because NRALEV(k) includes the group rows: 1000 levels with 12 groups
  // are reported as 988 animals.
  RunContext& run = p.run;
  modelinfo::RmatRecord& rm = p.RMAT(k);
  auto& dims = p.dims;
  const std::int32_t method = rm.method;
  auto& IDL = p.w.IDL;
  screen_line(" ");
  count_line("Number of animals with data", dims.N_AWD(k));
  count_line("Number of animals in pedigree", dims.NRALEV(k) - (method == 6 ? rm.n_phg : 0));
  Listing(run).count(3);
  if (method == 6) {
    count_line("Number of phantom parent groups", rm.n_phg);
    Listing(run).count();
    if (dims.NPHNUL(k) > 0) {
      // The extra group is the row after the head.
      dims.IEQNEP(k) = IDL(idl::kNumber, IDL(idl::kNext, head));
      count_line("Code used for extra phantom parent group", dims.IEQNEP(k));
      Listing(run).count();
    }
  }
  rm.n_anim(1) = dims.NRALEV(k);
}

// The relationship inverse of the RAM pedigree, written as the structure's
// second matrix.
void ram_pedigree(PedigreeRun& p, std::int32_t k, std::int32_t head) {
  RunContext& run = p.run;
  modelinfo::RmatRecord& rm = p.RMAT(k);
  auto& dims = p.dims;
  // This sum is local and dropped on return; the determinant kept for the factor comes from the
  // full inverse.
  double ln_sum = 0.0;
  clear_sparse_store(p);
  SparseStore store = sparse_store(p);
  ZAVA24(store, chain_rows(p, head), ln_sum, 2);
  // ZAVA24 adds contributions for parents only, so the rows that hold elements give the number of
  // animals in the reduced pedigree.
  rm.n_anim(2) = rows_with_elements(store, dims.NRALEV(k));
  count_line("Number of animals in RAM-pedigree", rm.n_anim(2));
  Listing(run).count();
  ZAVWAI(store, k, dims.NRALEV(k), 2, {true, &rm.n_elem, p.IPRINT});
}

// The inverse of the relationship matrix by the factor's method, with the
// log of its determinant in ln_sum.
void compute_a_inverse(PedigreeRun& p, std::int32_t k, std::int32_t head, double& ln_sum) {
  RunContext& run = p.run;
  modelinfo::RmatRecord& rm = p.RMAT(k);
  auto& dims = p.dims;
  const std::int32_t method = rm.method;
  // The widening comes before the addition, so a level count near the 4-byte limit does not
  // overflow. With 5 levels the extent is 7, for indexes 0 to 6.
  const std::int64_t extent = static_cast<std::int64_t>(dims.NRALEV(k)) + 2;  // 0..NRALEV+1
  checked_alloc(run, run.id(), "RMAT(K)%AD", rm.ad, extent, 0.0, 0);
  checked_alloc(run, run.id(), "RMAT(K)%LD", rm.ld, extent, 0.0, 0);

  switch (method) {
    case 1:
    case 11:
      with_inbreeding(p, k, ln_sum);
      break;
    case 2:
    case 4:
    case 6: {
      refuse_parent_loops(p, k, head);
      // Without inbreeding F is 0 for each animal, so the diagonal of A is 1 throughout. LD is not
      // computed on this path and keeps its zeros.
      rm.ad.fill(1.0);
      SparseStore store = sparse_store(p);
      // Only method 6 passes the group arguments, which can add ran_factor to the diagonal of the
      // group rows. Both calls return ln|A| itself, so nothing is doubled here as it is in
      // with_inbreeding.
      if (method == 6)
        AINV_NOINBREED(store, chain_rows(p, head), ln_sum, 6, rm.l_random_phg, rm.ran_factor);
      else
        AINV_NOINBREED(store, chain_rows(p, head), ln_sum, method);
      break;
    }
    case 3:
    case 5:
      fatal_stop(run, "Illegal method for computing A**(-1)",
                 "Method " + INT_TO_TEXT(method) + " not implemented yet", "");
    default:
      fatal_stop(run, "Illegal method for computing A**(-1)",
                 "Random factor (co-variance matrix) no.: " + INT_TO_TEXT(k), "");
  }
}

// The list of the phantom parent groups: code and number of each.
void list_phantom_groups(PedigreeRun& p, std::int32_t k, std::int32_t head) {
  modelinfo::RmatRecord& rm = p.RMAT(k);
  auto& dims = p.dims;
  auto& IDL = p.w.IDL;
  // The table has one row per group. The test for an ID below 1 is the one used to count n_phg, so
  // the rows are filled exactly, and the bound on i keeps writes inside the table.
  rm.phg_list.assign(std::max(rm.n_phg, 0), 2, 0);
  std::int32_t i = 0;
  for (std::int32_t row = IDL(idl::kNext, head); row != 0 && i < rm.n_phg;
       row = IDL(idl::kNext, row))
    if (IDL(idl::kId, row) < 1) {
      ++i;
      rm.phg_list(i, 1) = IDL(idl::kId, row);
      rm.phg_list(i, 2) = IDL(idl::kNumber, row);
    }
  if (p.IPRINT > 0 && dims.ITPPHG(k) != 0) phantom_group_listing(p, k);
}

}  // namespace

void PEDIGREE_READ_PASS(PedigreeRun& p, std::int32_t k, std::int32_t& status) {
  RunContext& run = p.run;
  Listing(run).page_after(66);
  screen_line(" ");
  count_line("Pedigree information for random matrix", k);
  Listing(run).count(2);
  // The level count held in NRALEV(k) at this stage is provisional; PEDIGREE_PROCESS_PASS replaces
  // it with the count from the finished chain.
  data::NUMBER_LEVELS(p.w, run, p.dims.ITOPR(k), p.dims.ITOPRS(k), 0, p.dims.NRALEV(k));
  READ_PEDIGREE(p, k, status);
}

void PEDIGREE_PROCESS_PASS(PedigreeRun& p, StepTimer& timer, std::int32_t k,
                           std::int32_t& running_count, std::int32_t& n_ids) {
  RunContext& run = p.run;
  modelinfo::RmatRecord& rm = p.RMAT(k);
  const std::int32_t method = rm.method;
  auto& dims = p.dims;
  auto& IDL = p.w.IDL;

  dims.IEQNEP(k) = 0;
  if (method == 6) {
    std::int32_t groups = 0;
    // This counts the groups in the factor's own group list. NPHG(k) keeps that figure, while
    // n_phg is replaced further down by a count over the chain, which also holds the extra group.
    data::NUMBER_LEVELS(p.w, run, dims.ITPPHG(k), dims.ITPHGS(k), 0, groups);
    dims.NPHG(k) = groups;
    rm.n_phg = groups;
    if (p.IPRINT > 0 && dims.ITPPHG(k) != 0) phantom_group_listing(p, k);
  }

  std::int32_t count = 0;
  PROCESS_PEDIGREE(p, k, 0, count);
  dims.NRALEV(k) = count;
  // Methods below 5 and method 11 add one more than the level count: 1000 levels add 1001 under
  // method 2 but 1000 under method 6.
  running_count += count + ((method < 5 || method == 11) ? 1 : 0);
  const std::int32_t head = dims.ITOPAS(k);
  if (method == 6) {
    // Every row of the chain with an ID of 0 or below is a group: the
    // negative codes of the file and the extra group.
    std::int32_t groups = 0;
    for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row))
      if (IDL(idl::kId, row) <= 0) ++groups;
    rm.n_phg = groups;
  }

  report_pedigree_counts(p, k, head);
  // The reduced inverse uses the same store, so it is computed and written out before the store is
  // cleared for the full inverse.
  if (rm.l_ram) ram_pedigree(p, k, head);

  clear_sparse_store(p);
  double ln_sum = 0.0;
  compute_a_inverse(p, k, head, ln_sum);
  rm.ldet = ln_sum;
  rm.l_ldet = true;

  n_ids = 0;
  // Counts each row after the head, phantom parent groups included.
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) ++n_ids;
  STEP_TIMING(run, timer, 1, 1, "Processing pedigree");

  if (rm.type == "PED") {
    // The handle opened in compute_a_inverse is gone, but the elements stay in the storage behind
    // p, so a new handle reaches them as long as nothing clears the store in between.
    SparseStore store = sparse_store(p);
    ZAVWAI(store, k, dims.NRALEV(k), 1, {true, &rm.n_elem, p.IPRINT});
    STEP_TIMING(run, timer, 1, 1, "Writing A^(-1) to disk");
  }
  // The work arrays can be wiped because with_inbreeding has already copied the diagonals into the
  // factor's record.
  p.w.AD.fill(0.0);
  p.w.LD.fill(0.0);

  if (rm.type == "PED" && method == 6) list_phantom_groups(p, k, head);
}

}  // namespace zav::prep::pedigree
