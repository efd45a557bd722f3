/*
 * Thin wrappers that tie a unit number to the calls of the file layer. Input calls hand back the
 * status code for the caller to test, whereas the results of writing, flushing, closing and
 * repositioning are dropped. The objects hold nothing but the unit number, so two objects on one
 * unit share its connection and position.
 */
#include "prep/model/model_io.h"
#include "common/listing/listing.h"

#include <cmath>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "common/fio/text_fields.h"
#include "common/fio/units.h"

namespace zav::prep::model_io {

bool SectionFile::open(const std::string& name) {
  fio::OpenSpec spec;
  spec.file = name;
  spec.status = fio::Status::Old;
  spec.action = fio::Action::Read;
  return fio::open(unit_, spec).ok();
}

int SectionFile::read_line(std::string& line) {
  return fio::read_line(unit_, line).code;
}

int SectionFile::read_ints(std::span<std::int32_t> v) {
  if (v.empty()) return fio::read_list(unit_).code;
  return fio::read_list(unit_, v).code;
}

void SectionFile::backspace() {
  (void)fio::backspace(unit_);
}
void SectionFile::rewind() {
  (void)fio::rewind(unit_);
}

int list_read(std::string_view text, std::int32_t& v) {
  return fio::read_list_text(text, v).code;
}
// NaN and infinity are no values of a model: read as errors.
int list_read(std::string_view text, float& v) {
  // A number that parses but is not finite turns into kReadValue, and v still holds it then, so
  // callers must test the code before using v.
  const int code = fio::read_list_text(text, v).code;
  return code != 0 || std::isfinite(v) ? code : fio::kReadValue;
}

bool ListingFile::open(const std::string& name) {
  fio::OpenSpec spec;
  spec.file = name;
  spec.status = fio::Status::Replace;
  spec.action = fio::Action::Write;
  return fio::open(unit_, spec).ok();
}

bool ListingFile::is_open() const {
  return fio::is_open(unit_);
}
void ListingFile::close() {
  (void)fio::close(unit_);
}
void ListingFile::list(std::string_view text) {
  (void)fio::write_line(unit_, " " + std::string(text));
}
void ListingFile::plain(std::string_view line) {
  (void)fio::write_line(unit_, line);
}
void ListingFile::flush() {
  (void)fio::flush(unit_);
}

std::string list_int(std::int64_t v) {
  // Eleven columns hold every 4-byte value, the longest being -2147483648 with its sign.
  return zav::i_field(v, 11);
}

}  // namespace zav::prep::model_io
