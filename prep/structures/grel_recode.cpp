/*
 * Converts elements given by identity into a full lower triangle ordered by level number. Each
 * identity is looked up in the tree at ITOPR(k), matched elements go to a packed array and
 * unmatched ones are collected. The output file is opened only after the whole input has been
 * read. The tree and NRALEV(k) must therefore be complete on entry, since they fix both the lookup
 * and the array size.
 */
#include "prep/structures/grel_recode.h"

#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"
#include "prep/pedigree/sparse_matrix_file.h"
#include "prep/structures/element_file.h"
#include "prep/structures/grel_check.h"
#include "prep/structures/unmatched_elements.h"

namespace zav::prep::structures {

void GREL_RECODE(StructureRun& s, std::int32_t k, std::int32_t& status) {
  RunContext& run = s.run;
  modelinfo::RmatRecord& r = s.RMAT(k);
  if (k < 1 || k > 999) {
    blank_line();
    fio::write_list(kListing, "called with i_raf= ", k);
    fio::write_list(kListing, "Legal values for i_raf is between 1 and 999");
    blank_line();
    fio::write_list(kListing, "Computations terminated");
    stop_run(16);
  }
  const std::string file = r.file_name.str();
  StructureFileReader in(run);
  if (in.open(file, file_kind(r.file_format, file)) != 0)
    grel_file_error("ERROR opening file with the " + type12(r) + " matrix for random effect", k);
  std::int32_t id1 = 0, id2 = 0;
  double value = 0.0;
  int st = in.read_element(id1, id2, value);
  if (st != 0)
    grel_file_error("ERROR reading the first record of the file with the " + type12(r) +
                        " matrix for random effect",
                    k);
  // This record has to be consumed before the loop, where identity 0 would be looked up like any
  // other.
  if (id1 == 0 && id2 == 0) {
    r.ldet = value;
    r.l_ldet = true;
    st = in.read_element(id1, id2, value);
  }

  // n is 64-bit because the product outgrows 4 bytes early: n = 50000 gives 50000 * 50001 =
  // 2500050000 before the halving.
  const std::int64_t n = s.dims.NRALEV(k);
  const std::int64_t count = n * (n + 1) / 2;
  std::vector<double> G_INV;
  // Starts at zero, so a pair the file does not give is written as 0.
  checked_alloc(run, "GREL_RECODE", "G_INV", G_INV, count, 0.0);
  status = 0;

  const auto& IFL = s.w.IFL;
  // Returns 0 both for an identity outside the tree and for a level outside 1..n. The second test
  // keeps the index into G_INV within the array.
  auto level = [&](std::int32_t id) -> std::int64_t {
    const std::int32_t row = data::ifl_find(s.w, id, s.dims.ITOPR(k));
    if (row <= 0) return 0;
    const std::int64_t l = IFL(ifl::kLevel, row);
    return l >= 1 && l <= n ? l : 0;
  };
  UnmatchedElements unmatched(
      k, "The random ID marked with x is not in the data file or in the list of ID's");
  std::int64_t records = 0;
  for (; st == 0; st = in.read_element(id1, id2, value)) {
    ++records;
    const std::int64_t l1 = level(id1);
    const std::int64_t l2 = id1 == id2 ? l1 : level(id2);
    if (l1 == 0 || l2 == 0) {
      unmatched.add(run, id1, l1 != 0, id2, l2 != 0);
      continue;
    }
    // The packed order must be the one the write loop walks: element (3, 2) is number 3 * 2 / 2 +
    // 2 = 5, index 4, after (1,1), (2,1), (2,2) and (3,1). A pair given again keeps the last
    // value.
    G_INV[static_cast<std::size_t>(IPOS_PACKED8(l1, l2) - 1)] = value;
  }
  in.close();
  // Unmatched elements end the run at this point, before GINVk is opened.
  unmatched.finish(run);

  const std::string name = "GINV" + INT_TO_TEXT(k);
  pedigree::SparseMatrixWriter out(unit::kStructure);
  bool ok = out.open(name);
  // e runs through the packed array in step with i and j. ok is part of both loop conditions, so
  // the first failed put ends the writing.
  std::size_t e = 0;
  for (std::int32_t i = 1; ok && i <= n; ++i)
    for (std::int32_t j = 1; ok && j <= i; ++j) ok = out.put(i, j, G_INV[e++]);
  if (ok) ok = out.close();
  if (!ok) {
    // Taken before discard, so the code reported is that of the step that failed.
    const int code = out.status();
    out.discard();
    fatal_stop(run, "ERROR writing G**(-1) for random factor: " + INT_TO_TEXT(k), "File: " + name,
               "", fatal_code(code));
  }
  // The size of the whole triangle, not the number of records read: 4 levels give 10.
  r.n_elem(1) = count;
  G_INV = {};

  fio::write_formatted(kListing, "(T18,A,T56,I18)", "No. of records processed", records);
  fio::write_formatted(kListing, "(T18,A,T56,I18)", "No. of diagonal elements", n);
  blank_line();
  Listing(run).count(3);
}

}  // namespace zav::prep::structures
