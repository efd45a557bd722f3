#include "solve/zav4_files.h"

#include <array>
#include <cstdio>
#include <string>

#include "common/fio/work_units.h"
#include "common/fio/namelist.h"
#include "common/fio/units.h"
#include "common/stop.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

struct WorkFile {
  int unit;
  const char* name;
  fio::Form form;
  fio::Access access;
};

constexpr WorkFile kRequired[] = {
    {unit::kRcdataI, unit::file::kRcdataI, fio::Form::Unformatted, fio::Access::Stream},
    {unit::kRcdataR, unit::file::kRcdataR, fio::Form::Unformatted, fio::Access::Stream},
    {unit::kModinf, unit::file::kModinf, fio::Form::Unformatted, fio::Access::Sequential},
    {unit::kCodeTable, unit::file::kCodeTable, fio::Form::Unformatted, fio::Access::Sequential},
};

bool open_file(int unit, const fio::OpenSpec& spec) {
  const fio::IoStatus st = fio::open(unit, spec);
  if (st.ok()) return true;
  free_line("Cannot open file \"" + spec.file + "\": " + st.message);
  return false;
}

}  // namespace

void ZAV4_OPEN_FILES(std::int32_t& oldsol_open, std::int32_t& status) {
  status = 0;
  oldsol_open = 0;
  for (const WorkFile& f : kRequired) {
    if (fio::file_exists(f.name)) continue;
    status = 1;
    free_line(std::string("File \"") + f.name + "\" not found");
  }
  if (status != 0) return;

  // SOL is the run's result: written anew.
  if (!open_file(unit::kSol, {.file = unit::file::kSol, .status = fio::Status::Unknown, .anew = true,
                              .result = true})) {
    status = 1;
    return;
  }
  for (const WorkFile& f : kRequired) {
    if (!open_file(f.unit, {.file = f.name, .status = fio::Status::Old, .form = f.form, .access = f.access})) {
      status = 1;
      return;
    }
  }
  if (fio::file_exists("oldsol")) {
    if (!open_file(unit::kOldsol, {.file = "oldsol", .status = fio::Status::Old,
                                 .form = fio::Form::Unformatted})) {
      status = 1;
      return;
    }
    oldsol_open = 1;
  }
}

void close_solution_file(std::int32_t& status) {
  status = 0;
  // SOL is complete only when its last buffered writes reach the disk.
  const fio::IoStatus st = fio::close(unit::kSol);
  if (st.ok()) return;
  std::remove(unit::file::kSol);
  free_line(" ");
  free_line("Error writing the solution file \"" + std::string(unit::file::kSol) + "\": " + st.message);
  status = 1;
}

void ZAV4_CLOSE_FILES(std::int32_t& status) {
  status = 0;
  (void)fio::close(unit::kRcdataI, true);
  (void)fio::close(unit::kRcdataR, true);
  close_solution_file(status);
}

void read_zavdim(Zavdim& dims) {
  if (!fio::file_exists(unit::file::kZavdim)) return;
  fio::IoStatus st = fio::open(unit::kZavdim, {.file = unit::file::kZavdim, .status = fio::Status::Old});
  if (st.ok()) {
    fio::Namelist group("ZAVDIM");
    group.add("MFL", dims.MFL)
        .add("MDL", dims.MDL)
        .add("MAXNRM", dims.MAXNRM)
        .add("MAXZHZ", dims.MAXZHZ)
        .add("IFSPWSP", dims.IFSPWSP)
        .add("MGSGR", dims.MGSGR);
    do st = fio::read_namelist(unit::kZavdim, group);
    while (st.ok());
    if (st.end_of_file()) return;
  }
  free_line(" ");
  free_line("ERROR READING ZAVDIM");
  free_line(" ");
  free_line("IO-status = ", st.code);
  free_line(" ");
  free_line("Program terminates");
  stop_run(16);
}

}  // namespace zav::solve
