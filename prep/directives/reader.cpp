// Frame of the directive reader, its first sections and the directive
// listing.
#include "prep/directives/reader.h"

#include <limits>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "prep/directives/cursor.h"
#include "prep/directives/text.h"
#include "prep/directives/words.h"

namespace zav::prep {

namespace {

constexpr std::size_t kFileNameLength = 200;
constexpr std::size_t kNameLength = 8;
constexpr std::int64_t kMaxVariables =
    50'000'000;  // names tables beyond this count as exhausted memory

// One line of the comment box, 84 characters wide after the indent: 2 for the left edge, 80 of
// text, 2 for the right. The top and bottom rules in section_comment() are drawn to the same 84.
std::string framed(std::string_view s) {
  return std::string(text::kIndent) + "| " + text::pad(s, 80) + " |";
}

}  // namespace

std::int32_t READ_DIRECTIVES(Zav1State& st) {
  return READ_DIRECTIVES(st, dio::read_stdin_line);
}

std::int32_t READ_DIRECTIVES(Zav1State& st, LineSource source) {
  DirectiveReader reader(st, std::move(source));
  return reader.run();
}

DirectiveReader::DirectiveReader(Zav1State& st, LineSource source)
    : st_(st), info_(st.info), dv_(st.dv), lines_(std::move(source)) {}

// Drives the reading by current_, the kind of the line last read. A section starts on its keyword
// line and must read on until next() meets a keyword or the end of the file; one that left
// current_ unchanged would be run again without end. Returns 16 when errors_found_ is set,
// otherwise 0.
std::int32_t DirectiveReader::run() {
  info_ = DirectiveInfo{};
  dv_ = DirectiveValues{};
  // The keywords needed for any task; section_analyse() adds kwPRIOR for some tasks. They are
  // tested only in check_sections(), so the order of the sections does not matter for this.
  required_[kwANALYSE] = required_[kwDATA] = required_[kwMODEL] = true;

  // A file named DUMMY must exist in the working directory: the analysis
  // programs are handed that name for an optional file that was not given.
  dio::touch(9, "DUMMY");

  next();
  // Without a keyword on the first line there is no section to read, so the run ends here, before
  // a listing of empty values could be printed.
  if (current_ == kEndOfFile || current_ == kOrdinaryLine) {
    dio::out10(current_ == kEndOfFile
                   ? "ERROR - Unexpected EOF for file with directives"
                   : "ERROR - No lines with key words found in the file with directives");
    dio::out10("");
    dio::out10("Program terminates");
    zav::stop_run(16);
  }

  while (current_ >= 1 && current_ <= kNumKeywords) {
    read_section(current_);
  }
  // An ordinary line where a keyword line was expected ends the reading;
  // say so, so that the sections after it are not left out unnoticed.
  if (current_ == kOrdinaryLine) DIRECTIVE_ERROR(DirectiveError::LineIgnored, 0, line());

  if (cvrest_) cvrest_->close();
  print_listing();

  // Comes after the last section because both checks need the whole input: a structure may be
  // repeated in the last $VAR_STR line, and a required keyword may be the last one given.
  check_sections();
  return errors_found_ ? 16 : 0;
}

// Reads the section of the keyword on the current line.
void DirectiveReader::read_section(int keyword_no) {
  switch (keyword_no) {
    case kwCOMMENT:
      section_comment();
      break;
    case kwANALYSE:
      section_analyse();
      break;
    case kwDATA:
      section_data();
      break;
    case kwVARIABLE:
      section_variable();
      break;
    case kwMODEL:
      section_model();
      break;
    case kwREDUCE:
      section_reduce();
      break;
    case kwVAR_STR:
      section_var_str();
      break;
    // These eight keywords share one method, which is handed the number to tell them apart.
    case kwPRIOR:
    case kwOLDSOL:
    case kwFINFO:
    case kwZAV4:
    case kwZAV5:
    case kwZAVAI:
    case kwZAVMGP:
    case kwQORN:
      section_file(keyword_no);
      break;
    case kwMIXTURE:
      section_mixture();
      break;
    case kwVAR_REST:
      section_var_rest();
      break;
    case kwGLMM:
      section_glmm();
      break;
    case kwCURE:
      section_cure();
      break;
    case kwRESIDUAL:
      section_residual();
      break;
    case kwTD_PTD:
      section_td_ptd();
      break;
    case kwGLMM_PRED:
      section_glmm_pred();
      break;
    case kwSOL_COV:
      section_sol_cov();
      break;
    case kwSOLUTION:
      section_solution();
      break;
    case kwCENS:
      section_cens();
      break;
    case kwPRECOND:
      section_precond();
      break;
    case kwSOL_PEV:
      section_sol_pev();
      break;
  }
}

// The checks over all sections: one variance structure per random factor,
// every required keyword given.
void DirectiveReader::check_sections() {
  std::map<std::int32_t, std::int32_t> per_factor;
  for (const VarStrSpec& v : info_.VAR_STR_TABLE) {
    // Factor numbers below 1 are not counted. Factors 1, 2, 2 give the counts 1 and 2, hence one
    // error, for factor 2 with count 2; the map reports repeated factors in ascending order.
    if (v.vs_factor >= 1) ++per_factor[v.vs_factor];
  }
  for (const auto& [k, count] : per_factor) {
    if (count > 1) DIRECTIVE_ERROR(DirectiveError::VarStrRepeated, kwVAR_STR, {}, k, count);
  }
  for (int k = 1; k <= kNumKeywords; ++k) {
    if (required_[static_cast<std::size_t>(k)] && !seen_[static_cast<std::size_t>(k)])
      DIRECTIVE_ERROR(DirectiveError::RequiredKeywordMissing, k);
  }
}

// Marks the keyword as given, reporting it first when it was given before. check_sections() relies
// on the mark to find missing keywords.
void DirectiveReader::once(int keyword_no) {
  if (seen_[static_cast<std::size_t>(keyword_no)])
    DIRECTIVE_ERROR(DirectiveError::KeywordRepeated, keyword_no);
  seen_[static_cast<std::size_t>(keyword_no)] = true;
}

// Reads at least one new line and stops on the next keyword or the end of the file, which is where
// run() expects a section to finish.
void DirectiveReader::skip_ordinary_lines() {
  while (next() == kOrdinaryLine) {
  }
}

// Puts the submit directory before a relative name; a name starting with "/" is kept, as is any
// name when the directory is blank. The joined path is measured again: a directory of 150
// characters and a name of 60 make 211, which ends the run although the name alone is short
// enough. The -1 tells stop_too_long() that there is no keyword to name.
std::string DirectiveReader::with_prefix(const std::string& name) const {
  const std::string dir = text::trim_right(st_.run.submit_dir);
  if (dir.empty() || (!name.empty() && name[0] == '/')) return name;
  return file_field(-1, dir + "/" + text::trim_right(name));
}

std::string DirectiveReader::file_field(int keyword_no, std::string_view name) const {
  // Tested before the name is fitted to its field, so that a long name ends the run instead of
  // being cut to the name of some other file. Trailing blanks do not count towards the length.
  if (text::trim_right(name).size() > kFileNameLength) stop_too_long(keyword_no, name);
  return text::fit(name, kFileNameLength);
}

void DirectiveReader::stop_too_long(int keyword_no, std::string_view name) const {
  dio::out10("");
  // The sign is tested first because the number serves as an index into KEYWORDS.
  dio::out10(keyword_no < 0 ? std::string("ERROR - A file name is longer than 200 characters")
                            : "ERROR - A file name on the $" +
                                  std::string(KEYWORDS[static_cast<std::size_t>(keyword_no)]) +
                                  " line is longer than 200 characters");
  dio::out10("        " + std::string(text::trim_right(name)));
  dio::out10("");
  dio::out10("Program terminates");
  zav::stop_run(16);
}

void DirectiveReader::check_exists(int keyword_no, const std::string& name) {
  if (!dio::file_exists(name)) DIRECTIVE_ERROR(DirectiveError::FileNotFound, keyword_no, name);
}

std::int32_t DirectiveReader::read_int_or_stop(int keyword_no, std::string_view what,
                                               std::string_view field) {
  std::int32_t value = 0;
  // Any status but 0 ends the run, including the -1 of a field that is empty. A field holding just
  // "/" counts as read and gives the 0 set above.
  if (dio::list_read(field, value) != 0) stop_unreadable(keyword_no, what, field);
  return value;
}

void DirectiveReader::stop_unreadable(int keyword_no, std::string_view what,
                                      std::string_view field) {
  dio::out10("");
  dio::out10("ERROR - Reading " + std::string(what) + " on the $" +
             std::string(KEYWORDS[static_cast<std::size_t>(keyword_no)]) + " keyword line");
  dio::out10("        The value cannot be read from: " + std::string(field));
  dio::out10("        " + line());
  dio::out10("");
  dio::out10("Program terminates");
  zav::stop_run(16);
}

// Checks in two steps: a token that is no number is reported with its place in the line, and one
// that is a number but does not read as a 32-bit integer is stopped by read_int_or_stop().
// `offset` must therefore count from the start of line().
std::int32_t DirectiveReader::numeric_int(int keyword_no, std::size_t offset,
                                          std::string_view token) {
  if (!IS_NUMBER(token)) NUMERIC_CHECK(keyword_no, offset, line(), token);
  return read_int_or_stop(keyword_no, "an integer", token);
}

double DirectiveReader::numeric_real(int keyword_no, std::size_t offset, std::string_view token) {
  if (!IS_NUMBER(token)) NUMERIC_CHECK(keyword_no, offset, line(), token);
  double value = 0.0;
  dio::list_read(token, value);
  return value;
}

// An upper bound below the lower one means that there is no upper limit: with lo 1 and hi 0, a
// value of 5 passes and 0 is reported.
void DirectiveReader::check_range(int keyword_no, std::string_view what, std::int32_t value,
                                  std::int32_t lo, std::int32_t hi) {
  if (value < lo || (hi >= lo && value > hi))
    DIRECTIVE_ERROR(DirectiveError::OutOfRange, keyword_no, what, value, lo, hi);
}

// ---- $COMMENT ----
void DirectiveReader::section_comment() {
  once(kwCOMMENT);
  Listing page(st_.run);
  page.page_after(58);
  dio::out("");
  dio::out10("User comments");
  dio::out("");
  dio::out10(std::string(84, '_'));
  dio::out(framed(""));
  // The counter has to be told of lines written through dio: the five are two blank lines, the
  // title, the top rule and the empty frame line.
  page.count(5);
  int n = 0, n_long = 0;
  while (next() == kOrdinaryLine) {
    ++n;
    const std::string& l = line();
    if (l.size() > 80) ++n_long;
    // Only the first ten lines are shown, each cut to 80 characters, but reading goes on to the
    // next keyword so that n and n_long cover the whole section.
    if (n <= 10) {
      dio::out(framed(std::string_view(l).substr(0, std::min<std::size_t>(80, l.size()))));
      page.count();
    }
  }
  dio::out(framed(""));
  dio::out10("|" + std::string(82, '_') + "|");
  page.count(2);
  // Reported after the bottom rule, so that messages do not break into the box, and once each
  // however many lines are concerned.
  if (n > 10) DIRECTIVE_ERROR(DirectiveError::TooManyCommentLines, kwCOMMENT);
  if (n_long > 0) DIRECTIVE_ERROR(DirectiveError::LongCommentLine, kwCOMMENT);
}

// ---- $ANALYSE ----
void DirectiveReader::section_analyse() {
  once(kwANALYSE);
  // The line is held without its "$", so "ANALYSE" and a blank fill columns 1 to 8 and the values
  // start in column 9.
  const std::string txt = text::trimmed(text::from_position(line(), 9));
  // Values read before a failure are kept: "1 2" sets ITASK to 1 and IMETHOD to 2, then is
  // reported because ISCALE and IPRINT are absent. A "/" ends the list without an error and leaves
  // the remaining values as run() reset them.
  if (dio::list_read(txt, info_.ITASK, dv_.IMETHOD, dv_.ISCALE, dv_.IPRINT) != 0) {
    DIRECTIVE_ERROR(DirectiveError::AnalyseLineFormat, kwANALYSE, txt);
  }
  if (!tables_.task_legal(info_.ITASK)) {
    // Which methods are legal depends on the task, so the method is judged only for a legal task;
    // a wrong task number gives one error here, not two.
    DIRECTIVE_ERROR(DirectiveError::IllegalTask, kwANALYSE, txt, info_.ITASK);
  } else if (!tables_.method_legal(info_.ITASK, dv_.IMETHOD)) {
    DIRECTIVE_ERROR(DirectiveError::IllegalMethod, kwANALYSE, txt, info_.ITASK, dv_.IMETHOD);
  }
  // Tasks 11 and 12 need a $PRIOR section. It may stand before or after this one, since the
  // requirement is tested at the end.
  if (info_.ITASK > 10) required_[kwPRIOR] = true;
  skip_ordinary_lines();
}

// ---- $DATA ----
void DirectiveReader::section_data() {
  seen_[kwDATA] = true;
  const std::string& l = line();
  if (text::after_keyword(l).empty()) {
    DIRECTIVE_ERROR(DirectiveError::NoDataDescription, kwDATA);
    skip_ordinary_lines();
    return;
  }
  LineCursor cur(l);
  cur.token();  // the keyword
  const std::string_view format = cur.token();
  dv_.DATA_FORMAT = text::format_code(format);
  if (dv_.DATA_FORMAT == 0)
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwDATA, text::format_word_text(format));
  std::size_t rest_at = 0;
  cur.rest(&rest_at);
  // Kept as a view into the line, with its start in rest_at, so that places found in it can be
  // turned back into places in the whole line for error reports.
  const std::string_view rest = std::string_view(l).substr(rest_at);
  // Each search starts after the previous find and is passed over once one has failed, so `close`
  // is set only if all four marks are there in order. In "(4,2,-9999) a.dat" they are at 0, 2, 4
  // and 10, which gives the fields "4", "2" and "-9999" and leaves "a.dat" as the file text.
  const std::size_t open = rest.find('(');
  const std::size_t c1 = open == std::string_view::npos ? open : rest.find(',', open + 1);
  const std::size_t c2 = c1 == std::string_view::npos ? c1 : rest.find(',', c1 + 1);
  const std::size_t close = c2 == std::string_view::npos ? c2 : rest.find(')', c2 + 1);
  std::int32_t ni = 0, nr = 0;
  if (close == std::string_view::npos) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwDATA);
  } else {
    // Cuts out one field and sets `offset` to the place of its first non-blank character in the
    // whole line: for " 4" starting at `from` that is rest_at + from + 1. A blank field becomes
    // empty.
    auto field = [&](std::size_t from, std::size_t to, std::size_t& offset) {
      std::string_view p = rest.substr(from, to - from);
      const std::string_view left = text::adjust_left(p);
      offset = rest_at + from + (p.size() - left.size());
      return std::string_view(text::trim_right(left)).empty() ? std::string_view() : left;
    };
    std::size_t o1, o2, o3;
    const std::string t1 = text::trim_right(field(open + 1, c1, o1));
    const std::string t2 = text::trim_right(field(c1 + 1, c2, o2));
    const std::string t3 = text::trim_right(field(c2 + 1, close, o3));
    for (const auto& [t, o] : {std::pair{t1, o1}, std::pair{t2, o2}, std::pair{t3, o3}}) {
      if (!IS_NUMBER(t)) NUMERIC_CHECK(kwDATA, o, l, t);
    }
    ni = read_int_or_stop(kwDATA, "the number of integer variables", t1);
    nr = read_int_or_stop(kwDATA, "the number of real variables", t2);
    dio::list_read(t3, dv_.MISSING_CODE);
    if (ni < 0 || nr < 0) {
      DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwDATA);
      // The counts size the tables below, so a negative one is raised to 0 after the report; -3
      // integers then leave INT_NAMES with entry 0 alone.
      ni = std::max(ni, 0);
      nr = std::max(nr, 0);
    }
    const std::string files = text::trimmed(rest.substr(close + 1));
    // The text has no outer blanks, so a blank inside it means that a second file name follows the
    // first.
    if (files.find(' ') == std::string::npos) {
      dv_.DATA_FILE[0] = file_field(kwDATA, files);
      dv_.DATA_FILE[1].clear();
      dv_.N_DATA_FILES = 1;
    } else {
      dv_.DATA_FILE[0] = file_field(kwDATA, text::first_word(files));
      dv_.DATA_FILE[1] = file_field(kwDATA, text::after_first_word(files));
      dv_.N_DATA_FILES = 2;
    }
  }

  // Added up in 64 bits, since two large 32-bit counts could overflow. The 1 stands for entry 0 of
  // INT_NAMES, so 49,999,999 integers without reals just pass.
  if (static_cast<std::int64_t>(ni) + nr + 1 > kMaxVariables) {
    const std::int64_t count = std::int64_t{ni} + 1;  // 64 bits: ni may be the largest integer
    // True only for ni = 2147483647, where the count of 2147483648 no longer fits the 32-bit
    // argument of ALLOC_ERROR4.
    if (count > std::numeric_limits<std::int32_t>::max())
      ALLOC_ERROR8(st_.run, "READ_DIRECTIVES", "INT_NAME", count, 1);
    ALLOC_ERROR4(st_.run, "READ_DIRECTIVES", "INT_NAME", static_cast<std::int32_t>(count), 1);
  }
  info_.N_INT_INP = ni;
  info_.N_REAL_INP = nr;
  // The names tables and the flags sized by the counts report exhausted
  // memory and end the run (exit 16).
  modelinfo::alloc_or_report(st_.run, "READ_DIRECTIVES", "INT_NAME", std::int64_t{ni} + 1, [&] {
    // The last argument makes the table start at 0, which keeps the place of "Mu" apart from the
    // variables 1 to ni. The names I1, I2 and R1, R2 filled in here stand unless $VARIABLE
    // replaces them.
    info_.INT_NAMES.assign(ni + 1, std::string(), 0);
    info_.INT_NAMES(0) = "Mu";
    for (std::int32_t i = 1; i <= ni; ++i)
      info_.INT_NAMES(i) = text::fit("I" + std::to_string(i), kNameLength);
  });
  modelinfo::alloc_or_report(st_.run, "READ_DIRECTIVES", "REAL_NAME", nr, [&] {
    info_.REAL_NAMES.assign(nr, std::string());
    for (std::int32_t i = 1; i <= nr; ++i)
      info_.REAL_NAMES(i) = text::fit("R" + std::to_string(i), kNameLength);
  });
  modelinfo::alloc_or_report(st_.run, "READ_DIRECTIVES", "MIXTURE_FLAG", nr,
                             [&] { dv_.MIXTURE_FLAG.assign(nr, 0); });

  for (std::int32_t f = 0; f < dv_.N_DATA_FILES; ++f) {
    dv_.DATA_FILE[static_cast<std::size_t>(f)] =
        with_prefix(dv_.DATA_FILE[static_cast<std::size_t>(f)]);
    check_exists(kwDATA, dv_.DATA_FILE[static_cast<std::size_t>(f)]);
  }
  skip_ordinary_lines();
}

// ---- $VARIABLE ----
void DirectiveReader::section_variable() {
  once(kwVARIABLE);
  std::string joined;
  while (next() == kOrdinaryLine) {
    // Names may run over several lines; the blank keeps the last name of one line from growing
    // together with the first of the next.
    if (!joined.empty()) joined += ' ';
    joined += line();
  }
  if (joined.size() > 18000) joined.resize(18000);

  // The counts come from $DATA, which must be read first: before it both are 0, and any name given
  // here is one too many.
  const std::int64_t ni = info_.N_INT_INP, slots = ni + info_.N_REAL_INP;
  std::int64_t f = 0;
  // Gives the next name to the next slot, integers first and then reals: with 2 integers and 3
  // reals the third name goes to REAL_NAMES(1). Names past the last slot are counted in f but not
  // stored, so that the error can tell how many were given.
  auto assign = [&](std::string_view name) {
    ++f;
    // The count goes up only for a stored name of more than 8 characters, and first_cut_ is set at
    // the first of them; listing_names() prints both.
    if (f <= slots && name.size() > kNameLength && names_cut_++ == 0) first_cut_ = name;
    if (f <= ni) {
      info_.INT_NAMES(f) = text::fit(name, kNameLength);
    } else if (f <= slots) {
      info_.REAL_NAMES(f - ni) = text::fit(name, kNameLength);
    }
  };
  LineCursor cur(joined);
  while (!cur.at_end()) {
    const std::string_view tok = cur.token();
    const std::size_t lb = tok.find('[');
    if (lb == std::string_view::npos) {
      assign(tok);
      continue;
    }
    const std::size_t rb = tok.find(']', lb + 1);
    if (rb == std::string_view::npos) DIRECTIVE_ERROR(DirectiveError::NameBracketOpen, kwVARIABLE);
    const std::string_view inner = tok.substr(lb + 1, rb - lb - 1);
    const std::size_t colon = inner.find(':');
    std::int32_t i = 0, j = 0;
    // A range needs a readable integer on both sides of the colon, the second not below the first:
    // "[1:3]" and "[2:2]" pass, "[3:1]", "[:3]" and "[3]" do not.
    if (colon == std::string_view::npos || dio::list_read(inner.substr(0, colon), i) != 0 ||
        dio::list_read(inner.substr(colon + 1), j) != 0 ||
        text::trimmed(inner.substr(0, colon)).empty() ||
        text::trimmed(inner.substr(colon + 1)).empty() || j < i) {
      DIRECTIVE_ERROR(DirectiveError::NameRangeIncomplete, kwVARIABLE);
    }
    const std::string stem(tok.substr(0, lb));
    // 64 bits wide, so that stepping past an upper end of 2147483647 cannot overflow.
    std::int64_t v = i;
    // "x[1:3]" gives x1, x2 and x3. The loop stops when the slots are full, so that a huge range
    // costs no time: with 5 slots, 3 of them used, "a[1:1000]" stores a1 and a2, then adds the
    // other 998 at once to make f 1003.
    for (; v <= j && f < slots; ++v) assign(stem + std::to_string(v));
    if (v <= j) f += static_cast<std::int64_t>(j) - v + 1;  // beyond the last slot: counted only
  }
  // Held to the largest 32-bit integer, as the sum of several wide ranges may exceed it.
  const std::int32_t shown = static_cast<std::int32_t>(std::min<std::int64_t>(f, 2147483647));
  if (f > slots) DIRECTIVE_ERROR(DirectiveError::TooManyNames, kwVARIABLE, {}, shown);
  // Slots that got no name keep the default from section_data().
  if (f < slots) DIRECTIVE_ERROR(DirectiveError::TooFewNames, kwVARIABLE, {}, shown);
}

// ---- directive listing ----
// The task, the method and the options of the run.
void DirectiveReader::listing_task(Listing& page) {
  const std::int32_t task = info_.ITASK, method = dv_.IMETHOD;
  // The labels are looked up only for a legal pair; otherwise both lines are left out and not
  // counted.
  if (tables_.method_legal(task, method)) {
    dio::out10("Type of analyse              : " + zav::i_field(task, 3) + " (" +
               tables_.TASK_LABEL(task) + ")");
    dio::out10("Method for computation       : " + zav::i_field(method, 3) + " (" +
               tables_.METHOD_LABEL(method, task) + ")");
    page.count(2);
  }
  // The comma puts the printing and the counting under the same test, so the line counter moves
  // only when the line is written.
  if (dv_.ISCALE != 0) dio::out10("Scaling to residual SD = 1 during computations"), page.count();
  if (dv_.IPRINT == 1) dio::out10("Moderate amount of test information"), page.count();
  if (dv_.IPRINT == 2) dio::out10("Extensive amount of test information"), page.count();
  dio::out("");
  page.count();
}

// The files the directives name.
void DirectiveReader::listing_files(Listing& page) {
  auto file_line = [](std::string_view label, std::string_view name) {
    dio::out10(text::pad(label, 30) + ": " + std::string(name));
  };
  // Starts at index 2 because index 1 stands for the $MODEL file, which has its own line below.
  const auto n_user =
      static_cast<std::int32_t>(std::count(user_file_.begin() + 2, user_file_.end(), true));
  // The limit drops by one for each data file, structure and further user file, so that the block
  // is not begun too low on the page: 1 data file, 2 structures and 1 user file give 74 - 4 = 70.
  // Structures count here even if their type is not listed below.
  if (page.lines() >=
      74 - dv_.N_DATA_FILES - static_cast<std::int32_t>(info_.VAR_STR_TABLE.size()) - n_user) {
    BANNER(st_.run);
  }
  dio::out("");
  dio::out("");
  dio::out10("User specified files");
  dio::out("");
  file_line("DATA", dv_.DATA_FILE[0]);
  // Two blank lines, the title, another blank line and the first DATA line.
  page.count(5);
  if (dv_.N_DATA_FILES == 2) file_line("", dv_.DATA_FILE[1]), page.count();
  if (user_file_[1]) file_line("MODEL", info_.MODEL_FILE), page.count();
  for (const VarStrSpec& v : info_.VAR_STR_TABLE) {
    const std::string& t = v.vs_type;
    if (t != "PED" && t != "ABS_QTL" && t != "DOM" && t != "PGMIX" && t != "GREL") continue;
    dio::out10("VAR. STRUC. random factor" + zav::i_field(v.vs_factor, 4) + " : " + v.vs_file1);
    if (t == "PGMIX")
      dio::out10(std::string(25, ' ') + zav::i_field(v.vs_factor, 4) + " : " + v.vs_file2);
    page.count();
  }
  const std::pair<int, const char*> user_lines[] = {{2, "PRIOR (CO)VARIANCES"},
                                                    {3, "OLDSOL"},
                                                    {4, "FINFO"},
                                                    {5, "OPTIONAL INPUT ZAV4"},
                                                    {6, "OPTIONAL INPUT ZAV5"},
                                                    {7, "OPTIONAL INPUT ZAVAI"},
                                                    {8, "OPTIONAL INPUT ZAVMGP"}};
  for (const auto& [flag, label] : user_lines) {
    if (!user_file_[static_cast<std::size_t>(flag)]) continue;
    // The flag is the index in user_file_; flags 5 to 8 fall on entries 0 to 3 of OPTION_FILE, so
    // the order of the labels above must match that array.
    const std::string& name = flag == 2   ? dv_.PRIOR_FILE
                              : flag == 3 ? dv_.OLDSOL_FILE
                              : flag == 4 ? dv_.FINFO_FILE
                                          : dv_.OPTION_FILE[static_cast<std::size_t>(flag - 5)];
    file_line(label, name);
    page.count();
  }
}

// The variable names, 8 to a line from column 23; of more than 80 the first
// and the last 24.
void DirectiveReader::listing_names(Listing& page) {
  // Rounds up to lines of 8 names, counting at most 24 names: 10 names give 2 lines, 24 or more
  // give 3. It serves the page test only; the lines really written are counted in list_lines.
  auto lines_for = [](std::int64_t n) { return (std::min<std::int64_t>(n, 24) + 7) / 8; };
  const std::int64_t ni = info_.N_INT_INP, nr = info_.N_REAL_INP;
  if (page.lines() >= 68 - lines_for(ni) - lines_for(nr)) BANNER(st_.run);
  dio::out("");
  dio::out("");
  dio::out10(seen_[kwVARIABLE] ? "Variable names (user specified)" : "Variable names (default)");
  dio::out("");
  std::int32_t list_lines = 0;
  auto name_list = [&](std::string_view label, const auto& names, std::int64_t from,
                       std::int64_t to) {
    std::string l = std::string(text::kIndent) + text::pad(label, 13);
    int on_line = 0;
    for (std::int64_t i = from; i <= to; ++i) {
      // A full line is written only when a further name arrives, so 8 names give one line and 9
      // give two, with no empty line after an exact multiple. The 22 blanks equal the indent of 9
      // and the label of 13, which keeps the names in line.
      if (on_line == 8) {
        dio::out(text::trim_right(l));
        ++list_lines;
        l = std::string(22, ' ');
        on_line = 0;
      }
      l += text::pad(names(i), 8) + " ";
      ++on_line;
    }
    // Writes the last line, full or not; with no names at all, the label still appears.
    dio::out(text::trim_right(l));
    ++list_lines;
  };
  auto both = [&](std::string_view label, std::string_view kind, const auto& names,
                  std::int64_t n) {
    if (n <= 80) {
      name_list(label, names, 1, n);
    } else {
      dio::out10("Name of the first 24 " + std::string(kind) + " variables");
      name_list("", names, 1, 24);
      dio::out("");
      dio::out10("Name of the last 24 " + std::string(kind) + " variables");
      // Starting at n - 23 gives exactly 24 names: for n = 81 these are 58 to 81.
      name_list("", names, n - 23, n);
    }
  };
  both("INTEGERS :", "integer", info_.INT_NAMES, ni);
  dio::out("");
  both("REALS    :", "real", info_.REAL_NAMES, nr);
  dio::out("");
  if (names_cut_ > 0) {
    dio::out10("NOTE: " + std::to_string(names_cut_) + " variable name(s) cut to their first " +
               std::to_string(kNameLength) + " characters; the first: " + first_cut_ +
               ", read as " + text::fit(first_cut_, kNameLength));
    dio::out("");
    list_lines += 2;
  }
  page.count(10 + list_lines);
}

// One Listing goes through the three parts. Each adds the lines it wrote, and the later parts read
// that count to decide whether BANNER is due before their block, so a line added to a part needs
// its count adjusted as well.
void DirectiveReader::print_listing() {
  Listing page(st_.run);
  page.page_after(68);
  dio::out("");
  dio::out("");
  page.count(2);
  listing_task(page);

  listing_files(page);
  listing_names(page);
}

}  // namespace zav::prep
