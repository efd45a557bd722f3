// How the values of the model-information file's records travel through
// the file layer's unformatted records: one overload pair (put into a
// record being written, get from a record being read) per kind of value
// that the header, MODEL and RMAT hold. Numbers go as they are stored;
// logicals as 4-byte -1 / 0, read by their lowest bit; fixed texts as their
// N characters; arrays whole, element after element in storage
// (column-major) order, without a count.
//
// A get stores nothing once its record has failed, so the values after a
// failing one keep what they held (an array on which the record fails may
// hold a part of what was read).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/memory/array1.h"
#include "modelinfo/array_nd.h"
#include "modelinfo/fixed_text.h"
#include "modelinfo/logical.h"

namespace zav::modelinfo::items {

template <class T>
inline constexpr bool is_number_v =
    std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double>;

template <class T>
struct is_fixed_text : std::false_type {};
template <std::size_t N>
struct is_fixed_text<FixedText<N>> : std::true_type {};

// ---- arrays: their elements as one span ----
template <class T>
struct is_array : std::false_type {};
template <class T>
struct is_array<Array1<T>> : std::true_type {};
template <class T>
struct is_array<Array2<T>> : std::true_type {};
template <class T, int D>
struct is_array<ArrayND<T, D>> : std::true_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
inline constexpr bool is_array_v = is_array<std::remove_const_t<T>>::value;

template <class A>
auto elements(A& a) {
  if constexpr (requires { a.vec(); }) {
    auto& v = a.vec();
    using T = std::remove_reference_t<decltype(*v.data())>;
    return std::span<T>(v.data(), v.size());
  } else {
    using T = std::remove_reference_t<decltype(*a.data())>;
    return std::span<T>(a.data(), a.size());
  }
}

// ---- writing ----
template <class T>
void put_elements(fio::RecordWriter& w, std::span<const T> v) {
  if constexpr (is_number_v<T>) {
    w(v);
  } else if constexpr (std::is_same_v<T, Logical>) {
    std::vector<std::int32_t> flags(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) flags[i] = v[i] ? 1 : 0;
    w(fio::logicals(flags));
  } else {
    static_assert(is_fixed_text<T>::value, "no record encoding for this element type");
    std::string all;
    all.reserve(v.size() * T::width);
    for (const T& t : v) all += t.str();
    w(all);
  }
}

template <class T>
void put(fio::RecordWriter& w, const T& v) {
  if constexpr (is_number_v<T> || std::is_same_v<T, bool>) {
    w(v);
  } else if constexpr (is_fixed_text<T>::value) {
    w(fio::fixed(std::string_view(v.str()), T::width));
  } else {
    static_assert(is_array_v<T>, "no record encoding for this type");
    auto e = elements(v);
    using E = std::remove_const_t<typename decltype(e)::element_type>;
    put_elements<E>(w, std::span<const E>(e.data(), e.size()));
  }
}

// ---- reading ----
template <class T>
void get_elements(fio::RecordReader& r, std::span<T> v) {
  if constexpr (is_number_v<T>) {
    r(v);
  } else if constexpr (std::is_same_v<T, Logical>) {
    std::vector<std::int32_t> flags(v.size());
    r(fio::logicals(flags));
    if (!r.ok()) return;
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = flags[i] != 0;
  } else {
    static_assert(is_fixed_text<T>::value, "no record encoding for this element type");
    std::string all(v.size() * T::width, ' ');
    r(all);
    if (!r.ok()) return;
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] = std::string_view(all).substr(i * T::width, T::width);
    }
  }
}

template <class T>
void get(fio::RecordReader& r, T& v) {
  if constexpr (is_number_v<T> || std::is_same_v<T, bool>) {
    T x = v;
    r(x);
    if (r.ok()) v = x;
  } else if constexpr (is_fixed_text<T>::value) {
    std::string s;
    r(fio::fixed(s, T::width));
    if (r.ok()) v = s;
  } else {
    static_assert(is_array_v<T>, "no record encoding for this type");
    get_elements(r, elements(v));
  }
}

}  // namespace zav::modelinfo::items
