// The directive reader with the model interpretation: the input is the
// directive file of a ZAV1 run whose data and pedigree files exist.
#include "fuzz/fuzz_zav1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  zav_fuzz::write_file("data.txt", zav_fuzz::kAnimalData);
  zav_fuzz::write_file("ped.txt", zav_fuzz::kPedigree);
  zav_fuzz::write_file("model.dir", data, size);
  zav_fuzz::run_zav1("model.dir");
  return 0;
}
