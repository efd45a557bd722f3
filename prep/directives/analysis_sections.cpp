// Option sections passed on to the analysis programs: $RESIDUAL, $TD_PTD,
// $GLMM_PRED, $SOL_COV, $SOLUTION, $PRECOND and $SOL_PEV.
#include <string>

#include "prep/directives/reader.h"

#include <algorithm>

#include "common/memory/checked_alloc.h"
#include "prep/directives/text.h"
#include "prep/directives/words.h"

namespace zav::prep {

// Tasks 1, 2 and 12 may ask for residuals, task 11 only with one of the listed methods. Task 2
// alone may leave out the format, and RESIDUAL_FORMAT then keeps its earlier value.
void DirectiveReader::section_residual() {
  once(kwRESIDUAL);
  const std::int32_t t = info_.ITASK, m = dv_.IMETHOD;
  const bool solver_ok = t == 11 && (m == 8 || m == 9 || m == 10 || m == 14 || m == 15 || m == 20 ||
                                     m == 21 || m == 22 || m == 30 || m == 31);
  if (!(t == 1 || t == 2 || t == 12 || solver_ok))
    DIRECTIVE_ERROR(DirectiveError::ResidualTask, kwRESIDUAL);
  const std::string txt = text::after_keyword(line());
  if (txt == "ASCII") {
    dv_.RESIDUAL_FORMAT = 1;
  } else if (txt == "BINARY") {
    dv_.RESIDUAL_FORMAT = 2;
  } else if (!(t == 2 && txt.empty())) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwRESIDUAL, text::format_word_text(txt));
  }
  dv_.L_RESIDUAL = true;
  next();
}

// Splits the line into a factor, a model type and up to two options. The text "0.3 AM 1 2" gives
// the factor 0.3, the model "AM" with two blanks behind it and the options 1 and 2; "0.3 AM" gives
// the options 0 and 0.
void DirectiveReader::section_td_ptd() {
  once(kwTD_PTD);
  if (info_.ITASK == 1) DIRECTIVE_ERROR(DirectiveError::TdPtdInZavai, kwTD_PTD);
  dv_.TD_PTD_REQUESTED = true;
  const std::string txt = text::after_keyword(line());
  const std::size_t b = txt.find(' ');
  // A single word has no model type behind it. The factor is then passed as empty text, for which
  // list_read returns -1, so the error is reported even if that word is a number.
  const std::string_view factor =
      b == std::string::npos ? std::string_view() : std::string_view(txt).substr(0, b);
  if (dio::list_read(factor, dv_.TD_PTD_FACTOR) != 0)
    DIRECTIVE_ERROR(DirectiveError::TdPtdFactorUnreadable, kwTD_PTD);
  const std::string type =
      b == std::string::npos ? std::string() : text::trimmed(std::string_view(txt).substr(b));
  if (type.size() < 2) DIRECTIVE_ERROR(DirectiveError::TdPtdModelType, kwTD_PTD);
  // The value is kept at four characters, which is why the comparison below includes two trailing
  // blanks.
  dv_.TD_PTD_MODEL =
      text::pad(std::string_view(type).substr(0, std::min<std::size_t>(2, type.size())), 2) + "  ";
  if (dv_.TD_PTD_MODEL != "AM  " && dv_.TD_PTD_MODEL != "SM  ")
    DIRECTIVE_ERROR(DirectiveError::TdPtdModelType, kwTD_PTD);
  const std::string_view options = text::after_first_word(type);
  if (options.empty()) {
    dv_.TD_PTD_OPTION = {0, 0};
    next();
    return;
  }
  if (dio::list_read(text::first_word(options), dv_.TD_PTD_OPTION[0]) != 0)
    DIRECTIVE_ERROR(DirectiveError::TdPtdOption, kwTD_PTD);
  const std::string_view second = text::after_first_word(options);
  if (second.empty()) {
    dv_.TD_PTD_OPTION[1] = 0;
  } else if (dio::list_read(text::first_word(second), dv_.TD_PTD_OPTION[1]) != 0) {
    DIRECTIVE_ERROR(DirectiveError::TdPtdOption, kwTD_PTD);
  }
  next();
}

void DirectiveReader::section_glmm_pred() {
  once(kwGLMM_PRED);
  if (info_.ITASK != 11) DIRECTIVE_ERROR(DirectiveError::GlmmPredTask, kwGLMM_PRED);
  const std::string txt = text::after_keyword(line());
  // Four values are expected in this order, and with fewer list_read returns -1. A slash ends the
  // list early without an error and leaves the remaining values as they were.
  if (dio::list_read(txt, dv_.GLM_MAXIT, dv_.GLM_CRIT, dv_.GLMM_MAXIT, dv_.GLMM_CRIT) != 0) {
    DIRECTIVE_ERROR(DirectiveError::GlmmPredUnreadable, kwGLMM_PRED);
  }
  // The first iteration limit may be 0, the second must be at least 1.
  if (dv_.GLM_MAXIT < 0 || dv_.GLM_CRIT > 1.0 || dv_.GLMM_MAXIT < 1 || dv_.GLMM_CRIT > 1.0) {
    DIRECTIVE_ERROR(DirectiveError::GlmmPredValues, kwGLMM_PRED);
  }
  next();
}

// For tasks 1 and 11 the text is a count n of at least 2 followed by n equation numbers, as in "3
// 12 15 20". Task 2 reads no numbers and stores -1 as the count.
void DirectiveReader::section_sol_cov() {
  once(kwSOL_COV);
  const std::int32_t t = info_.ITASK;
  if (t == 1 || t == 11) {
    const std::string txt = text::after_keyword(line());
    const std::string_view count = text::first_word(txt);
    if (dio::list_read(count, dv_.NSPEC_SOL) != 0)
      DIRECTIVE_ERROR(DirectiveError::SolCovCountUnreadable, kwSOL_COV, count);
    const std::int32_t n = dv_.NSPEC_SOL;
    if (n < 2) DIRECTIVE_ERROR(DirectiveError::SolCovTooFew, kwSOL_COV, {}, n);
    // The numbers follow on the line: a count above the words there can
    // only end in error 41, so it never sizes the array beyond them.
    std::int64_t words = 0;
    for (std::string_view w = text::after_first_word(txt); !w.empty();
         w = text::after_first_word(w))
      ++words;
    // A count of 1000000 followed by three numbers gives an array of 3.
    const std::int64_t size = std::min<std::int64_t>(n > 0 ? n : 0, words);
    checked_alloc_with(st_.run, "READ_DIRECTIVES", "SPEC_EQ", size,
                       [&] { dv_.SPEC_EQ.assign(size, 0); });
    if (n >= 2) {
      std::string_view rest = text::after_first_word(txt);
      std::int32_t k = 0;
      bool surplus = false;
      while (!rest.empty()) {
        ++k;
        // The test comes before the store: with n = 2 and three numbers, k = 3 stops here and
        // SPEC_EQ(3) is not touched. Since k also counts words that are present, it stays within
        // the allocated size.
        if (k > n) {
          DIRECTIVE_ERROR(DirectiveError::SolCovSurplus, kwSOL_COV, rest, n);
          surplus = true;
          break;
        }
        // rest holds all remaining words, but a single target takes only the first.
        if (dio::list_read(rest, dv_.SPEC_EQ(k)) != 0)
          DIRECTIVE_ERROR(DirectiveError::SolCovEquationsUnreadable, kwSOL_COV, rest, n);
        rest = text::after_first_word(rest);
      }
      // surplus prevents a second message for the same line; without it, a difference means too
      // few numbers, such as 3 after a count of 5.
      if (!surplus && k != n)
        DIRECTIVE_ERROR(DirectiveError::SolCovEquationsUnreadable, kwSOL_COV, std::to_string(k), n);
      // After a surplus k is n + 1, hence the minimum.
      for (std::int32_t e = 1; e <= std::min(k, n); ++e) {
        check_range(kwSOL_COV, "equation number", dv_.SPEC_EQ(e), 1, -1);
      }
    }
  } else if (t == 2) {
    dv_.NSPEC_SOL = -1;
  } else {
    DIRECTIVE_ERROR(DirectiveError::SolCovTask, kwSOL_COV);
  }
  next();
}

void DirectiveReader::section_solution() {
  seen_[kwSOLUTION] = true;
  dv_.L_SOLUTION = true;
  // NSPEC_SOL is shared with section_sol_cov, so this replaces a count read there earlier.
  dv_.NSPEC_SOL = -1;
  next();
}

void DirectiveReader::section_precond() {
  if (info_.ITASK != 12) DIRECTIVE_ERROR(DirectiveError::PrecondTask, kwPRECOND);
  seen_[kwPRECOND] = true;
  std::string txt = text::after_keyword(line());
  // A valid pattern has five characters, so only a longer text can be one with extra blanks in it.
  if (txt.size() > 5) COMPRESS_BLANKS(txt);
  static constexpr std::string_view kPatterns[] = {"S S S", "F F F", "F T T", "F D D",
                                                   "T T T", "T D D", "D D D"};
  const std::string_view head =
      std::string_view(txt).substr(0, std::min<std::size_t>(5, txt.size()));
  // The index in kPatterns is the stored code, 3 for "F D D" and 5 for "T D D", so the order of
  // the table must not change.
  for (int code = 0; code < 7; ++code) {
    if (head == kPatterns[code]) dv_.PRECOND_CODE = code;
  }
  if (dv_.PRECOND_CODE == 0) DIRECTIVE_ERROR(DirectiveError::PrecondSpec, kwPRECOND, txt);
  next();
}

void DirectiveReader::section_sol_pev() {
  if (info_.ITASK != 1 && info_.ITASK != 11) DIRECTIVE_ERROR(DirectiveError::SolPevTask, kwSOL_PEV);
  seen_[kwSOL_PEV] = true;
  const std::string& l = line();
  const std::size_t b = l.find(' ');
  const std::string txt = text::after_keyword(l);
  // The index just behind the first blank of the line, 9 for "$SOL_PEV 2", or the line's length
  // when there is no blank.
  const std::size_t offset = b == std::string::npos ? l.size() : b + 1;
  if (!IS_NUMBER(txt)) NUMERIC_CHECK(kwSOL_PEV, offset, l, txt);
  const std::int32_t factor = read_int_or_stop(kwSOL_PEV, "the random factor number", txt);
  // The number indexes the variance structures later: refuse what cannot be one.
  if (factor < 1) DIRECTIVE_ERROR(DirectiveError::SolPevFactor, kwSOL_PEV, {}, factor);
  // Each section of this kind adds one factor in input order, and a factor named twice is listed
  // twice.
  info_.SOL_PEV_LIST.push_back(factor);
  next();
}

}  // namespace zav::prep
