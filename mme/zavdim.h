// The ZAVDIM namelist of the analysis programs: initial capacities that a
// file named ZAVDIM in the working directory may replace.
#pragma once

#include <cstdint>

namespace zav::mme {

// The capacities of group ZAVDIM, as integers. The caller sets the values
// that stand before the file is read (those from MODINF, say).
struct Zavdim {
  std::int32_t MFL = 0, MDL = 0, MAXNRM = 0, MAXZHZ = 0, IFSPWSP = 0, MGSGR = 0;
};

// When a file ZAVDIM exists: opens it on unit 4 (left open) and reads the
// group ZAVDIM again and again until the end of the file, each group
// overriding the items it names. A read error prints the free lines " ",
// "ERROR READING ZAVDIM", " ", "IO-status = " with the status, " ",
// "Program terminates" and ends the run with exit status 16.
void read_zavdim(Zavdim& dims);

}  // namespace zav::mme
