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

IoStatus seek_stream(int unit, std::int64_t position) {
  IoStatus st;
  Connection* c = stream_unit(unit, st);
  if (c == nullptr) return st;
  if (position < 1) {
    return IoStatus(kBadOption, "Stream position " + std::to_string(position) + " on unit " +
                                    std::to_string(unit));
  }
  if (!c->seek(position - 1)) return c->os_error("Cannot position");
  return {};
}

}  // namespace zav::fio
