// Inside the file layer: the byte encoding of items in unformatted records
// and stream files (little-endian, logicals as 4-byte -1 / 0, texts as their
// bytes), shared by both.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "common/fio/items.h"

namespace zav::fio::detail {

// Numbers are copied as they lie in memory with no byte swap, and set_logical relies on the first
// byte being the lowest.
static_assert(std::endian::native == std::endian::little,
              "the file layer writes native bytes and expects a little-endian machine");

// Any nonzero value counts as true. memcpy reads the element without asking for alignment, and a
// size other than 1, 2 or 4 is read as 8 bytes.
inline bool logical_at(const void* data, std::uint8_t size, std::size_t i) {
  const auto* p = static_cast<const unsigned char*>(data) + i * size;
  switch (size) {
    case 1:
      return *p != 0;
    case 2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v != 0;
    }
    case 4: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v != 0;
    }
    default: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return v != 0;
    }
  }
}

// True is stored in memory as 1, whereas a record carries -1.
inline void set_logical(void* data, std::uint8_t size, std::size_t i, bool value) {
  auto* p = static_cast<unsigned char*>(data) + i * size;
  if (size == 1) {
    *p = value ? 1 : 0;
    return;
  }
  // Clears the full width first, as a leftover upper byte would make logical_at see true.
  std::memset(p, 0, size);
  if (value) p[0] = 1;
}

// Must agree with what emit_items writes. Three one-byte logicals count 12 bytes, because each
// takes 4 in the record.
inline std::int64_t byte_size(const OutItem& it) {
  switch (it.kind) {
    case ValueKind::Int:
    case ValueKind::Real:
      return static_cast<std::int64_t>(it.size) * static_cast<std::int64_t>(it.count);
    case ValueKind::Logical:
      return 4 * static_cast<std::int64_t>(it.count);
    case ValueKind::Chars:
      return static_cast<std::int64_t>(it.length) * static_cast<std::int64_t>(it.count);
    case ValueKind::Strings: {
      // The strings "ab" and "cde" count 8 bytes at a fixed length of 4, but 5 at free length.
      if (it.length != kFreeLength) {
        return static_cast<std::int64_t>(it.length) * static_cast<std::int64_t>(it.count);
      }
      std::int64_t n = 0;
      const auto* s = static_cast<const std::string*>(it.data);
      for (std::size_t i = 0; i < it.count; ++i) n += static_cast<std::int64_t>(s[i].size());
      return n;
    }
  }
  return 0;
}

inline std::int64_t byte_size(std::span<const OutItem> items) {
  std::int64_t n = 0;
  for (const OutItem& it : items) n += byte_size(it);
  return n;
}

template <class Put>
bool put_blanks(std::size_t n, Put& put) {
  static const char blanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (n > 0) {
    // 150 blanks go out as 64, 64 and 22; for n = 0 put is not called.
    const std::size_t k = n < 64 ? n : 64;
    if (!put(blanks, k)) return false;
    n -= k;
  }
  return true;
}

template <class Put>
bool put_text(const char* p, std::size_t have, std::size_t length, Put& put) {
  // Longer text is cut to length and shorter text is padded: with length 4, "abcde" gives "abcd"
  // and "ab" gives "ab" and two blanks.
  if (have >= length) return put(p, length);
  return put(p, have) && put_blanks(length - have, put);
}

// Writes the bytes of the items through put(const void*, size_t) -> bool.
template <class Put>
bool emit_items(std::span<const OutItem> items, Put&& put) {
  for (const OutItem& it : items) {
    switch (it.kind) {
      case ValueKind::Int:
      case ValueKind::Real:
        if (!put(it.data, static_cast<std::size_t>(it.size) * it.count)) return false;
        break;
      case ValueKind::Logical: {
        // Logicals are converted in blocks to save calls to put: 600 of them go out as 256, 256
        // and 88.
        std::int32_t chunk[256];
        for (std::size_t i = 0; i < it.count;) {
          std::size_t k = 0;
          for (; k < 256 && i < it.count; ++k, ++i)
            chunk[k] = logical_at(it.data, it.size, i) ? -1 : 0;
          if (!put(chunk, 4 * k)) return false;
        }
        break;
      }
      case ValueKind::Chars: {
        const char* p = static_cast<const char*>(it.data);
        // A single text may have fewer stored characters than its length and is padded. Several
        // texts are taken as lying end to end at full length and go out in one call.
        if (it.count == 1) {
          if (!put_text(p, it.stored, it.length, put)) return false;
        } else if (!put(p, it.length * it.count)) {
          return false;
        }
        break;
      }
      case ValueKind::Strings: {
        const auto* s = static_cast<const std::string*>(it.data);
        for (std::size_t i = 0; i < it.count; ++i) {
          const std::size_t len = it.length == kFreeLength ? s[i].size() : it.length;
          if (!put_text(s[i].data(), s[i].size(), len, put)) return false;
        }
        break;
      }
    }
  }
  return true;
}

// Fills the items from get(void*, size_t) -> bool; stops at the first
// failure of get and returns false.
template <class Get>
bool fill_items(std::span<const InItem> items, Get&& get) {
  for (const InItem& it : items) {
    switch (it.kind) {
      case ValueKind::Int:
      case ValueKind::Real:
        if (!get(it.data, static_cast<std::size_t>(it.size) * it.count)) return false;
        break;
      case ValueKind::Logical: {
        std::int32_t chunk[256];
        for (std::size_t i = 0; i < it.count;) {
          // The block size is settled before the read, so get is never asked for more elements
          // than remain.
          const std::size_t k = it.count - i < 256 ? it.count - i : 256;
          if (!get(chunk, 4 * k)) return false;
          // The lowest bit decides, so both -1 and 1 read as true and 2 reads as false.
          for (std::size_t j = 0; j < k; ++j, ++i)
            set_logical(it.data, it.size, i, (chunk[j] & 1) != 0);
        }
        break;
      }
      // A Chars item counts as a failure here; items before it keep the values already read.
      case ValueKind::Chars:
        return false;
      case ValueKind::Strings: {
        auto* s = static_cast<std::string*>(it.data);
        for (std::size_t i = 0; i < it.count; ++i) {
          // At free length the current size of the string sets how many bytes are read, so the
          // caller must size it beforehand. At fixed length, trailing blanks stay in the string.
          if (it.length != kFreeLength) s[i].resize(it.length);
          if (!get(s[i].data(), s[i].size())) return false;
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace zav::fio::detail
