#include "prep/workfiles/modinf_writer.h"

#include <optional>
#include <string>

#include "common/fio/units.h"
#include "common/stop.h"
#include "modelinfo/modinf_schema.h"

namespace zav::prep {

namespace {

[[noreturn]] void write_failed(RunContext& run, const fio::IoStatus& st) {
  (void)fio::close(kModinfWriteUnit, true);
  RUN_LOG(run, "Error writing the model information file MODINF", st.message.substr(0, 100), "",
          st.code > 0 ? st.code : 16);
  zav::stop_run(16);
}

class ModinfWriter {
 public:
  static constexpr bool kReading = false;

  explicit ModinfWriter(RunContext& run) : run_(run) {}
  RunContext& run() { return run_; }

  void begin(std::string_view, std::string_view) { record_.emplace(kModinfWriteUnit); }
  template <class T>
  void item(const T& value) {
    modelinfo::items::put(*record_, value);
  }
  void end() {
    const fio::IoStatus st = record_->finish();
    record_.reset();
    if (!st.ok()) write_failed(run_, st);
  }

 private:
  RunContext& run_;
  std::optional<fio::RecordWriter> record_;
};

}  // namespace

void WRITE_MODINF_RECORDS(RunContext& run, modelinfo::ModinfHeader& header,
                          modelinfo::ModelArray& MODEL, modelinfo::RmatArray& RMAT) {
  ModinfWriter writer(run);
  modelinfo::walk_modinf(writer, header, MODEL, RMAT);
  const fio::IoStatus st = fio::close(kModinfWriteUnit);
  if (!st.ok()) write_failed(run, st);
}

}  // namespace zav::prep
