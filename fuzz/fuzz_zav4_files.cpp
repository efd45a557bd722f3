// The readers of ZAV4 on the work files of an animal model with inbreeding:
// the input replaces the relationship structure file AINV1, the
// specified-solutions file ZAV4.dir, ZAVDIM, MODINF, CODE_TABLE or a
// record file, and ZAV4 runs on them.
#include <memory>

#include "fuzz/fuzz_programs.h"
#include "solve/zav4_run.h"

namespace {

const std::vector<std::string> kNames = {"AINV1",      "ZAV4.dir", "ZAVDIM",  "MODINF",
                                         "CODE_TABLE", "RCDATA_I", "RCDATA_R"};

const zav_fuzz::Files& base() {
  static const zav_fuzz::Files files = [] {
    std::string dir = zav_fuzz::kAnimalDirectives;
    dir.replace(dir.find("$ANALYSE 11 21"), 14, "$ANALYSE 11 30");
    zav_fuzz::Files f =
        zav_fuzz::prepare(dir + "$ZAV4\n2\n5\n",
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
    auto st = std::make_unique<zav::solve::Zav4State>();
    zav::solve::ZAV4_RUN(*st);
  });
  return 0;
}
