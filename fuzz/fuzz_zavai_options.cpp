// The readers of ZAVAI on the work files of an animal model with inbreeding
// (average-information REML, dense): the input replaces the optional input
// ZAVAI.dir, ZAVDIM, the structure file AINV1, MODINF or a record file,
// and ZAVAI runs on them.
#include <memory>

#include "fuzz/fuzz_programs.h"
#include "reml/zavai_run.h"

namespace {

const std::vector<std::string> kNames = {"ZAVAI.dir", "ZAVDIM",   "AINV1",
                                         "MODINF",    "RCDATA_I", "RCDATA_R"};

const zav_fuzz::Files& base() {
  static const zav_fuzz::Files files = [] {
    std::string dir = zav_fuzz::kAnimalDirectives;
    dir.replace(dir.find("$ANALYSE 11 21"), 14, "$ANALYSE 1 31 ");
    zav_fuzz::Files f =
        zav_fuzz::prepare(dir + "$ZAVAI\n10\n1e-7\n1e-6\n0\n1\n",
                          {{"data.txt", zav_fuzz::kAnimalData}, {"ped.txt", zav_fuzz::kPedigree}});
    f["ZAVDIM"] = "&ZAVDIM MAXZHZ=100000, IFSPWSP=0 /\n";
    return f;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zav_fuzz::write_seeds_if_asked(base, kNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!zav_fuzz::apply_input(base(), kNames, data, size)) return 0;
  zav_fuzz::run_program([] {
    auto st = std::make_unique<zav::reml::ZavaiState>();
    zav::reml::ZAVAI_RUN(*st);
  });
  return 0;
}
