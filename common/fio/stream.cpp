/*
 * Moves the bytes of items between memory and stream units with no framing around them. Each
 * operation first gets its connection through stream_unit, which turns away sequential units; a
 * transfer then switches the connection to reading or writing before its first byte moves. A read
 * that comes up short is reported as end of file, a failed write or seek as an error of the
 * operating system.
 */
#include "common/fio/stream.h"

#include "common/fio/binary_items.h"
#include "common/fio/connection.h"

namespace zav::fio {

namespace {

using detail::Connection;

Connection* stream_unit(int unit, IoStatus& st) {
  Connection* c = detail::acquire(unit, Form::Unformatted, st);
  if (c == nullptr) return nullptr;
  if (c->access() != Access::Stream) {
    st = IoStatus(kOptionConflict, "Stream transfer on a sequential unit " + std::to_string(unit));
    return nullptr;
  }
  return c;
}

template <class T>
IoStatus read_records(int unit, std::size_t count, std::span<T> out, std::size_t& done) {
  done = 0;
  IoStatus st;
  Connection* c = stream_unit(unit, st);
  if (c == nullptr) return st;
  st = c->begin_read(Form::Unformatted);
  if (!st.ok()) return st;
  // For 12 floats and count 3, per is 4 and bytes is 16. If the file yields only 40 of the 48
  // bytes, done becomes 40 / 16 = 2 and the status is end of file.
  const std::size_t per = count == 0 ? 0 : out.size() / count;
  const std::size_t bytes = per * sizeof(T);
  // Records without bytes all count as read, and returning here keeps the division below from
  // dividing by zero.
  if (bytes == 0) {
    done = count;
    return {};
  }
  done = c->read_bytes(out.data(), count * bytes) / bytes;
  return done == count ? IoStatus{} : end_of_file_status();
}

}  // namespace

IoStatus write_stream_items(int unit, std::span<const OutItem> items) {
  IoStatus st;
  Connection* c = stream_unit(unit, st);
  if (c == nullptr) return st;
  st = c->begin_write(Form::Unformatted);
  if (!st.ok()) return st;
  if (!detail::emit_items(items,
                          [&](const void* p, std::size_t n) { return c->write_bytes(p, n); })) {
    return c->os_error("Cannot write to");
  }
  return {};
}

IoStatus read_stream_items(int unit, std::span<const InItem> items) {
  IoStatus st;
  Connection* c = stream_unit(unit, st);
  if (c == nullptr) return st;
  st = c->begin_read(Form::Unformatted);
  if (!st.ok()) return st;
  if (!detail::fill_items(items,
                          [&](void* p, std::size_t n) { return c->read_bytes(p, n) == n; })) {
    return end_of_file_status();
  }
  return {};
}

IoStatus read_stream_records(int unit, std::size_t count, std::span<std::int32_t> out,
                             std::size_t& done) {
  return read_records(unit, count, out, done);
}

IoStatus read_stream_records(int unit, std::size_t count, std::span<float> out, std::size_t& done) {
  return read_records(unit, count, out, done);
}

IoStatus seek_stream(int unit, std::int64_t position) {
  IoStatus st;
  Connection* c = stream_unit(unit, st);
  if (c == nullptr) return st;
  if (position < 1) {
    return IoStatus(kBadOption, "Stream position " + std::to_string(position) + " on unit " +
                                    std::to_string(unit));
  }
  // Callers count bytes from 1 but the connection seeks from 0, so position 1 becomes offset 0.
  if (!c->seek(position - 1)) return c->os_error("Cannot position");
  return {};
}

}  // namespace zav::fio
