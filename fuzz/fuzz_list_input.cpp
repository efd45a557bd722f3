// The list-directed and namelist readers of the file layer: the input is a
// text file read as list-directed records of mixed items and as namelist
// groups.
#include <cstdint>
#include <string>

#include "common/fio/list_input.h"
#include "common/fio/namelist.h"
#include "common/fio/units.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  namespace fio = zav::fio;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::int32_t i = 0;
    double d = 0;
    float f = 0;
    std::string s(8, ' ');
    (void)fio::read_list_text(text, i, d, f, s);
  }
  zav_fuzz::write_file("list.txt", data, size);
  if (!fio::open(30, {.file = "list.txt", .status = fio::Status::Old}).ok()) return 0;
  for (int k = 0; k < 64; ++k) {
    std::int32_t a = 0, b = 0;
    double x = 0;
    const fio::IoStatus st = fio::read_list(30, a, x, b);
    if (st.end_of_file()) break;
  }
  (void)fio::rewind(30);
  std::int32_t MFL = 0, MDL = 0, MAXNRM = 0;
  double crit = 0;
  std::string name(8, ' ');
  fio::Namelist group("ZAVDIM");
  group.add("MFL", MFL).add("MDL", MDL).add("MAXNRM", MAXNRM).add("CRIT", crit).add("NAME", name);
  for (int k = 0; k < 64; ++k)
    if (!fio::read_namelist(30, group).ok()) break;
  (void)fio::close(30);
  return 0;
}
