// SOLWRITE: the solution file (unit 8: SOL, gibsol in the Gibbs sampler)
// and the printed solution tables of the listing.
//
// option = 10*T + D. T = 0: rewind the file, write the header record, the
// regressions, fixed levels, random levels, then the absorbed groups; T = 1:
// the same without the absorbed groups; T = 2: append only the absorbed
// groups. D chooses the second real of a record (0, 2: `second` as it is;
// 3: 0; 4: its square root; 6: its square root for random levels and 0
// otherwise; 1: none, records carry one real), whether tables are printed
// (D = 1, 2, 4, 5, 6) and their labels. Option 5 (and 15, 25) writes the
// absorbed-QTL records of random factor `set` from QTL vectors.
//
// Records: (I1,2I3,I4,3I12,2G20.6) with the class (0 header, 1 regression,
// 2 fixed level, 3 code-list random level, 4 identity random level or QTL
// level, 5 absorbed group), trait, effect fields, code, records, level or
// equation number, and the reals. A value below the single-precision 1e-13
// in magnitude is written as 0 and set to 0 in the caller's vector:
// solutions always, `second` where its raw value is written and at the
// absorbed-group positions. With the scaling option 1 both reals are
// multiplied by SPRE of the record's trait.
//
// Expects unit 8 open for formatted output, unit 54 on CODE_TABLE and,
// when absorbed groups are written, unit 65 on the absorbed-group file.
// Opens and closes nothing. Tables show at most 250 lines per effect.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fio/status.h"
#include "common/fio/work_units.h"
#include "common/memory/array1.h"
#include "mme/post_context.h"

namespace zav::mme {

// The threshold of the zeroing rule: 1e-13 in single precision.
inline constexpr double kSolutionZero = static_cast<double>(1.0e-13f);

// `second` is not touched for D = 1 (a vector of one element may be passed). `set`: for T = 0 and 2
// the offset of the absorbed-group equations in the vectors; for D = 5 the random-factor number of
// the absorbed-QTL effect. Connects unit 8 to the solution file (formatted sequential; "SOL", or
// "gibsol" in the Gibbs sampler), created when missing and emptied when
// left by an earlier run, so that no stale records remain after the new ones.
fio::IoStatus open_solution_file(std::string_view name = unit::file::kSol);

// What SOLWRITE writes: the T and D of the option code.
enum class SolScope : std::int32_t {
  all = 0,             // rewind; header, regressions, levels, absorbed groups
  without_groups = 1,  // rewind; the same without the absorbed groups
  groups_only = 2,     // append the absorbed groups only
};
enum class SolSecond : std::int32_t {
  as_is = 0,           // `second` as it is, no tables
  none = 1,            // one real per record; tables
  as_is_listed = 2,    // `second` as it is; tables
  zero = 3,            // 0, no tables
  square_root = 4,     // its square root; tables
  absorbed_qtl = 5,    // the absorbed-QTL records of random factor `set`; tables
  root_of_random = 6,  // its square root for random levels, 0 otherwise; tables
};
struct SolWriteOptions {
  SolScope scope = SolScope::all;
  SolSecond second = SolSecond::as_is;
};

// The solutions with their error variances as square roots: option 4.
inline constexpr SolWriteOptions kSolWithRootPev{SolScope::all, SolSecond::square_root};

void SOLWRITE(PostContext& cx, SolWriteOptions options, Array1<double>& sol, Array1<double>& second,
              std::int32_t set);

// The legacy entry by option code 10*T + D: status 1 (with a message on the
// listing) for a code outside the table, otherwise 0.
void SOLWRITE(PostContext& cx, std::int32_t option, std::int32_t& status, Array1<double>& sol,
              Array1<double>& second, std::int32_t set);

}  // namespace zav::mme
