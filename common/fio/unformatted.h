// Unformatted sequential records.
//
// File layout (little-endian throughout, as gfortran and ifort write on
// Linux): a record is a 4-byte signed length L, L bytes of data, and L again.
// A record whose data exceed the subrecord limit (2,147,483,639 bytes, see
// set_subrecord_limit) is written as several subrecords, each framed the same
// way; every subrecord but the last holds exactly `limit` bytes. Markers:
//   leading  marker: -L when another subrecord of the record follows, else +L
//   trailing marker: -L when the subrecord continues an earlier one, else +L
// So a record of one subrecord has two equal positive markers; of three:
//   [-L1 d1 +L1] [-L2 d2 -L2] [+L3 d3 -L3].
// The reader accepts this form from any writer and checks that the markers of
// every subrecord agree (kCorruptFile otherwise).
//
// Item encodings: integers, reals two's-complement / IEEE of their size;
// a logical (bool, logicals()) is 4 bytes, written -1 for true and 0 for
// false, read by its lowest bit; texts are their bytes (fixed(s, n): n bytes,
// blank-padded); arrays whole in storage order without a count.
//
// Reading: values are taken from the front of the record; reading more than
// the record holds fails with kShortRecord (the values before the failing
// one are stored); reading fewer skips the rest of the record. At the end of
// the file the status is kEndOfFile. A formatted unit gives kOptionConflict.
//
//   fio::write_record(53, version, release, run_stamp);   // one record
//   fio::read_record(53, n);                               // first item only
//   fio::RecordReader r(53); r(n); v.resize(n); r(v); st = r.finish();
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/fio/items.h"
#include "common/fio/status.h"

namespace zav::fio {

namespace detail {
class RecordSource;
}

IoStatus write_record_items(int unit, std::span<const OutItem> items);
IoStatus read_record_items(int unit, std::span<const InItem> items);

template <class... T>
IoStatus write_record(int unit, const T&... items) {
  const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
  return write_record_items(unit, a);
}

template <class... T>
IoStatus read_record(int unit, T&&... items) {
  const std::array<InItem, sizeof...(T)> a{in_item(items)...};
  return read_record_items(unit, a);
}

// Reads out.size() / per records one after another, each as
// read_record(unit, v) reads it into a span v of `per` integers, record i
// into out[i * per, (i + 1) * per): the same values, file positions and
// failures. Stops at the first record that fails and returns its status
// (its values stored as far as read_record stores them); `done` is the
// number of records read before it. The unit is looked up once for them
// all, which is what makes it faster than reading them one by one.
IoStatus read_int_records(int unit, std::size_t per, std::span<std::int32_t> out,
                          std::size_t& done);

// Reads one record piece by piece, for records whose later extents come from
// counts earlier in the same record. The constructor starts the next record;
// each call reads further items; finish() skips what is left and returns the
// first failure (also called by the destructor). After a failure later calls
// do nothing.
class RecordReader {
 public:
  explicit RecordReader(int unit);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  template <class... T>
  RecordReader& operator()(T&&... items) {
    const std::array<InItem, sizeof...(T)> a{in_item(items)...};
    read_items(a);
    return *this;
  }
  void read_items(std::span<const InItem> items);
  bool ok() const { return status_.ok(); }
  const IoStatus& status() const { return status_; }
  IoStatus finish();

 private:
  std::unique_ptr<detail::RecordSource> source_;
  IoStatus status_;
  bool finished_ = false;
};

// Builds one record from pieces in memory and writes it at finish() (also
// called by the destructor). For records whose items are known at one place
// write_record streams them without the copy.
class RecordWriter {
 public:
  explicit RecordWriter(int unit) : unit_(unit) {}
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  template <class... T>
  RecordWriter& operator()(const T&... items) {
    const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
    append_items(a);
    return *this;
  }
  void append_items(std::span<const OutItem> items);
  IoStatus finish();

 private:
  int unit_;
  std::vector<unsigned char> bytes_;
  bool finished_ = false;
};

}  // namespace zav::fio
