// Start-up steps of ZAV1: the thread count from the environment, the
// package banner and the ZAVDIM capacities.
#pragma once

#include "prep/zav1_state.h"

namespace zav::prep {

// The largest of KMP_NUM_THREADS, OMP_NUM_THREADS and MKL_NUM_THREADS (at
// least 1) becomes NTHREADS; all three are set to it in the process's
// environment, and the OpenMP and OpenBLAS runtimes are told directly.
void SET_THREADS(Zav1State& st);

// The package banner on the listing (34 lines; LINE_COUNT grows by 42).
void PRINT_PACKAGE_BANNER(Zav1State& st);

// The capacities: defaults, then every ZAVDIM group of a file "ZAVDIM" in
// the working directory in turn (later values win). A read error ends the
// run through RUN_LOG ("ERROR READING ZAVDIM").
void READ_ZAVDIM(Zav1State& st);

}  // namespace zav::prep
