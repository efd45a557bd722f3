// Input of the specified solutions, READ_SPECIFIED_SOLUTIONS: the equation
// numbers of the solutions whose standard errors, covariances and
// correlations are to be reported, from the program's optional-input file.
//
// The file is plain text read on unit 15 (left open afterwards): each line
// gives one number, its first value read list-directed, the rest of the
// line ignored; blank lines are passed over; the list ends at the end of
// the file or at the first line that does not start with an integer.
// The numbers come back in file order.
//
// A file that does not exist, and a number outside 1..neq, are reported on
// the listing (naming the file and the line) and end the run with exit
// status 16.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fio/work_units.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"

namespace zav::solve {

// name: the optional-input name (trailing blanks are not part of it).
Array1<std::int32_t> READ_SPECIFIED_SOLUTIONS(RunContext& run, std::string_view name,
                                              std::int32_t neq);

}  // namespace zav::solve
