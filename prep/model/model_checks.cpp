/*
 * Stops the run on input or requests that the later steps cannot handle. PEDIGREE_FILE_CHECK needs
 * only the directive table and the files themselves; MODEL_CHECKS needs the interpreted model,
 * since it reads the RMAT and MODEL records and their counts. Both report through fatal_stop, so a
 * check may rely on the ones before it having passed. MODEL_CHECKS also writes: it stores the
 * censoring columns in the trait records and may set the pedigree flag of the trait-deviation
 * request.
 */
#include "prep/model/model_checks.h"

#include <array>
#include <string>

#include "common/fio/list_input.h"
#include "common/fio/stream.h"
#include "common/fio/text_fields.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "prep/model/glmm_spec_check.h"
#include "prep/model/model_io.h"

namespace zav::prep {

namespace {

bool is_pedigree_type(std::string_view t) {
  t = trim_right(t);
  return t == "PED" || t == "PGMIX" || t == "PGMIX_S" || t == "PGMIX_R";
}

// The first line holds at least four columns: three blanks between items
// (tabs, commas and semicolons count as blanks, each blank counts once).
bool four_columns_text(const std::string& name) {
  fio::OpenSpec spec;
  spec.file = name;
  spec.status = fio::Status::Old;
  spec.action = fio::Action::Read;
  if (!fio::open(unit::kPedigree, spec).ok()) return false;
  std::string line;
  const bool read = fio::read_line(unit::kPedigree, line, 100000).ok();
  (void)fio::close(unit::kPedigree);
  // The unit is closed before this test, so neither outcome leaves it connected when the next
  // pedigree file is opened on it.
  if (!read) return false;
  std::string s(trim_right(trim_left(line)));
  // Turning the separators into blanks first lets one scan serve all formats: "7,3,5,1" becomes "7
  // 3 5 1", which has three blanks and passes.
  for (char& ch : s)
    if (ch == '\t' || ch == ',' || ch == ';') ch = ' ';
  int blanks = 0;
  std::string_view rest = s;
  while (true) {
    const auto b = rest.find(' ');
    if (b == std::string_view::npos) break;
    ++blanks;
    rest = rest.substr(b + 1);
    // Once only blanks remain the scan ends, so a run of trailing separators adds one at most:
    // "1,2,,," counts 2 and is refused.
    if (trim_right(rest).empty()) break;
  }
  return blanks >= 3;
}

bool four_integers_binary(const std::string& name) {
  const std::string_view n = trim_right(trim_left(name));
  // The end of the name decides the access, with case respected: "ped.BIN" is read as a plain
  // stream, "ped.bin" as a sequential file with records.
  const bool stream = n.size() >= 3 && n.substr(n.size() - 3) == "BIN";
  fio::OpenSpec spec;
  spec.file = name;
  spec.status = fio::Status::Old;
  spec.action = fio::Action::Read;
  spec.form = fio::Form::Unformatted;
  spec.access = stream ? fio::Access::Stream : fio::Access::Sequential;
  if (!fio::open(unit::kPedigree, spec).ok()) return false;
  std::array<std::int32_t, 4> I_VEC{};
  // Only the read status matters here; the four values are dropped.
  const bool ok = stream ? fio::read_stream(unit::kPedigree, I_VEC).ok()
                         : fio::read_record(unit::kPedigree, I_VEC).ok();
  (void)fio::close(unit::kPedigree);
  return ok;
}

}  // namespace

void PEDIGREE_FILE_CHECK(RunContext& run, const DirectiveInfo& dir) {
  for (const VarStrSpec& v : dir.VAR_STR_TABLE) {
    if (!is_pedigree_type(v.vs_type)) continue;
    const std::string name(trim_right(v.vs_file1));
    // Format 1 means text; any other value takes the binary route. A file that cannot be opened
    // gives the same message as one with too few columns.
    const bool ok = v.vs_format == 1 ? four_columns_text(name) : four_integers_binary(name);
    if (!ok)
      fatal_stop(run, "The pedigree file for random factor " + INT_TO_TEXT(v.vs_factor),
                 "do not contain 4 columns: ID, Sire_ID, Dam_ID/MGS_ID and Sort_Var", "");
  }
}

void MODEL_CHECKS(RunContext& run, const DirectiveInfo& dir, DirectiveValues& dv, ModelState& st) {
  for (std::int32_t k = 1; k <= st.NRANDOM; ++k) {
    const auto& r = st.RMAT(k);
    if ((r.type == "PGMIX" || r.type == "PGMIX_S" || r.type == "PGMIX_R") && r.method >= 3 &&
        r.method <= 9)
      fatal_stop(run, "Relationship method PGMIX requiers", "method 1 or 2 for computing A**(-1)",
                 "");
  }

  const std::int32_t task = dir.ITASK;
  // The request is looked at for these three tasks only; under other tasks an invalid factor
  // number passes unnoticed.
  if ((task == 2 || task == 11 || task == 12) && dv.TD_PTD_REQUESTED) {
    const std::int32_t q = dv.TD_PTD_FACTOR;
    // This range test must come first, because q indexes RMAT in the tests that follow.
    if (q < 1 || q > st.NRANDOM) {
      screen_line("");
      screen_line("");
      screen_line("   ERROR - Random factor specified for computation of TD and PTD: " +
                  model_io::list_int(q));
      screen_line("           Must be between 1 and " + model_io::list_int(st.NRANDOM));
      screen_line("");
      fatal_stop(run, "Error in specification for computation of TD and PTD",
                 "Random effect specified is out of bounds: " + INT_TO_TEXT(q),
                 "Must be between 1 and " + INT_TO_TEXT(st.NRANDOM));
    }
    if (st.RMAT(q).type == "PED") dv.TD_PTD_PEDIGREE = true;
    bool refused = st.RMAT(q).n_random_id > 1;
    // This loop includes the residual entry NRANDOM + 1, the next one stops at the last random
    // factor. There n_rc above n_cont refuses the request, for instance 4 against 3, while equal
    // numbers pass.
    for (std::int32_t k = 1; k <= st.NRANDOM + 1; ++k) refused = refused || st.RMAT(k).l_rr;
    for (std::int32_t k = 1; k <= st.NRANDOM; ++k)
      refused = refused || st.RMAT(k).n_rc > st.RMAT(k).n_cont;
    if (refused) {
      screen_line("");
      screen_line("");
      screen_line("   ERROR - Calculation of Trait Deviations and Progeny Trait Deviations");
      screen_line("           is not implemented for models with:");
      screen_line("              Random Regressions");
      screen_line("              More than one random effect in a covariance matrix");
      screen_line("              Reduced Rank");
      screen_line("");
      fatal_stop(
          run, "Error in specification for computation of TD and PTD",
          "This is not implemented for models with:",
          "More than one random effect in a covariance matrix, Random Regression or Reduced Rank");
    }
  }

  std::int32_t nerr = 0;
  GLMM_SPEC_CHECK(dir, st, nerr);
  if (nerr != 0) RUN_LOG(run, "Error(s) in GLMM specification", "", "", nerr);

  for (const CensEntry& c : dv.CENS_LIST) {
    const std::int32_t t = c.trait;
    if (t < 1 || t > st.NTRAIT)
      fatal_stop(run, "Error in specification for a 'CENS' trait",
                 "Trait no. specificified: " + INT_TO_TEXT(t),
                 "Valid trait no. is between 1 and " + INT_TO_TEXT(st.NTRAIT));
    // l_cens doubles as the mark for duplicates: the first entry for trait 2 sets it, a second one
    // finds it set and stops the run. The range test above keeps MODEL(t) within the traits.
    auto& m = st.MODEL(t);
    if (m.l_cens)
      fatal_stop(run, "Error in specification for a 'CENS' trait",
                 "Repeated specification for trait no.: " + INT_TO_TEXT(t), "");
    m.l_cens = true;
    m.cens_inp = c.cens_column;
    m.int_max_inp = c.int_max_column;
  }
}

}  // namespace zav::prep
