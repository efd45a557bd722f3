// The readers of ZAVAI on the work files of an animal model with inbreeding
// (average-information REML, dense): the input replaces the optional input
// ZAVAI.dir, ZAVDIM, the structure file AINV1, MODINF or a record file,
// and ZAVAI runs on them.
#include "fuzz/fuzz_programs.h"
#include "reml/zavai_run.h"

namespace {

const std::vector<std::string> kNames = {"ZAVAI.dir", "ZAVDIM",   "AINV1",
                                         "MODINF",    "RCDATA_I", "RCDATA_R"};

const zav_fuzz::Files& base() {
  static const zav_fuzz::Files files = zav_fuzz::animal_model_files(
      zav_fuzz::animal_directives("$ANALYSE 1 31 "), "$ZAVAI\n10\n1e-7\n1e-6\n0\n1\n");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zav_fuzz::write_seeds_if_asked(base, kNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zav_fuzz::run_on_input(base(), kNames, data, size, &zav::reml::ZAVAI_RUN);
}
