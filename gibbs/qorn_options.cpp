/*
 * Reads the positional option lines of the run into st.opt and the chain state, echoes them on the
 * listing and stops the run on a value it cannot use. The work falls in two stages on one open
 * unit: read_options_first opens the file and takes the type, seeds, round counts, prior degrees
 * of freedom and proposal values, and read_options_later goes on from the line reached there. The
 * count st.opt.lines is raised before a read, so that a stop can name the offending line. The
 * model records, NRAMAT, NRALEV, NOBS and the restart flag must be set before the first stage, and
 * the equation groups GRP before the second.
 */
#include "gibbs/qorn_options.h"

#include <chrono>
#include <random>
#include <string>

#include "common/fio/list_input.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/random/entry_points.h"
#include "gibbs/class_covariates.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

// Does not return, which the readers rely on: they go straight on to use the values of a read once
// its failure branch is passed.
[[noreturn]] void directive_stop(QornState& st) {
  DIRECTIVE_ERROR_STOP(st.run, false);
}

// A seed of 0 replaced from the clock: the first draw of at least 1000,
// divided by 10 while above 10000.
std::int32_t clock_seed(std::mt19937& gen) {
  // The mask clears the top bit, so the value fits a positive int32. The result lies in 1000 to
  // 10000 and so can never be the 0 that asks for a clock seed. For example, a draw of 1234567
  // becomes 123456, 12345 and then 1234, while a draw of 1000 to 10000 is kept as it is.
  std::uint32_t v = 0;
  do v = gen() & 0x7fffffffu;
  while (v < 1000);
  while (v > 10000) v /= 10;
  return static_cast<std::int32_t>(v);
}

// An option value that the run cannot take: the line it stands on and the
// value, exit 16.
[[noreturn]] void bad_option_value(QornState& st, std::string_view what, std::int32_t value) {
  free_line(" ");
  // Names the line by the running count, so a caller must come here before the next line is
  // counted.
  free_line("ERROR - line " + std::to_string(st.opt.lines) + " of file \"" + st.opt.file +
            "\": " + std::string(what) + " " + std::to_string(value));
  directive_stop(st);
}

// Strict bound: with dim 2 a prior df of 4 is proper, while 3 and below count as flat.
bool proper_prior(std::int32_t pdf, std::int32_t dim) {
  return pdf > dim + 1;
}

}  // namespace

// Returns the number of the first PED effect whose method ends in the digit 6, for example 6 or
// 16, and 0 when there is none; effects are numbered from 1, so 0 is free to mean none.
std::int32_t phantom_group_effect(const QornState& st) {
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    if (r.type == "PED" && r.method % 10 == 6) return k;
  }
  return 0;
}

namespace {

// Opens the options file named by the fifth optional-input name.
void open_options_file(QornState& st) {
  // The name list is indexed from 0, so element 4 is the fifth name.
  const std::string name = std::string(st.mi.OPTIONAL_INPUT_FILE[4].trimmed());
  st.opt.file = name;
  // The name DUMMY stands for no file given; it is caught before the disk is looked at, so a real
  // file of that name would not be read.
  if (name == "DUMMY") {
    free_line(" ");
    free_line("ERROR - File with additional input to QORN not found");
    qorn_terminates();
  }
  if (!fio::file_exists(name) ||
      !fio::open(unit::kQornOptions,
                 {.file = name, .status = fio::Status::Old, .action = fio::Action::Read})
           .ok()) {
    free_line(" ");
    free_line("ERROR - File with additional input to QORN not found");
    free_line("        File name: " + name);
    qorn_terminates();
  }
}

// Line 1: the type of analysis and the level of test output.
void read_type_line(QornState& st) {
  Options& o = st.opt;
  o.lines = 1;
  if (!fio::read_list(unit::kQornOptions, o.type, o.test_level).ok()) {
    free_line("ERROR  - reading 1. input line for qorn from the directive file");
    directive_stop(st);
  }
  // The test level is copied to the run state as well as kept in the options, so a later change of
  // one does not reach the other.
  st.IPRINT = o.test_level;
  label_int("Kode for type of analysis .........................", o.type);
  label_int("Level of test information printed .................", o.test_level);
  // Types 0 to 3 pass with phantom parent groups; this test needs the model records, which must be
  // in place before the first option line is read.
  if (phantom_group_effect(st) > 0 && o.type > 3) {
    free_line(" ");
    free_line(" ");
    free_line("IN MODELS WITH PHANTOM PARENT GROUPS");
    free_line("IS NOT IMPLEMENTED IN QORN FOR ANALYSE TYPE > 3");
    free_line(" ");
    free_line("Program terminates");
    qorn_stop(16);
  }
  if (o.type < 0) {
    free_line(" ");
    free_line("ERROR - Illegal value for type of analysis: ", o.type);
    free_line("        Legal value are: 0, 1, 2 and 3");
    directive_stop(st);
  }
}

// Line 2: the seeds of the generator, from the clock where given as 0.
void read_seed_line(QornState& st) {
  // References into the chain state: a seed drawn from the clock below replaces the 0 there, so
  // later code sees the seed really used.
  std::int32_t& A = st.chain.seedA;
  std::int32_t& B = st.chain.seedB;
  st.opt.lines = 2;
  if (!fio::read_list(unit::kQornOptions, A, B).ok()) {
    free_line("ERROR  - reading 2. input line for qorn from the directive file");
    directive_stop(st);
  }
  if (A != 0 && B != 0) {
    label_int("Starting value A for RNG ..........................", A);
    random::RNG_SEED(st.rng.combined, A);
    label_int("Starting value B for RNG ..........................", B);
  } else {
    // One generator serves both seeds, so when both are 0 they come from successive draws and not
    // from two readings of the clock. It is made only if at least one seed is 0.
    std::mt19937 clock(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    // Each seed is replaced on its own: with A = 0 and B = 4711 only A is drawn, and B stays 4711.
    if (A == 0) {
      label_int("Specified starting value A for RNG ................", 0);
      A = clock_seed(clock);
      label_int("Starting value A for RNG set based on system time .", A);
    }
    if (B == 0) {
      label_int("Specified starting value B for RNG ................", 0);
      B = clock_seed(clock);
      label_int("Starting value B for RNG set based on system time .", B);
    }
    // Must follow the replacement above, or the generator would be seeded with the 0 of the option
    // line.
    random::RNG_SEED(st.rng.combined, A);
    label_line(" ");
    label_line("It is the set starting values that must be used    ");
    label_line("in a restart of the chain                          ");
    label_line(" ");
  }
}

// Line 3: burn-in, sampling rounds and sampling interval.
void read_rounds_line(QornState& st) {
  Options& o = st.opt;
  o.lines = 3;
  if (!fio::read_list(unit::kQornOptions, o.burnin, o.rounds, o.interval).ok()) {
    free_line("ERROR  - reading 3. input line for qorn from the directive file");
    directive_stop(st);
  }
  // A negative count would run only the burn-in, or number the rounds from
  // below 1.
  if (o.burnin < 0) bad_option_value(st, "the number of burn-in rounds is negative:", o.burnin);
  if (o.rounds < 0) bad_option_value(st, "the number of sampling rounds is negative:", o.rounds);
  if (o.burnin == 0 || !st.chain.restart) {
    label_int("No of Burn-in rounds ..............................", o.burnin);
  } else {
    label_int("No of Burn-in rounds specified ....................", o.burnin);
    label_line("But this is a restart of the chain ................");
    // A restarted chain continues from a state already reached, so the burn-in asked for is
    // dropped; the restart flag must therefore be set before this line is read.
    o.burnin = 0;
    label_int("No of Burn-in rounds set to .......................", 0);
  }
  label_int("No of sampling rounds .............................", o.rounds);
  label_int("Sampling interval .................................", o.interval);
}

// Lines 4: the prior degrees of freedom of each random effect and the
// residual; fills DDF from the number of levels.
void read_prior_df_lines(QornState& st) {
  Options& o = st.opt;
  if (o.type > 2) {
    label_line(" ");
    label_line("   Degrees of freedom        ");
    label_line("Effect     Prior     Data     ");
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    std::int64_t d = st.mi.NRALEV(k);
    // For a PED effect the data df count animals, less the phantom groups: 1000 animals with 10
    // groups give 990. The l_ram flag picks which of the two animal counts applies. Other effects
    // keep their number of levels.
    if (r.type == "PED") d = (r.l_ram ? r.n_anim(2) : r.n_anim(1)) - r.n_phg;
    st.DDF(k) = static_cast<std::int32_t>(d);
  }
  // The residual takes the slot after the last random effect, with the number of observations as
  // its data df.
  st.DDF(st.NRAMAT + 1) = st.NOBS;
  for (std::int32_t k = 1; k <= st.NRAMAT + 1; ++k) {
    std::int32_t m = 0;
    ++o.lines;
    if (!fio::read_list(unit::kQornOptions, m, st.PDF(k)).ok()) {
      free_line("ERROR  - reading input line for qorn from the directive file");
      free_line("         line should contain random factor no. and prior degrees of freedom");
      free_line("         for random factor no.", k);
      directive_stop(st);
    }
    // The effect number on the line is only a check: the lines must come in the order 1, 2, and so
    // on, with the residual last as NRAMAT + 1.
    if (m != k) {
      free_line("Missing prior df for ", k, m);
      qorn_terminates();
    }
    if (o.type > 2) {
      // The lines are read for every type, but the table is printed only above type 2. With n_rc =
      // 2, a prior df of 4 is printed as a number, 0 as Flat, and 3 as Flat with the warning. PDF
      // itself keeps the value read in all three cases.
      const std::int32_t dim = st.mi.RMAT(k).n_rc;
      if (proper_prior(st.PDF(k), dim)) {
        formatted_line("(30X,I3,2I11)", k, st.PDF(k), st.DDF(k));
      } else if (st.PDF(k) != 0) {
        formatted_line("(30X,I3,9X,A4,I9,/,42X,A,/,42X,A,I2,A,/)", k, "Flat", st.DDF(k),
                       "WARNING WARNING WARNING WARNING WARNING", "Prior df = ", st.PDF(k),
                       " <= dim + 1 -> Flat prior assumed");
      } else {
        formatted_line("(30X,I3,9X,A4,I9)", k, "Flat", st.DDF(k));
      }
    }
  }
}

// The optional proposal lines: DF, variance and conversion coefficient.
void read_proposal_lines(QornState& st) {
  Options& o = st.opt;
  std::int32_t prodf = 0;
  ++o.lines;
  const fio::IoStatus p1 = fio::read_list(unit::kQornOptions, prodf);
  // End of file is tested before the general failure, because a file that stops here is valid for
  // types up to 5; the proposal fields then keep the values they had. Once the df line is present,
  // the two lines after it are required.
  if (p1.end_of_file()) {
    // The reversible-jump chain draws its proposals from these lines.
    if (o.type > 5) {
      free_line(" ");
      free_line("ERROR - Analysis type ", o.type,
                " needs the lines with the DF and variance of the proposal");
      free_line("        distribution and the conversion coefficient for co-variances");
      directive_stop(st);
    }
    return;
  }
  if (!p1.ok()) {
    free_line("ERROR  - reading input line for qorn from the directive file");
    free_line("iostat = ", p1.code, " prodf : ", prodf);
    free_line("         line should contain DF for proposal distribution");
    directive_stop(st);
  }
  o.proposal_df = prodf;
  label_int("DF for proposal distribution ......................", prodf);
  ++o.lines;
  if (!fio::read_list(unit::kQornOptions, o.proposal_var).ok()) {
    free_line("ERROR  - reading input line for qorn from the directive file");
    free_line("         line should contain Variance of proposal distribution");
    directive_stop(st);
  }
  label_real("Variance of proposal distribution .................", o.proposal_var);
  ++o.lines;
  if (!fio::read_list(unit::kQornOptions, o.conversion_coeff).ok()) {
    free_line("ERROR  - reading input line for qorn from the directive file");
    free_line("         line should contain Conversion coefficient for co-variances");
    directive_stop(st);
  }
  label_real("Conversion coefficient for co-variances ...........", o.conversion_coeff);
  // The proposal values serve the model selection (types above 3): a
  // variance or a conversion coefficient of 0 or below gives no proposal.
  if (o.type > 3 && !(o.proposal_var > 0.0 && o.conversion_coeff > 0.0)) {
    // The condition is a negated "greater than 0", so a value that is not a number ends up here
    // too, which a test for "0 or below" would let through.
    free_line(" ");
    free_line("ERROR - The variance of the proposal distribution and the conversion coefficient");
    free_line("        for co-variances must be positive for analysis type ", o.type);
    directive_stop(st);
  }
  // The proposal scale of a move is the proposal degrees of freedom times
  // the prior matrix: 0 or below gives no proposal distribution.
  if (o.type > 3 && o.proposal_df <= 0) {
    free_line(" ");
    free_line("ERROR - The DF for the proposal distribution must be positive for analysis type ",
              o.type);
    directive_stop(st);
  }
}

}  // namespace

// The lines have no keywords, so the order of these calls is the order of the file. The type must
// come early, since the prior and proposal readers depend on it.
void read_options_first(QornState& st) {
  open_options_file(st);
  read_type_line(st);
  read_seed_line(st);
  read_rounds_line(st);
  read_prior_df_lines(st);
  read_proposal_lines(st);
}

namespace {

// A malformed optional line: the input library's report, exit 16.
[[noreturn]] void bad_optional_line(const fio::IoStatus& s) {
  free_line("ERROR  - reading input line for qorn from the directive file");
  free_line("iostat = ", s.code, " " + s.message);
  qorn_stop(16);
}

// Reads one optional line; false at the end of the file.
template <class... T>
bool read_optional(QornState& st, T&... items) {
  // Counted before the read, so a bad value found afterwards is reported with the number of its
  // own line. False means the file has ended; the caller then leaves the remaining options as they
  // are.
  ++st.opt.lines;
  const fio::IoStatus s = fio::read_list(unit::kQornOptions, items...);
  if (s.end_of_file()) return false;
  if (!s.ok()) bad_optional_line(s);
  return true;
}

// Marks the fixed class effects to restrict, counts them, and turns each marked one into a
// position in IREST by walking the equation groups. Does nothing when the switch is 0, and from
// type 3 on it only sets the count to 0 and leaves IREST alone.
void restrictions(QornState& st) {
  Options& o = st.opt;
  if (o.restriction_switch == 0) return;
  if (o.type >= 3) {
    label_line(" ");
    label_line("It has been specified that restrictions should be  ");
    label_line("imposed, but this do not work for analyse type > 2 ");
    label_line("The  analysis continues without restrictions       ");
    label_line(" ");
    o.n_restrictions = 0;
    return;
  }
  // Every fixed class effect of a trait but the first; with a PED effect of
  // fixed phantom groups every fixed class effect of its traits.
  std::vector<std::vector<bool>> restricted(static_cast<std::size_t>(st.NT + 1));
  // Two traits with 3 and 2 fixed effects give 2 + 1 = 3 restrictions; a PED effect with fixed
  // phantom groups on both traits adds 2, which makes 5.
  std::int32_t count = 0;
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const std::int32_t nf = st.mi.MODEL(t).n_fixed;
    // Traits and effects are numbered from 1, so element 0 stays unused. The lower limit of 0
    // keeps a negative count from turning into a huge size.
    restricted[t].assign(static_cast<std::size_t>(std::max(nf, 0) + 1), false);
    for (std::int32_t m = 2; m <= nf; ++m) restricted[t][m] = true;
    count += nf - 1;
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    if (!(r.type == "PED" && r.method % 10 == 6) || r.l_random_phg) continue;
    count += r.n_traits;
    for (std::int32_t s = 1; s <= r.n_traits; ++s) {
      // The effect numbers its own traits from 1 to n_traits; trait_no gives the model's trait,
      // which indexes the marks.
      const std::int32_t t = r.trait_no(s);
      if (t >= 1 && t <= st.NT && !restricted[t].empty()) restricted[t][1] = true;
    }
    // Only the first such effect counts; a second would add its traits to the count again.
    break;
  }
  o.n_restrictions = count;
  label_line(" ");
  label_int("No of restrictions imposed ........................", count);
  label_line(" ");
  // Walk the groups: the plain regressions, the nested ones, then the fixed
  // class effects trait by trait.
  std::int64_t M = 0;
  // g is the last group passed and M the sum of the group sizes up to and including it. The walk
  // must follow the order in which GRP is filled, since one group too many or too few would shift
  // all later positions.
  std::int32_t g = 0;
  // A group's size is the product of its two GRP entries, formed in 64 bits so that the product
  // itself cannot overflow 32 bits.
  const auto next_group_size = [&] {
    ++g;
    return static_cast<std::int64_t>(st.GRP(g, 1)) * st.GRP(g, 2);
  };
  // All plain regressions together take one group, while each nested one takes its own.
  if (st.NREG_PLAIN > 0) M += next_group_size();
  for (std::int32_t i = 0; i < st.NREG_NESTED; ++i) M += next_group_size();
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      // An effect without an intercept has no group here, so neither g nor M may move for it.
      if (!m.intercept(j)) continue;
      ++g;
      M += static_cast<std::int64_t>(st.GRP(g, 1)) * st.GRP(g, 2);
      if (restricted[t][j]) {
        // M already includes this group, so the position stored is the group's last. With 2 plain
        // regression equations and class effects of 3 and 4 levels, M runs 2, 5, 9, and
        // restricting the second effect stores 9.
        st.IREST.push_back(static_cast<std::int32_t>(M));
        formatted_line("(30X,I3,2I11)", t, static_cast<std::int32_t>(M));
      }
    }
  }
}

}  // namespace

// Every line here is optional, but only from the end backwards: the first one absent ends the
// reading, so a later option can be given only if those before it are.
void read_options_later(QornState& st) {
  Options& o = st.opt;
  if (!read_optional(st, o.n_censored)) return;
  label_line(" ");
  label_int("No of Right cencored traits .......................", o.n_censored);
  if (o.n_censored > 32) {
    free_line("ERROR - More than 32 right censored traits: ", o.n_censored);
    qorn_terminates();
  }
  if (o.n_censored > 0) {
    // The list gets its length from the count before the read, which is why the limit of 32 is
    // tested first.
    o.censored.assign(static_cast<std::size_t>(o.n_censored), 0);
    if (!read_optional(st, o.censored)) return;
    for (std::int32_t i = 1; i <= o.n_censored; ++i)
      formatted_line("(30X,I3,2I11)", i, o.censored[static_cast<std::size_t>(i - 1)]);
    // Checked after the listing of the traits, so the values read are on the listing before a
    // stop.
    for (const std::int32_t t : o.censored)
      if (t < 1 || t > st.NT)
        bad_option_value(st,
                         "a right censored trait must be one of the model's traits 1 to " +
                             std::to_string(st.NT) + ", not",
                         t);
  }
  if (!read_optional(st, o.n_covariates)) return;
  label_line(" ");
  label_int("No of Class-effect solutions used as covariates ...", o.n_covariates);
  // Called for a count of 0 as well, and before the restriction switch is read.
  read_class_covariates(st);
  if (!read_optional(st, o.restriction_switch)) return;
  // Comes last and needs GRP, NREG_PLAIN and NREG_NESTED already filled, because the positions are
  // summed from the group sizes.
  restrictions(st);
}

}  // namespace zav::gibbs
