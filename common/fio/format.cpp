/*
 * Turns values into text records and back under a format, for units and for text in memory. A
 * format string is parsed into a program and cached per thread, or compiled once by the caller.
 * detail::run_format runs the program against a handler: OutHandler edits items into a list of
 * records, InHandler cuts fields out of the current record and stores them. Output is built
 * completely before its first record goes to the unit, while input fetches records as the format
 * asks. Scale, sign and blank settings live in the handler and so last for one transfer.
 */
#include "common/fio/format.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "common/fio/connection.h"
#include "common/fio/edit.h"
#include "common/fio/format_program.h"
#include "common/fio/item_cursor.h"
#include "common/fio/record_feed.h"
#include "common/fio/value_scan.h"

namespace zav::fio {

namespace {

// ---- compiled formats, kept per thread ----

struct TextHash {
  using is_transparent = void;
  // Together with std::equal_to<> this lets the cache be searched by string_view without building
  // a std::string.
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The pointer holds only until a later call on this thread: once more than 2000 formats are kept,
// the next new one empties the cache. Use it for the transfer at hand and do not store it. A text
// that fails to parse is not kept, so each use parses and reports it again.
const FormatProgram* cached_program(std::string_view text, IoStatus& status) {
  thread_local std::unordered_map<std::string, std::unique_ptr<FormatProgram>, TextHash,
                                  std::equal_to<>>
      cache;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second.get();
  auto p = std::make_unique<FormatProgram>();
  if (!parse_format(text, *p, status)) return nullptr;
  if (cache.size() > 2000) cache.clear();
  return cache.emplace(std::string(text), std::move(p)).first->second.get();
}

const char* kind_name(ValueKind k) {
  switch (k) {
    case ValueKind::Int:
      return "INTEGER";
    case ValueKind::Real:
      return "REAL";
    case ValueKind::Logical:
      return "LOGICAL";
    default:
      return "CHARACTER";
  }
}

IoStatus mismatch(const char* expected, ValueKind got, std::size_t item) {
  return IoStatus(kFormatError, std::string("Expected ") + expected + " for item " +
                                    std::to_string(item) + " in formatted transfer, got " +
                                    kind_name(got));
}

// The column after Tn (kind 'T'), TLn ('L') or nX / TRn (0-based).
std::size_t moved_column(std::size_t pos, char kind, int n) {
  // T counts columns from 1, so T1 gives 0, and n must be at least 1 or the subtraction wraps. TL
  // stops at the left edge: TL5 from column 3 gives 0.
  const auto k = static_cast<std::size_t>(n);
  switch (kind) {
    case 'T':
      return k - 1;
    case 'L':
      return pos > k ? pos - k : 0;
    default:
      return pos + k;
  }
}

// ---- output ----

// Output records are built in `records`, whose strings keep their capacity
// from one write to the next: records(0..count()-1) are this write's.
class OutHandler {
 public:
  // Opens record 0 at once, so a format that writes nothing still yields one empty record.
  OutHandler(std::span<const OutItem> items, std::vector<std::string>& records)
      : cur_(items), records_(records) {
    start_line();
  }

  bool has_item() { return cur_.has_item(); }

  IoStatus data(const FormatNode& n) {
    const detail::OutElement e = cur_.next();
    // The edited field, its buffer kept between writes on this thread.
    thread_local std::string field_;
    field_.clear();
    char letter = n.letter;
    if (letter == 'G') {
      if (e.kind == ValueKind::Int) letter = 'I';
      if (e.kind == ValueKind::Logical) letter = 'L';
      if (e.kind == ValueKind::Chars || e.kind == ValueKind::Strings) letter = 'A';
    }
    switch (letter) {
      case 'I':
        if (e.kind != ValueKind::Int) return mismatch("INTEGER", e.kind, cur_.ordinal());
        detail::edit_integer(field_, detail::int_at(e.data, e.size, 0), n.w, n.m, plus_);
        break;
      case 'L':
        if (e.kind != ValueKind::Logical) return mismatch("LOGICAL", e.kind, cur_.ordinal());
        detail::edit_logical(field_, detail::logical_at(e.data, e.size, 0), n.w);
        break;
      case 'A': {
        if (e.kind != ValueKind::Chars && e.kind != ValueKind::Strings) {
          return mismatch("CHARACTER", e.kind, cur_.ordinal());
        }
        // The declared length counts, not the stored text. For "abc" with length 8, A10 gives two
        // blanks, "abc" and five blanks; A2 gives "ab".
        const std::size_t len = e.length;
        const std::size_t w = n.w < 0 ? len : static_cast<std::size_t>(n.w);
        if (w > len) field_.append(w - len, ' ');
        const std::size_t take = std::min(w, len);
        const std::size_t have = std::min(take, e.text.size());
        field_.append(e.text.substr(0, have));
        field_.append(take - have, ' ');
        break;
      }
      default: {
        if (e.kind != ValueKind::Real) return mismatch("REAL", e.kind, cur_.ordinal());
        detail::RealEdit ed;
        // The cast needs the node's letter to be one of RealForm's values, where ES is 'S'.
        ed.form = static_cast<detail::RealForm>(letter);
        ed.w = n.w;
        ed.d = n.d < 0 ? 0 : n.d;
        ed.e = n.e;
        ed.scale = scale_;
        ed.plus = plus_;
        const double v = detail::real_at(e.data, e.size, 0);
        if (letter == 'G' && n.w == 0) {
          // G0: the list-directed form without its blanks.
          detail::list_real(field_, v, e.size);
          // list_real pads on both sides: 0.5 in 8 bytes has one blank before it and five after,
          // and both runs go.
          const std::size_t b = field_.find_first_not_of(' ');
          const std::size_t l = field_.find_last_not_of(' ');
          field_ = field_.substr(b, l - b + 1);
        } else {
          detail::edit_real(field_, v, ed);
        }
        break;
      }
    }
    put(field_);
    return {};
  }

  IoStatus position(char kind, int n) {
    // Moving writes nothing; put() fills a gap when text follows, so a trailing nX adds no blanks.
    pos_ = moved_column(pos_, kind, n);
    return {};
  }
  IoStatus next_record() {
    keep_line();
    pos_ = 0;
    return {};
  }
  IoStatus literal(const std::string& t) {
    put(t);
    return {};
  }
  void scale(int k) { scale_ = k; }
  void sign(bool plus) { plus_ = plus; }
  void blank_zero(bool) {}

  // Ends the last record; returns the number of records written.
  std::size_t finish() { return count_ + 1; }

 private:
  void start_line() {
    // Strings left from an earlier write are cleared and reused, so count_, not records_.size(),
    // tells how many records are valid. emplace_back may move them: a reference from line() must
    // not be kept across records.
    if (count_ == records_.size()) records_.emplace_back();
    records_[count_].clear();
  }
  void keep_line() {
    ++count_;
    start_line();
  }
  std::string& line() { return records_[count_]; }
  void put(std::string_view s) {
    std::string& line_ = line();
    if (pos_ == line_.size()) {
      line_.append(s);
      pos_ += s.size();
      return;
    }
    // After a move, pos_ may lie before or behind the end. With "abcdef" and pos_ 4, "XYZ"
    // replaces "ef" by "XY" and appends "Z", giving "abcdXYZ"; with pos_ 8, two blanks are filled
    // in first.
    if (line_.size() < pos_) line_.resize(pos_, ' ');
    const std::size_t over = std::min(s.size(), line_.size() - pos_);
    line_.replace(pos_, over, s.substr(0, over));
    line_.append(s.substr(over));
    pos_ += s.size();
  }

  detail::OutCursor cur_;
  std::size_t pos_ = 0;
  std::vector<std::string>& records_;
  std::size_t count_ = 0;
  int scale_ = 0;
  bool plus_ = false;
};

// Runs the format into `records` (reused); returns the number of records in
// `count`.
IoStatus run_output(const FormatProgram& p, std::span<const OutItem> items,
                    std::vector<std::string>& records, std::size_t& count) {
  OutHandler h(items, records);
  IoStatus st = detail::run_format(p, h);
  count = h.finish();
  return st;
}

IoStatus write_records(int unit, const FormatProgram& p, std::span<const OutItem> items) {
  IoStatus st;
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return st;
  st = c->begin_write(Form::Formatted);
  if (!st.ok()) return st;
  // The record buffers of the last write on this thread, kept for the next.
  thread_local std::vector<std::string> records;
  std::size_t count = 0;
  // An error in the format run does not hold back the records built before it: count covers them
  // and the one under way, they are written, and then the error is returned. A failure of the unit
  // stops the loop and takes precedence.
  IoStatus run = run_output(p, items, records, count);
  for (std::size_t k = 0; k < count && st.ok(); ++k) st = c->write_text_record(records[k]);
  // A write of very many records keeps no more than a few buffers.
  if (records.size() > 64) records.resize(64);
  return st.ok() ? run : st;
}

// ---- input ----

using InRecords = detail::RecordFeed;

class InHandler {
 public:
  InHandler(std::span<const InItem> items, InRecords& records) : cur_(items), records_(records) {}

  // Must run before the format does, or rec_ is empty. It takes a record even when there are no
  // items, so an empty read still passes one record.
  IoStatus start() { return records_.next(rec_); }
  bool has_item() { return cur_.has_item(); }

  IoStatus data(const FormatNode& n) {
    const detail::InElement e = cur_.next();
    char letter = n.letter;
    if (letter == 'G') {
      if (e.kind == ValueKind::Int) letter = 'I';
      if (e.kind == ValueKind::Logical) letter = 'L';
      if (e.kind == ValueKind::Strings) letter = 'A';
    }
    if (letter == 'A') {
      if (e.kind != ValueKind::Strings) return mismatch("CHARACTER", e.kind, cur_.ordinal());
      auto& s = *static_cast<std::string*>(e.data);
      if (n.w < 0 && e.length == kFreeLength) {
        // A without a width into a text of free length: the rest of the record.
        s.assign(pos_ < rec_.size() ? rec_.substr(pos_) : std::string_view());
        pos_ = std::max(pos_, rec_.size());
        return {};
      }
      const std::size_t w = n.w < 0 ? e.length : static_cast<std::size_t>(n.w);
      const std::string f = field(w);
      // A wider field gives its rightmost characters: "abcdef" under A6 into length 4 stores
      // "cdef". A narrower one is filled up: "ab" under A2 becomes "ab" and two blanks.
      if (e.length == kFreeLength || w == e.length) {
        s = f;
      } else if (w > e.length) {
        s = f.substr(w - e.length);
      } else {
        s = f;
        s.resize(e.length, ' ');
      }
      return {};
    }
    const std::string f = field(static_cast<std::size_t>(n.w < 0 ? 0 : n.w));
    switch (letter) {
      case 'I': {
        if (e.kind != ValueKind::Int) return mismatch("INTEGER", e.kind, cur_.ordinal());
        // Blanks are dropped, or count as zeros when blank_zero_ is set: "1 2 " reads as 12 or as
        // 1020. An all-blank field gives 0 either way.
        std::string t;
        for (char c : f) {
          if (c == ' ' || c == '\t') {
            if (blank_zero_) t.push_back('0');
          } else {
            t.push_back(c);
          }
        }
        std::int64_t v = 0;
        if (!t.empty()) {
          const detail::ScanResult r = detail::scan_integer(t, v);
          if (r != detail::ScanResult::Ok) return bad("Bad value during integer read", f);
        }
        if (!detail::set_int(e.data, e.size, v))
          return bad("Value overflowed during integer read", f);
        return {};
      }
      case 'L': {
        if (e.kind != ValueKind::Logical) return mismatch("LOGICAL", e.kind, cur_.ordinal());
        // Unlike an integer field, a blank logical field is an error.
        const std::size_t b = f.find_first_not_of(' ');
        bool v = false;
        if (b == std::string::npos || !detail::scan_logical(std::string_view(f).substr(b), v)) {
          return bad("Bad value on logical read", f);
        }
        detail::set_logical(e.data, e.size, 0, v);
        return {};
      }
      default:
        if (e.kind != ValueKind::Real) return mismatch("REAL", e.kind, cur_.ordinal());
        if (!detail::scan_real_field(f, n.d < 0 ? 0 : n.d, scale_, blank_zero_, e.data, e.size)) {
          return bad("Bad value during floating point read", f);
        }
        return {};
    }
  }

  IoStatus position(char kind, int n) {
    pos_ = moved_column(pos_, kind, n);
    return {};
  }
  IoStatus next_record() {
    pos_ = 0;
    return records_.next(rec_);
  }
  IoStatus literal(const std::string&) {
    return IoStatus(kFormatError, "Constant not allowed in format for READ");
  }
  void scale(int k) { scale_ = k; }
  void sign(bool) {}
  void blank_zero(bool z) { blank_zero_ = z; }

 private:
  // The next w characters of the record, blank-padded past its end.
  std::string field(std::size_t w) {
    std::string f;
    // A short record is no error: "12" read with w 5 gives "12" and three blanks, and pos_ moves
    // to 5, past the end. The test keeps substr from throwing there.
    if (pos_ < rec_.size()) f.assign(rec_.substr(pos_, w));
    f.resize(w, ' ');
    pos_ += w;
    return f;
  }
  IoStatus bad(const char* what, const std::string& f) const {
    return IoStatus(kReadValue, std::string(what) + " for item " + std::to_string(cur_.ordinal()) +
                                    ": '" + f + "'");
  }

  detail::InCursor cur_;
  InRecords& records_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  int scale_ = 0;
  bool blank_zero_ = false;
};

IoStatus run_input(const FormatProgram& p, std::span<const InItem> items, InRecords& records) {
  InHandler h(items, records);
  // An end of file met here returns before an item is touched. Later failures leave the items read
  // so far with their new values.
  IoStatus st = h.start();
  if (!st.ok()) return st;
  return detail::run_format(p, h);
}

}  // namespace

// The program belongs to the Format, not to the thread's cache, so it stays when the cache is
// emptied. On a parse error the Format comes back without a program and status says why.
Format Format::compile(std::string_view text, IoStatus& status) {
  Format f;
  auto p = std::make_shared<FormatProgram>();
  status = {};
  if (parse_format(text, *p, status)) f.program_ = std::move(p);
  return f;
}

IoStatus write_formatted_items(int unit, const Format& format, std::span<const OutItem> items) {
  if (!format.valid()) return IoStatus(kFormatError, "Invalid format");
  return write_records(unit, *format.program(), items);
}

IoStatus write_formatted_items(int unit, std::string_view format, std::span<const OutItem> items) {
  IoStatus st;
  // Parsed before the unit is acquired, so a bad format does not connect it.
  const FormatProgram* p = cached_program(format, st);
  if (p == nullptr) return st;
  return write_records(unit, *p, items);
}

namespace {

IoStatus format_text(std::string& out, const FormatProgram& p, std::span<const OutItem> items) {
  // The record buffers of the last internal write on this thread, kept for
  // the next.
  thread_local std::vector<std::string> records;
  std::size_t count = 0;
  const IoStatus st = run_output(p, items, records, count);
  // Line ends go between records, not after the last: "a" and "b" give "a\nb". After a failed run,
  // out holds the text built up to the error.
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\n');
    out += records[i];
  }
  if (records.size() > 64) records.resize(64);
  return st;
}

}  // namespace

IoStatus format_text_items(std::string& out, std::string_view format,
                           std::span<const OutItem> items) {
  IoStatus st;
  // Cleared first, so a bad format leaves out empty; text items must therefore not be views into
  // out.
  out.clear();
  const FormatProgram* p = cached_program(format, st);
  if (p == nullptr) return st;
  return format_text(out, *p, items);
}

IoStatus format_text_items(std::string& out, const Format& format, std::span<const OutItem> items) {
  out.clear();
  if (!format.valid()) return IoStatus(kFormatError, "Invalid format");
  return format_text(out, *format.program(), items);
}

void append_integer_field(std::string& out, std::int64_t v, int w, int m) {
  detail::edit_integer(out, v, w, m, false);
}

// With w 12 and d 4, 0.5 gives two blanks, "0.5000", and four blanks where an exponent would
// stand. 12346 has five integer digits, more than d, and becomes two blanks and "0.1235E+05".
void append_general_field(std::string& out, double v, int w, int d) {
  detail::RealEdit ed;
  ed.form = detail::RealForm::G;
  ed.w = w;
  ed.d = d < 0 ? 0 : d;
  detail::edit_real(out, v, ed);
}

bool general_exponent_unlettered(double v, int d) {
  return detail::exponent_needs_three_digits(v, d);
}

// Differs from append_general_field only where the exponent has three digits, which then keeps its
// letter. 0.704108E+153 with d 6 takes 13 characters instead of 12; in w 12 the leading zero is
// dropped, and a nonzero w below that gives asterisks. The predicate is false for d <= 0, so d is
// positive past this test.
void append_general_field_lettered(std::string& out, double v, int w, int d) {
  if (!general_exponent_unlettered(v, d)) {
    append_general_field(out, v, w, d);
    return;
  }
  detail::RealEdit ed;
  ed.form = detail::RealForm::E;
  ed.w = w;
  ed.d = d;
  ed.e = 3;
  detail::edit_real(out, v, ed);
}

IoStatus read_formatted_items(int unit, std::string_view format, std::span<const InItem> items) {
  IoStatus st;
  const FormatProgram* p = cached_program(format, st);
  if (p == nullptr) return st;
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return st;
  st = c->begin_read(Form::Formatted);
  if (!st.ok()) return st;
  InRecords records(c);
  return run_input(*p, items, records);
}

IoStatus read_formatted_text_items(std::string_view text, std::string_view format,
                                   std::span<const InItem> items) {
  IoStatus st;
  const FormatProgram* p = cached_program(format, st);
  if (p == nullptr) return st;
  InRecords records(text);
  return run_input(*p, items, records);
}

IoStatus write_line(int unit, std::string_view text) {
  IoStatus st;
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return st;
  st = c->begin_write(Form::Formatted);
  if (!st.ok()) return st;
  return c->write_text_record(text);
}

IoStatus write_lines(int unit, std::span<const std::string> texts) {
  IoStatus st;
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return st;
  // One direction switch serves all the records. On a sequential unit it also marks the file for a
  // cut, so with a regular file even an empty list drops what follows the current position. The
  // first failure ends the loop.
  st = c->begin_write(Form::Formatted);
  for (std::size_t k = 0; k < texts.size() && st.ok(); ++k) st = c->write_text_record(texts[k]);
  return st;
}

}  // namespace zav::fio
