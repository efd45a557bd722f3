// The directive reader of ZAV1: reads the directive file section by section,
// reports every fault as a numbered directive error, writes the copy files
// of the inline sections (ZAV1.dir, ZAV1.reduce, PARIN, the program files,
// CVREST.DIR) and prints the directive listing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/listing/listing.h"
#include "prep/directives/error_codes.h"
#include "prep/directives/io.h"
#include "prep/directives/lines.h"
#include "prep/directives/tables.h"
#include "prep/zav1_state.h"

namespace zav::prep {

class LineCursor;

// Reads the directive file from standard input into `st`. Returns 0, or 16
// when any directive error was reported. Faults of the file itself (no
// keyword line, carriage returns, unknown keywords, values that are not
// numbers) end the run at once with exit 16.
std::int32_t READ_DIRECTIVES(Zav1State& st);
std::int32_t READ_DIRECTIVES(Zav1State& st, LineSource source);

class DirectiveReader {
 public:
  DirectiveReader(Zav1State& st, LineSource source);
  std::int32_t run();

  // Prints the message of `code` on the listing; codes that count as errors
  // set the errors-found flag, codes 35 to 37 end the run, unknown codes do
  // nothing.
  void DIRECTIVE_ERROR(DirectiveError code, int keyword_no, std::string_view text = {},
                       std::int32_t num1 = 0, std::int32_t num2 = 0, std::int32_t num3 = 0);
  // The same by the message number.
  void DIRECTIVE_ERROR(int code, int keyword_no, std::string_view text = {}, std::int32_t num1 = 0,
                       std::int32_t num2 = 0, std::int32_t num3 = 0);

 private:
  int next() { return current_ = lines_.NEXT_DIRECTIVE_LINE(); }
  const std::string& line() const { return lines_.current(); }
  void skip_ordinary_lines();
  // A section that may be given once: directive error 1 when it was seen.
  void once(int keyword_no);
  void read_section(int keyword_no);
  void check_sections();

  // The submission-directory prefix for a relative name, cut to 200.
  std::string with_prefix(const std::string& name) const;
  // A file name of a keyword line in its 200-character field; a longer name
  // is never cut (it would name another file): it ends the run with a message.
  std::string file_field(int keyword_no, std::string_view name) const;
  [[noreturn]] void stop_too_long(int keyword_no, std::string_view name) const;
  // Existence check, directive error 7 when missing.
  void check_exists(int keyword_no, const std::string& name);
  // A value that cannot be read where the file must hold one: ends the run.
  [[noreturn]] void stop_unreadable(int keyword_no, std::string_view what, std::string_view field);
  // A required integer from text: a read that fails ends the run.
  std::int32_t read_int_or_stop(int keyword_no, std::string_view what, std::string_view field);
  // NUMERIC_CHECK of a token at `offset` in the current line, then the value.
  std::int32_t numeric_int(int keyword_no, std::size_t offset, std::string_view token);
  double numeric_real(int keyword_no, std::size_t offset, std::string_view token);
  void check_range(int keyword_no, std::string_view what, std::int32_t value, std::int32_t lo,
                   std::int32_t hi);

  void section_comment();
  void section_analyse();
  void section_data();
  void section_variable();
  void section_model();
  void section_reduce();
  void section_var_str();
  // One structure line; `keyword_line` for the line of the keyword itself.
  void var_str_line(std::string_view l, bool keyword_line);
  // The words of a structure line after its type, by type.
  void var_str_format(VarStrSpec& v, LineCursor& cur);
  void var_str_method(VarStrSpec& v, LineCursor& cur, int type);
  void var_str_pedigree(VarStrSpec& v, LineCursor& cur, int type);
  void var_str_pgmix(VarStrSpec& v, LineCursor& cur, int type);
  void var_str_group(VarStrSpec& v, LineCursor& cur);
  void var_str_assoc_file(VarStrSpec& v, LineCursor& cur, int type);
  void var_str_cor(VarStrSpec& v, LineCursor& cur);
  void section_file(int keyword_no);
  void section_var_rest();
  void section_mixture();
  void section_glmm();
  void section_cure();
  void section_cens();
  void section_residual();
  void section_td_ptd();
  void section_glmm_pred();
  void section_sol_cov();
  void section_solution();
  void section_precond();
  void section_sol_pev();
  void print_listing();
  // The parts of the directive listing.
  void listing_task(Listing& page);
  void listing_files(Listing& page);
  void listing_names(Listing& page);

  Zav1State& st_;
  DirectiveInfo& info_;
  DirectiveValues& dv_;
  DirectiveLines lines_;
  DirectiveTables tables_;
  int current_ = 0;
  std::array<bool, kNumKeywords + 1> seen_{};
  std::array<bool, kNumKeywords + 1> required_{};
  std::array<bool, 9> user_file_{};  // 1 MODEL, 2 PRIOR, 3 OLDSOL, 4 FINFO, 5..8 ZAV4..ZAVMGP
  bool qorn_user_file_ = false;
  // $VARIABLE names longer than the 8 characters kept, and the first one.
  std::int64_t names_cut_ = 0;
  std::string first_cut_;
  bool errors_found_ = false;
  std::unique_ptr<dio::CopyFile> cvrest_;
};

}  // namespace zav::prep
