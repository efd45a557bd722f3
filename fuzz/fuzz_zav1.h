// Runs ZAV1 in the fuzz process on a directive file with its inputs.
#pragma once

#include <memory>

#include "fuzz/fuzz_support.h"
#include "prep/zav1_run.h"

namespace zav_fuzz {

inline void run_zav1(const std::string& directive_file) {
  stdin_from(directive_file);
  auto st = std::make_unique<zav::prep::Zav1State>();
  // Step timings of no time: the listing is the same however fast the run.
  st->timer.cpu_clock = st->timer.wall_clock = [] { return 0.0; };
  try {
    zav::prep::ZAV1_MAIN(*st);
  } catch (const Stopped&) {
  }
}

// The sire model of the tests: herd, sex, sire; one trait.
inline const char* kSireDirectives =
    "$COMMENT\nsire model\n$ANALYSE 11 21 0 0\n$DATA ASCII (3,1,-999) data.txt\n$VARIABLE\n"
    "herd sex sire\ny\n$MODEL\n1\n1 0 3 1 2 3\n1 1\n0\n0\n$PRIOR\n1 1 1 0.25\n2 1 1 3.0\n";
inline const char* kSireData =
    "3 1 101 18.33\n7 1 110 22.65\n9 1 130 18.68\n3 2 105 20.98\n7 2 120 24.35\n9 2 101 21.60\n";

// An animal model with a pedigree file ped.txt.
inline const char* kAnimalDirectives =
    "$COMMENT\nanimal model\n$ANALYSE 11 21 0 0\n$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\n"
    "animal herd\ny age\n$MODEL\n1\n1 0 2 2 1\n1 1\n1 2\n0\n$VAR_STR 1 PED 1 ASCII ped.txt\n"
    "$PRIOR\n1 1 1 0.4\n2 1 1 1.2\n";
inline const char* kAnimalData = "4 1 10.5 3\n5 1 11.2 4\n6 2 9.8 3\n7 2 12.1 5\n8 1 10.0 4\n";
inline const char* kPedigree =
    "1 0 0 1\n2 0 0 1\n3 0 0 1\n4 1 2 2\n5 1 2 2\n6 1 3 2\n7 0 3 2\n8 4 5 3\n";

}  // namespace zav_fuzz
