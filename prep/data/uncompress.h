// Compressed input files: a data or variance-structure file whose name ends
// in ".gz", ".xz" or "bz2" is replaced by an uncompressed copy in the working
// directory, and its name by the copy's name.
//
// The uncompress program (gzip -dc, xz -dc, bzip2 -dc) is started directly
// with an argument vector, never through a shell, so a file name reaches it
// as one argument whatever blanks or shell characters it holds. Its output
// goes to the copy, which this program creates itself (refusing a name that
// exists already or that is one of the package's work files); a program that
// cannot be started or ends with a non-zero status is reported, the partial
// copy is removed and the run ends with exit status 16.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/run_services.h"
#include "prep/directives/info.h"

namespace zav::prep::data {

// Name of the operating-system family this build is for.
#ifdef _WIN32
inline constexpr std::string_view kBuildOsName = "Windows";
#else
inline constexpr std::string_view kBuildOsName = "Linux";
#endif

// True when the trimmed name has at least 4 characters and ends in ".gz",
// ".xz" or "bz2".
bool is_compressed_name(std::string_view name);

// Name of the uncompressed copy: the part after the last "/", less ".gz" or
// ".xz" (3 characters) or the last 4 characters for a name ending in "bz2".
std::string uncompressed_copy_name(std::string_view name);

// True when `name` is one of the files the package writes or reads in the
// working directory (MODINF, RCDATA_I, AINV3, ...).
bool is_work_file_name(std::string_view name);

// Refuses compressed names on operating systems without the uncompress
// programs (os_name beginning with "Win" or "UNKNOWN", or "WIN", "win"),
// then uncompresses every compressed data file and structure file in order
// and rewrites its name in place. Two entries naming the same compressed
// file share one copy.
void UNCOMPRESS_FILES(RunContext& run, std::string_view os_name, std::span<std::string> data_files,
                      std::vector<VarStrSpec>& var_str);

}  // namespace zav::prep::data
