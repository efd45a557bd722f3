/*
 * Compiles formula strings into numbered slots and lays out the message for rejected ones. Both
 * parse calls go through parse, which rewrites "**", drops blanks, checks the syntax and compiles
 * only when nothing was reported. Meanwhile fp_pos_map_ links the characters of the shortened
 * string to their places in the text as passed, so that a report can mark the right column.
 * FP_INIT must come first, since its table sets which slot numbers are accepted.
 */
#include "common/parser/function_parser.h"

#include <algorithm>

#include "common/parser/fp_internal.h"

namespace zav::fparse {

namespace {

// Pads with blanks or cuts, so that a message line has exactly kWidth characters.
std::string fit_line(std::string line) {
  line.resize(FP_MESSAGE::kWidth, ' ');
  return line;
}

}  // namespace

std::string FP_REMOVE_BLANKS(std::string_view s, zav::Array1<std::int32_t>& pos_map) {
  std::string out;
  out.reserve(s.size());
  std::int32_t kept = 0;
  const std::int32_t n =
      std::min<std::int32_t>(trimmed_length(s), static_cast<std::int32_t>(pos_map.size()));
  for (std::int32_t k = 1; k <= n; ++k) {
    const char c = char_at(s, k);
    if (c == ' ') continue;
    out.push_back(c);
    // Compacts the map in place, which works because kept never exceeds k. "A + B" becomes "A+B"
    // with 1, 3, 5 in front; entries behind those are left over.
    pos_map(++kept) = pos_map(k);
  }
  return out;
}

void FunctionParser::FP_INIT(std::int32_t n) {
  fp_slots_.assign(std::max(n, 0));
}

void FunctionParser::FP_SYNTAX_ERROR(std::int32_t p, std::string_view report, std::string_view text,
                                     std::int32_t condensed_length, FP_MESSAGE& message) const {
  std::string line1 = " *** Error in syntax of function string:";
  if (!report.empty()) line1 += " " + std::string(report);
  message.line(1) = fit_line(line1);
  message.line(2) = fit_line("");
  message.line(3) = fit_line(" " + std::string(text));
  // Column of the offending character in the string as passed; a place past
  // the end of the condensed string is put just after its last character.
  std::int64_t column;
  if (p >= 1 && p <= condensed_length) {
    column = fp_pos_map_(p);
  } else if (condensed_length >= 1) {
    column = fp_pos_map_(condensed_length) + (p - condensed_length);
  } else {
    column = std::max(p, 1);
  }
  column = std::clamp<std::int64_t>(column + 1, 1, FP_MESSAGE::kWidth);
  std::string& marks = message.line(4);
  // Not blanked here, so that marks of earlier reports stay; parse clears the line beforehand.
  marks.resize(FP_MESSAGE::kWidth, ' ');
  marks[static_cast<std::size_t>(column - 1)] = '?';
}

// Does not test the slot number; both callers do so first.
bool FunctionParser::parse(std::int32_t i, std::string_view text,
                           const std::vector<std::string>& names, FP_MESSAGE* message) {
  if (message != nullptr) {
    for (std::string& line : message->lines) line.assign(FP_MESSAGE::kWidth, ' ');
  }
  const std::int32_t n = trimmed_length(text);
  fp_pos_map_.assign(n);
  for (std::int32_t k = 1; k <= n; ++k) fp_pos_map_(k) = k;

  // Equal lengths keep the map valid. Blanks must still be there, or "* *" would also read as a
  // power.
  const std::string work =
      FP_REPLACE(std::string(text.substr(0, static_cast<std::size_t>(n))), "**", "^ ");
  const std::string condensed = FP_REMOVE_BLANKS(work, fp_pos_map_);
  const std::int32_t L = trimmed_length(condensed);

  bool failed = false;
  FP_CHECK_SYNTAX(condensed, names, [&](std::int32_t p, std::string_view report) {
    failed = true;
    if (message != nullptr) FP_SYNTAX_ERROR(p, report, text, L, *message);
  });
  if (!failed && !FP_COMPILE(fp_slots_(i), condensed, names)) {
    failed = true;  // the check and the compilation disagree: keep the slot empty
    if (message != nullptr) FP_SYNTAX_ERROR(L + 1, "", text, L, *message);
  }
  // Also drops a formula compiled here earlier, so a rejected text cannot leave old code to run.
  if (failed) fp_slots_(i).clear();
  fp_pos_map_.assign(0);
  return !failed;
}

void FunctionParser::FP_PARSE_STAT(std::int32_t i, std::string_view text,
                                   const std::vector<std::string>& names, std::int32_t& status,
                                   FP_MESSAGE& message) {
  if (i < 1 || i > slot_count()) {
    message.line(1) =
        fit_line(" *** Parser error: Function number " + std::to_string(i) + " out of range");
    status = 1;
    return;
  }
  status = parse(i, text, names, &message) ? 0 : 4;
}

void FunctionParser::FP_PARSE(std::int32_t i, std::string_view text,
                              const std::vector<std::string>& names) {
  if (i < 1 || i > slot_count()) return;
  parse(i, text, names, nullptr);
}

}  // namespace zav::fparse
