// Shared state of the steps of the model interpretation (one file per group
// of lines of the model section) and their common helpers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/fio/text_fields.h"
#include "common/run/run_services.h"
#include "prep/directives/info.h"
#include "prep/model/model_io.h"
#include "prep/model/model_state.h"
#include "prep/model/zavint.h"

namespace zav::prep::zavint {

// Longest line of the model section that is read as text.
inline constexpr std::size_t kLineLength = 16384;

struct Ctx {
  RunContext& run;
  const DirectiveInfo& dir;
  ModelState& st;
  model_io::SectionFile& in;      // unit 15
  model_io::SectionFile* reduce;  // unit 16
  model_io::ListingFile& log;     // unit 21

  // A list-directed line of ZAV_LOG (one blank, then the text).
  void list(std::string_view text) { log.list(text); }
  void blank() { log.list(""); }
  void plain(std::string_view line) { log.plain(line); }
  // Integers in right-aligned five-column fields, fifteen to a line.
  void fixed_ints(std::initializer_list<std::int32_t> head, const std::int32_t* v, std::int64_t n);

  // Ends the run through the run log with three texts (each cut at 100
  // characters) and the code, 16 unless a read status is passed.
  [[noreturn]] void fail(std::string_view t1, std::string_view t2, std::string_view t3,
                         std::int32_t code = 16);
  // The code for a failed read: its status when positive, else 16.
  static std::int32_t read_code(int status) { return status > 0 ? status : 16; }
};

// Decimal text of a number for messages.
std::string num(std::int64_t v);
// The text after the first blank, left-adjusted (empty when there is none).
std::string_view after_first_blank(std::string_view s);
// Number of blank-separated items (runs of blanks count as one separator).
std::int32_t count_items(std::string_view s);
// True when a real number can be read list-directed from the text.
bool read_int_test(std::string_view s);
// The integer input variable's name, or the real one's.
std::string int_name(const DirectiveInfo& dir, std::int32_t k);
std::string real_name(const DirectiveInfo& dir, std::int32_t k);

// The steps, in the order ZAVINT runs them.
void read_trait_count(Ctx& c);
void read_absorption(Ctx& c);
void read_model_lines(Ctx& c);
void read_random_lines(Ctx& c);
void read_regressions(Ctx& c);
void read_zero_rcov(Ctx& c);
void read_reduce(Ctx& c);
void build_rmat(Ctx& c);
void write_model_tables(Ctx& c);
void fill_residual_rmat(Ctx& c);

}  // namespace zav::prep::zavint
