// Numbers read back from a program's listing.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zav_test {

// The numbers written after the first `label` of `text`, up to the next
// `until` after it (to the end of the text when `until` is empty); none when
// the label is not there.
inline std::vector<double> numbers_after(const std::string& text, const std::string& label,
                                         const std::string& until) {
  std::vector<double> v;
  const std::size_t a = text.find(label);
  if (a == std::string::npos) return v;
  const std::size_t b = until.empty() ? text.size() : text.find(until, a);
  std::istringstream in(text.substr(a + label.size(), b - a - label.size()));
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

}  // namespace zav_test
