/*
 * Reads one named group from a unit or a text and stores its values into the members listed for
 * it. The group header is searched first; then an outer loop takes a member name, an optional
 * subscript and "=", and an inner loop hands scanner values to that member's elements. The inner
 * loop stops on a terminator without consuming it, and the outer loop decides what it means.
 * Values are stored as they are scanned, so those set before an error remain.
 */
#include "common/fio/namelist.h"

#include <cctype>

#include "common/fio/connection.h"
#include "common/fio/list_scan.h"

namespace zav::fio {

namespace {

using detail::ListScanner;

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Must accept the same characters as the scanner's own name test, or a name could end a value list
// there and then be read differently here.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%';
}

std::string take_name(ListScanner& sc) {
  std::string name;
  while (!sc.at_end_of_record() && name_char(sc.peek())) {
    name.push_back(sc.peek());
    sc.advance();
  }
  return name;
}

// Moves past the next "&group" or "$group" with the wanted name.
IoStatus find_group(ListScanner& sc, const std::string& group) {
  for (;;) {
    if (sc.at_end_of_record()) {
      IoStatus st = sc.next_record();
      if (!st.ok()) return st;
      continue;
    }
    const char c = sc.peek();
    if (c == '!') {
      sc.advance(sc.rest().size());
      continue;
    }
    sc.advance();
    if (c == '&' || c == '$') {
      // The whole name is taken before comparing, so "&grid2" does not match "grid"; the search
      // then goes on behind it.
      if (same_name(take_name(sc), group)) return {};
    }
  }
}

IoStatus bad(const std::string& what) {
  return IoStatus(kReadValue, what);
}

// Reads "(i)" or "(i:j)" after a member name; 1-based first element.
bool subscript(ListScanner& sc, std::size_t& first, std::size_t& last, std::size_t count) {
  sc.advance();  // "("
  const std::string_view r = sc.rest();
  const std::size_t close = r.find(')');
  if (close == std::string_view::npos) return false;
  std::string inside(r.substr(0, close));
  sc.advance(close + 1);
  const std::size_t colon = inside.find(':');
  try {
    std::size_t used = 0;
    const long long a = std::stoll(inside.substr(0, colon), &used);
    // Without a colon the range runs to the last element: "(3)" on 5 elements gives 3 to 5, so
    // "a(3) = 7, 8" sets elements 3 and 4.
    long long b = static_cast<long long>(count);
    if (colon != std::string::npos) b = std::stoll(inside.substr(colon + 1));
    // Refusing b < a keeps the later element count at 1 or more, and the upper bound keeps the
    // stores inside the member.
    if (a < 1 || b < a || b > static_cast<long long>(count)) return false;
    first = static_cast<std::size_t>(a);
    last = static_cast<std::size_t>(b);
    return true;
  } catch (...) {
    return false;
  }
}

IoStatus read_group(detail::RecordFeed& feed, const Namelist& nl) {
  ListScanner sc(feed, true);
  IoStatus st = sc.start();
  if (!st.ok()) return st;
  st = find_group(sc, nl.group());
  if (!st.ok()) return st;
  for (;;) {
    // Between members: blanks, commas, comments, line ends.
    sc.skip_blanks();
    if (sc.at_end_of_record()) {
      st = sc.next_record();
      if (!st.ok()) return st;
      continue;
    }
    const char c = sc.peek();
    if (c == ',') {
      sc.advance();
      continue;
    }
    if (c == '!') {
      sc.advance(sc.rest().size());
      continue;
    }
    if (c == '/') {
      sc.advance();
      return {};
    }
    if (c == '&' || c == '$') {
      // "&END", "$END" or "$" end the group; another "&name" begins the next.
      sc.advance();
      const std::string word = take_name(sc);
      if (word.empty() || same_name(word, "END")) return {};
      return {};
    }
    const std::string name = take_name(sc);
    if (name.empty()) {
      return bad(std::string("Bad character '") + c + "' in namelist input of group " + nl.group());
    }
    const Namelist::Member* m = nullptr;
    for (const auto& mem : nl.members()) {
      if (same_name(mem.name, name)) {
        m = &mem;
        break;
      }
    }
    if (m == nullptr) return bad("Cannot match namelist object name " + name);
    std::size_t first = 1, last = m->item.count;
    sc.skip_blanks();
    if (!sc.at_end_of_record() && sc.peek() == '(') {
      if (!subscript(sc, first, last, m->item.count)) {
        return bad("Bad subscript for namelist object " + name);
      }
    }
    sc.skip_blanks();
    if (sc.at_end_of_record() || sc.peek() != '=') {
      return bad("Equal sign expected after namelist object name " + name);
    }
    sc.advance();
    // The last value of the member before leaves its separator flag set. Uncleared, the comma in
    // "b = ,5" would be swallowed and 5 would land in the first element, not the second.
    sc.reset_values();
    // The values, element after element from `first`.
    InItem part = m->item;
    part.count = last - first + 1;
    // Strings carry size 0, so a byte step would stay at the first one; they are stepped as
    // objects. For 4-byte elements "(2:4)" gives count 3 and an offset of 4 bytes.
    if (part.kind == ValueKind::Strings) {
      part.data = static_cast<std::string*>(m->item.data) + (first - 1);
    } else {
      part.data = static_cast<unsigned char*>(m->item.data) + (first - 1) * m->item.size;
    }
    detail::InCursor cur(std::span<const InItem>(&part, 1));
    for (std::size_t given = 0;; ++given) {
      const ListScanner::Token t = sc.next();
      if (t == ListScanner::Token::EndOfValues) break;
      // The slash is still unread, so the outer loop meets it and ends the group. Elements that
      // got no value keep their old one.
      if (t == ListScanner::Token::Slash) break;
      if (t == ListScanner::Token::End) return end_of_file_status();
      if (t == ListScanner::Token::Error) return sc.status();
      if (!cur.has_item()) return bad("Repeat count too large for namelist object " + name);
      const detail::InElement e = cur.next();
      // Nulls are counted in given too, so first + given is the element's own index: a bad value
      // in "a(3) = ,x" is reported as item 4.
      if (t == ListScanner::Token::Value &&
          !detail::store_value(e, sc.text(), sc.quoted(), first + given, st)) {
        return bad(st.message + " of namelist object " + name);
      }
    }
  }
}

}  // namespace

IoStatus read_namelist(int unit, const Namelist& group) {
  IoStatus st;
  detail::Connection* c = detail::acquire(unit, Form::Formatted, st);
  if (c == nullptr) return st;
  st = c->begin_read(Form::Formatted);
  if (!st.ok()) return st;
  detail::RecordFeed feed(c);
  return read_group(feed, group);
}

IoStatus read_namelist_text(std::string_view text, const Namelist& group) {
  detail::RecordFeed feed(text);
  return read_group(feed, group);
}

}  // namespace zav::fio
