// Unit numbers and file names the callers of SPFAC use with it, kept in one
// place so that they can join the package-wide table of units.
#pragma once

#include <string_view>

namespace zav::spfac {

// ZAV4: the ordering file of options 10 and 70, and the scratch unit that
// receives the option-80 report read back by spfac_nzu.
inline constexpr int kZav4OrderingUnit = 71;
inline constexpr int kZav4ReportScratchUnit = 81;
// ZAVAI: the saved ordering (read back with option 70) and the copy of
// IWKSP written before option 61 destroys the factor.
inline constexpr std::string_view kRemlOrderingFile = "SPFACWK";
inline constexpr std::string_view kRemlWorkspaceFile = "SPFACIW";

}  // namespace zav::spfac
