// Logical lines of the directive file: comments, blank lines, continued
// lines, tabs and runs of blanks are dealt with here, and keyword lines are
// recognised against the table of 27 keywords.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zav::prep {

inline constexpr int kNumKeywords = 27;

// Keyword indices, as NEXT_DIRECTIVE_LINE returns them.
enum Keyword : int {
  kwCOMMENT = 1,
  kwANALYSE,
  kwDATA,
  kwVARIABLE,
  kwMODEL,
  kwREDUCE,
  kwVAR_STR,
  kwPRIOR,
  kwOLDSOL,
  kwFINFO,
  kwZAV4,
  kwZAV5,
  kwZAVAI,
  kwZAVMGP,
  kwQORN,
  kwMIXTURE,
  kwVAR_REST,
  kwGLMM,
  kwCURE,
  kwRESIDUAL,
  kwTD_PTD,
  kwGLMM_PRED,
  kwSOL_COV,
  kwSOLUTION,
  kwCENS,
  kwPRECOND,
  kwSOL_PEV
};

// Keyword names without their "$", indexed 1..27 (element 0 unused).
extern const std::array<std::string_view, kNumKeywords + 1> KEYWORDS;

// Results of NEXT_DIRECTIVE_LINE besides the keyword indices.
inline constexpr int kEndOfFile = -1;
inline constexpr int kOrdinaryLine = 0;

// Supplies physical lines: 0 with the line, -1 at the end, or a positive
// input/output status.
using LineSource = std::function<int(std::string&)>;

// Replaces every run of two or more blanks in `line` by one blank (a leading
// run too) and returns the length without trailing blanks.
std::int32_t COMPRESS_BLANKS(std::string& line);

class DirectiveLines {
 public:
  explicit DirectiveLines(LineSource source);

  // Reads the next logical line into current(): -1 at the end of the file,
  // 0 for an ordinary line, 1..27 for a keyword line (held without its "$").
  // Read failures, carriage returns and unknown keywords end the run (16).
  int NEXT_DIRECTIVE_LINE();

  // The current line: left-adjusted, no comments, single blanks, no
  // trailing blanks (at most 8000 characters).
  const std::string& current() const { return current_; }

 private:
  int read_physical(std::string& line);
  std::string current_;
  LineSource source_;
};

// Report of a keyword-line value that is not a number; ends the run (16).
// `offset` is the number of characters of `keyword_line` before `token`;
// the lines of `notes` follow the report.
[[noreturn]] void NUMERIC_CHECK(int keyword_index, std::size_t offset,
                                std::string_view keyword_line, std::string_view token,
                                std::initializer_list<std::string_view> notes = {});

}  // namespace zav::prep
