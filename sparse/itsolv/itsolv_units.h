// Output units of the iterative methods.
#pragma once

namespace zav::itsolv {

// Default unit of all printing (IPARM(4)): standard output.
inline constexpr int kStandardOutputUnit = 6;

}  // namespace zav::itsolv
