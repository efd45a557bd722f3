// Fixed texts and file names of the supernodal package's files.
#pragma once

#include <string_view>

namespace zav::snldl {

// Version text of the package: the state file's first record and the
// summary report (16 characters, blank padded).
inline constexpr std::string_view kVersionText = "0.9.10          ";

// The unit on which the REML program saves and restores the state.
inline constexpr int kRemlStateUnit = 74;

}  // namespace zav::snldl
