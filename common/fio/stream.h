// Unformatted stream files: the items back to back as raw little-endian
// bytes, no record markers. Encodings as for unformatted records
// (unformatted.h): logicals 4 bytes (-1 / 0, read by the lowest bit), texts
// their bytes, arrays whole in storage order.
//
// Transfers start at the unit's current position and leave it after the
// bytes moved; seek_stream() moves it (1-based byte positions, like POS=).
// A read that reaches the end of the file before all items are filled
// returns kEndOfFile; the items read completely before it keep their values.
//
//   fio::write_stream(50, iout);          // an array of NI integers
//   while (fio::read_stream(50, iinp).ok()) { ... }
//   fio::seek_stream(52, 1);              // back to the first byte
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/fio/items.h"
#include "common/fio/status.h"

namespace zav::fio {

IoStatus write_stream_items(int unit, std::span<const OutItem> items);
IoStatus read_stream_items(int unit, std::span<const InItem> items);
IoStatus seek_stream(int unit, std::int64_t position);

// Reads `count` records of out.size() / count values each, back to back, as
// read_stream(unit, v) reads them one after another into spans v of that
// many values, record i into out[i * per, (i + 1) * per): the same values,
// file position and failure. `done` is the number of records read whole
// before a failure (count when there is none). One transfer for them all,
// which is what makes it faster than reading them one by one.
IoStatus read_stream_records(int unit, std::size_t count, std::span<std::int32_t> out,
                             std::size_t& done);
IoStatus read_stream_records(int unit, std::size_t count, std::span<float> out, std::size_t& done);

template <class... T>
IoStatus write_stream(int unit, const T&... items) {
  const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
  return write_stream_items(unit, a);
}

template <class... T>
IoStatus read_stream(int unit, T&&... items) {
  const std::array<InItem, sizeof...(T)> a{in_item(items)...};
  return read_stream_items(unit, a);
}

}  // namespace zav::fio
