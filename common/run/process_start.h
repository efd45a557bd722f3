// The start of every program's process, before anything of the run.
//
// Before the libraries are initialised (from the program's pre-init array,
// which runs ahead of every library constructor, also when the program is
// started through the dynamic loader):
// - standard input, output and error that the caller left closed are
//   opened on /dev/null, so that no file the run opens takes their place
//   (a closed standard output would otherwise take the first file's lines);
// - the linear-algebra library (OpenBLAS) is given one thread before its
//   constructor reads its count: left to itself it starts a worker per
//   processor at load, each taking a 128 MB buffer and a stack, and under
//   an address-space limit those either end the process before main or wait
//   for memory for ever. set_library_threads gives it the run's count.
//
// The OpenMP runtime waits passively (OMP_WAIT_POLICY=PASSIVE) unless the
// caller set OMP_WAIT_POLICY or GOMP_SPINCOUNT: its idle threads sleep at
// once instead of spinning, which on a busy node takes the cores that the
// working threads need. The runtime reads its settings when it is loaded,
// before main, through getenv: the program's getenv gives it the policy.
//
// start_process, first in every program's main, takes the signals: SIGPIPE
// is ignored, so that a listing written into a closed pipe fails as a
// write does; SIGTERM and SIGINT ask the run to stop (see stop.h).
#pragma once

namespace zav {

void start_process();

}  // namespace zav
