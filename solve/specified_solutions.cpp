/*
 * Gathers the equation numbers in a growing vector, since the count is unknown until reading
 * stops, then copies them into a 1-based array of exactly that size. A missing or unopenable file
 * or an out-of-range number goes through input_failure and does not return; a line that does not
 * parse only ends the list, with a warning on the listing and in the run log.
 */
#include "solve/specified_solutions.h"

#include <string>
#include <vector>

#include "common/fio/list_input.h"
#include "common/fio/text_fields.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// An empty second line is left out of the message.
[[noreturn]] void input_failure(const std::string& first, const std::string& second) {
  free_line(" ");
  free_line(first);
  if (!second.empty()) free_line(second);
  free_line(" ");
  free_line("Program terminates");
  stop_run(16);
}

}  // namespace

Array1<std::int32_t> READ_SPECIFIED_SOLUTIONS(RunContext& run, std::string_view name_in,
                                              std::int32_t neq) {
  const std::string name(trim_right(name_in));
  const std::string quoted = "\"" + name + "\"";
  // Tested before the open, so that a missing file gets its own message, not the system's.
  if (!fio::file_exists(name))
    input_failure("ERROR: optional input file " + quoted + " not found",
                  "(it lists the specified solutions)");
  fio::IoStatus st =
      fio::open(unit::kOptionalInput,
                {.file = name, .status = fio::Status::Old, .action = fio::Action::Read});
  if (!st.ok()) input_failure("ERROR opening optional input file " + quoted, st.message);

  std::vector<std::int32_t> numbers;
  std::string line;
  for (std::int64_t line_no = 1; fio::read_line(unit::kOptionalInput, line).ok(); ++line_no) {
    std::int32_t eq = 0;  // a null value leaves it 0, which the check refuses
    st = fio::read_list_text(line, eq);
    if (st.end_of_file()) continue;  // a blank line
    if (!st.ok()) {
      // The list ends at the first line without a number; the user is told.
      const std::string end = "The specified solutions end at line " + std::to_string(line_no) +
                              " of file " + quoted + ", which holds no equation number";
      free_line(" ");
      free_line(end + ":");
      free_line(std::string(trim_right(line)));
      const std::string empty =
          numbers.empty() ? "The list of specified solutions is empty: no standard errors" : "";
      if (!empty.empty()) free_line(empty);
      run_log_message(run, LogMessage::Warning, "READ_SPECIFIED_SOLUTIONS", end, empty);
      break;
    }
    // Only the range is checked; a number given twice is kept twice.
    if (eq < 1 || eq > neq)
      input_failure("ERROR: specified solution " + std::to_string(eq) + " in line " +
                        std::to_string(line_no) + " of file " + quoted,
                    "is not an equation number (1 to " + std::to_string(neq) + ")");
    numbers.push_back(eq);
  }

  Array1<std::int32_t> list;
  checked_alloc(run, "READ_SPECIFIED_SOLUTIONS", "SOL_CV%EQ_NO", list,
                static_cast<std::int64_t>(numbers.size()));
  // Moves from the vector's base 0 to the array's base 1.
  for (std::size_t i = 0; i < numbers.size(); ++i)
    list(static_cast<std::int64_t>(i) + 1) = numbers[i];
  return list;
}

}  // namespace zav::solve
