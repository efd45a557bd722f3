/*
 * Lays out a list of items as free-format lines and sends them to a unit or returns them as a
 * string. One builder walks the elements, renders numbers and logicals into a field that is placed
 * whole, and splits texts where a line is full. The lines are all built before the first is
 * written. The string form uses the same builder without a length limit, so it gets a single
 * record.
 */
#include "common/fio/list_output.h"

#include "common/fio/connection.h"
#include "common/fio/edit.h"
#include "common/fio/item_cursor.h"

namespace zav::fio {

namespace {

// Builds the records of one list-directed write.
class ListRecords {
 public:
  // A length below 2 counts as no limit (0). Each line starts with a blank, so a limit of 1 would
  // leave append_split no room even on a fresh line, and it would loop forever.
  explicit ListRecords(std::int64_t recl) : recl_(recl >= 2 ? static_cast<std::size_t>(recl) : 0) {}

  void write(std::span<const OutItem> items) {
    detail::OutCursor cur(items);
    std::string field;
    while (cur.has_item()) {
      const detail::OutElement e = cur.next();
      switch (e.kind) {
        case ValueKind::Chars:
        case ValueKind::Strings:
          text(e.text, e.length);
          continue;
        case ValueKind::Int:
          field.clear();
          detail::edit_integer(field, detail::int_at(e.data, e.size, 0),
                               detail::list_integer_width(e.size), -1, false);
          break;
        case ValueKind::Real:
          field.clear();
          detail::list_real(field, detail::real_at(e.data, e.size, 0), e.size);
          break;
        case ValueKind::Logical:
          field.assign(detail::logical_at(e.data, e.size, 0) ? "T" : "F");
          break;
      }
      value(field);
    }
    if (started_)
      records_.push_back(std::move(line_));
    else
      records_.emplace_back();
  }

  std::vector<std::string>& records() { return records_; }

 private:
  void start() {
    if (!started_) {
      started_ = true;
      line_ = " ";
    }
  }
  void new_line() {
    records_.push_back(std::move(line_));
    line_ = " ";
  }
  bool fits(std::size_t n) const { return recl_ == 0 || line_.size() + n <= recl_; }

  void value(const std::string& field) {
    const bool first = !started_;
    start();
    // The added 1 is the separating blank. With recl 20, a second 4-byte integer needs 12 columns
    // after the 12 already used and moves to a new line, whose leading blank separates it. The
    // size test keeps a line holding just that blank from being sent out.
    if (!first && !fits(field.size() + 1) && line_.size() > 1) {
      new_line();
    } else if (!first) {
      line_.push_back(' ');
    }
    line_ += field;
    prev_text_ = false;
  }

  // Consecutive texts run on without a blank and are split over lines when
  // they pass the record length.
  void text(std::string_view t, std::size_t length) {
    const bool first = !started_;
    start();
    if (!first && !prev_text_) {
      if (!fits(length + 1) && line_.size() > 1) {
        new_line();
      } else {
        line_.push_back(' ');
      }
    }
    prev_text_ = true;
    append_split(t);
    if (length > t.size()) append_split(std::string(length - t.size(), ' '));
  }

  void append_split(std::string_view rest) {
    while (!rest.empty()) {
      // With recl 10, a line of 7 and 5 characters left, 3 go here and 2 follow the blank of the
      // next line.
      const std::size_t room =
          recl_ == 0 ? rest.size() : (recl_ > line_.size() ? recl_ - line_.size() : 0);
      if (room == 0) {
        new_line();
        continue;
      }
      const std::size_t k = rest.size() < room ? rest.size() : room;
      line_.append(rest.substr(0, k));
      rest.remove_prefix(k);
    }
  }

  std::size_t recl_;
  std::string line_;
  bool started_ = false;
  bool prev_text_ = false;
  std::vector<std::string> records_;
};

}  // namespace

IoStatus write_list_items(int unit, std::span<const OutItem> items) {
  IoStatus st;
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return st;
  st = c->begin_write(Form::Formatted);
  if (!st.ok()) return st;
  ListRecords rec(c->recl());
  rec.write(items);
  for (const std::string& r : rec.records()) {
    st = c->write_text_record(r);
    if (!st.ok()) return st;
  }
  return {};
}

std::string list_text_items(std::span<const OutItem> items) {
  ListRecords rec(0);
  rec.write(items);
  return rec.records().empty() ? std::string() : rec.records().front();
}

}  // namespace zav::fio
