/*
 * Walks the linked rows of a pedigree factor, from the row after the head until a link of 0, and
 * turns row references into recoded numbers. Parents are stored as row indices and their numbers
 * are looked up in those rows, so the numbers must be assigned before either function is called.
 */
#include "prep/pedigree/pedigree_chain.h"

namespace zav::prep::pedigree {

ChainRows chain_rows(const PedigreeRun& p, std::int32_t head) {
  const auto& IDL = p.w.IDL;
  ChainRows rows;
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    // The two flags tell whether the parent row has an ID of 0 or below.
    const std::int32_t s = IDL(idl::kSireRow, row), d = IDL(idl::kDamRow, row);
    rows.push_back({IDL(idl::kId, row), IDL(idl::kNumber, row), IDL(idl::kNumber, s),
                    IDL(idl::kNumber, d), IDL(idl::kId, s) <= 0, IDL(idl::kId, d) <= 0,
                    IDL(idl::kProgeny, row)});
  }
  return rows;
}

void chain_parents(PedigreeRun& p, std::int32_t head, std::int32_t n, ParentPairs& pairs,
                   std::vector<std::int32_t>& chain) {
  const auto& IDL = p.w.IDL;
  pairs.first.assign(n, 0);
  pairs.second.assign(n, 0);
  chain.clear();
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    const std::int32_t a = IDL(idl::kNumber, row);
    // Tested before the number is used as a subscript of the parent arrays. Animals of 1..n that
    // are absent from the chain keep parents 0 and leave the chain shorter than n.
    if (a < 1 || a > n)
      fatal_stop(p.run, "ERROR - recoded animal number outside the pedigree",
                 "ID: " + INT_TO_TEXT(IDL(idl::kId, row)) + "  Number: " + INT_TO_TEXT(a),
                 "Animals in the pedigree: " + INT_TO_TEXT(n));
    pairs.first(a) = IDL(idl::kNumber, IDL(idl::kSireRow, row));
    pairs.second(a) = IDL(idl::kNumber, IDL(idl::kDamRow, row));
    chain.push_back(a);
  }
}

}  // namespace zav::prep::pedigree
