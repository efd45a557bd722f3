// ZAV_FINFO2: foreign information for a pedigree random effect k, the
// converted breeding values (EBV) of animals evaluated elsewhere, turned
// into weighted pseudo-records of the work file RC_F_INFO.
//
// Input, the $FINFO file on unit 9, list-directed, one record per animal:
// animal ID, phantom parent group (PHG), trait, then EBV and R**2 of the
// animal, of relative 1 and of relative 2. A real at or below -999999 is
// missing.
//
// Every record is checked; a record failing a check is rejected and listed
// with a mark under each check it failed:
//   1 the animal or the PHG code is not an ID of effect k
//   2 the animal's EBV is missing, or its R**2 is missing or not positive
//   3 relative 1 has an EBV without a positive R**2, or the reverse
//   4 the same for relative 2
//   5 an R**2 above 0.991
//   6 a quarter of the relatives' positive R**2 exceeds the animal's R**2
// An accepted record gives one 20-byte record on unit 59: the recoded
// animal and PHG, the trait, the weight w and w*y, from the variances of
// the trait (genetic: the last random effect; residual; the first random
// effect when the trait has more than one).
//
// Status: 0, or 1 when more than 1000 records were rejected (the records
// after the 1001st rejected one are counted, not listed) or when a trait's
// genetic variance is not positive, so that no weight can be formed (then
// nothing is read). A record that cannot be read as three integers and six
// reals, a value that is NaN or infinite (or beyond the range of a 4-byte
// real), a trait outside the model and a failed write end the run with a
// message naming the file and the record (exit 16), as does a call without
// a $FINFO file.
//
// With d the weight before scaling, y = PA + (EBV - PA)(1 + lambda S / d)
// and w = d C. A record whose own information is exactly that of its
// relatives has d = 0 and no y: it is written with w = 0 and w*y from the
// expanded form w EBV + C lambda S (EBV - PA), in which d cancels; so is a
// record whose y passes the range of a 4-byte real.
#pragma once

#include <cstdint>

#include "prep/zav1_state.h"

namespace zav::prep {

void ZAV_FINFO2(Zav1State& st, std::int32_t k, std::int32_t& status);

}  // namespace zav::prep
