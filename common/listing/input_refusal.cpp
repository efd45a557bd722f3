/*
 * Writes the refusal to standard output first, because fatal_stop, which then takes the same two
 * texts, must not return: refuse_input is declared [[noreturn]].
 */
#include "common/listing/input_refusal.h"

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/run/run_log.h"

namespace zav {

void refuse_input(RunContext& run, const std::string& what, const std::string& where) {
  (void)fio::write_list(fio::kStdout, " ");
  (void)fio::write_list(fio::kStdout, "ERROR - " + what);
  (void)fio::write_list(fio::kStdout, "        " + where);
  (void)fio::write_list(fio::kStdout, " ");
  fatal_stop(run, what, where, "");
}

}  // namespace zav
