// Fatal stops of the random-number library. A failing call reports on
// standard output where the library's messages go (list-directed lines,
// written by the caller), then ends the run here with exit status 16.
#pragma once

#include <string_view>

namespace zav::random {

// Writes the stop message as its own line on standard error, as the
// runtime's STOP 'text' does, and ends the program with exit status 16.
[[noreturn]] void stop_with_message(std::string_view text);

// Ends the program with exit status 16 after messages already written.
[[noreturn]] void stop_failed();

}  // namespace zav::random
