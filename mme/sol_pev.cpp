/*
 * Writes, for each requested random factor, the solutions of every level together with the level's
 * own block of the inverse. The code table is a sequential file that sets the order of the work:
 * the records of the fixed effects are passed over first, then each factor's records are read in
 * turn, whether or not the factor gets a file. Each record supplies the level that locates the
 * equations, and the scaled values go out as one line.
 */
#include "mme/sol_pev.h"

#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "mme/code_table.h"

namespace zav::mme {

namespace {

// For n = 2 the listed fields are 1 for the code, 2-3 for the solutions and 4-6 for the three
// block elements.
void describe(std::int32_t k, const std::string& name, std::int32_t n) {
  const int out = fio::kStdout;
  fio::write_list(out, " ");
  fio::write_list(out, "Solutions and there estimation co-variances for random factor ", k);
  fio::write_list(out, "have been stored in file ", name);
  fio::write_list(out, std::string(74, '-'));
  fio::write_list(out, " ");
  fio::write_list(out, "File format: ASCII");
  fio::write_list(out, " ");
  fio::write_list(out, "Description of variables");
  fio::write_list(out, " ");
  if (n == 1) {
    fio::write_list(out, " no.  Type     Content");
    fio::write_formatted(out, "(1X,I3,A)", 1, " Integer*4  Class_code in input data");
    fio::write_formatted(out, "(1X,I3,A)", 2, " Real*8     Solution");
    fio::write_formatted(out, "(1X,I3,A)", 3, " Real*8     PEV");
  } else {
    fio::write_formatted(out, "(1X,I3,A)", 1, "     Integer*4  Class_code in input data");
    fio::write_formatted(out, "(1X,I3,A,I3,A)", 2, "-", n + 1, " Real*8     Vector of solutions");
    fio::write_formatted(out, "(1X,I3,A,I3,A)", n + 2, "-", n + 1 + n * (n + 1) / 2,
                         " Real*8     Estimation cv-matrix (Half stored column wise)");
  }
}

}  // namespace

void Solpevwrite(PostContext& cx, std::int32_t& status) {
  status = 0;
  if (cx.inverse == nullptr) return;
  SetupContext& s = cx.setup;
  const PostTables& post = cx.post;
  CodeTableReader ct;
  skip_fixed_records(ct, s);
  // A trait number outside SPRE, such as the 0 given to a component without a trait, leaves the
  // value unscaled.
  const auto scale = [&](std::int32_t t) {
    return post.scaling == 1 && t >= 1 && t <= post.SPRE.hi() ? post.SPRE(t) : 1.0;
  };
  for (std::int32_t k = 1; k <= s.tab.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = s.RMAT(k);
    if (r.type == "ABS_QTL") continue;
    const std::int32_t n = r.n_rc;
    const std::string name = "SOL_PEV" + std::to_string(k);
    if (r.l_sol_pev) {
      const fio::IoStatus st = fio::open(unit::kSolPev, {.file = name,
                                                         .status = fio::Status::Replace,
                                                         .action = fio::Action::Write,
                                                         .result = true});
      if (!st.ok()) {
        status = st.code;
        RUN_LOG(s.run, "Solpevwrite", "Error opening file for writing", "", st.code);
      }
      describe(k, name, n);
    }
    std::vector<double> sols(static_cast<std::size_t>(n > 0 ? n : 0));
    std::vector<double> block(static_cast<std::size_t>(n > 0 ? n * (n + 1) / 2 : 0));
    std::vector<std::int32_t> traits(sols.size());
    for (std::int32_t j = 1; j <= n; ++j)
      traits[j - 1] = j <= r.cont_t_no.hi() ? r.cont_t_no(j) : 0;
    const CodeList kind = code_list_of(r.type);
    for (std::int32_t l = 1; kind != CodeList::none && l <= s.tab.NRALEV(k); ++l) {
      CodeRecord rec;
      const fio::IoStatus st = ct.read(kind, rec);
      if (!st.ok()) {
        if (kind == CodeList::ids) code_table_read_stop(st, l, k, s.tab.NRALEV(k));
        code_table_read_stop(st);
      }
      ct.check_level(rec, s.tab.NRALEV(k));
      // The record has been read and checked before this test, so that the next factor starts at
      // its own records.
      if (!r.l_sol_pev) continue;
      // Equations of a level follow each other after the factor's base: with n = 2, level 3 has e0
      // = base + 4 and the equations base + 5 and base + 6.
      const std::int32_t e0 = s.tab.NBEGRA(k) + (rec.level - 1) * n;
      // Tested on the last equation of the level before any of them indexes the solutions or the
      // inverse.
      if (e0 + n > s.store.sol.hi())
        work_file_error("ERROR - Solpevwrite: equations of level " + std::to_string(rec.level) +
                            " of random factor " + std::to_string(k) + " beyond the solutions",
                        "");
      std::size_t b = 0;
      for (std::int32_t j = 1; j <= n; ++j)
        sols[j - 1] = s.store.sol(e0 + j) * scale(traits[j - 1]);
      // The column runs outside and the row starts at the diagonal, which gives the order
      // announced on the listing; b ends at n(n+1)/2, the size of the block.
      for (std::int32_t c = 1; c <= n; ++c)
        for (std::int32_t row = c; row <= n; ++row)
          block[b++] =
              cx.inverse->element(e0 + row, e0 + c) * scale(traits[row - 1]) * scale(traits[c - 1]);
      const fio::IoStatus ws = fio::write_list(unit::kSolPev, rec.code, sols, block);
      if (!ws.ok()) work_file_error("ERROR - writing " + name + ": " + ws.message, "");
    }
    if (r.l_sol_pev) {
      // The status of the close is checked as well, since buffered output can fail as late as
      // that.
      const fio::IoStatus cs = fio::close(unit::kSolPev);
      if (!cs.ok()) work_file_error("ERROR - writing " + name + ": " + cs.message, "");
    }
  }
}

}  // namespace zav::mme
