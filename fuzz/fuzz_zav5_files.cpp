// The readers of ZAV5 on the work files of an animal model with inbreeding
// (preconditioned conjugate gradients, relationship method 2): the input
// replaces the optional input ZAV5.dir, the pedigree work file PEDFILE1,
// ZAVDIM, MODINF, CODE_TABLE or a record file, and ZAV5 runs on them.
#include "common/fio/list_input.h"
#include "fuzz/fuzz_programs.h"
#include "iod/zav5_run.h"

namespace {

const std::vector<std::string> kNames = {"ZAV5.dir",   "PEDFILE1", "ZAVDIM",  "MODINF",
                                         "CODE_TABLE", "RCDATA_I", "RCDATA_R"};

const zav_fuzz::Files& base() {
  static const zav_fuzz::Files files = [] {
    std::string dir = zav_fuzz::animal_directives("$ANALYSE 12 2 ");
    dir.replace(dir.find("PED 1 ASCII"), 11, "PED 2 ASCII");
    return zav_fuzz::animal_model_files(dir, "$ZAV5\n1000 1e-13\n2000\nREST\n");
  }();
  return files;
}

// The iteration limit of an option file: a run the user asks to go on for
// millions of rounds is long by request, not a hang.
bool long_by_request(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || data[0] % kNames.size() != 0) return false;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::int32_t maxround = 0;
  return zav::fio::read_list_text(text.substr(0, text.find('\n')), maxround).ok() &&
         maxround > 20000;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zav_fuzz::write_seeds_if_asked(base, kNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (long_by_request(data, size)) return 0;
  return zav_fuzz::run_on_input(base(), kNames, data, size, &zav::iod::ZAV5_RUN);
}
