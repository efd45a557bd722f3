// Writing out the buffered output of one unit, so that progress lines show
// at once (on the screen or in a file another process watches).
#pragma once

#include <cstdint>

namespace zav {

// Flushes the file-layer unit `unit` (6: standard output). A unit that is
// not connected is left alone: nothing is opened. Always returns 0.
std::int32_t FLUSH_UNIT(std::int32_t unit);

}  // namespace zav
