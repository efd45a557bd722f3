/*
 * Turns physical lines from a caller-supplied source into logical directive lines and sorts them
 * into keyword lines, ordinary lines and end of file. NEXT_DIRECTIVE_LINE fetches text through
 * read_physical, strips comments, joins continued lines and squeezes blanks before it looks for a
 * leading "$" and searches KEYWORDS. The result stays in current_ until the next call. Errors in
 * the text are not returned to the caller: stop_with and NUMERIC_CHECK print a report and end the
 * run.
 */
#include "prep/directives/lines.h"

#include <utility>

#include "common/process/stop.h"
#include "prep/directives/io.h"
#include "prep/directives/text.h"

namespace zav::prep {

// The order has to match the Keyword enum, because the position found here is the index returned;
// the search skips element 0, as 0 means an ordinary line.
const std::array<std::string_view, kNumKeywords + 1> KEYWORDS = {
    "",        "COMMENT",   "ANALYSE", "DATA",     "VARIABLE", "MODEL",   "REDUCE",
    "VAR_STR", "PRIOR",     "OLDSOL",  "FINFO",    "ZAV4",     "ZAV5",    "ZAVAI",
    "ZAVMGP",  "QORN",      "MIXTURE", "VAR_REST", "GLMM",     "CURE",    "RESIDUAL",
    "TD_PTD",  "GLMM_PRED", "SOL_COV", "SOLUTION", "CENS",     "PRECOND", "SOL_PEV"};

namespace {

constexpr std::size_t kLineLength = 8000;

// Both marks are cut in turn, so the text before the earlier one remains: "a ! b # c" becomes "a
// ".
void blank_comments(std::string& line) {
  const std::size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  const std::size_t bang = line.find('!');
  if (bang != std::string::npos) line.erase(bang);
}

[[noreturn]] void stop_with(std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) dio::out10(l);
  zav::stop_run(16);
}

}  // namespace

// "a   b  " becomes "a b " and returns 3: one trailing blank stays in the line but is not counted.
std::int32_t COMPRESS_BLANKS(std::string& line) {
  std::string r;
  r.reserve(line.size());
  for (char c : line) {
    if (c == ' ' && !r.empty() && r.back() == ' ') continue;
    r.push_back(c);
  }
  line = std::move(r);
  return static_cast<std::int32_t>(text::trim_right(line).size());
}

DirectiveLines::DirectiveLines(LineSource source) : source_(std::move(source)) {}

int DirectiveLines::read_physical(std::string& line) {
  const int status = source_(line);
  if (status < 0) return -1;
  if (status > 0) {
    stop_with({"ERROR while reading the driver file", "Error code = " + std::to_string(status),
               "Program terminates"});
  }
  if (line.size() > kLineLength) line.resize(kLineLength);
  return 0;
}

int DirectiveLines::NEXT_DIRECTIVE_LINE() {
  current_.clear();
  std::string physical;
  for (;;) {
    if (read_physical(physical) < 0) return kEndOfFile;
    physical = std::string(text::adjust_left(physical));
    if (text::trim_right(physical).empty()) continue;
    blank_comments(physical);
    if (!text::trim_right(physical).empty()) break;
  }
  std::string logical = text::trim_right(physical);

  // A trailing "/" continues the line on the next physical line that is not
  // blank after its comments are removed; that text replaces the "/".
  while (!logical.empty() && logical.back() == '/') {
    std::string next;
    if (read_physical(next) < 0) return kEndOfFile;
    next = std::string(text::adjust_left(next));
    blank_comments(next);
    next = text::trim_right(next);
    if (next.empty()) continue;
    // No blank is put in at the joint: "1 2/" followed by "3" gives "1 23", while "1 2 /" gives "1
    // 2 3".
    logical.pop_back();
    logical += next;
    if (logical.size() > kLineLength) {
      stop_with({"", "ERROR while reading the driver file.", "",
                 "A line continued with \"/\" is longer than 8000 characters:",
                 std::string_view(logical).substr(0, 60), "", "Program terminates"});
    }
  }

  // Tabs become blanks before the squeeze, so that mixed runs of tabs and blanks shrink to one
  // blank as well.
  for (char& c : logical) {
    if (c == '\t') c = ' ';
  }
  const std::int32_t length = COMPRESS_BLANKS(logical);
  // A carriage return behind a comment went with the comment, so this test sees those that follow
  // directive text.
  if (length > 0 && logical[static_cast<std::size_t>(length) - 1] == '\r') {
    stop_with({"", "ERROR while reading the driver file.", "",
               "Format of the driver file is not correct.", "",
               "The format should be ASCII and all lines should end",
               "with a LF (line feed), but they seems to end with",
               "CR (carriage return) followed by LF.", "",
               "The CR could have been generated while moving the",
               "file from one computer environment to another.", "", "Program terminates"});
  }

  int result = kOrdinaryLine;
  if (!logical.empty() && logical[0] == '$') {
    logical.erase(0, 1);
    std::string_view token = text::first_word(logical);
    // One plural S is accepted, as in "VARIABLES" for VARIABLE. The limit of 7 characters leaves
    // CENS whole, and no keyword of 7 or more characters ends in S.
    if (token.size() >= 7 && token.back() == 'S') token.remove_suffix(1);
    for (int k = 1; k <= kNumKeywords; ++k) {
      if (token == KEYWORDS[static_cast<std::size_t>(k)]) {
        result = k;
        break;
      }
    }
    if (result == kOrdinaryLine) {
      dio::out10("");
      dio::out10("ERROR - unknown keyword in directives to ZAV");
      dio::out10("");
      dio::out10(std::string("Keyword read : ") + std::string(token));
      dio::out10("");
      dio::out10("Legal keywords are:");
      for (int k = 1; k <= kNumKeywords; ++k) dio::out10(KEYWORDS[static_cast<std::size_t>(k)]);
      stop_with({"", "Program terminates"});
    }
  }
  current_ = text::trimmed(logical);
  return result;
}

void NUMERIC_CHECK(int keyword_index, std::size_t offset, std::string_view keyword_line,
                   std::string_view token, std::initializer_list<std::string_view> notes) {
  dio::out10("");
  dio::out10(std::string("ERROR on keyword line ") +
             std::string(KEYWORDS[static_cast<std::size_t>(keyword_index)]));
  dio::out10(std::string("A numeric value was expected, but found: ") + std::string(token));
  dio::out10(text::trim_right(keyword_line));
  // The dashes fall under the token because both lines get the same indent; offset has to count
  // within keyword_line as passed, without its "$".
  dio::out10(std::string(offset, ' ') + std::string(token.size(), '-'));
  for (std::string_view n : notes) dio::out10(n);
  zav::stop_run(16);
}

}  // namespace zav::prep
