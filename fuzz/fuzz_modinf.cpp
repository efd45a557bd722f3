// The MODINF reader of the analysis programs: the input is a model
// information file, read by ZAVMRD with its cross-checks.
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "fuzz/fuzz_support.h"
#include "modelinfo/zavmrd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  namespace fio = zav::fio;
  zav_fuzz::write_file("MODINF", data, size);
  try {
    if (!fio::open(zav::unit::kModinf,
                   {.file = "MODINF", .status = fio::Status::Old, .form = fio::Form::Unformatted})
             .ok())
      return 0;
    zav::RunContext run("ZAV4V6  ");
    zav::modelinfo::ModelInfo mi;
    std::int32_t status = 0;
    zav::modelinfo::ZAVMRD(run, mi, status);
  } catch (const zav_fuzz::Stopped&) {
  }
  (void)fio::close_all_units();
  return 0;
}
