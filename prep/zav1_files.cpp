/*
 * Connects the fixed units of the run and settles which files outlive it. The order is removal of
 * earlier work files, then opening, then closing at the end. Files made by work_file carry the
 * result mark, those made by anew alone do not, and user inputs are opened without replacing them.
 * Each open goes through open_or_stop, so code after ZAV1_OPEN_FILES can use the units by number
 * without testing them.
 */
#include "prep/zav1_files.h"

#include <cstdio>
#include <string>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "prep/directives/text.h"

namespace zav::prep {

namespace {

// Returns only when the unit is open, which is why ZAV1_OPEN_FILES can leave its status at 0. The
// system's message goes to the screen first, then to the log together with the code.
void open_or_stop(Zav1State& st, int unit, const fio::OpenSpec& spec, const char* what) {
  const fio::IoStatus s = fio::open(unit, spec);
  if (s.ok()) return;
  if (!s.message.empty()) zav::screen_line(" " + s.message);
  // The log names the file and the system's reason too.
  RUN_LOG(st.run, "ZAV1", what, s.message.empty() ? std::string(" ") : s.message, s.code);
}

// Replace discards the content of an existing file of that name, so this must not be used for a
// user's input.
fio::OpenSpec anew(const std::string& file, fio::Form form = fio::Form::Formatted,
                   fio::Access access = fio::Access::Sequential) {
  return {.file = file, .status = fio::Status::Replace, .form = form, .access = access};
}

// A work file the analysis programs read: removed when the run fails.
fio::OpenSpec work_file(const std::string& file, fio::Form form,
                        fio::Access access = fio::Access::Sequential) {
  fio::OpenSpec spec = anew(file, form, access);
  spec.result = true;
  return spec;
}

}  // namespace

void ZAV1_OPEN_FILES(Zav1State& st, std::int32_t& status) {
  status = 0;
  const DirectiveValues& dv = st.dv;
  const char* kData = "Error opening data file(s)";
  const char* kWork = "Error opening internal work files";

  fio::OpenSpec data{.file = dv.DATA_FILE[0], .status = fio::Status::Old};
  if (dv.DATA_FORMAT != 1) {
    // The ending is compared in capitals as written: HERD.BIN is opened as a stream, herd.bin and
    // HERD.DAT as sequential. The length test comes first because a name shorter than 3 characters
    // would give compare a position outside the string.
    const std::string first = text::trimmed(dv.DATA_FILE[0]);
    data.form = fio::Form::Unformatted;
    data.access = first.size() >= 3 && first.compare(first.size() - 3, 3, "BIN") == 0
                      ? fio::Access::Stream
                      : fio::Access::Sequential;
  }
  open_or_stop(st, unit::kData1, data, kData);
  // Only the name changes, so the second data file is opened with the form and access chosen from
  // the first name.
  if (dv.N_DATA_FILES == 2) {
    data.file = dv.DATA_FILE[1];
    open_or_stop(st, unit::kData2, data, kData);
  }
  open_or_stop(st, unit::kModel, {.file = st.info.MODEL_FILE, .status = fio::Status::Old}, kWork);
  open_or_stop(st, unit::kPeddata, anew(unit::file::kPeddata), kWork);
  open_or_stop(st, unit::kInbreed, anew(unit::file::kInbreed), kWork);
  open_or_stop(st, unit::kModinf, work_file(unit::file::kModinf, fio::Form::Unformatted), kWork);
  open_or_stop(st, unit::kCodeTable, work_file(unit::file::kCodeTable, fio::Form::Unformatted),
               kWork);
  open_or_stop(st, unit::kRcdataI,
               work_file(unit::file::kRcdataI, fio::Form::Unformatted, fio::Access::Stream), kWork);
  open_or_stop(st, unit::kRcdataR,
               work_file(unit::file::kRcdataR, fio::Form::Unformatted, fio::Access::Stream), kWork);
  // Inputs that an absent name creates empty: opened as they are.
  if (!st.info.REDUCE_FILE.empty()) {
    open_or_stop(st, unit::kReduce, {.file = st.info.REDUCE_FILE, .status = fio::Status::Unknown},
                 kWork);
  }
  // The input and its recoded output are opened as a pair, so RC_F_INFO is not created in a run
  // without foreign information.
  if (!dv.FINFO_FILE.empty()) {
    open_or_stop(st, unit::kFinfo, {.file = dv.FINFO_FILE, .status = fio::Status::Unknown}, kWork);
    open_or_stop(st, unit::kRcFinfo, work_file("RC_F_INFO", fio::Form::Unformatted), kWork);
  }
  // Status Old makes a mistyped name end the run here instead of creating an empty file of old
  // solutions.
  if (!dv.OLDSOL_FILE.empty()) {
    open_or_stop(st, unit::kOldsolIn, {.file = dv.OLDSOL_FILE, .status = fio::Status::Old}, kWork);
    open_or_stop(st, unit::kOldsol, work_file("oldsol", fio::Form::Unformatted), kWork);
  }
}

void remove_earlier_work_files() {
  for (const char* name :
       {unit::file::kModinf, unit::file::kCodeTable, unit::file::kRcdataI, unit::file::kRcdataR}) {
    // The result is ignored, since on a first run there is nothing to remove.
    std::remove(name);
    // Registered before the files exist, so the cleanup also covers a run that fails between here
    // and their opening.
    fio::remove_if_run_fails(name);
  }
  // The copy of $VAR_REST is read whenever it exists: one left by an earlier
  // run would restrict a model whose directives have no restrictions.
  std::remove(unit::file::kCvrest);
}

void ZAV1_CLOSE_FILES(std::int32_t n_ids, std::int32_t n_late, std::int32_t& status) {
  status = 0;
  // The second argument deletes the file on closing. With a count above 0 the unit is left alone
  // and the listing is kept.
  if (n_late == 0) fio::close(unit::kPeddata, true);
  if (n_ids == 0) fio::close(unit::kInbreed, true);
}

}  // namespace zav::prep
