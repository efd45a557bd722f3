// Unit numbers of the supernodal package's files (the version text of the
// state file is kVersion in snldl_state.h; a unit without a file is
// "fort.<unit>" in the file layer).
#pragma once

namespace zav::snldl {

// The unit on which the REML program saves and restores the state.
inline constexpr int kRemlStateUnit = 74;

}  // namespace zav::snldl
