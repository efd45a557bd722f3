/*
 * Streams the right-hand side and then the upper-triangle rows to COEF, counting each record only
 * once its write has succeeded. Failures go through coef_failure, which ends the run, so returned
 * counts belong to a file that was written and closed without error.
 */
#include "solve/write_coef.h"

#include <cstdio>
#include <string>

#include "common/fio/format.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// remove is true only while the unit is open on a file created here; after a failed create it is
// false, so a file that was there before is left alone.
[[noreturn]] void coef_failure(const char* what, const fio::IoStatus& st, bool remove) {
  if (remove) (void)fio::close(unit::kCoef, true);
  free_line(std::string("ERROR ") + what + " file \"" + unit::file::kCoef + "\"");
  free_line(st.message);
  free_line("Program terminates");
  stop_run(16);
}

}  // namespace

CoefCounts WRITE_COEF(const CsrUpperView& matrix, const Array1<double>& rhs) {
  const std::int32_t neq = matrix.n;
  free_line();
  free_line();
  label_line(label("MME stored on disk", 46));
  free_line();
  label_int(label("Number of equations ..........................", 46), neq);

  fio::IoStatus st = fio::open(
      unit::kCoef, {.file = unit::file::kCoef, .status = fio::Status::New, .result = true});
  if (!st.ok()) coef_failure("creating", st, false);
  const fio::Format layout = fio::Format::compile("(2I8,G25.15)", st);

  CoefCounts counts;
  const std::int32_t row0 = 0;
  for (std::int32_t i = 1; i <= neq; ++i) {
    if (rhs(i) == 0.0) continue;
    st = fio::write_formatted(unit::kCoef, layout, row0, i, rhs(i));
    if (!st.ok()) coef_failure("writing", st, true);
    ++counts.rhs_records;
  }
  label_line(" ");
  label_int(label("Number of non-zeros RHS elements stored ......", 46), counts.rhs_records);

  for (std::int32_t i = 1; i <= neq; ++i) {
    // Row starts are one-based positions in zero-based storage: with ia = 1, 3, 4 row 1 covers p =
    // 1 and 2, which are a[0] and a[1].
    const std::int64_t end = matrix.ia[static_cast<std::size_t>(i)];
    for (std::int64_t p = matrix.ia[static_cast<std::size_t>(i - 1)]; p < end; ++p) {
      const double v = matrix.a[static_cast<std::size_t>(p - 1)];
      if (v == 0.0) continue;
      st = fio::write_formatted(unit::kCoef, layout, i, matrix.ja[static_cast<std::size_t>(p - 1)],
                                v);
      if (!st.ok()) coef_failure("writing", st, true);
      ++counts.matrix_records;
    }
  }
  label_int(label("Number of elements in MME stored .............", 46), counts.matrix_records);
  free_line();

  st = fio::close(unit::kCoef);
  if (!st.ok()) {
    // The unit has already been through close, so the file is removed by name and coef_failure is
    // told not to close again.
    std::remove(unit::file::kCoef);
    coef_failure("closing", st, false);
  }
  return counts;
}

}  // namespace zav::solve
