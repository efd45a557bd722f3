/*
 * Runs in two passes over the GLMM specifications. The first walks the directive list, marks each
 * accepted trait in its MODEL record and stores its family and link; a USER(...) text is split at
 * its commas and each piece is tried in a local function parser. The second walks the traits 1 to
 * NTRAIT and fills the formula texts of named families and links from the built-in tables, with
 * NORMAL and IDENTITY for traits left unmarked. The passes must stay in this order because the
 * second depends on the marks. Errors are printed and added to nerr, and checking goes on.
 */
#include "prep/model/glmm_spec_check.h"
#include "common/listing/listing.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/fio/text_fields.h"
#include "common/parser/function_parser.h"
#include "common/run/run_services.h"
#include "modelinfo/glmm_texts.h"
#include "prep/model/model_io.h"

namespace zav::prep {

namespace {

using fparse::FP_MESSAGE;
using fparse::FunctionParser;

// The variable names a user function may contain, padded to three characters: MU for variance,
// link and link derivative, ETA for the inverse link, Y and MU for the deviance.
const std::vector<std::string> kMu{"MU "};
const std::vector<std::string> kEta{"ETA"};
const std::vector<std::string> kYMu{"Y  ", "MU "};

// Positions b..e (1-based) of s; empty when the range is empty.
std::string sub(std::string_view s, std::int64_t b, std::int64_t e) {
  // Both ends are clamped before they are compared, so a range that is reversed or wholly outside
  // the text gives an empty string instead of an out-of-range substr.
  if (b < 1) b = 1;
  if (e > static_cast<std::int64_t>(s.size())) e = static_cast<std::int64_t>(s.size());
  if (b > e) return std::string();
  return std::string(
      s.substr(static_cast<std::size_t>(b - 1), static_cast<std::size_t>(e - b + 1)));
}

// 1-based position of the first comma in positions b..e of s, 0 when none.
std::int64_t comma_in(std::string_view s, std::int64_t b, std::int64_t e) {
  for (std::int64_t k = std::max<std::int64_t>(b, 1);
       k <= e && k <= static_cast<std::int64_t>(s.size()); ++k)
    if (s[static_cast<std::size_t>(k - 1)] == ',') return k;
  // 0 cannot be a real position, since positions start at 1.
  return 0;
}

// The error text right-aligned in 60 columns (cut to its first 60), then k.
void error_with_trait(std::string_view text, std::int32_t k) {
  // The cut also keeps the padding count 60 - t.size() from going below zero.
  const std::string_view t = text.substr(0, std::min<std::size_t>(text.size(), 60));
  screen_line(std::string(60 - t.size(), ' ') + std::string(t) + zav::i_field(k, 4));
}

// Checks one user function string; stores nothing, reports a refusal.
void check(FunctionParser& fp, std::int32_t slot, std::string_view text,
           const std::vector<std::string>& names, std::string_view error_text, std::int32_t k,
           std::int32_t& nerr) {
  std::int32_t status = 0;
  FP_MESSAGE msg;
  fp.FP_PARSE_STAT(slot, text, names, status, msg);
  if (status == 0) return;
  screen_line(" ");
  error_with_trait(error_text, k);
  // A nonzero status also bounds the message lines printed, at most 4; the refused string counts
  // as one error however many lines it prints.
  for (std::int32_t l = 1; l <= status && l <= 4; ++l)
    screen_line(" " + std::string(trim_right(msg.line(l))));
  ++nerr;
}

// A user family: the variance and deviance functions in "USER(var,dev)".
void user_family(FunctionParser& fp, std::string_view fam, std::int32_t k,
                 modelinfo::ModelRecord& m, std::int32_t& nerr) {
  m.var_fn = "USER";
  const std::int64_t t = static_cast<std::int64_t>(fam.size());
  // The first comma ends the variance function, so that function cannot hold a comma itself; later
  // commas stay in the deviance. "USER(MU,Y-MU)" has t = 13 and c = 8: positions 6-7 give "MU",
  // 9-12 give "Y-MU".
  const std::int64_t c = comma_in(fam, 1, t);
  const std::string var = sub(fam, 6, c - 1);
  const std::string dev = sub(fam, c + 1, t - 1);
  check(fp, 1, var, kMu, "ERROR - In user specified Variance function for trait no.", k, nerr);
  // The text is stored even when the parser refused it; only nerr tells the caller.
  m.var_f = var;
  check(fp, 5, dev, kYMu, "ERROR - In user specified Deviance function for trait no.", k, nerr);
  m.deviance = dev;
}

// A user link: the link, its first derivative and its inverse in
// "USER(link,dlink,inv)".
void user_link(FunctionParser& fp, std::string_view lnk, std::int32_t k, modelinfo::ModelRecord& m,
               std::int32_t& nerr) {
  m.link_fn = "USER";
  const std::int64_t t = static_cast<std::int64_t>(lnk.size());
  std::int64_t c1 = comma_in(lnk, 6, t);
  // Missing commas leave pieces empty. "USER(MU,1,ETA)" has c1 = 8 and c2 = 10, giving "MU", "1"
  // and "ETA". "USER(MU,ETA)" sets c2 = c1 = 8: the derivative is empty and the inverse is "ETA".
  // With no comma, c1 = c2 = 5 and the whole content becomes the inverse.
  if (c1 == 0) c1 = 5;
  std::int64_t c2 = comma_in(lnk, c1 + 1, t - 1);
  if (c2 == 0) c2 = c1;
  const std::string link = sub(lnk, 6, c1 - 1);
  const std::string dlink = sub(lnk, c1 + 1, c2 - 1);
  const std::string inv = sub(lnk, c2 + 1, t - 1);
  check(fp, 2, link, kMu, "ERROR - In user specified link function for trait no.", k, nerr);
  m.link_f = link;
  check(fp, 3, dlink, kMu,
        "ERROR - In user specified 1st derivative of link function for trait no.", k, nerr);
  m.dlink_f = dlink;
  check(fp, 4, inv, kEta, "ERROR - In user specified inverse link function for trait no.", k, nerr);
  m.invlink_f = inv;
}

// The variance and deviance functions of a named family (NORMAL without a
// GLMM specification).
void named_family(std::int32_t k, modelinfo::ModelRecord& m, std::int32_t& nerr) {
  // For a trait without a specification var_fn is not consulted.
  const std::string_view name = m.l_glmm ? m.var_fn.trimmed() : std::string_view("NORMAL");
  bool found = false;
  for (const auto& f : modelinfo::kFamilyTexts)
    if (name == f.name) {
      m.var_f = f.var_f;
      m.deviance = f.deviance;
      found = true;
    }
  if (!found) {
    screen_line(" ");
    screen_line(" ERROR - Specified variance function " + std::string(name) + " for trait " +
                model_io::list_int(k));
    screen_line("         is not implemented. Try to specify the variance function as a");
    screen_line("         USER defined function");
    std::string valid;
    // Built from the table that is searched above, so the message follows any change to it.
    for (const auto& f : modelinfo::kFamilyTexts) valid += " " + std::string(f.name);
    screen_line("         Implemented families (VARF=):" + valid + " and USER");
    screen_line(" ");
    ++nerr;
  }
}

// The link functions of a named link (IDENTITY without a GLMM
// specification).
void named_link(std::int32_t k, modelinfo::ModelRecord& m, std::int32_t& nerr) {
  const std::string_view name = m.l_glmm ? m.link_fn.trimmed() : std::string_view("IDENTITY");
  bool found = false;
  for (const auto& l : modelinfo::kLinkTexts)
    if (name == l.name) {
      m.link_f = l.link_f;
      m.dlink_f = l.dlink_f;
      m.invlink_f = l.invlink_f;
      found = true;
    }
  if (!found) {
    screen_line(" ");
    screen_line(" ERROR - Specified link function " + std::string(name) + " for trait " +
                model_io::list_int(k));
    screen_line("         Try to specify the link function as a");
    screen_line("         USER defined function");
    std::string valid;
    for (const auto& l : modelinfo::kLinkTexts) valid += " " + std::string(l.name);
    screen_line("         Implemented links (LINK=):" + valid + " and USER");
    screen_line(" ");
    ++nerr;
  }
}

}  // namespace

void GLMM_SPEC_CHECK(const DirectiveInfo& dir, ModelState& st, std::int32_t& nerr) {
  FunctionParser fp;
  fp.FP_INIT(5 * st.NTRAIT);
  for (const GlmmSpec& node : dir.GLMM_SPEC_LIST) {
    const std::int32_t k = node.trait;
    // Must come before MODEL(k), which is indexed by the trait number.
    if (k < 1 || k > st.NTRAIT) {
      screen_line(" ");
      screen_line(" ERROR - GLMM specification for trait no.:          " + model_io::list_int(k));
      screen_line("       Number of traits in this analysis:           " +
                  model_io::list_int(st.NTRAIT));
      ++nerr;
      continue;
    }
    auto& m = st.MODEL(k);
    // l_glmm doubles as the "already specified" mark, so it must be false for all traits on entry.
    // The first specification of a trait is kept and later ones are dropped.
    if (m.l_glmm) {
      screen_line(" ");
      screen_line(" ERROR - Repeated GLMM specification for trait no.: " + model_io::list_int(k));
      ++nerr;
      continue;
    }
    m.l_glmm = true;

    // Trailing blanks have to go first: the USER split drops the last character as the closing
    // parenthesis.
    const std::string_view fam = trim_right(node.family);
    if (fam.substr(0, 4) == "USER") {
      user_family(fp, fam, k, m, nerr);
    } else {
      m.var_fn = node.family;
    }

    const std::string_view lnk = trim_right(node.link);
    if (lnk.substr(0, 4) == "USER") {
      user_link(fp, lnk, k, m, nerr);
    } else {
      m.link_fn = node.link;
    }
    m.corr_fact = node.corr_fact;
    m.offset_inp = node.offset_inp;
  }

  for (std::int32_t k = 1; k <= st.NTRAIT; ++k) {
    auto& m = st.MODEL(k);
    // Family and link are tested separately, so a USER family can go with a named link; texts
    // already filled from a USER string are left alone.
    if (!m.l_glmm || !(m.var_fn == "USER")) named_family(k, m, nerr);
    if (!m.l_glmm || !(m.link_fn == "USER")) named_link(k, m, nerr);
  }
}

}  // namespace zav::prep
