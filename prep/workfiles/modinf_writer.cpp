/*
 * Writes the MODINF records by handing a ModinfWriter to walk_modinf, which owns the layout and
 * drives begin, item and end. Between begin and end the values gather in one RecordWriter; end
 * finishes it and checks the status. The unit must already be open, and the last step closes it
 * and checks that status too.
 */
#include "prep/workfiles/modinf_writer.h"

#include <optional>
#include <string>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "modelinfo/modinf_schema.h"
#include "prep/workfiles/work_file_failure.h"

namespace zav::prep {

namespace {

constexpr std::string_view kWhat = "the model information file MODINF";

class ModinfWriter {
 public:
  static constexpr bool kReading = false;

  // The name is taken while the unit is open: after a failed close it may be all that
  // work_file_failed has to remove the file by.
  explicit ModinfWriter(RunContext& run) : run_(run), file_(fio::inquire(unit::kModinf).name) {}
  const std::string& file() const { return file_; }
  // Nothing of a file that cannot be written right is kept.
  [[noreturn]] void layout_fault(std::string_view record, std::string_view what) {
    (void)fio::close(unit::kModinf, true);
    modelinfo::modinf_layout_fault(run_, record, what);
  }

  void begin(std::string_view, std::string_view) { record_.emplace(unit::kModinf); }
  template <class T>
  void item(const T& value) {
    modelinfo::items::put(*record_, value);
  }
  void end() {
    const fio::IoStatus st = record_->finish();
    // The writer is dropped before the status is tested, so it no longer exists when
    // work_file_failed closes the unit.
    record_.reset();
    if (!st.ok()) work_file_failed(run_, unit::kModinf, file_, kWhat, st);
  }

 private:
  RunContext& run_;
  std::string file_;
  std::optional<fio::RecordWriter> record_;
};

}  // namespace

void WRITE_MODINF_RECORDS(RunContext& run, modelinfo::ModinfHeader& header,
                          modelinfo::ModelArray& MODEL, modelinfo::RmatArray& RMAT) {
  ModinfWriter writer(run);
  modelinfo::walk_modinf(writer, header, MODEL, RMAT);
  const fio::IoStatus st = fio::close(unit::kModinf);
  if (!st.ok()) work_file_failed(run, unit::kModinf, writer.file(), kWhat, st);
}

}  // namespace zav::prep
