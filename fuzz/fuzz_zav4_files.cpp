// The readers of ZAV4 on the work files of an animal model with inbreeding:
// the input replaces the relationship structure file AINV1, the
// specified-solutions file ZAV4.dir, ZAVDIM, MODINF, CODE_TABLE or a
// record file, and ZAV4 runs on them.
#include "fuzz/fuzz_programs.h"
#include "solve/zav4_run.h"

namespace {

const std::vector<std::string> kNames = {"AINV1",      "ZAV4.dir", "ZAVDIM",  "MODINF",
                                         "CODE_TABLE", "RCDATA_I", "RCDATA_R"};

const zav_fuzz::Files& base() {
  static const zav_fuzz::Files files =
      zav_fuzz::animal_model_files(zav_fuzz::animal_directives("$ANALYSE 11 30"), "$ZAV4\n2\n5\n");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zav_fuzz::write_seeds_if_asked(base, kNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zav_fuzz::run_on_input(base(), kNames, data, size, &zav::solve::ZAV4_RUN);
}
