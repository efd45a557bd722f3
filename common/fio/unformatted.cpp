/*
 * Frames data into length-marked records on sequential units and takes such records apart again.
 * Writing needs the total length first, because the leading marker goes out before the data;
 * RecordSink then splits and frames the bytes as they arrive. Reading goes through RecordSource,
 * which must be started with begin(), asked for bytes, and finished so that the file stands at the
 * next record. The single-call functions do this in one go, while RecordReader spreads the same
 * steps over several calls and RecordWriter collects its bytes before writing.
 */
#include "common/fio/unformatted.h"

#include <cstring>
#include <optional>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/fio/binary_items.h"
#include "common/fio/connection.h"

namespace zav::fio {

namespace {

using detail::Connection;

IoStatus corrupt(const Connection& c) {
  return IoStatus(kCorruptFile, "Unformatted file structure has been corrupted, unit " +
                                    std::to_string(c.unit()));
}

// Writes a record of known length, splitting it into subrecords of at most
// `limit` bytes and framing each with its markers.
class RecordSink {
 public:
  // The total must equal the number of bytes later given to put(), since the markers are computed
  // from it and not corrected afterwards. Calls go begin(), put() as often as needed, end(). A
  // total of 0 gives two zero markers and no data.
  RecordSink(Connection& c, std::int64_t total, std::int64_t limit)
      : c_(c), total_(total), limit_(limit) {}

  bool begin() { return open_subrecord(); }

  bool put(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    while (n > 0) {
      // A new subrecord is opened only when bytes are still waiting, so data that exactly fill the
      // limit are not followed by an empty subrecord.
      if (room_ == 0 && !(close_subrecord() && open_subrecord())) return false;
      const std::size_t k =
          static_cast<std::size_t>(std::min<std::int64_t>(room_, static_cast<std::int64_t>(n)));
      if (!c_.write_bytes(b, k)) return false;
      b += k;
      n -= k;
      room_ -= static_cast<std::int64_t>(k);
    }
    return true;
  }

  bool end() { return close_subrecord(); }

 private:
  bool open_subrecord() {
    const std::int64_t left = total_ - done_;
    current_ = std::min(left, limit_);
    room_ = current_;
    done_ += current_;
    const bool more = done_ < total_;
    // With total 20 and limit 8 the leading markers are -8, -8, 4 and the trailing ones 8, -8, -4:
    // the sign here looks ahead to further data, the one in close_subrecord() looks back to an
    // earlier subrecord.
    const auto marker = static_cast<std::int32_t>(more ? -current_ : current_);
    return c_.write_bytes(&marker, 4);
  }
  bool close_subrecord() {
    const auto marker = static_cast<std::int32_t>(index_ > 0 ? -current_ : current_);
    ++index_;
    return c_.write_bytes(&marker, 4);
  }

  Connection& c_;
  std::int64_t total_, limit_;
  std::int64_t done_ = 0, current_ = 0, room_ = 0;
  int index_ = 0;
};

// Returns the connection ready for reading, or null with the reason in st. An unconnected unit is
// opened on the way by acquire().
Connection* reader_for(int unit, IoStatus& st) {
  Connection* c = detail::acquire(unit, Form::Unformatted, st);
  if (c == nullptr) return nullptr;
  if (c->access() != Access::Sequential) {
    st = IoStatus(kOptionConflict, "Record transfer on a stream unit " + std::to_string(unit));
    return nullptr;
  }
  st = c->begin_read(Form::Unformatted);
  return st.ok() ? c : nullptr;
}

IoStatus write_bytes_record(int unit, std::span<const OutItem> items) {
  IoStatus st;
  Connection* c = detail::acquire(unit, Form::Unformatted, st);
  if (c == nullptr) return st;
  if (c->access() != Access::Sequential) {
    return IoStatus(kOptionConflict, "Record transfer on a stream unit " + std::to_string(unit));
  }
  st = c->begin_write(Form::Unformatted);
  if (!st.ok()) return st;
  RecordSink sink(*c, detail::byte_size(items), subrecord_limit());
  if (!sink.begin() ||
      !detail::emit_items(items, [&](const void* p, std::size_t n) { return sink.put(p, n); }) ||
      !sink.end()) {
    return c->os_error("Cannot write to");
  }
  return {};
}

}  // namespace

namespace detail {

// Reads a record subrecord by subrecord.
class RecordSource {
 public:
  explicit RecordSource(Connection& c) : c_(c) {}

  IoStatus begin() {
    std::int32_t head = 0;
    const std::size_t got = c_.read_bytes(&head, 4);
    // No byte at all means the previous record was the last one; one to three bytes are a broken
    // marker and count as corruption.
    if (got == 0) return end_of_file_status();
    if (got != 4) return corrupt(c_);
    start(head);
    return {};
  }

  // Fills n bytes; status_ tells why it failed.
  bool get(void* p, std::size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    while (n > 0) {
      // The check sits inside the loop because one item may span several subrecords, and because a
      // subrecord just started may itself be empty, in which case the next one is tried.
      if (left_ == 0) {
        if (!more_) {
          status_ = IoStatus(kShortRecord, "I/O past end of record on unformatted file, unit " +
                                               std::to_string(c_.unit()));
          return false;
        }
        if (!next_subrecord()) return false;
        continue;
      }
      const std::size_t k =
          static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(n)));
      if (c_.read_bytes(b, k) != k) {
        status_ = corrupt(c_);
        return false;
      }
      b += k;
      n -= k;
      left_ -= static_cast<std::int64_t>(k);
    }
    return true;
  }

  // Skips the rest of the record, its trailing marker included.
  IoStatus finish() {
    // Works from any point within the record's data: it skips what is left of the current
    // subrecord, checks its trailing marker, and repeats for each continuation until a leading
    // marker is not negative.
    for (;;) {
      if (!c_.skip_bytes(left_)) return corrupt(c_);
      left_ = 0;
      if (!read_tail()) return corrupt(c_);
      if (!more_) return {};
      std::int32_t head = 0;
      if (c_.read_bytes(&head, 4) != 4) return corrupt(c_);
      start(head);
    }
  }

  const IoStatus& status() const { return status_; }

  // A record of exactly the bytes of `items`, all numbers, in one piece: its
  // data and trailing marker in one read, then shared out to the items. No
  // value (and nothing read) when the record is not of that kind; else the
  // status of the whole transfer and the values stored as the piecewise read
  // gives them: a record cut short or with a wrong trailing marker keeps the
  // bytes that were read, in order, in the items.
  std::optional<IoStatus> read_numbers_whole(std::span<const InItem> items) {
    constexpr std::size_t kLongest = 512;
    // Every test that can decline comes before the first read, so the caller can still fall back
    // to get() from the start of the data. This also means the call belongs directly after
    // begin().
    if (more_) return std::nullopt;
    std::size_t bytes = 0;
    for (const InItem& it : items) {
      if (it.kind != ValueKind::Int && it.kind != ValueKind::Real) return std::nullopt;
      bytes += static_cast<std::size_t>(it.size) * it.count;
    }
    if (bytes != static_cast<std::size_t>(length_) || bytes > kLongest) return std::nullopt;
    unsigned char buf[kLongest + 4];
    const std::size_t got = c_.read_bytes(buf, bytes + 4);
    // The read asks for the marker too, so got can exceed the data length; only data bytes may
    // reach the items. If 10 bytes arrive for two 8-byte items, the first gets 8 and the second
    // its first 2.
    std::size_t left = std::min(got, bytes);
    const unsigned char* from = buf;
    for (const InItem& it : items) {
      const std::size_t n = std::min(static_cast<std::size_t>(it.size) * it.count, left);
      if (n > 0) std::memcpy(it.data, from, n);
      from += n;
      left -= n;
    }
    if (got != bytes + 4) return corrupt(c_);
    std::int32_t tail = 0;
    std::memcpy(&tail, buf + bytes, 4);
    const std::int64_t len = tail < 0 ? -static_cast<std::int64_t>(tail) : tail;
    if (len != length_) return corrupt(c_);
    left_ = 0;
    return IoStatus{};
  }

 private:
  void start(std::int32_t head) {
    more_ = head < 0;
    // Widened before the sign is changed, because the most negative 32-bit value has no positive
    // counterpart in 32 bits.
    length_ = head < 0 ? -static_cast<std::int64_t>(head) : head;
    left_ = length_;
  }
  // Only the magnitude is compared with the leading marker; the sign of a trailing marker is not
  // checked.
  bool read_tail() {
    std::int32_t tail = 0;
    if (c_.read_bytes(&tail, 4) != 4) return false;
    const std::int64_t len = tail < 0 ? -static_cast<std::int64_t>(tail) : tail;
    return len == length_;
  }
  bool next_subrecord() {
    std::int32_t head = 0;
    if (!read_tail() || c_.read_bytes(&head, 4) != 4) {
      status_ = corrupt(c_);
      return false;
    }
    start(head);
    return true;
  }

  Connection& c_;
  std::int64_t length_ = 0, left_ = 0;
  bool more_ = false;
  IoStatus status_;
};

}  // namespace detail

IoStatus write_record_items(int unit, std::span<const OutItem> items) {
  return write_bytes_record(unit, items);
}

namespace {

// One record of a unit that reader_for has made ready.
IoStatus read_items_from(Connection* c, std::span<const InItem> items) {
  IoStatus st;
  detail::RecordSource src(*c);
  st = src.begin();
  if (!st.ok()) return st;
  if (std::optional<IoStatus> whole = src.read_numbers_whole(items)) return *whole;
  if (!detail::fill_items(items, [&](void* p, std::size_t n) { return src.get(p, n); })) {
    IoStatus failure = src.status();
    // After a read past the end the framing is still intact, so the rest is skipped and the next
    // read starts at the next record. The skip's own status is dropped to keep the short-record
    // failure. With corrupt framing there is no known end to skip to.
    if (failure.code == kShortRecord) (void)src.finish();
    return failure;
  }
  return src.finish();
}

}  // namespace

IoStatus read_record_items(int unit, std::span<const InItem> items) {
  IoStatus st;
  Connection* c = reader_for(unit, st);
  if (c == nullptr) return st;
  return read_items_from(c, items);
}

IoStatus read_int_records(int unit, std::size_t per, std::span<std::int32_t> out,
                          std::size_t& done) {
  done = 0;
  // Values beyond the last whole record stay untouched: 10 values with per = 4 give two records
  // and leave the last 2 alone. A count of 0 returns before the unit is looked up, so even a bad
  // unit number gives success.
  const std::size_t count = per == 0 ? 0 : out.size() / per;
  if (count == 0) return {};
  IoStatus st;
  Connection* c = reader_for(unit, st);
  if (c == nullptr) return st;
  for (; done < count; ++done) {
    const InItem item{ValueKind::Int, sizeof(std::int32_t), out.data() + done * per, per, 0};
    st = read_items_from(c, std::span<const InItem>(&item, 1));
    if (!st.ok()) return st;
  }
  return {};
}

// ---- RecordReader ----

RecordReader::RecordReader(int unit) {
  Connection* c = reader_for(unit, status_);
  if (c == nullptr) return;
  auto src = std::make_unique<detail::RecordSource>(*c);
  status_ = src->begin();
  // source_ is set only once a record has been started, so a null source_ tells the other methods
  // that there is nothing to read or skip.
  if (status_.ok()) source_ = std::move(src);
}

RecordReader::~RecordReader() {
  (void)finish();
}

void RecordReader::read_items(std::span<const InItem> items) {
  if (!status_.ok() || !source_) return;
  detail::RecordSource* src = source_.get();
  if (!detail::fill_items(items, [&](void* p, std::size_t n) { return src->get(p, n); })) {
    status_ = src->status();
  }
}

IoStatus RecordReader::finish() {
  if (finished_) return status_;
  finished_ = true;
  if (source_) {
    // The rest is skipped only while the framing can still be followed. A failure met while
    // skipping is reported only if the reads before it succeeded, so the first failure wins.
    if (status_.ok() || status_.code == kShortRecord) {
      IoStatus st = source_->finish();
      if (status_.ok()) status_ = st;
    }
    source_.reset();
  }
  return status_;
}

// ---- RecordWriter ----

RecordWriter::~RecordWriter() {
  (void)finish();
}

// Encodes the items at once and copies their bytes, so the sources may change or go away before
// finish().
void RecordWriter::append_items(std::span<const OutItem> items) {
  detail::emit_items(items, [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return true;
  });
}

IoStatus RecordWriter::finish() {
  // A repeated call, such as the destructor's, writes nothing and returns success; the outcome of
  // the write is told only by the first call.
  if (finished_) return {};
  finished_ = true;
  // The collected bytes are already encoded, so they are passed as one array of one-byte integers.
  const OutItem all{ValueKind::Int, 1, bytes_.data(), bytes_.size(), 0, 0};
  return write_bytes_record(unit_, std::span<const OutItem>(&all, 1));
}

}  // namespace zav::fio
