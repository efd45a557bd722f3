/*
 * Turns the model description in st.mi into an ordered table of equation groups, GRP, and sizes
 * the diagonal storage from it. Counting comes first because it allocates GRP; filling then writes
 * one row per group and returns the offset the model information gives for that group. Those
 * offsets are compared with a running total of levels times equations per level, and a mismatch
 * ends the run before any diagonal block is allocated. Groups, traits and effects are numbered
 * from 1, while equation offsets start at 0 and are raised by one for printing.
 */
#include "gibbs/equation_groups.h"

#include <string>
#include <vector>

#include "common/memory/checked_alloc.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

// By the rules of Fortran formats, values beyond the sixth reuse the inner parentheses: a seventh
// goes to a new line that starts again at column 18 with the '$'.
void trait_line(std::int32_t t, const std::vector<std::int32_t>& values) {
  formatted_line("(/,9X,I5,(T18,'$',6I8))", t, values);
}

// Both positions arrive as offsets from 0 and are printed as equation numbers from 1, so expected
// 7 and found 9 read as equations 8 and 10.
[[noreturn]] void layout_error(std::int32_t g, std::int64_t expected, std::int64_t found) {
  free_line(" ");
  free_line("ERROR - equation numbering of MODINF does not follow the equation groups");
  free_line("        group ", g, " first equation ", static_cast<std::int32_t>(expected + 1),
            " model information ", static_cast<std::int32_t>(found + 1));
  qorn_terminates();
}

// The first equation of each fixed effect and regression in the listing,
// with the levels and nesting at higher test levels.
void print_equation_layout(const QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  label_line(" ");
  label_int("Number of \"fixed\" regressions in model ..............", mi.NEQ_REG);
  label_int("Total no of equations in system ...................", st.eq.neq);
  label_int("Total no of random equations ......................", st.eq.neq_random);
  label_line(" ");
  label_line("First Equation Number for \"Fixed\" Effects            ");
  for (std::int32_t t = 1; t <= NT; ++t) {
    std::vector<std::int32_t> v;
    for (std::int32_t m = 1; m <= mi.MODEL(t).n_fixed; ++m) v.push_back(mi.NBEGF(t, m) + 1);
    trait_line(t, v);
  }
  if (mi.N_COVARIABLES != 0) {
    label_line(" ");
    label_line("First Equation Number for Regressions Effects      ");
    for (std::int32_t t = 1; t <= NT; ++t) {
      std::vector<std::int32_t> v;
      for (std::int32_t l = 1; l <= mi.MODEL(t).n_reg; ++l) v.push_back(mi.NBEGREG(t, l) + 1);
      trait_line(t, v);
    }
    label_line(" ");
    label_line("Real input number for covariables                  ");
    for (std::int32_t t = 1; t <= NT; ++t) {
      std::vector<std::int32_t> v;
      for (std::int32_t l = 1; l <= mi.MODEL(t).n_reg; ++l) v.push_back(mi.MODEL(t).reg_inp(l));
      trait_line(t, v);
    }
  }
  if (st.IPRINT > 1) {
    free_line("        No of levels for each \"fixed\" effect");
    for (std::int32_t t = 1; t <= NT; ++t) {
      std::vector<std::int32_t> v;
      for (std::int32_t m = 1; m <= mi.MODEL(t).n_fixed; ++m) v.push_back(mi.NLEV(t, m));
      free_line(v);
    }
    free_line("        Nesting of regressions");
    for (std::int32_t t = 1; t <= NT; ++t) {
      std::vector<std::int32_t> v;
      for (std::int32_t l = 1; l <= mi.MODEL(t).n_reg; ++l) v.push_back(mi.MODEL(t).reg_n_ef_no(l));
      free_line(v);
    }
  }
}

// Counts the plain and nested regressions and the groups; allocates GRP.
void count_groups(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  st.NREG_PLAIN = st.NREG_NESTED = 0;
  std::int32_t fixed_groups = 0;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      if (m.reg_type(l) == 0) ++st.NREG_PLAIN;
      if (m.reg_type(l) == 1) ++st.NREG_NESTED;
    }
    // A fixed effect without an intercept gets no group of its own, though a nested regression can
    // still take its number of levels from it.
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) fixed_groups += m.intercept(j) ? 1 : 0;
  }
  // Plain regressions share one group however many there are: 3 plain, 1 nested, 2 intercepts and
  // 1 random effect give 1 + 1 + 2 + 1 = 5. The count must match the rows fill_groups writes, so a
  // change to the grouping belongs in both.
  st.NGROUPS = (st.NREG_PLAIN > 0 ? 1 : 0) + st.NREG_NESTED + fixed_groups + st.NRAMAT;
  checked_alloc_with(st.run, "SETGROUPS", "GRP", 2 * std::int64_t{st.NGROUPS},
                     [&] { st.GRP.assign(st.NGROUPS, 2, 0); });
}

// Fills GRP (levels, equations per level) group by group: the plain
// regressions, the nested regressions, the fixed effects with an intercept,
// the random effects. Gives the first equation MODINF gives each group.
std::vector<std::int64_t> fill_groups(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  std::vector<std::int64_t> first;
  std::int32_t g = 0;
  if (st.NREG_PLAIN > 0) {
    ++g;
    st.GRP(g, 1) = 1;
    bool found = false;
    std::int64_t f0 = 0;
    for (std::int32_t t = 1; t <= NT; ++t)
      for (std::int32_t l = 1; l <= mi.MODEL(t).n_reg; ++l)
        if (mi.MODEL(t).reg_type(l) == 0) {
          // Only the first plain regression's offset is kept; the others enter the layout check
          // through their number alone.
          if (!found) f0 = mi.NBEGREG(t, l);
          found = true;
          // Counts up from the zero that count_groups put in GRP.
          st.GRP(g, 2) += 1;
        }
    first.push_back(f0);
  }
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l)
      if (m.reg_type(l) == 1) {
        ++g;
        const std::int32_t e = m.reg_n_ef_no(l);
        // A nesting effect number outside 1 to n_fixed gives zero levels, so the group adds
        // nothing to the running offset in check_layout.
        st.GRP(g, 1) = e >= 1 && e <= m.n_fixed ? mi.NLEV(t, e) : 0;
        st.GRP(g, 2) = 1;
        first.push_back(mi.NBEGREG(t, l));
      }
  }
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      if (m.intercept(j)) {
        ++g;
        st.GRP(g, 1) = mi.NLEV(t, j);
        st.GRP(g, 2) = 1;
        first.push_back(mi.NBEGF(t, j));
      }
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    ++g;
    st.GRP(g, 1) = mi.NRALEV(k);
    st.GRP(g, 2) = mi.RMAT(k).n_rc;
    first.push_back(mi.NBEGRA(k));
  }
  return first;
}

void print_groups(const QornState& st) {
  label_line(" ");
  label_int("No of groups defined ..............................", st.NGROUPS);
  label_line(" ");
  label_line("   Group   Levels  Equations    ");
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g)
    formatted_line("(30X,I5,2I10)", g, st.GRP(g, 1), st.GRP(g, 2));
  label_line(" ");
}

// The groups must cover the equations in MODINF's order, one after another.
void check_layout(const QornState& st, const std::vector<std::int64_t>& first) {
  // With groups of 1 x 2, 5 x 1 and 10 x 3 (levels x equations), the offsets must be 0, 2 and 7,
  // and the total 37 must equal neq.
  std::int64_t offset = 0;
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    if (first[static_cast<std::size_t>(g - 1)] != offset)
      layout_error(g, offset, first[static_cast<std::size_t>(g - 1)]);
    offset += static_cast<std::int64_t>(st.GRP(g, 1)) * st.GRP(g, 2);
  }
  // Equations left over or lacking after the last group are reported under the number one past it.
  if (offset != st.eq.neq) layout_error(st.NGROUPS + 1, offset, st.eq.neq);
}

// The packed diagonal blocks of each group, DI and its copy CDI.
void allocate_diagonal_blocks(QornState& st) {
  st.DI.assign(static_cast<std::size_t>(st.NGROUPS), {});
  st.CDI.assign(static_cast<std::size_t>(st.NGROUPS), {});
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    const std::int64_t b = st.GRP(g, 2);
    // A symmetric block of order b needs b(b+1)/2 packed values per level: b = 3 with 100 levels
    // gives 6 x 100 = 600. The 64-bit b keeps the product from being formed in 32 bits.
    const std::int64_t n = b * (b + 1) / 2 * st.GRP(g, 1);
    checked_alloc_with(st.run, "SETGROUPS", "DI.AG", n, [&] {
      st.DI[static_cast<std::size_t>(g - 1)].assign(b * (b + 1) / 2, st.GRP(g, 1), 0.0);
    });
    checked_alloc_with(st.run, "SETGROUPS", "CDI.AG", n, [&] {
      st.CDI[static_cast<std::size_t>(g - 1)].assign(b * (b + 1) / 2, st.GRP(g, 1), 0.0);
    });
  }
}

}  // namespace

void SETGROUPS(QornState& st) {
  print_equation_layout(st);
  count_groups(st);
  const std::vector<std::int64_t> first = fill_groups(st);
  print_groups(st);
  // Runs after print_groups, so the listing already shows the group table when a mismatch ends the
  // run.
  check_layout(st, first);
  allocate_diagonal_blocks(st);
}

}  // namespace zav::gibbs
