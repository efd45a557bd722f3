/*
 * Turns a mismatch between the program's records and the MODINF layout into a fatal stop naming
 * the record, its detail cut to 100 characters.
 */
#include "modelinfo/modinf_schema.h"

#include <string>

#include "common/process/stop.h"

namespace zav::modelinfo {

void modinf_layout_fault(RunContext& run, std::string_view record, std::string_view what) {
  fatal_stop(run,
             "Model information file MODINF: the program's records do not fit record " +
                 std::string(record),
             std::string(what).substr(0, 100), "");
}

}  // namespace zav::modelinfo
