// The solution vectors of QORN's sol.samples: a record with the number of
// equations, then per stored round one record with the round and every
// solution (unformatted, a 4-byte length before and after each record).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zav_test {

inline std::vector<std::vector<double>> solution_samples(const std::string& bytes) {
  std::vector<std::vector<double>> v;
  std::size_t p = 0;
  auto record = [&](std::string& body) {
    std::int32_t n = 0;
    if (p + 4 > bytes.size()) return false;
    std::memcpy(&n, bytes.data() + p, 4);
    if (n < 0 || p + 8 + static_cast<std::size_t>(n) > bytes.size()) return false;
    body = bytes.substr(p + 4, static_cast<std::size_t>(n));
    p += 8 + static_cast<std::size_t>(n);
    return true;
  };
  std::string body;
  if (!record(body)) return v;
  while (record(body) && body.size() >= 4) {
    std::vector<double> s((body.size() - 4) / 8);
    std::memcpy(s.data(), body.data() + 4, s.size() * 8);
    v.push_back(s);
  }
  return v;
}

}  // namespace zav_test
