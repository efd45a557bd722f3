// The work files of the in-core solver program and its ZAVDIM capacities.
//
// Units: 8 SOL (formatted), 50 RCDATA_I and 51 RCDATA_R (stream), 53 MODINF
// and 54 CODE_TABLE (unformatted sequential), 58 oldsol (unformatted
// sequential, only when it exists), 4 ZAVDIM.
#pragma once

#include "common/fio/work_units.h"
#include "mme/zavdim.h"

#include <cstdint>

namespace zav::solve {

// Checks that RCDATA_I, RCDATA_R, MODINF and CODE_TABLE exist (a line
// 'File "..." not found' for each one missing, status 1, nothing opened),
// then opens SOL (written anew), the four work files and oldsol when it
// exists (oldsol_open 1). status 0 on success; a file that exists but
// cannot be opened is reported with the system's message and status 1.
void ZAV4_OPEN_FILES(std::int32_t& oldsol_open, std::int32_t& status);

// Closes SOL with a check: when its last writes fail SOL is removed, the
// failure is listed and status is 1 (otherwise 0). Until it is closed SOL is
// removed by a failing stop, so a partial SOL never stays.
void close_solution_file(std::int32_t& status);

// Closes units 50 and 51 and deletes RCDATA_I and RCDATA_R (after a
// generalised model RCDATA_R from the unit it was moved to, and the pseudo
// data of unit 51), then closes SOL (close_solution_file; nothing when it
// is closed already).
void ZAV4_CLOSE_FILES(std::int32_t& status);

// The capacities of the ZAVDIM namelist (mme/zavdim.h, read_zavdim).
using mme::Zavdim;

}  // namespace zav::solve
