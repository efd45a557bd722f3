/*
 * Runs the model interpretation as a fixed chain of steps that share one Ctx, and holds the small
 * text helpers those steps use. Ctx carries references to the run, the directives, the model state
 * and the files, so what one step stores in the state is there for the next. The listing must be
 * open before the first step, and it is flushed at the end or before a fatal stop.
 */
#include "prep/model/zavint.h"
#include "common/listing/listing.h"

#include <algorithm>

#include "common/fio/text_fields.h"
#include "common/process/stop.h"
#include "prep/model/model_io.h"
#include "prep/model/zavint_context.h"

namespace zav::prep {

namespace zavint {

// The head values and the array run on as one sequence: 1 head value and 16 array values give
// lines of 15 and 2. Exactly 15 values leave no empty line behind, but an empty sequence still
// writes one.
void Ctx::fixed_ints(std::initializer_list<std::int32_t> head, const std::int32_t* v,
                     std::int64_t n) {
  std::string line;
  int on_line = 0;
  auto put = [&](std::int32_t x) {
    line += zav::i_field(x, 5);
    if (++on_line == 15) {
      plain(line);
      line.clear();
      on_line = 0;
    }
  };
  for (auto x : head) put(x);
  for (std::int64_t k = 0; k < n; ++k) put(v[k]);
  if (on_line > 0 || (head.size() == 0 && n == 0)) plain(line);
}

void Ctx::fail(std::string_view t1, std::string_view t2, std::string_view t3, std::int32_t code) {
  // Flushed first because fatal_stop ends the run, and the lines explaining the error are in this
  // listing.
  log.flush();
  auto cut = [](std::string_view t) {
    return trim_right(t.substr(0, std::min<std::size_t>(t.size(), 100)));
  };
  fatal_stop(run, cut(t1), cut(t2), cut(t3), code);
}

std::string num(std::int64_t v) {
  return INT8_TO_TEXT(v);
}

std::string_view after_first_blank(std::string_view s) {
  const auto b = s.find(' ');
  return b == std::string_view::npos ? std::string_view() : trim_left(s.substr(b + 1));
}

std::int32_t count_items(std::string_view s) {
  std::int32_t n = 0;
  bool in_item = false;
  for (char ch : s) {
    if (ch != ' ' && !in_item) ++n;
    in_item = ch != ' ';
  }
  return n;
}

// Reads into a float, so "2.5" passes as well as "2". Blank text is refused whatever list_read
// returns for it.
bool read_int_test(std::string_view s) {
  float x = 0;
  return model_io::list_read(s, x) == 0 && !trim_right(s).empty();
}

std::string int_name(const DirectiveInfo& dir, std::int32_t k) {
  if (k < dir.INT_NAMES.lo() || k > dir.INT_NAMES.hi()) return std::string();
  return dir.INT_NAMES(k);
}

std::string real_name(const DirectiveInfo& dir, std::int32_t k) {
  if (k < dir.REAL_NAMES.lo() || k > dir.REAL_NAMES.hi()) return std::string();
  return dir.REAL_NAMES(k);
}

}  // namespace zavint

void ZAVINT(RunContext& run, const DirectiveInfo& dir, ModelState& out, ModelFiles& files) {
  if (!files.zav_log.is_open() && !files.zav_log.open(unit::file::kListing)) {
    fatal_stop(run, "Cannot open the directive listing ZAV_LOG", "", "");
  }
  zavint::Ctx c{run, dir, out, files.model, files.reduce, files.zav_log};
  zavint::read_trait_count(c);
  zavint::read_absorption(c);
  zavint::read_model_lines(c);
  zavint::read_random_lines(c);
  zavint::read_regressions(c);
  zavint::read_zero_rcov(c);
  zavint::read_reduce(c);
  zavint::build_rmat(c);
  zavint::write_model_tables(c);
  zavint::fill_residual_rmat(c);
  files.zav_log.flush();
}

}  // namespace zav::prep
