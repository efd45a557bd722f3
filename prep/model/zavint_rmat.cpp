// The variance-structure records of the random factors from the model and
// the $VAR_STR lines.
#include <algorithm>
#include <vector>

#include "common/fio/text_fields.h"
#include "modelinfo/alloc_report.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

namespace {

using modelinfo::RmatRecord;

// Builds in s.RMAT the variance-structure record of each random factor. build_rmat allocates
// NRANDOM + 1 records, the last for the residual, then copy_var_str puts the directive settings
// into them and build_factor completes factors 1 to NRANDOM. The steps of build_factor share one
// FactorBuild and must keep their order: arrays are sized from counts, then positions are listed,
// contributions are made from the positions, and blocks, identifiers and regression counts are
// derived from the contributions. At the end each model gets its absorbing-factor links and
// N_RANDOM_NO_QTL is set.
void copy_var_str(Ctx& c) {
  ModelState& s = c.st;
  const std::int32_t nr1 = s.NRANDOM + 1;
  for (std::size_t idx = 0; idx < c.dir.VAR_STR_TABLE.size(); ++idx) {
    const VarStrSpec& v = c.dir.VAR_STR_TABLE[idx];
    const std::int32_t n = static_cast<std::int32_t>(idx) + 1;
    // The residual is a legal target here: with NRANDOM = 3, number 4 passes and 5 is rejected.
    // When two lines name the same factor, the later one overwrites the fields it sets and leaves
    // the others.
    const std::int32_t f = v.vs_factor;
    if (f < 1 || f > nr1) {
      c.blank();
      c.list("ERROR: In the driver file association between a variance structure");
      c.list("       and random factor no. " + num(f) + " is specified,");
      c.list("       but there is only " + num(nr1) + " random factors in the model(s)");
      c.list("       (including the residual)");
      c.fail("Error in $VAR_STR specification line no.: " + num(n),
             "Specified random factor no. " + num(f) + ", but there is only " + num(nr1),
             "random factors in the model(s)");
    }
    const std::string_view type = trim_right(v.vs_type);
    RmatRecord& r = s.RMAT(f);
    if (f == nr1) {
      // GROUP is the one structure that changes the residual's record; a line with another type
      // leaves it as it was.
      if (type != "GROUP") continue;
      // The group variable's input number names it and later locates its levels.
      if (v.vs_assoc < 1 || v.vs_assoc > c.dir.N_INT_INP) {
        c.blank();
        c.list("ERROR: Variance structure GROUP of the residual names integer input no. " +
               num(v.vs_assoc));
        c.list("       Legal value is 1 to no. of integers specified on the $DATA line");
        c.fail("Error in $VAR_STR specification line no.: " + num(n),
               "Integer input no. of the GROUP variable: " + num(v.vs_assoc),
               "Legal values are from 1 to no. of integers specified on the $DATA line");
      }
      r.type = "GROUP";
      r.grp_inp = v.vs_assoc;
      // The name lookup comes after the range check because grp_inp is used as an integer input
      // number.
      r.grp_name = int_name(c.dir, r.grp_inp);
      continue;
    }
    if (type == "PED" || type == "PGMIX" || type == "PGMIX_S" || type == "PGMIX_R") {
      // All PGMIX variants are stored under the one type PGMIX, so later tests on r.type cannot
      // tell them apart. PED leaves the second and third file names and the blending fields
      // untouched.
      r.type = type == "PED" ? "PED" : "PGMIX";
      r.method = v.vs_method;
      r.l_random_phg = v.vs_l_opt;
      r.l_ram = v.vs_l_ram;
      r.ran_factor = v.vs_ran_factor;
      r.file_format = v.vs_format;
      r.file_name = v.vs_file1;
      if (type != "PED") {
        r.file_name2 = v.vs_file2;
        r.file_name3 = v.vs_file3;
        r.blend_w = v.vs_weight;
        r.l_adjust_g = v.vs_l_g_adjust;
        r.l_store = v.vs_l_store;
        r.l_reuse = v.vs_l_reuse;
      }
    } else if (type == "ABS_QTL" || type == "DOM") {
      r.type = type;
      // The meaning of vs_assoc depends on the type: here it goes to ass_rf, which build_rmat
      // copies into the models for ABS_QTL, while for GROUP it is an integer input number.
      r.ass_rf = v.vs_assoc;
      r.file_format = v.vs_format;
      r.file_name = v.vs_file1;
    } else if (type == "COR" || type == "GREL") {
      r.type = type;
      r.file_format = v.vs_format;
      r.file_name = v.vs_file1;
      r.file_name2 = v.vs_file2;
    } else if (type == "GROUP") {
      c.blank();
      c.list("ERROR: Variance structure GROUP is specified for random factor" + num(f));
      c.list("       The GROUP variance structure can only be used on the residual");
      c.list("       The residual is random factor " + num(nr1));
      c.fail("Error in $VAR_STR specification line no.: " + num(n),
             "GROUP variance structure specified for random factor no.: " + num(f),
             "GROUP structure is only valid for the residual co-variance matrix (no. " + num(nr1) +
                 ")");
    }
  }
  // Prediction error variances are written for random factors only: the
  // residual's record (number NRANDOM + 1) is not one of them.
  for (std::size_t idx = 0; idx < c.dir.SOL_PEV_LIST.size(); ++idx) {
    const std::int32_t f = c.dir.SOL_PEV_LIST[idx];
    if (f < 1 || f > s.NRANDOM) {
      c.blank();
      c.list("ERROR: In the $SOL_PEV section random factor no. " + num(f) + " is specified,");
      c.list("       but there is only " + num(s.NRANDOM) + " random factors in the model(s)");
      c.fail(
          "Error in $SOL_PEV specification, item no.: " + num(static_cast<std::int64_t>(idx) + 1),
          "Specified random factor no. " + num(f) + ", but there is only " + num(s.NRANDOM),
          "random factors in the model(s)");
    }
    // A factor listed twice simply has its flag set again.
    s.RMAT(f).l_sol_pev = true;
  }
}

// The state random factor k's steps share: the record being built, the
// positions (trait and random effect) in trait order and, per contribution,
// the position it belongs to.
struct FactorBuild {
  Ctx& c;
  std::int32_t k;
  // Refers to the element of s.RMAT itself, so every step writes straight into the model state.
  RmatRecord& r;
  struct Pos {
    std::int32_t trait, g;
  };
  // Zero-based, while positions are numbered from 1 everywhere else: position j is pos[j - 1].
  std::vector<Pos> pos;
  // Indexed from 1 like the contribution arrays of the record; slot 0 is unused.
  std::vector<std::int32_t> cont_pos;
  std::int32_t npos = 0, ncont = 0;
};

// Counts the positions, traits and contributions of the factor and sizes
// its arrays.
void count_factor(FactorBuild& f) {
  ModelState& s = f.c.st;
  RmatRecord& r = f.r;
  const std::int32_t k = f.k;
  Ctx& c = f.c;
  std::int32_t status = 0;
  std::int32_t npos = 0, ntraits = 0, ncont = 0;
  // Example: traits 1 and 2 each have one effect of factor k with an intercept, and trait 1 also
  // has two random regressions on it. That gives npos = 2, ntraits = 2 and ncont = 4.
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    bool uses = false;
    for (std::int32_t g = 1; g <= m.n_random; ++g) {
      if (m.r_ef_matno(g) != k) continue;
      ++npos;
      uses = true;
      if (m.r_intercept(g)) ++ncont;
    }
    for (std::int32_t g = 1; g <= m.n_reg; ++g)
      if (m.reg_type(g) == 2 && m.reg_r_matno(g) == k) ++ncont;
    if (uses) ++ntraits;
  }
  // n_traits counts positions, not distinct traits: a trait with two effects in this matrix counts
  // twice. The distinct count goes to n_trait_blk, which number_trait_blocks later replaces.
  r.n_traits = r.n_r_eff = npos;
  r.n_trait_blk = ntraits;
  modelinfo::RMAT_ALLOC1(c.run, r, status);
  r.n_cont = ncont;
  modelinfo::RMAT_ALLOC2A(c.run, r, status);
  f.npos = npos;
  f.ncont = ncont;
}

// Lists the positions in trait order, within a trait in model-line order.
void list_positions(FactorBuild& f) {
  ModelState& s = f.c.st;
  RmatRecord& r = f.r;
  const std::int32_t k = f.k;
  // Same loops and same test as in count_factor, so pos ends with exactly npos entries and j stays
  // within the arrays sized there.
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    const auto& m = s.MODEL(i);
    for (std::int32_t g = 1; g <= m.n_random; ++g) {
      if (m.r_ef_matno(g) != k) continue;
      f.pos.push_back({i, g});
      // The size after the push is the 1-based number of the new position.
      const auto j = static_cast<std::int32_t>(f.pos.size());
      r.merge_prev(j) = m.merge_prev(g);
      r.trait_no(j) = i;
      r.trait_inp(j) = m.trait_inp_no;
    }
  }
}

// Builds the contributions of each position; cont_pos remembers the
// position each one belongs to.
void build_contributions(FactorBuild& f) {
  ModelState& s = f.c.st;
  RmatRecord& r = f.r;
  const std::int32_t k = f.k;
  Ctx& c = f.c;
  f.cont_pos.assign(static_cast<std::size_t>(f.ncont) + 1, 0);
  std::vector<std::int32_t>& cont_pos = f.cont_pos;
  const std::int32_t npos = f.npos;
  // h runs over all positions and numbers the contributions of the factor, so they come out in
  // trait order; count_rr_terms and the reduced-rank renumbering rely on that.
  std::int32_t h = 0, prev_rc1 = 1, level = 0;
  for (std::int32_t j = 1; j <= npos; ++j) {
    const std::int32_t i = f.pos[static_cast<std::size_t>(j - 1)].trait;
    const std::int32_t g = f.pos[static_cast<std::size_t>(j - 1)].g;
    auto& m = s.MODEL(i);
    // A position starts where the previous one ended, or shares its start when merged with it. If
    // position 1 starts at 1 and has size 2, position 2 starts at 3, or at 1 if merged. The
    // previous size is final by now because it was counted up in the previous pass.
    r.trait_blk_start(j) =
        j == 1 ? 1 : r.trait_blk_start(j - 1) + (r.merge_prev(j) ? 0 : r.trait_blk_size(j - 1));
    std::int32_t t = r.trait_blk_start(j);
    r.r_eff(j) = j;
    r.r_eff_inp(j) = m.r_ef_inp(g);
    // m.reduce is indexed over the model's effects with the fixed ones first, hence the offset
    // n_fixed. A value of 0 or less leaves r.reduce(j) as the allocation set it.
    const std::int32_t block = m.reduce(m.n_fixed + g);
    if (block > 0) {
      // A trait-block number selects one of the factor's positions.
      if (block > npos) {
        c.blank();
        c.list("ERROR - reduced rank specification for trait" + num(i));
        c.list("        trait block " + num(block) + " of random effect " + num(g) +
               " is above the number of positions of (co)variance matrix " + num(k) + ": " +
               num(npos));
        c.fail(
            "Reduced rank specification for trait: " + num(i),
            "Trait block " + num(block) + " of random effect " + num(g),
            "is above the number of positions of (co)variance matrix " + num(k) + ": " + num(npos));
      }
      r.reduce(j) = block;
    }
    auto fill = [&](std::int32_t hh) {
      r.cont_t_no(hh) = i;
      r.cont_t_inp(hh) = m.trait_inp_no;
      r.cont_t_rci(hh) = m.trait_rci;
      r.cont_t_name(hh) = m.trait_name;
      r.cont_eff(hh) = g;
      r.cont_eff_inp(hh) = m.r_ef_inp(g);
      r.cont_eff_rci(hh) = m.r_ef_rci(g);
      r.cont_id_name(hh) = int_name(c.dir, m.r_ef_inp(g));
      r.cont_coeff(hh) = m.r_ef_coeff(g);
      cont_pos[static_cast<std::size_t>(hh)] = j;
    };
    // t is the last row used. The intercept takes the block's first row; without one, t steps back
    // so that the first regression's ++t lands on that row. With a start of 3, an intercept and
    // one regression take rows 3 and 4, a lone regression row 3.
    if (m.r_intercept(g)) {
      ++h;
      r.cont_rc(h) = t;
      r.cont_rc1(h) = 1;
      r.cont_rr_eff(h) = false;
      fill(h);
      prev_rc1 = 1;
      ++r.trait_blk_size(j);
    } else {
      --t;
      prev_rc1 = 1;
    }
    for (std::int32_t q = 1; q <= m.n_reg; ++q) {
      // A regression belongs to a position only if it is random, uses this matrix and is nested in
      // this very effect. It names one nesting effect, so it joins at most one position.
      if (m.reg_type(q) != 2 || m.reg_r_matno(q) != k || m.reg_n_ef_no(q) != m.n_fixed + g)
        continue;
      ++h;
      // Level 0 is an ordinary regression with its own row, level 1 opens a new row, and a higher
      // level stays on the current row with the next cont_rc1. After an intercept on row 1, levels
      // 1, 2, 3 give row 2 three times with cont_rc1 1, 2, 3, and the block size is 2.
      if (m.reg_n_level(q) == 0) {
        r.cont_rc(h) = ++t;
        r.cont_rc1(h) = prev_rc1;
        ++r.trait_blk_size(j);
      } else if (m.reg_n_level(q) == 1) {
        // Replaces any type that copy_var_str has stored, since the factors are built after the
        // directives are copied.
        r.type = "SNP";
        r.cont_rc(h) = ++t;
        r.cont_rc1(h) = 1;
        level = 1;
        ++r.trait_blk_size(j);
      } else {
        r.cont_rc(h) = t;
        r.cont_rc1(h) = ++level;
      }
      prev_rc1 = r.cont_rc1(h);
      fill(h);
      r.cont_rr_inp(h) = m.reg_inp(q);
      r.cont_rr_rci(h) = m.reg_rci(q);
      r.cont_rr_name(h) = m.reg_name(q);
      r.cont_rr_eff(h) = true;
      // Written back to the model, so the regression knows its row as numbered before any rank
      // reduction.
      m.reg_rmat_pos(q) = t;
      // Must follow the test of the level above. The change also makes this step unrepeatable: a
      // second pass over the same model would take the regression for a first SNP level.
      if (m.reg_n_level(q) == 0) m.reg_n_level(q) = 1;
    }
  }
  r.n_rc = 0;
  for (std::int32_t q = 1; q <= r.n_cont; ++q) r.n_rc = std::max(r.n_rc, r.cont_rc(q));
  // The rank counts as reduced as soon as one position points to a block other than its own
  // number.
  for (std::int32_t j = 1; j <= npos; ++j)
    if (r.reduce(j) != j) r.l_reduce = true;
}

// Numbers the trait blocks and, under a reduced rank, the rows within them.
void number_trait_blocks(FactorBuild& f) {
  RmatRecord& r = f.r;
  const std::int32_t npos = f.npos;
  r.n_trait_blk = 0;
  for (std::int32_t j = 1; j <= npos; ++j) r.n_trait_blk = std::max(r.n_trait_blk, r.reduce(j));
  // The starts so far belonged to positions and served to number the rows; from here on they
  // belong to blocks.
  r.trait_blk_start.fill(0);
  if (npos >= 1) r.trait_blk_start(1) = 1;
  for (std::int32_t b = 2; b <= r.n_trait_blk; ++b)
    r.trait_blk_start(b) = r.trait_blk_start(b - 1) + r.trait_blk_size(b - 1);
  if (r.l_reduce) {
    // Rows renumbered within the blocks; each contribution keeps the
    // position it was made for, also when its random effect has no intercept.
    std::int32_t row = 0, prev_trait = 0;
    // Example without merging: two traits, each with an intercept and one regression, both
    // assigned to block 1. The rows were 1, 2, 3, 4 and become 1, 2, 1, 2, so the traits share
    // rows and n_rc drops from 4 to 2.
    for (std::int32_t q = 1; q <= r.n_cont; ++q) {
      const std::int32_t j = f.cont_pos[static_cast<std::size_t>(q)];
      if (r.cont_t_no(q) != prev_trait) {
        row = 0;
        prev_trait = r.cont_t_no(q);
      }
      // A contribution of a merged position stays on the current row instead of opening a new one.
      if (!r.merge_prev(j)) ++row;
      r.cont_rc(q) = row + r.trait_blk_start(r.reduce(j)) - 1;
      r.cont_rc1(q) = 1;
    }
    r.n_rc = 0;
    for (std::int32_t q = 1; q <= r.n_cont; ++q) r.n_rc = std::max(r.n_rc, r.cont_rc(q));
  }
}

// Lists the identifier variables of the contributions.
void list_id_variables(FactorBuild& f) {
  ModelState& s = f.c.st;
  RmatRecord& r = f.r;
  Ctx& c = f.c;
  const std::int32_t npos = f.npos;
  std::int32_t status = 0;
  const std::int32_t nint = c.dir.N_INT_INP;
  std::vector<char> marked;
  modelinfo::alloc_or_report(
      c.run, "ZAVINT", "ID_COLUMNS", std::int64_t{std::max(nint, 0)} + 1,
      [&] { marked.assign(static_cast<std::size_t>(std::max(nint, 0)) + 1, 0); });
  // Slot 0 exists for input number 0, which is why the vector has one element more than there are
  // integer inputs. Duplicates fall together: inputs 5, 2, 5 give n_random_id = 2 and the
  // identifiers 2 and 5, in ascending order.
  for (std::int32_t q = 1; q <= r.n_cont; ++q)
    marked[static_cast<std::size_t>(r.cont_eff_inp(q))] = 1;
  r.n_random_id = static_cast<std::int32_t>(std::count(marked.begin(), marked.end(), 1));
  modelinfo::RMAT_ALLOC2(c.run, r, status);
  std::int32_t id = 0;
  for (std::int32_t inp = 0; inp <= nint; ++inp) {
    if (!marked[static_cast<std::size_t>(inp)]) continue;
    r.random_id_inp(++id) = inp;
    for (std::int32_t q = 1; q <= r.n_cont; ++q)
      if (r.cont_eff_inp(q) == inp) {
        // The first contribution with this input supplies the value for the identifier, and the
        // positions using the input then receive the same one.
        r.r_id_rci(id) = r.cont_eff_rci(q);
        break;
      }
    for (std::int32_t j = 1; j <= npos; ++j)
      if (r.r_eff_inp(j) == inp) r.t_r_id_rci(j) = r.r_id_rci(id);
  }
  for (std::int32_t j = 1; j <= npos; ++j) {
    const auto& p = f.pos[static_cast<std::size_t>(j - 1)];
    // count_rr_terms reads these flags, so it has to run after this step.
    r.intercept(j) = s.MODEL(p.trait).r_intercept(p.g);
  }
}

// Counts the random-regression terms per trait and lists the traits with an
// intercept.
void count_rr_terms(FactorBuild& f) {
  ModelState& s = f.c.st;
  RmatRecord& r = f.r;
  const std::int32_t k = f.k;
  Ctx& c = f.c;
  const std::int32_t npos = f.npos;
  std::int32_t status = 0;
  std::int32_t entry = 0, prev_trait = 0;
  for (std::int32_t q = 1; q <= r.n_cont; ++q) {
    // Contributions of one trait are adjacent, so only the first of each is used; trait numbers
    // start at 1, which makes 0 a valid "none yet".
    if (r.cont_t_no(q) == prev_trait) continue;
    prev_trait = r.cont_t_no(q);
    const auto& m = s.MODEL(prev_trait);
    std::int32_t nrr = 0;
    for (std::int32_t g = 1; g <= m.n_reg; ++g)
      if (m.reg_n_inp(g) == r.cont_eff_inp(q) && m.reg_r_matno(g) == k) ++nrr;
    if (++entry <= r.n_rr.size()) r.n_rr(entry) = nrr;
  }
  // Largest count over the traits: counts of 2 and 0 give m_n_rr = 2 and l_rr = true.
  r.m_n_rr = 0;
  for (auto x : r.n_rr) r.m_n_rr = std::max(r.m_n_rr, x);
  r.l_rr = r.m_n_rr > 0;
  modelinfo::RMAT_ALLOC4(c.run, r, status);
  std::int32_t tk = 0, last_trait = 0;
  for (std::int32_t j = 1; j <= npos; ++j) {
    // last_trait moves only when a trait is listed, so a trait whose first position lacks an
    // intercept is still listed through a later one, and no trait appears twice.
    if (r.trait_no(j) == last_trait || !r.intercept(j)) continue;
    last_trait = r.trait_no(j);
    r.t_no(++tk) = last_trait;
    r.t_name(tk) = real_name(c.dir, r.trait_inp(j));
  }
  modelinfo::RMAT_ALLOC5(c.run, r, status);
}

// Positions, contributions and trait blocks of random factor k.
void build_factor(Ctx& c, std::int32_t k) {
  FactorBuild f{c, k, c.st.RMAT(k), {}, {}};
  count_factor(f);
  list_positions(f);
  build_contributions(f);
  number_trait_blocks(f);
  list_id_variables(f);
  count_rr_terms(f);
}

}  // namespace

// The directives must be copied before the factors are built, because SNP regressions may override
// the type, and both must precede the loop over the models, which tests the final type.
void build_rmat(Ctx& c) {
  ModelState& s = c.st;
  std::int32_t status = 0;
  modelinfo::RMAT_ALLOC(c.run, s.RMAT, s.NRANDOM + 1, status);
  copy_var_str(c);
  for (std::int32_t k = 1; k <= s.NRANDOM; ++k) build_factor(c, k);

  std::int32_t max_abs = 0;
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    auto& m = s.MODEL(i);
    m.n_random_abs = 0;
    for (std::int32_t g = 1; g <= m.n_random; ++g) {
      const auto& r = s.RMAT(m.r_ef_matno(g));
      if (r.type == "ABS_QTL") m.ass_rf(g) = r.ass_rf;
      // Also counts links already present in the model, not just those set from an ABS_QTL record.
      if (m.ass_rf(g) > 0) ++m.n_random_abs;
    }
    max_abs = std::max(max_abs, m.n_random_abs);
  }
  // Takes the largest number per trait, not the sum: with NRANDOM = 5 and traits having 1 and 2
  // such effects, the result is 3.
  s.N_RANDOM_NO_QTL = s.NRANDOM - max_abs;
}

}  // namespace zav::prep::zavint
