// The inverse additive relationship matrix without inbreeding: every
// animal's contribution comes from a fixed table chosen by which of its
// parents are known, and ln|A| is a sum of fixed logarithms.
//
// code 2  sire and dam
// code 4  sire and maternal grandsire (who passes on a quarter of the genes)
// code 6  sire and dam with phantom parent groups: group parents count as
//         unknown for the Mendelian-sampling variance but take their share
//         of the contributions like parents; group rows (ID 0 or below) get
//         no contribution of their own.
#pragma once

#include <cstdint>
#include <optional>

#include "prep/pedigree/chain_rows.h"
#include "prep/pedigree/sparse_store.h"

namespace zav::prep::pedigree {

// Adds the contributions of every row of the chain; ln_sum is set to the
// sum of ln d (d the Mendelian-sampling variance of each animal). With
// `flag` given (code 6), `value` is added to the diagonal of every group
// row. Another code than 2, 4 or 6 is reported ("Error computing A**(-1)")
// and ends the run with 16. Under code 6 an animal whose parent row carries
// no recoded number (an unknown parent outside every group) is reported and
// ends the run with 16.
void AINV_NOINBREED(SparseStore& store, const ChainRows& rows, double& ln_sum, std::int32_t code,
                    std::optional<bool> flag = std::nullopt, double value = 0.0);

// The same for the animals that are parents only (references as a parent
// above 0): the reduced-animal-model inverse. Another code than 2, 4 or 6
// prints "ZAVA24-ERROR ICODE=" and ends the run with 16.
void ZAVA24(SparseStore& store, const ChainRows& rows, double& ln_sum, std::int32_t code,
            std::optional<bool> flag = std::nullopt, double value = 0.0);

}  // namespace zav::prep::pedigree
