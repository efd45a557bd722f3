/*
 * Opens a pedigree file in one of three layouts and hands out its lines as four 8-byte integers,
 * whatever the width on disk. The kind given to open is kept and steers each later call of next.
 * Only a stream needs line bookkeeping, as it has no record marks to show where a line is cut
 * short.
 */
#include "prep/pedigree/pedigree_input.h"

#include "common/fio/list_input.h"
#include "common/fio/stream.h"
#include "common/fio/text_fields.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"

namespace zav::prep::pedigree {

PedigreeFileKind pedigree_file_kind(std::int32_t file_format, std::string_view name) {
  if (file_format == 1) return PedigreeFileKind::Text;
  const std::string_view t = trim_right(name);
  // The size test must come first, since size() - 3 would wrap around for a shorter name.
  if (t.size() >= 3 && t.substr(t.size() - 3) == "BIN") return PedigreeFileKind::Stream;
  return PedigreeFileKind::Records;
}

PedigreeLines::~PedigreeLines() {
  close();
}

fio::IoStatus PedigreeLines::open(std::string_view name, PedigreeFileKind kind) {
  kind_ = kind;
  lines_read_ = 0;
  fio::OpenSpec spec{.file = std::string(trim_right(name)),
                     .status = fio::Status::Old,
                     .action = fio::Action::Read};
  if (kind != PedigreeFileKind::Text) spec.form = fio::Form::Unformatted;
  if (kind == PedigreeFileKind::Stream) spec.access = fio::Access::Stream;
  fio::IoStatus st = fio::open(unit_, spec);
  open_ = st.ok();
  if (open_ && kind == PedigreeFileKind::Stream) {
    const std::int64_t bytes = fio::file_size(unit_);
    // A file of 40 bytes gives 2 complete lines and a tail, so the third call of next reports a
    // short record; with 32 bytes it reports the end of the file.
    stream_lines_ = bytes / 16;
    stream_tail_ = bytes % 16 != 0;
  }
  return st;
}

fio::IoStatus PedigreeLines::next(std::array<std::int64_t, 4>& line) {
  switch (kind_) {
    case PedigreeFileKind::Text:
      return fio::read_list(unit_, line[0], line[1], line[2], line[3]);
    case PedigreeFileKind::Stream: {
      if (lines_read_ == stream_lines_) {
        if (stream_tail_)
          return fio::IoStatus(fio::kShortRecord, "Incomplete line at the end of the file");
        return fio::end_of_file_status();
      }
      std::array<std::int32_t, 4> v{};
      fio::IoStatus st = fio::read_stream(unit_, v);
      if (st.ok()) {
        ++lines_read_;
        for (int k = 0; k < 4; ++k) line[static_cast<size_t>(k)] = v[static_cast<size_t>(k)];
      }
      return st;
    }
    case PedigreeFileKind::Records: {
      std::array<std::int32_t, 4> v{};
      fio::IoStatus st = fio::read_record(unit_, v);
      if (st.ok())
        for (int k = 0; k < 4; ++k) line[static_cast<size_t>(k)] = v[static_cast<size_t>(k)];
      return st;
    }
  }
  return fio::end_of_file_status();
}

void PedigreeLines::close() {
  // Clearing open_ lets the destructor run after an explicit close without closing the unit twice.
  if (open_) fio::close(unit_);
  open_ = false;
}

}  // namespace zav::prep::pedigree
