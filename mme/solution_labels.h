// Labels of the printed solution tables. Each column label has three
// versions, chosen by the program: index 0 for the solvers ZAV4 and ZAV5,
// 1 for the REML program (program id beginning "ZAVAI"), 2 for the Gibbs
// sampler ("QORN ").
#pragma once

#include <string>
#include <string_view>

#include "common/run/run_services.h"
#include "modelinfo/fixed_text.h"

namespace zav::mme {

inline constexpr const char* kFixedLabel[3] = {"  BLUE  ", " E_BLUE ", " P_MEAN "};
inline constexpr const char* kRandomLabel[3] = {"  BLUP  ", " E_BLUP ", " P_MEAN "};
inline constexpr const char* kFixedSecondLabel[3] = {"   SE   ", "   SE   ", "  P_STD "};
inline constexpr const char* kRandomSecondLabel[3] = {"  SEP   ", "  SEP   ", " P_STD  "};

inline int label_index(const RunContext& run) {
  std::string id = run.program_id;
  id.resize(8, ' ');
  const std::string_view first5 = std::string_view(id).substr(0, 5);
  if (first5 == "ZAVAI") return 1;
  if (first5 == "QORN ") return 2;
  return 0;
}

// The heading line above the solution tables.
inline std::string_view program_heading(const RunContext& run) {
  switch (label_index(run)) {
    case 1:
      return "    Empirical BLUE (E_BLUE) for fixed and BLUP (E_BLUP) for random effects";
    case 2:
      return "    Posterior mean (P_MEAN) and standard error (P_STD) for fixed and random effects";
    default:
      return "         BLUE for fixed and BLUP for random effects";
  }
}

// " (variance structure: " + label + ")" of a structure type.
inline std::string structure_text(const modelinfo::Text12& type) {
  std::string_view label;
  if (type == "I" || type == "SNP")
    label = "I(x)G0";
  else if (type == "COR")
    label = "COR(x)G0";
  else if (type == "PED")
    label = "A(x)G0";
  else if (type == "DOM")
    label = "DOM(x)G0";
  else if (type == "ABS_QTL")
    label = "IBD(X)G0";
  else if (type == "PGMIX")
    label = "PGMIX(x)G0";
  else if (type == "GREL")
    label = "G(x)G0";
  return " (variance structure: " + std::string(label) + ")";
}

// Title of the table of a random factor.
inline std::string_view random_title(const modelinfo::Text12& type) {
  if (type == "GREL" || type == "PED" || type == "PGMIX")
    return " First 250 Animal equations for Random Factor ";
  if (type == "SNP") return " First 250 SNP equations for Random Factor ";
  if (type == "DOM") return " First 250 Dominance equations for Random Factor ";
  return " First 250 equations for Random Factor ";
}

}  // namespace zav::mme
