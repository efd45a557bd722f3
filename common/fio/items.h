// The values a transfer moves: every read and write of the file layer takes a
// list of C++ objects and turns each into one descriptor (OutItem for writes,
// InItem for reads) before the non-template engine runs, so the per-value work
// is a switch on a small kind, never a virtual call.
//
// What may stand in an item list:
//   std::int8_t .. std::int64_t   integers (signed only)
//   float, double                 reals (4 and 8 bytes)
//   bool                          a logical
//   std::string                   a text; on input it receives the value as
//                                 read (list-directed, '(A)'), or exactly its
//                                 current size() bytes (unformatted, stream)
//   std::string_view, const char* texts (output only)
//   fixed(s, n)                   a Fortran CHARACTER(n): input pads with
//                                 blanks or cuts to n characters; output
//                                 writes s blank-padded or cut to n
//   logicals(array)               an array of integers taken as logicals
//                                 (input stores 1 or 0, output tests != 0)
//   arrays                        std::vector, std::array, std::span,
//                                 zav::Array1, zav::Array2 of the scalars
//                                 above (whole array, storage order) and
//                                 std::vector<std::string>
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zav::fio {

enum class ValueKind : std::uint8_t {
  Int,      // signed integer of `size` bytes
  Real,     // IEEE real of `size` bytes (4 or 8)
  Logical,  // logical stored in `size` bytes (bool or an integer)
  Chars,    // output only: contiguous characters, see OutItem
  Strings,  // std::string objects
};

inline constexpr std::size_t kFreeLength = static_cast<std::size_t>(-1);

// One item of an output list: `count` elements starting at `data`.
// Chars: `count` elements of `length` characters; a scalar (count 1) may
// hold only `stored` < `length` characters, the rest being blanks.
// Strings: `data` points at std::string objects; each is written with
// `length` characters (blank-padded or cut) unless `length` is kFreeLength.
struct OutItem {
  ValueKind kind;
  std::uint8_t size;
  const void* data;
  std::size_t count;
  std::size_t length;
  std::size_t stored;
};

// One item of an input list: `count` elements at `data`. Strings: `data`
// points at std::string objects that receive `length` characters (Fortran
// CHARACTER semantics) or, with kFreeLength, the text as read.
struct InItem {
  ValueKind kind;
  std::uint8_t size;
  void* data;
  std::size_t count;
  std::size_t length;
};

struct FixedText {
  std::string* text;
  std::size_t length;
};
struct FixedTextOut {
  std::string_view text;
  std::size_t length;
};
template <class T>
struct LogicalArray {
  std::span<T> values;
};

inline FixedText fixed(std::string& s, std::size_t length) {
  return {&s, length};
}
inline FixedTextOut fixed(std::string_view s, std::size_t length) {
  return {s, length};
}
template <class C>
auto logicals(C& c) {
  using T = std::remove_reference_t<decltype(*c.data())>;
  return LogicalArray<T>{std::span<T>(c.data(), static_cast<std::size_t>(c.size()))};
}

namespace detail {

template <class T>
inline constexpr bool is_int_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

template <class T>
constexpr ValueKind scalar_kind() {
  if constexpr (std::is_same_v<T, bool>) {
    return ValueKind::Logical;
  } else if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "reals of 4 or 8 bytes only");
    return ValueKind::Real;
  } else {
    static_assert(is_int_v<T> && std::is_signed_v<T>, "signed integers, reals or bool only");
    return ValueKind::Int;
  }
}

template <class T>
inline constexpr bool is_scalar_v =
    std::is_same_v<T, bool> || std::is_floating_point_v<T> || is_int_v<T>;

template <class C>
concept Contiguous = requires(C& c) {
  c.data();
  c.size();
}
&&!std::is_convertible_v<C&, std::string_view>;

}  // namespace detail

// ---- output items ----
template <class T>
requires detail::is_scalar_v<T> OutItem out_item(const T& v) {
  return {detail::scalar_kind<T>(), sizeof(T), &v, 1, 0, 0};
}
inline OutItem out_item(std::string_view s) {
  return {ValueKind::Chars, 1, s.data(), 1, s.size(), s.size()};
}
inline OutItem out_item(const std::string& s) {
  return out_item(std::string_view(s));
}
inline OutItem out_item(const char* s) {
  return out_item(std::string_view(s));
}
inline OutItem out_item(const FixedTextOut& f) {
  return {ValueKind::Chars, 1,
          f.text.data(),    1,
          f.length,         f.text.size() < f.length ? f.text.size() : f.length};
}
inline OutItem out_item(const FixedText& f) {
  return out_item(fixed(std::string_view(*f.text), f.length));
}
template <class T>
OutItem out_item(const LogicalArray<T>& a) {
  static_assert(detail::is_int_v<T> || std::is_same_v<std::remove_const_t<T>, bool>);
  return {ValueKind::Logical, sizeof(T), a.values.data(), a.values.size(), 0, 0};
}
template <detail::Contiguous C>
OutItem out_item(const C& c) {
  using T = std::remove_cv_t<std::remove_reference_t<decltype(*c.data())>>;
  const auto n = static_cast<std::size_t>(c.size());
  if constexpr (std::is_same_v<T, std::string>) {
    return {ValueKind::Strings, 0, c.data(), n, kFreeLength, 0};
  } else if constexpr (std::is_same_v<T, char>) {
    return {ValueKind::Chars, 1, c.data(), 1, n, n};
  } else {
    return {detail::scalar_kind<T>(), sizeof(T), c.data(), n, 0, 0};
  }
}

// ---- input items ----
template <class T>
requires detail::is_scalar_v<T> InItem in_item(T& v) {
  return {detail::scalar_kind<T>(), sizeof(T), &v, 1, 0};
}
inline InItem in_item(std::string& s) {
  return {ValueKind::Strings, 0, &s, 1, kFreeLength};
}
inline InItem in_item(const FixedText& f) {
  return {ValueKind::Strings, 0, f.text, 1, f.length};
}
template <class T>
InItem in_item(const LogicalArray<T>& a) {
  static_assert(detail::is_int_v<T> || std::is_same_v<T, bool>);
  return {ValueKind::Logical, sizeof(T), a.values.data(), a.values.size(), 0};
}
template <detail::Contiguous C>
InItem in_item(C& c) {
  using T = std::remove_reference_t<decltype(*c.data())>;
  static_assert(!std::is_const_v<T>, "an input item must be writable");
  const auto n = static_cast<std::size_t>(c.size());
  if constexpr (std::is_same_v<T, std::string>) {
    return {ValueKind::Strings, 0, c.data(), n, kFreeLength};
  } else {
    return {detail::scalar_kind<T>(), sizeof(T), c.data(), n, 0};
  }
}
}  // namespace zav::fio
