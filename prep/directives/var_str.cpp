// $VAR_STR: one variance-structure record per line.
#include "prep/directives/cursor.h"
#include "prep/directives/reader.h"
#include "prep/directives/text.h"
#include "prep/directives/words.h"

namespace zav::prep {

namespace {}

void DirectiveReader::section_var_str() {
  seen_[kwVAR_STR] = true;
  const std::size_t first_new = info_.VAR_STR_TABLE.size();
  bool keyword_line = true;
  do {
    var_str_line(line(), keyword_line);
    keyword_line = false;
  } while (next() == kOrdinaryLine);

  // The directory prefix and the existence check, once for each name of the
  // records of this section (records of earlier sections were done then).
  for (std::size_t r = first_new; r < info_.VAR_STR_TABLE.size(); ++r) {
    VarStrSpec& v = info_.VAR_STR_TABLE[r];
    for (std::string* f : {&v.vs_file1, &v.vs_file2, &v.vs_file3}) {
      if (f->empty()) continue;
      *f = with_prefix(*f);
      check_exists(kwVAR_STR, *f);
    }
  }
}

// The storage format word (ASCII or BINARY).
void DirectiveReader::var_str_format(VarStrSpec& v, LineCursor& cur) {
  const std::string_view word = cur.token();
  const int code = text::format_code(word);
  if (code == 0) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwVAR_STR, text::format_word_text(word));
  } else {
    v.vs_format = code;
  }
}

// The method number, 1 to 100.
void DirectiveReader::var_str_method(VarStrSpec& v, LineCursor& cur, int type) {
  std::size_t mo = 0;
  const std::string_view mt = cur.token(&mo);
  v.vs_method = numeric_int(kwVAR_STR, mo, mt);
  if (v.vs_method < 1 || v.vs_method > 100)
    DIRECTIVE_ERROR(DirectiveError::IllegalVarStrMethod, kwVAR_STR, {}, v.vs_factor, type,
                    v.vs_method);
}

// PED: factor PED method [RAM] [R value] ASCII|BINARY file.
void DirectiveReader::var_str_pedigree(VarStrSpec& v, LineCursor& cur, int type) {
  var_str_method(v, cur, type);
  const std::int32_t m = v.vs_method;
  if ((m == 2 || m == 4 || m == 6) && cur.rest().substr(0, 3) == "RAM") {
    if (info_.ITASK != 2)
      DIRECTIVE_ERROR(DirectiveError::RamInverseTask, kwVAR_STR, {}, v.vs_factor, m, info_.ITASK);
    v.vs_l_ram = true;
    cur.drop(3);
  }
  if (m == 6 && !cur.at_end() && (cur.rest()[0] == 'R' || cur.rest()[0] == 'r')) {
    v.vs_l_opt = true;
    cur.token();
    std::size_t ro = 0;
    const std::string_view rt = cur.token(&ro);
    v.vs_ran_factor = numeric_real(kwVAR_STR, ro, rt);
  }
  var_str_format(v, cur);
  const std::string_view file = cur.token();
  if (file.empty()) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwVAR_STR);
  } else {
    v.vs_file1 = file_field(kwVAR_STR, file);
  }
}

// PGMIX types: factor PGMIX method ASCII|BINARY file1 file2 file3 [weight
// [G-ADJUST]].
void DirectiveReader::var_str_pgmix(VarStrSpec& v, LineCursor& cur, int type) {
  var_str_method(v, cur, type);
  if (v.vs_method >= 3 && v.vs_method <= 6)
    DIRECTIVE_ERROR(DirectiveError::PgmixMethod, kwVAR_STR, {}, v.vs_factor, type, v.vs_method);
  var_str_format(v, cur);
  std::string* files[3] = {&v.vs_file1, &v.vs_file2, &v.vs_file3};
  bool complete = true;
  for (int k = 0; k < 3 && complete; ++k) {
    const std::string_view f = cur.token();
    if (f.empty()) {
      DIRECTIVE_ERROR(
          k == 0 ? DirectiveError::KeywordLineMisspelled : DirectiveError::PgmixTypedFileMissing,
          kwVAR_STR);
      complete = false;
    } else {
      *files[k] = file_field(kwVAR_STR, f);
    }
  }
  if (complete && !cur.at_end()) {
    std::size_t wo = 0;
    const std::string_view wt = cur.token(&wo);
    v.vs_weight = numeric_real(kwVAR_STR, wo, wt);
    if (!cur.at_end()) {
      const std::string_view opt = cur.token();
      if (opt == "G-ADJUST") {
        v.vs_l_g_adjust = true;
      } else {
        DIRECTIVE_ERROR(DirectiveError::PgmixOption, kwVAR_STR, opt, v.vs_factor, type);
      }
    }
  }
  v.vs_l_store = type == 8;
  v.vs_l_reuse = type == 9;
}

// GROUP: factor GROUP column.
void DirectiveReader::var_str_group(VarStrSpec& v, LineCursor& cur) {
  std::size_t co = 0;
  const std::string_view ct = cur.token(&co);
  v.vs_assoc = numeric_int(kwVAR_STR, co, ct);
  if (v.vs_assoc < 0 || v.vs_assoc > info_.N_INT_INP) {
    // Before $DATA no integer variable is known: the range would read 1 - 0.
    DIRECTIVE_ERROR(DirectiveError::GroupInputOutOfRange, kwVAR_STR,
                    seen_[kwDATA] ? std::string_view{}
                                  : "The integer variables are not known yet: $DATA must "
                                    "come before $VAR_STR",
                    v.vs_factor, v.vs_assoc, info_.N_INT_INP);
  }
}

// ABS_QTL, DOM: factor DOM n ASCII|BINARY file.
void DirectiveReader::var_str_assoc_file(VarStrSpec& v, LineCursor& cur, int type) {
  std::size_t co = 0;
  const std::string_view ct = cur.token(&co);
  v.vs_assoc = numeric_int(kwVAR_STR, co, ct);
  // The number names the random factor whose IDs the structure uses.
  check_range(kwVAR_STR, "associated random factor", v.vs_assoc, type == 4 ? 1 : 0, -1);
  var_str_format(v, cur);
  const std::string_view f = cur.rest();
  if (f.empty()) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwVAR_STR);
  } else {
    v.vs_file1 = file_field(kwVAR_STR, f);
  }
}

// COR, GREL: factor COR ASCII|BINARY file1 [file2].
void DirectiveReader::var_str_cor(VarStrSpec& v, LineCursor& cur) {
  var_str_format(v, cur);
  if (cur.at_end()) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwVAR_STR);
    return;
  }
  v.vs_file1 = file_field(kwVAR_STR, cur.token());
  if (!cur.at_end()) v.vs_file2 = file_field(kwVAR_STR, cur.rest());
}

void DirectiveReader::var_str_line(std::string_view l, bool keyword_line) {
  info_.VAR_STR_TABLE.emplace_back();
  VarStrSpec& v = info_.VAR_STR_TABLE.back();
  LineCursor cur(l);
  cur.token();  // the keyword, or the first word of a following line
  std::size_t at = 0;
  std::string_view tok = cur.token(&at);
  // A following line written as the keyword line reads after its keyword
  // ("2 GROUP 2") has its factor skipped and its type where the factor
  // stands: say how such a line is written.
  if (!keyword_line && !IS_NUMBER(tok))
    NUMERIC_CHECK(kwVAR_STR, at, l, tok,
                  {"The first word of every line of $VAR_STR is skipped, on the keyword line the",
                   "keyword: begin a following line with a word of its own (x 2 GROUP 2), or give",
                   "each structure its own $VAR_STR line"});
  v.vs_factor = numeric_int(kwVAR_STR, at, tok);
  if (v.vs_factor < 1)
    DIRECTIVE_ERROR(DirectiveError::VarStrFactorBelowOne, kwVAR_STR, {}, v.vs_factor);

  tok = cur.token();
  if (tok.empty()) {
    DIRECTIVE_ERROR(DirectiveError::KeywordLineMisspelled, kwVAR_STR);
    return;
  }
  v.vs_type = text::fit(tok, 10);
  const int type = tables_.vs_type_number(v.vs_type);

  switch (type) {
    case 1:
      var_str_pedigree(v, cur, type);
      break;
    case 6:
    case 8:
    case 9:
      var_str_pgmix(v, cur, type);
      break;
    case 2:
      var_str_group(v, cur);
      break;
    case 3:
    case 4:
      var_str_assoc_file(v, cur, type);
      break;
    case 5:
    case 7:
      var_str_cor(v, cur);
      break;
    default:
      DIRECTIVE_ERROR(DirectiveError::IllegalVarStrType, kwVAR_STR, v.vs_type, v.vs_factor);
      break;
  }
}

}  // namespace zav::prep
