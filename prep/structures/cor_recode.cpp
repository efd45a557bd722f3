/*
 * Rewrites a user-supplied matrix from identities to level numbers. COR_RECODE reads the file
 * element by element, translates both identities, collects the values in the shared sparse store
 * and has ZAVWAI write them in row and column order. The store is the pedigree steps' work space,
 * so it is cleared before use and again afterwards. Level numbers must already exist, which is why
 * this follows the checking and pedigree passes.
 */
#include "prep/structures/cor_recode.h"

#include <string>

#include "common/fio/format.h"
#include "common/listing/listing.h"
#include "prep/core/listing.h"
#include "prep/pedigree/zavwai.h"
#include "prep/structures/cor_check.h"
#include "prep/structures/element_file.h"
#include "prep/structures/pgmix_check.h"
#include "prep/structures/unmatched_elements.h"

namespace zav::prep::structures {

namespace {

// The count given to the listing at the end must equal the 11 lines written here, blank ones
// included; change both together.
void repeated_pairs_warning(RunContext& run, const modelinfo::RmatRecord& r, std::int32_t k) {
  data::page_check(run, 66);
  blank_line();
  blank_line();
  fio::write_formatted(kListing, "(T18,A)", "WARNING WARNING WARNING WARNING");
  blank_line();
  fio::write_formatted(kListing, "(T18,A)", "Variance structure file: " + r.file_name.str());
  blank_line();
  fio::write_formatted(kListing, "(T18,A,I18)", "For random factor: ", k);
  fio::write_formatted(kListing, "(T18,A)", "Contains both upper and lower off-diagonal elements");
  blank_line();
  fio::write_formatted(kListing, "(T18,A)", "The element that appeares last is used");
  blank_line();
  Listing(run).count(11);
}

}  // namespace

void COR_RECODE(StructureRun& s, pedigree::PedigreeRun& p, std::int32_t k) {
  RunContext& run = s.run;
  modelinfo::RmatRecord& r = s.RMAT(k);
  pedigree::clear_sparse_store(p);

  const std::string file = r.file_name.str();
  StructureFileReader in(run);
  if (const int st = in.open(file, file_kind(r.file_format, file)); st != 0)
    fatal_stop(run, "ERROR opening the internal file contaning " + type12(r),
               "for random factor " + INT_TO_TEXT(k), "", fatal_code(st));
  std::int32_t id1 = 0, id2 = 0;
  double value = 0.0;
  int st = in.read_element(id1, id2, value);
  if (st != 0)
    fatal_stop(run, "ERROR reading first record in the internal file contaning " + type12(r),
               "for random factor " + INT_TO_TEXT(k), "", fatal_code(st));
  // The leading record of the log-determinant, as the checking pass takes it.
  if (id1 == 0 && id2 == 0) {
    r.ldet = value;
    r.l_ldet = true;
    st = in.read_element(id1, id2, value);
  }
  if (k < 1 || k > 999)
    fatal_stop(run, "ERROR COR_RECODE only works for random factor 1 to 999",
               "The subroutine is called with random factor no. " + INT_TO_TEXT(k), "");

  const bool cor = r.type == "COR";
  const std::int32_t owner = matrix_owner(s, k);
  const std::int32_t n = s.dims.NRALEV(owner);
  // Returns the level of an identity, or 0 when it is unknown or its number lies outside 1..n. COR
  // looks in the factor's own level tree, the other types in the animal list of the associated
  // factor. The upper limit keeps all stored rows within the n rows that ZAVWAI writes.
  auto level = [&](std::int32_t id) -> std::int32_t {
    std::int32_t l = 0;
    if (cor) {
      const std::int32_t row = data::ifl_find(s.w, id, s.dims.ITOPR(k));
      l = row > 0 ? s.w.IFL(ifl::kLevel, row) : 0;
    } else {
      const std::int32_t row = idl_find(s.w, id, s.dims.ITOPA(owner));
      l = row > 0 ? s.w.IDL(idl::kNumber, row) : 0;
    }
    return l >= 1 && l <= n ? l : 0;
  };

  pedigree::SparseStore store = pedigree::sparse_store(p);
  UnmatchedElements unmatched(
      k, "The random ID marked with x is not in the data file for the associated with");
  std::int32_t repeated = 0;
  for (; st == 0; st = in.read_element(id1, id2, value)) {
    const std::int32_t l1 = level(id1);
    const std::int32_t l2 = level(id2);
    // One unknown identity is enough to drop the element; the flags tell the report which of the
    // two was found.
    if (l1 == 0 || l2 == 0) {
      unmatched.add(run, id1, l1 != 0, id2, l2 != 0);
      continue;
    }
    // Both orders of a pair reach the same element, so the later record wins: levels (7, 3) with
    // 0.5 followed by (3, 7) with 0.4 leave one element of 0.4 and raise repeated by 1. A pair
    // repeated in the same order is counted as well.
    pedigree::SPARSE_SET(store, l1, l2, value, repeated);
  }
  in.close();
  unmatched.finish(run);

  // The code selects the file stem: 4 gives COR, 5 DOM and 6 IBD.
  const std::int32_t code = cor ? 4 : r.type == "DOM" ? 5 : 6;
  // With is_ped false ZAVWAI neither stores nor compares the count, so its return value is kept
  // here. Dropped and repeated records are therefore not included in n_elem(1).
  r.n_elem(1) = pedigree::ZAVWAI(store, k, n, code, {false, &r.n_elem, s.IPRINT});
  if (repeated > 0) repeated_pairs_warning(run, r, k);
  pedigree::clear_sparse_store(p);
}

}  // namespace zav::prep::structures
