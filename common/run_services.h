// Run services shared by the five programs: the run log with the package's
// exit-code protocol, allocation-failure reports, the page header and the
// integer-to-text conversion.
//
// One RunContext per program run, owned by the program's state object and
// passed to the routines that report or print page headers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zav {

struct RunContext {
  std::string program_id;                 // 8 characters, blank padded ("ZAV1    ")
  std::int32_t line_count = 0;            // lines on the current listing page
  std::array<std::int32_t, 6> run_stamp{};  // day, month, year, hour, minute, second
  std::FILE* log = nullptr;               // the run log (program id + ".log"), opened on first use

  explicit RunContext(std::string_view id = "");
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  std::string id() const;  // program id without trailing blanks
};

// Status lines of the run log. Returns for code absent (or -1), 0 and -9;
// every other code ends the program (127 for 100000000, otherwise 16).
void RUN_LOG(RunContext& run, std::string_view text1, std::string_view text2,
             std::string_view text3, std::optional<std::int32_t> code = std::nullopt);

// Allocation-failure reports on the screen and in the run log; exit 16.
[[noreturn]] void ALLOC_ERROR4(RunContext& run, std::string_view routine, std::string_view array,
                               std::int32_t count, std::int32_t status,
                               std::optional<std::string_view> message = std::nullopt);
[[noreturn]] void ALLOC_ERROR8(RunContext& run, std::string_view routine, std::string_view array,
                               std::int64_t count, std::int32_t status,
                               std::optional<std::string_view> message = std::nullopt);
[[noreturn]] void DEALLOC_ERROR(RunContext& run, std::string_view routine, std::string_view array,
                                std::int32_t status);

// Page header on standard output; sets run.line_count to 2.
void BANNER(RunContext& run);

// Fatal stop after errors in the directives (data-preparation program).
[[noreturn]] void DIRECTIVE_ERROR_STOP(RunContext& run, std::optional<bool> copy_listing = std::nullopt);

// Left-adjusted decimal text of value, checked against the caller's text
// length: a value that needs more than `length` characters stops with 16.
// Returns the text (without padding); its size is the function result of
// the original routine.
std::string INT_TO_TEXT(std::int32_t value, std::size_t length = 20);
std::string INT8_TO_TEXT(std::int64_t value, std::size_t length = 20);

}  // namespace zav
