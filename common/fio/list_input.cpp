/*
 * Fills a caller's items from free-format text, and reads whole lines. A unit read and a text read
 * differ only in the record feed they build; one loop then takes an element from the cursor and a
 * token from the scanner, in step. Line reads bypass the scanner and take one raw record.
 */
#include "common/fio/list_input.h"

#include "common/fio/connection.h"
#include "common/fio/list_scan.h"

namespace zav::fio {

namespace {

IoStatus read_list_from(detail::RecordFeed& feed, std::span<const InItem> items) {
  detail::ListScanner sc(feed, false);
  IoStatus st = sc.start();
  if (!st.ok()) return st;
  detail::InCursor cur(items);
  while (cur.has_item()) {
    const detail::InElement e = cur.next();
    switch (sc.next()) {
      case detail::ListScanner::Token::Value:
        if (!detail::store_value(e, sc.text(), sc.quoted(), cur.ordinal(), st)) return st;
        break;
      // The cursor has already moved on, so a null value uses up this element's turn and leaves it
      // as it was.
      case detail::ListScanner::Token::Null:
        break;
      case detail::ListScanner::Token::Slash:
      case detail::ListScanner::Token::EndOfValues:
        // With "2 5 /" and three items, the third keeps its value and the status is still 0.
        return {};
      case detail::ListScanner::Token::End:
        return end_of_file_status();
      case detail::ListScanner::Token::Error:
        return sc.status();
    }
  }
  return {};
}

detail::Connection* text_reader(int unit, IoStatus& st) {
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return nullptr;
  st = c->begin_read(Form::Formatted);
  return st.ok() ? c : nullptr;
}

}  // namespace

IoStatus read_list_items(int unit, std::span<const InItem> items) {
  IoStatus st;
  detail::Connection* c = text_reader(unit, st);
  if (c == nullptr) return st;
  detail::RecordFeed feed(c);
  return read_list_from(feed, items);
}

IoStatus read_list_text_items(std::string_view text, std::span<const InItem> items) {
  detail::RecordFeed feed(text);
  return read_list_from(feed, items);
}

IoStatus read_line(int unit, std::string& line) {
  IoStatus st;
  detail::Connection* c = text_reader(unit, st);
  if (c == nullptr) return st;
  std::string_view rec;
  st = c->read_text_record(rec);
  // A failed read leaves line unchanged, here and in the overload below.
  if (st.ok()) line.assign(rec);
  return st;
}

IoStatus read_line(int unit, std::string& line, std::size_t length) {
  IoStatus st = read_line(unit, line);
  if (st.ok()) line.resize(length, ' ');
  return st;
}

}  // namespace zav::fio
