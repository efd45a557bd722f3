// Ends of a run that has run out of memory: an allocation that throws where
// no report of its own catches it, and a thread that cannot be started
// (the runtime's or the linear-algebra library's). Each ends the run through
// the stop path with a message that names the address-space limit of the
// process when one is set, and exit 16.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// "Cannot allocate memory", followed by " under the address-space limit
// (ulimit -v) of N MB" when the process has such a limit.
std::string memory_exhausted_text();

// The listing's and the run log's lines for `what` (what failed) and the
// text above, then the end of the run with 16. Through the current run's
// context when a program has one, else on the screen alone.
[[noreturn]] void stop_memory_exhausted(std::string_view what);

// From start_process: an uncaught std::bad_alloc or std::length_error ends
// the run with stop_memory_exhausted instead of an abort.
void take_uncaught_allocation_failures();

}  // namespace zav
