// The trait-count line and the lines of absorbed effects.
#include <algorithm>
#include <vector>

#include "common/fio/text_fields.h"
#include "modelinfo/alloc_report.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

namespace {

// blank_first only affects the spacing of the listing: the five-integer form asks for an empty
// line first, the single-integer form does not. read_trait_count goes on to size arrays with the
// count without testing it again, so it relies on fail not coming back.
void traits_out_of_bounds(Ctx& c, bool blank_first) {
  if (blank_first) c.blank();
  c.list("Problem:------> No of traits out of bounds.");
  c.list("                ZAV can max handel 31 traits");
  c.fail("No of traits out of bounds", "ZAV can max handel 31 traits", "");
}

}  // namespace

// Reads the trait counts in one of two forms and sizes the per-trait arrays from them. Task 2
// supplies a total and four counts by type; any other task supplies the total alone, and all its
// traits become type 1. The allocations come after the checks because NTRAIT sets the length of
// each array.
void read_trait_count(Ctx& c) {
  ModelState& s = c.st;
  c.blank();
  c.blank();
  if (c.dir.ITASK == 2) {
    std::string line;
    int st = c.in.read_line(line);
    // A failed read counts as zero items, so it ends in the same error as a line that is too
    // short.
    const std::int32_t n = st == 0 ? count_items(trim_left(line)) : 0;
    if (n < 5) {
      c.blank();
      c.list("ERROR - Reading line with number of traits");
      c.fail("Reading line with number of traits",
             "Found " + num(n) + " values, but expects 5 integer values",
             "nt, NGaussTraits, NRightCensTraits, NCatTraits,NBinTraits");
    }
    c.in.rewind();
    c.blank();
    c.list(
        " No of traits in the analysis followed by No of Gaussian,"
        " No of Censored Gaussian, NO of Catagorical and No Of Binary Traits");
    std::int32_t v[5] = {0, 0, 0, 0, 0};
    st = c.in.read_ints(v);
    if (st != 0) {
      c.blank();
      c.list("ERROR - Reading line with number of traits");
      c.fail("Reading line with number of traits", "This line must contains 5 integer values", "");
    }
    c.fixed_ints({}, v, 5);
    s.NTRAIT = v[0];
    s.NGaussTraits = v[1];
    s.NRightCensTraits = v[2];
    s.NCatTraits = v[3];
    s.NBinTraits = v[4];
    if (s.NTRAIT < 1 || s.NTRAIT > 31) traits_out_of_bounds(c, true);
    // The types are dealt out by count further down, so the four counts must add up to the total:
    // "4 2 1 1 0" passes with 2+1+1+0 = 4, while "4 2 1 0 0" stops here with a sum of 3.
    if (s.NTRAIT != s.NGaussTraits + s.NRightCensTraits + s.NCatTraits + s.NBinTraits) {
      c.blank();
      c.list("Problem:------> nt /= NGaussTraits+NRightCensTraits+NCatTraits+NBinTraits");
      c.fail("nt /= NGaussTraits+NRightCensTraits+NCatTraits+NBinTraits", "", "");
    }
  } else {
    c.blank();
    c.list("  No of traits in the analysis");
    std::int32_t v[1] = {0};
    if (c.in.read_ints(v) != 0) {
      c.blank();
      c.list("ERROR - Reading line with number of traits");
      c.fail("Reading line with number of traits", "", "");
    }
    s.NTRAIT = v[0];
    c.list(model_io::list_int(s.NTRAIT));
    if (s.NTRAIT < 1 || s.NTRAIT > 31) traits_out_of_bounds(c, false);
    s.NGaussTraits = s.NTRAIT;
    s.NRightCensTraits = s.NCatTraits = s.NBinTraits = 0;
  }

  std::int32_t status = 0;
  modelinfo::MODEL_ALLOC(c.run, s.MODEL, s.NTRAIT, status);
  std::int32_t i = 0;
  // The index i lives outside the lambda, so each call goes on where the last one stopped, and i <
  // NTRAIT keeps it inside MODEL. Counts 2, 1, 1, 0 give traits 1 and 2 type 1, trait 3 type 2 and
  // trait 4 type 3; the order of the calls decides which trait gets which type.
  auto give = [&](std::int32_t count, std::int32_t type) {
    for (std::int32_t k = 0; k < count && i < s.NTRAIT; ++k) s.MODEL(++i).trait_type = type;
  };
  give(s.NGaussTraits, 1);
  give(s.NRightCensTraits, 2);
  give(s.NCatTraits, 3);
  give(s.NBinTraits, 4);

  const std::int32_t nt = s.NTRAIT;
  modelinfo::alloc_or_report(c.run, "ZAVINT", "SPRE", nt, [&] { s.SPRE.assign(nt, 0.0); });
  modelinfo::alloc_or_report(c.run, "ZAVINT", "H2", nt, [&] { s.H2.assign(nt, 0.0); });
  modelinfo::alloc_or_report(c.run, "ZAVINT", "TraitIdWithWeight", nt,
                             [&] { s.TraitIdWithWeight.assign(nt, 0); });
  s.N_GAUSS_CENS = s.NGaussTraits + s.NRightCensTraits;
  s.N_CAT_BIN = s.NCatTraits + s.NBinTraits;
  // NTRAIT is at most 31 here, so the product is at most 961 and cannot overflow.
  modelinfo::alloc_or_report(c.run, "ZAVINT", "LogicalZeroEltR0", nt * nt,
                             [&] { s.LogicalZeroEltR0.assign(nt, nt, modelinfo::Logical(false)); });
}

void read_absorption(Ctx& c) {
  ModelState& s = c.st;
  std::string line;
  const int st = c.in.read_line(line);
  bool absorption = false;
  if (st == 0) {
    const std::string_view l = trim_right(trim_left(line));
    c.list(l);
    // The section is recognised only by the shape of its first line: fewer than three items, as in
    // "0" or "1 4", opens it. The line was read just to look at it, so it is put back in either
    // case for the read that really uses it.
    absorption = count_items(l) < 3;
    c.in.backspace();
  }
  if (absorption) {
    c.blank();
    c.list("  Absorption codes");
    for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
      auto& m = s.MODEL(i);
      std::int32_t n[1] = {0};
      // Each trait's line is read twice. This pass takes only the leading count, which is needed
      // to allocate the effect arrays; after the backspace the same line is read again in full.
      if (c.in.read_ints(n) != 0) {
        c.blank();
        c.list("ERROR - Reading line with effects to absorbe");
        c.list("        Expect one line per trait with ");
        c.list("        integer input no. for each effect to absorb");
        c.fail("Reading line with effects to absorbe",
               "Expect one line per trait with integer input no. for each effect to absorb", "");
      }
      m.n_absorb = n[0];
      if (m.n_absorb == 0) {
        c.fixed_ints({0}, nullptr, 0);
        continue;
      }
      std::int32_t status = 0;
      modelinfo::MODEL_ALLOC_A_EF(c.run, m, status);
      c.in.backspace();
      // Slot 0 takes the count once more, so effect j sits at v[j] although the effect arrays
      // start at 1. The line "2 4 5" gives v = {2, 4, 5} and a_ef_inp = (4, 5).
      std::vector<std::int32_t> v(static_cast<std::size_t>(1 + m.a_ef_inp.size()), 0);
      if (c.in.read_ints(v) != 0) {
        c.blank();
        c.list("ERROR - Reading line with effects to absorbe");
        c.list("        Expect one line per trait ");
        c.list(
            "        with number of effects and the integer input no. for each effect to absorb");
        c.fail("Reading line with effects to absorbe", "Expect one line per trait with",
               "integer input no. for each effect to absorb");
      }
      for (std::int32_t j = 1; j <= m.a_ef_inp.size(); ++j) {
        const std::int32_t inp = v[static_cast<std::size_t>(j)];
        // The name lookup needs a valid integer input number.
        if (inp < 1 || inp > c.dir.N_INT_INP) {
          c.blank();
          c.list("ERROR - Reading line with effects to absorbe for trait " + num(i));
          c.list("        Integer input no. for absorbed effect: " + num(j) + " is: " + num(inp));
          c.list("        Legal value is 1 to no. of integers specified on the $DATA line");
          c.fail("Reading line with effects to absorbe for trait " + num(i),
                 "Integer input no. for absorbed effect: " + num(j) + " is: " + num(inp),
                 "Legal values are from 1 to no. of integers specified on the $DATA line");
        }
        m.a_ef_inp(j) = inp;
        m.a_ef_rci(j) = j;
        m.a_ef_name(j) = int_name(c.dir, inp);
      }
      c.fixed_ints({m.n_absorb}, m.a_ef_inp.data(), m.a_ef_inp.size());
    }
  }
  s.N_ABSORB_MAX = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i)
    s.N_ABSORB_MAX = i == 1 ? s.MODEL(i).n_absorb : std::max(s.N_ABSORB_MAX, s.MODEL(i).n_absorb);

  if (s.N_ABSORB_MAX > 0) {
    Array1<std::int32_t> WORK1;
    modelinfo::alloc_or_report(c.run, "ZAVINT", "WORK1", s.N_ABSORB_MAX,
                               [&] { WORK1.assign(s.N_ABSORB_MAX, 0); });
    // Effects are compared by position, not as a set: "2 4 5" and "1 4" agree, while "2 4 5" and
    // "2 5 4" do not.
    bool inconsistent = false;
    for (std::int32_t j = 1; j <= s.N_ABSORB_MAX; ++j) {
      for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
        const auto& m = s.MODEL(i);
        // A trait with a shorter list has no say at this position, and reading a_ef_inp(j) for it
        // would run past its end.
        if (m.n_absorb < j) continue;
        // Zero can stand for "no effect seen yet" because the input numbers accepted above start
        // at 1.
        if (WORK1(j) == 0)
          WORK1(j) = m.a_ef_inp(j);
        else if (WORK1(j) != m.a_ef_inp(j))
          inconsistent = true;
      }
    }
    if (inconsistent) {
      c.blank();
      c.list("ERROR - Effects to be absorbed (solved by GS) are");
      c.list("        not consistent across traits");
      c.fail("Effects to be absorbed (solved by GS) are", "not consistent across traits", "");
    }
  }
  // This test needs N_ABSORB_MAX and comes last, so a list that is also inconsistent is reported
  // as inconsistent first.
  if (c.dir.ITASK <= 11 && s.N_ABSORB_MAX > 0) {
    c.blank();
    c.list("ABSORPTION NOT ALLOWED FOR THIS TASK");
    c.fail("ABSORPTION NOT ALLOWED FOR THIS TASK", "", "");
  }
}

}  // namespace zav::prep::zavint
