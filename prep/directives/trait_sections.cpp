// Sections that complete the model of single traits: $MIXTURE, $GLMM,
// $CURE and $CENS.
#include <algorithm>
#include <cctype>

#include "prep/directives/reader.h"
#include "prep/directives/text.h"

namespace zav::prep {

namespace {

// The word after `key` in `s` (up to the next blank); found is false when
// the key does not occur.
std::string_view value_after(std::string_view s, std::string_view key, bool& found) {
  // Matches the first occurrence of the key anywhere in the text. A blank directly after the key
  // gives an empty value, which is why section_glmm removes the blanks around "=" first.
  const std::size_t k = s.find(key);
  found = k != std::string_view::npos;
  if (!found) return {};
  return text::first_word(s.substr(k + key.size()));
}

// Blanks before and after every "=" removed, letters a-z upper-cased.
std::string normalise_glmm(std::string_view l) {
  std::string s(text::adjust_left(l));
  // Each pass drops one blank, so the loops repeat until runs of blanks are gone: "varf  =  x"
  // becomes "varf=x", and "VARF=X" after the upper-casing below.
  for (std::size_t p; (p = s.find(" =")) != std::string::npos;) s.erase(p, 1);
  for (std::size_t p; (p = s.find("= ")) != std::string::npos;) s.erase(p + 1, 1);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

void DirectiveReader::section_mixture() {
  if (info_.ITASK != 2) DIRECTIVE_ERROR(DirectiveError::OnlyQornMixture, kwMIXTURE);
  once(kwMIXTURE);
  // "$MIXTURE" fills positions 1 to 8, so the value starts at 9 or on a following line.
  std::string txt = text::trimmed(text::from_position(line(), 9));
  // Following lines are joined with one blank between them. The loop stops on the first line that
  // is not ordinary, so this section needs no closing next() as the others do.
  while (next() == kOrdinaryLine) {
    if (!txt.empty()) txt += ' ';
    txt += line();
  }
  if (txt.size() > 18000) txt.resize(18000);
  dv_.MIXTURE_VALUE = read_int_or_stop(kwMIXTURE, "the real variable number", txt);
  // The range check also guards the index into MIXTURE_FLAG, which runs from 1 to the number of
  // real inputs.
  if (dv_.MIXTURE_VALUE < 1 || dv_.MIXTURE_VALUE > info_.N_REAL_INP) {
    DIRECTIVE_ERROR(DirectiveError::MixtureVariableOutOfRange, kwMIXTURE);
  } else {
    dv_.MIXTURE_FLAG(dv_.MIXTURE_VALUE) = 1;
  }
}

void DirectiveReader::section_glmm() {
  if (info_.ITASK != 1 && info_.ITASK != 11) DIRECTIVE_ERROR(DirectiveError::GlmmTask, kwGLMM);
  // Set directly instead of through once(), because the section may be repeated, with one trait on
  // each line.
  seen_[kwGLMM] = true;
  const std::string s = normalise_glmm(line());
  GlmmSpec g;
  // Keeps the line as it was written, while the parsing below uses the normalised copy.
  g.line = line();
  g.trait =
      read_int_or_stop(kwGLMM, "the trait number", text::first_word(text::after_first_word(s)));
  bool found = false;
  // A missing VARF= or LINK= leaves an empty text and is not reported here; found matters only for
  // CF= and OFFSET= below.
  g.family = text::fit(value_after(s, "VARF=", found), 256);
  g.link = text::fit(value_after(s, "LINK=", found), 256);
  const std::string_view cf = value_after(s, "CF=", found);
  if (found && dio::list_read(cf, g.corr_fact) != 0) {
    stop_unreadable(kwGLMM, "the correction factor (CF=)", cf);
  }
  const std::string_view off = value_after(s, "OFFSET=", found);
  if (found) {
    g.offset_inp = read_int_or_stop(kwGLMM, "the offset variable (OFFSET=)", off);
    check_range(kwGLMM, "OFFSET", g.offset_inp, 0, info_.N_REAL_INP);
  }
  auto& list = info_.GLMM_SPEC_LIST;
  // Keeps the list in ascending trait order, with a repeated trait placed after its earlier
  // entries: adding 2 to 1, 2, 3 puts it just before the 3.
  const auto at = std::upper_bound(list.begin(), list.end(), g.trait,
                                   [](std::int32_t t, const GlmmSpec& e) { return t < e.trait; });
  list.insert(at, std::move(g));
  next();
}

void DirectiveReader::section_cure() {
  if (info_.ITASK != 2) DIRECTIVE_ERROR(DirectiveError::OnlyQornMixture, kwCURE);
  seen_[kwCURE] = true;
  const std::string txt = text::trimmed(text::from_position(line(), 6));
  CureSpec c;
  if (dio::list_read(txt, c.seq_trait_inp, c.mix_trait_inp, c.subject, c.sequence) != 0) {
    stop_unreadable(kwCURE, "the four integers", txt);
  }
  // The four integers are read before this test, so an unreadable line ends the run even when the
  // table is full. With 31 entries held, a further line is reported and not stored.
  if (dv_.CURE_SPEC.size() >= kMaxCureSpec) {
    DIRECTIVE_ERROR(DirectiveError::CureTableFull, kwCURE, line());
  } else {
    check_range(kwCURE, "subject variable", c.subject, 1, info_.N_INT_INP);
    check_range(kwCURE, "sequence variable", c.sequence, 1, info_.N_INT_INP);
    dv_.CURE_SPEC.push_back(c);
  }
  next();
}

void DirectiveReader::section_cens() {
  if (info_.ITASK != 2) DIRECTIVE_ERROR(DirectiveError::CensTask, kwCENS);
  seen_[kwCENS] = true;
  const std::string& l = line();
  const std::size_t b = l.find(' ');
  std::string rest =
      b == std::string::npos ? std::string() : text::trimmed(std::string_view(l).substr(b));
  CensEntry e;
  const std::size_t b2 = rest.find(' ');
  // The trait number counts only when a blank and more text follow it; otherwise an empty field is
  // passed on.
  e.trait = read_int_or_stop(
      kwCENS, "the trait number",
      b2 == std::string::npos ? std::string_view() : std::string_view(rest).substr(0, b2));
  rest = b2 == std::string::npos ? std::string()
                                 : text::trimmed(std::string_view(rest).substr(b2 + 1));

  // "KEY" and "=" in turn; a missing one is reported and the parse goes on
  // from where the key would have ended.
  auto after_key = [&](std::string_view key, DirectiveError missing_code, bool show_rest) {
    const std::size_t k = rest.find(key);
    if (k == std::string::npos) {
      DIRECTIVE_ERROR(missing_code, kwCENS, show_rest ? std::string_view(rest) : std::string_view(),
                      e.trait);
    }
    // k counts from 0 and from_position from 1, hence the extra 1. For "CENS = 4", k is 0 and from
    // is 4, so position 5 leaves "= 4" and the step past "=" leaves "4". When the key is missing,
    // the search for "=" skips whatever stands before it.
    const std::size_t from = (k == std::string::npos ? 0 : k) + key.size();
    rest = text::trimmed(text::from_position(rest, from + (k == std::string::npos ? 0 : 1)));
    const std::size_t eq = rest.find('=');
    if (eq == std::string::npos) {
      DIRECTIVE_ERROR(DirectiveError::CensEqualsMissing, kwCENS, key, e.trait);
    } else {
      rest = text::trimmed(std::string_view(rest).substr(eq + 1));
    }
  };
  after_key("CENS", DirectiveError::CensKeyMissing, false);
  e.cens_column = read_int_or_stop(kwCENS, "the censoring column (CENS=)", text::first_word(rest));
  rest = std::string(text::after_first_word(rest));
  // INT_MAX is optional: with nothing after the censoring column, int_max_column stays 0, meaning
  // none. From "4 INT_MAX = 2" the first word gives column 4 and the remainder gives 2.
  if (!rest.empty()) {
    after_key("INT_MAX", DirectiveError::CensIntMaxMissing, true);
    e.int_max_column =
        read_int_or_stop(kwCENS, "the interval-maximum column (INT_MAX=)", text::first_word(rest));
  }
  // The censoring code is an integer input and must be given, so its range starts at 1. The
  // interval maximum is a real input, where 0 is accepted as none.
  check_range(kwCENS, "CENS", e.cens_column, 1, info_.N_INT_INP);
  check_range(kwCENS, "INT_MAX", e.int_max_column, 0, info_.N_REAL_INP);
  auto& list = dv_.CENS_LIST;
  const auto at = std::upper_bound(list.begin(), list.end(), e.trait,
                                   [](std::int32_t t, const CensEntry& x) { return t < x.trait; });
  list.insert(at, e);
  next();
}

}  // namespace zav::prep
