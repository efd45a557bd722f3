// Completing and ordering the pedigree of one random factor.
#pragma once

#include <cstdint>

#include "prep/pedigree/pedigree_run.h"

namespace zav::prep::pedigree {

// Turns the identity tree of factor k (ITOPA(k)) into a chain of IDL rows
// (element 8) from a head row stored in ITOPAS(k): the animals in order of
// their sort variable (with the ID as second key for PGMIX structures),
// every parent without a pedigree line inserted after the head as a base
// animal (a negative code as a phantom parent group with the sort value
// -999999999), elements 9 and 10 the rows of the parents (the head row for
// an unknown parent), element 13 the references as a parent, and element 4
// the recoded number first+1, first+2, ...: in chain order for methods 1
// and 3, by sort variable and then by more progeny for the others, with
// method 6 making the head row an extra phantom parent group when unknown
// parents or inserted relatives call for it. PGMIX structures are numbered
// in chain order, and task 12 with method 1 numbers the chain in reverse.
// Parents sorted after their progeny are listed on unit 10 (PEDDATA) and,
// for PGMIX structures and the methods with inbreeding, end the run.
// Updates ITOPAS(k), NPHNUL(k), NBAFT(k), N_RIN(k); count receives the
// last recoded number.
void PROCESS_PEDIGREE(PedigreeRun& p, std::int32_t k, std::int32_t first, std::int32_t& count);

}  // namespace zav::prep::pedigree
