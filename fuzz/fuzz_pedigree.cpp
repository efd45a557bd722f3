// The pedigree readers: the input is the pedigree file of an animal model,
// text (first byte even) or binary (odd); the second byte picks the method.
#include "fuzz/fuzz_zav1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  if (size < 2) return 0;
  const bool binary = (data[0] & 1) != 0;
  static const char* const kMethods[] = {"1", "2", "4", "6", "11"};
  std::string dir = zav_fuzz::kAnimalDirectives;
  dir.replace(
      dir.find("PED 1 ASCII ped.txt"), 19,
      std::string("PED ") + kMethods[data[1] % 5] + (binary ? " BINARY pedBIN" : " ASCII ped.txt"));
  zav_fuzz::write_file("data.txt", zav_fuzz::kAnimalData);
  zav_fuzz::write_file(binary ? "pedBIN" : "ped.txt", data + 2, size - 2);
  zav_fuzz::write_file("model.dir", dir);
  zav_fuzz::run_zav1("model.dir");
  return 0;
}
