// Inside the file layer: element-by-element walks over item lists for the
// text transfers (formatted, list-directed, namelist).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/fio/binary_items.h"
#include "common/fio/items.h"

namespace zav::fio::detail {

inline std::int64_t int_at(const void* data, std::uint8_t size, std::size_t j) {
  const auto* p = static_cast<const unsigned char*>(data) + j * size;
  switch (size) {
    case 1: {
      std::int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case 2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

inline double real_at(const void* data, std::uint8_t size, std::size_t j) {
  const auto* p = static_cast<const unsigned char*>(data) + j * size;
  if (size == 4) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Stores v in an integer of `size` bytes; false when it does not fit.
inline bool set_int(void* data, std::uint8_t size, std::int64_t v) {
  switch (size) {
    case 1:
      if (v < INT8_MIN || v > INT8_MAX) return false;
      *static_cast<std::int8_t*>(data) = static_cast<std::int8_t>(v);
      return true;
    case 2:
      if (v < INT16_MIN || v > INT16_MAX) return false;
      *static_cast<std::int16_t*>(data) = static_cast<std::int16_t>(v);
      return true;
    case 4:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      *static_cast<std::int32_t*>(data) = static_cast<std::int32_t>(v);
      return true;
    default:
      *static_cast<std::int64_t*>(data) = v;
      return true;
  }
}

// Stores text with CHARACTER(length) semantics (kFreeLength: as it is).
inline void set_text(std::string& s, std::string_view text, std::size_t length) {
  if (length == kFreeLength) {
    s.assign(text);
    return;
  }
  s.assign(text.substr(0, length));
  s.resize(length, ' ');
}

struct OutElement {
  ValueKind kind;
  std::uint8_t size;
  const void* data;       // Int, Real, Logical: the element
  std::string_view text;  // Chars, Strings: the stored characters
  std::size_t length;     // Chars, Strings: the text's length (blank-padded)
};

// The walk over the elements of an item list, item after item.
template <class Item>
class ItemWalk {
 public:
  explicit ItemWalk(std::span<const Item> items) : items_(items) {}

  bool has_item() {
    while (i_ < items_.size() && j_ >= items_[i_].count) {
      ++i_;
      j_ = 0;
    }
    return i_ < items_.size();
  }
  // Number (1-based) of the element taken last.
  std::size_t ordinal() const { return ordinal_; }

 protected:
  // The item of the next element; j receives the element's index in it.
  const Item& step(std::size_t& j) {
    has_item();
    j = j_++;
    ++ordinal_;
    return items_[i_];
  }

 private:
  std::span<const Item> items_;
  std::size_t i_ = 0, j_ = 0, ordinal_ = 0;
};

class OutCursor : public ItemWalk<OutItem> {
 public:
  using ItemWalk::ItemWalk;

  OutElement next() {
    std::size_t j = 0;
    const OutItem& it = step(j);
    OutElement e{it.kind, it.size, nullptr, {}, 0};
    switch (it.kind) {
      case ValueKind::Int:
      case ValueKind::Real:
      case ValueKind::Logical:
        e.data = static_cast<const unsigned char*>(it.data) + j * it.size;
        break;
      case ValueKind::Chars: {
        const char* p = static_cast<const char*>(it.data);
        if (it.count == 1) {
          e.text = std::string_view(p, it.stored);
        } else {
          e.text = std::string_view(p + j * it.length, it.length);
        }
        e.length = it.length;
        break;
      }
      case ValueKind::Strings: {
        const std::string& s = static_cast<const std::string*>(it.data)[j];
        e.length = it.length == kFreeLength ? s.size() : it.length;
        e.text = std::string_view(s).substr(0, e.length);
        break;
      }
    }
    return e;
  }
};

struct InElement {
  ValueKind kind;
  std::uint8_t size;
  void* data;          // Int, Real, Logical: the element; Strings: the std::string
  std::size_t length;  // Strings: CHARACTER length or kFreeLength
};

class InCursor : public ItemWalk<InItem> {
 public:
  using ItemWalk::ItemWalk;

  InElement next() {
    std::size_t j = 0;
    const InItem& it = step(j);
    if (it.kind == ValueKind::Strings) {
      return {it.kind, 0, static_cast<std::string*>(it.data) + j, it.length};
    }
    return {it.kind, it.size, static_cast<unsigned char*>(it.data) + j * it.size, 0};
  }
};

}  // namespace zav::fio::detail
