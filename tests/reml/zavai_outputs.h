// What the ZAVAI end-to-end tests read of a run: text files, a number after
// a label, the values of PAROUT, and the directives of the two-trait model
// at the boundary (tests/data/reml/boundary_two_trait: 30 records of two
// traits on 40 animals, herd fixed and the animal random with a pedigree;
// the REML optimum, -2logL 240.666977, lies at a genetic correlation of 1).
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zavai_test {

inline std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first number after `label` in `text`; NaN when the label is absent.
inline double number_after(const std::string& text, const std::string& label) {
  const std::size_t a = text.find(label);
  if (a == std::string::npos) return std::nan("");
  std::istringstream in(text.substr(a + label.size()));
  double x = std::nan("");
  in >> x;
  return x;
}

// The values of PAROUT in file order.
inline std::vector<double> parout_values(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  int l = 0, i = 0, j = 0;
  double x = 0.0;
  while (in >> l >> i >> j >> x) v.push_back(x);
  return v;
}

inline constexpr const char* kBoundaryTwoTraitPrior =
    "1 1 1 12.0\n1 2 1 0.0\n1 2 2 4.0\n2 1 1 28.0\n2 2 1 5.0\n2 2 2 9.0\n";

inline std::string boundary_two_trait(int method, const std::string& prior = kBoundaryTwoTraitPrior,
                                      const std::string& extra = "") {
  return "$COMMENT\ntwo traits, optimum at a genetic correlation of 1\n$ANALYSE 1 " +
         std::to_string(method) +
         " 0 0\n$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\ny1 y2\n"
         "$MODEL\n2\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n0\n0\n0\n"
         "$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n" +
         prior + extra;
}

}  // namespace zavai_test
