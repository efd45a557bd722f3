// The relationship-matrix file readers of ZAV1 (COR, GREL, PGMIX inputs and
// their identity lists): the input is such a file, read as text, as a
// binary stream and as an unformatted sequential file, element by element.
#include "common/run/run_services.h"
#include "fuzz/fuzz_support.h"
#include "prep/structures/element_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  namespace ps = zav::prep::structures;
  zav_fuzz::write_file("matrix", data, size);
  // A record that does not read ends the run (stop_run, thrown here).
  zav::RunContext run("ZAV1    ");
  for (ps::FileKind kind : {ps::FileKind::Text, ps::FileKind::Stream, ps::FileKind::Sequential}) {
    ps::StructureFileReader in(run);
    try {
      if (in.open("matrix", kind) != 0) continue;
      std::int32_t a = 0, b = 0;
      double v = 0;
      for (int k = 0; k < 100000 && in.read_element(a, b, v) == 0; ++k) {
      }
      in.close();
      if (in.open("matrix", kind) != 0) continue;
      for (int k = 0; k < 100000 && in.read_identity(a) == 0; ++k) {
      }
    } catch (const zav_fuzz::Stopped&) {
    }
    in.close();
  }
  return 0;
}
