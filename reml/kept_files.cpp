/*
 * Writes the result files of a round and, when a run fails, cuts them back to the last round
 * written whole. The two halves share files_round and leval_bytes in the state: WRITE_ROUND_FILES
 * moves them forward, and FAILED_RUN_NOTE reads them to decide what to keep and what to say.
 * WRITE_KEPT_ROUND_FILES shortens LEVAL first and then goes through the same path as an ordinary
 * round.
 */
#include "reml/kept_files.h"

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "reml/reports.h"
#include "reml/startup.h"
#include "reml/theta.h"

namespace zav::reml {

void WRITE_ROUND_FILES(ZavaiState& st, std::int32_t iround) {
  check_listing(st.run);
  const Criterion& c = st.crit;
  fio::IoStatus s =
      fio::write_record(unit::kLeval, iround, st.w.THETA, c.llh, c.slnrd, c.gdetl, c.detcl, c.dia1);
  if (s.ok()) s = fio::flush(unit::kLeval);
  check_appended_write(st, s, unit::file::kLeval);
  std::int32_t status = 0;
  WRITE_PAROUT(st, st.mi.ISCALE, status);
  // Both fields move only after the LEVAL record is checked and PAROUT written: if the run ends
  // before this point they still describe the round before, and the failure note cuts LEVAL to
  // that length.
  st.files_round = iround;
  st.leval_bytes = fio::file_size(unit::kLeval);
  ZAVGR(st, unit::kLatestParm);
}

void WRITE_KEPT_ROUND_FILES(ZavaiState& st, std::int32_t round, std::int64_t leval_bytes) {
  const fio::IoStatus s = fio::cut_to(unit::kLeval, leval_bytes);
  check_appended_write(st, s, unit::file::kLeval);
  // Taken over before the round is written again, so a failure in that write cuts LEVAL to the
  // records before it.
  st.leval_bytes = leval_bytes;
  WRITE_ROUND_FILES(st, round);
}

namespace {

// LEVAL back to the records of the completed rounds: a record of the round
// the failure cut short (or the part of it written) goes.
void cut_leval(const ZavaiState& st) {
  (void)fio::close(unit::kLeval);
  std::error_code ec;
  const std::filesystem::path leval(unit::file::kLeval);
  if (!std::filesystem::is_regular_file(leval, ec)) return;
  const std::uintmax_t size = std::filesystem::file_size(leval, ec);
  const auto whole = static_cast<std::uintmax_t>(st.leval_bytes);
  // A failed file_size shows in ec, and the file is only shortened: with 900 whole bytes, 1000 are
  // cut to 900 while 800 stay.
  if (!ec && size > whole) std::filesystem::resize_file(leval, whole, ec);
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  // Gives "A", "A and B" or "A, B and C".
  for (std::size_t k = 0; k < names.size(); ++k)
    s += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return s;
}

}  // namespace

void FAILED_RUN_NOTE(void* context) {
  ZavaiState& st = *static_cast<ZavaiState*>(context);
  if (st.spfacwk_whole) fio::set_result(unit::kSpfacwk, false);
  std::string text;
  if (st.files_round > 0) {
    fio::set_result(unit::kParout, false);
    cut_leval(st);
    std::string files;
    for (const char* f : {unit::file::kParout, unit::file::kLeval, unit::file::kLatestParm}) {
      if (!fio::file_exists(f)) continue;
      if (!files.empty()) files += ", ";
      files += f;
    }
    text = files.empty() ? "No file of the rounds is left"
                         : files + " hold round " + std::to_string(st.files_round) +
                               ", the last completed round";
  } else if (st.glmm) {
    text = "The rounds of a generalised model write no files: no estimates of them are kept";
  } else {
    text = "No round was completed: no estimates are kept";
  }
  std::vector<std::string> complete;
  // PAROUT is listed here only while no round has written files; otherwise the text above has
  // already named it.
  for (const auto& [whole, u, f] :
       {std::tuple{st.parout_whole && st.files_round == 0, unit::kParout, unit::file::kParout},
        std::tuple{st.parout_std_whole, unit::kParoutStd, unit::file::kParoutStd},
        std::tuple{st.sol_whole, unit::kSol, unit::file::kSol}}) {
    if (!whole) continue;
    fio::set_result(u, false);
    if (fio::file_exists(f)) complete.emplace_back(f);
  }
  if (!complete.empty())
    text += "; " + joined(complete) + (complete.size() > 1 ? " are" : " is") + " complete";
  free_line(" ");
  free_line(text);
  log_line(st.run, " " + text);
}

}  // namespace zav::reml
