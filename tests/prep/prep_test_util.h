// Helpers of the ZAV1 tests: directive files from tests/data/directives,
// runs of the real program, and checks on its listing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace zav_prep_test {

inline std::string data_text(const std::string& name) {
  std::ifstream f(zav_test::data_file("directives/" + name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The expected lines appear in the listing in this order (trailing blanks
// of the listing lines ignored); consecutive expected lines may have other
// lines between them.
inline ::testing::AssertionResult has_lines_in_order(const std::string& listing,
                                                     const std::vector<std::string>& expected) {
  std::vector<std::string> lines = zav_test::lines_of(listing);
  std::size_t at = 0;
  for (const std::string& e : expected) {
    auto it = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                           [&](const std::string& l) { return trim_right(l) == e; });
    if (it == lines.end()) {
      return ::testing::AssertionFailure()
             << "line not found (in order): [" << e << "]\n--- listing ---\n"
             << listing;
    }
    at = static_cast<std::size_t>(it - lines.begin()) + 1;
  }
  return ::testing::AssertionSuccess();
}

// The listing holds the expected lines one directly after another.
inline ::testing::AssertionResult has_block(const std::string& listing,
                                            const std::vector<std::string>& expected) {
  std::vector<std::string> lines = zav_test::lines_of(listing);
  for (auto& l : lines) l = trim_right(l);
  auto it = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
  if (it == lines.end()) {
    std::string want;
    for (const auto& e : expected) want += "[" + e + "]\n";
    return ::testing::AssertionFailure() << "block not found:\n"
                                         << want << "--- listing ---\n"
                                         << listing;
  }
  return ::testing::AssertionSuccess();
}

inline std::string indent(const std::string& s) {
  return "         " + s;
}

}  // namespace zav_prep_test
