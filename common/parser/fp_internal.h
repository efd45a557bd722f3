// Internal steps of the function-string parser, shared by its source files
// and visible to its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"
#include "common/parser/function_parser.h"

namespace zav::fparse {

// Removes every blank (the space character only) from s and shifts the
// position map with it: on return pos_map(k) is the column, in s as passed,
// of the k-th remaining character. pos_map must hold one entry per
// character of s up to its last non-blank, entry k being k.
std::string FP_REMOVE_BLANKS(std::string_view s, zav::Array1<std::int32_t>& pos_map);

// Called for each syntax error: position in the condensed string and the
// report text (empty for a report without text).
using SyntaxReport = std::function<void(std::int32_t position, std::string_view text)>;

// Checks the condensed string f. Does not stop at the first error: one
// string can give several reports.
void FP_CHECK_SYNTAX(std::string_view f, const std::vector<std::string>& names,
                     const SyntaxReport& report);

// Compiles the condensed string f (accepted by FP_CHECK_SYNTAX) into slot:
// frees its arrays, counts the code in a first pass, allocates exactly that
// much and stores the code in a second pass. The code is then verified
// (every operation finds its operands on the stack, the depth stays within
// stack_size and ends at 1); a slot that fails is left empty and false is
// returned.
bool FP_COMPILE(FP_SLOT& slot, std::string_view f, const std::vector<std::string>& names);

// The report and stop of a failed allocation of an expression's arrays.
[[noreturn]] void byte_code_alloc_failure();

}  // namespace zav::fparse
