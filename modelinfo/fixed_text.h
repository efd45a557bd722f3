// Fixed-length, blank-padded text as the model and variance-structure
// records and the model-information file hold it: every value has exactly N
// characters, a shorter assignment is padded with blanks and a longer one is
// cut. Comparisons with plain text follow the blank-padding rule (trailing
// blanks do not count), as the package compares names and types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav::modelinfo {

template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t width = N;

  FixedText() : s_(N, ' ') {}
  FixedText(std::string_view v) : s_(N, ' ') { assign(v); }  // NOLINT: implicit by design

  FixedText& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  template <std::size_t M>
  FixedText& operator=(const FixedText<M>& other) {
    assign(other.str());
    return *this;
  }

  void assign(std::string_view v) {
    s_.assign(N, ' ');
    s_.replace(0, v.size() < N ? v.size() : N, v.substr(0, N));
  }

  // All N characters.
  const std::string& str() const { return s_; }
  // Without trailing blanks.
  std::string_view trimmed() const {
    std::string_view v(s_);
    const auto last = v.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : v.substr(0, last + 1);
  }
  bool blank() const { return trimmed().empty(); }
  // Length without trailing blanks.
  std::size_t len_trim() const { return trimmed().size(); }

  friend bool operator==(const FixedText& a, std::string_view b) {
    std::string_view t = b;
    const auto last = t.find_last_not_of(' ');
    t = last == std::string_view::npos ? std::string_view() : t.substr(0, last + 1);
    return a.trimmed() == t;
  }
  template <std::size_t M>
  friend bool operator==(const FixedText& a, const FixedText<M>& b) {
    return a.trimmed() == b.trimmed();
  }

 private:
  std::string s_;
};

using Name8 = FixedText<8>;
using Text12 = FixedText<12>;
using Text18 = FixedText<18>;
using Text200 = FixedText<200>;
using Text256 = FixedText<256>;

}  // namespace zav::modelinfo
