// The data-file readers: the input is the data file of the sire model, read
// as text (first byte even) or as a binary stream file (odd).
#include "fuzz/fuzz_zav1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  std::string dir = zav_fuzz::kSireDirectives;
  if (binary) dir.replace(dir.find("ASCII (3,1,-999) data.txt"), 25, "BINARY (3,1,-999) dataBIN");
  zav_fuzz::write_file(binary ? "dataBIN" : "data.txt", data + 1, size - 1);
  zav_fuzz::write_file("model.dir", dir);
  zav_fuzz::run_zav1("model.dir");
  return 0;
}
