/*
 * Formats the counts, call counters and CPU times gathered in SpfacState as a fixed-layout report
 * on the caller's unit. Small lambdas each write one record, so the order of the calls is the
 * order of the lines. The state is only read, and the results of the writes are ignored. The text
 * is also input: spfac_nzu finds the factor size in it by label.
 */
#include "sparse/spfac/statistics.h"

#include <string_view>

#include "common/fio/format.h"

namespace zav::spfac {

void SPFAC_STATISTICS(std::int32_t n, std::int32_t navail, int iout, const SpfacState& st,
                      std::int32_t rank) {
  auto line = [&](std::string_view text) { (void)fio::write_line(iout, text); };
  // Labels are padded to exactly 31 characters, so that A31 puts each "=" in column 31 and the
  // numbers line up after it.
  auto count = [&](std::string_view label, std::int64_t v) {
    (void)fio::write_formatted(iout, "(A31,I25)", label, v);
  };
  // The double-precision counters are printed truncated to 4-byte integers.
  auto counter = [&](std::string_view label, double v) {
    // The value must fit in 32 bits before it is widened again for printing.
    count(label, static_cast<std::int32_t>(v));
  };
  // Any DECIMALS other than 3 gives six decimals.
  auto real = [&](std::string_view label, double v, int decimals) {
    (void)fio::write_formatted(iout, decimals == 3 ? "(A31,F25.3)" : "(A31,F25.6)", label, v);
  };
  line("               **************");
  line("               **** SPFAC ***");
  line("               **************");
  line("               SPFAC routines");
  line("                   Jun 1994");
  line("");
  line("              SPARSE STATISTICS");
  count("      DIMENSION OF MATRIX     =", n);
  count("      RANK                    =", rank);
  count("      STORAGE AVAILABLE       =", navail);
  count("      MAXIMUM NEEDED          =", st.max_needed);
  count("      NZE IN UPPER TRIANGULAR =", n + st.nze_upper);
  // spfac_nzu searches for this label and reads the integer after "=", so neither may change
  // alone.
  count("      NZE IN FACTOR           =", st.nze_factor);
  counter("      NO. OF CALLS NUM FACT   =", st.calls_numfac);
  counter("      NO. OF CALLS SOLVE      =", st.calls_solve);
  counter("      NO. OF CALLS SPARS SOLV =", st.calls_subset_solve);
  counter("      NO. OF CALLS DET / LDET =", st.calls_det);
  counter("      NO. OF CALLS SPARS INV  =", st.calls_spinv);
  // The averages divide by this counter, so the block is skipped while it is zero. With 4 calls
  // and a sum of 10 nodes, the average prints as 2.500.
  if (st.calls_subset_solve != 0) {
    counter("      MAX NO. NODES           =", st.max_list_rhs);
    counter("      MAX PATH LENGTH         =", st.max_path);
    real("      AVG NO. NODES FPATH     =", st.sum_list_rhs / st.calls_subset_solve, 3);
    real("      AVG NO. NODES BPATH     =", st.sum_list_sol / st.calls_subset_solve, 3);
    real("      AVG FPATH LENGTH        =", st.sum_fpath / st.calls_subset_solve, 3);
    real("      AVG BPATH LENGTH        =", st.sum_bpath / st.calls_subset_solve, 3);
  }
  real("      TOTAL CPU TIME IN SPFAC =", st.time_total, 6);
  real("      TIME FOR FINDING ORDER  =", st.time_order, 6);
  real("      TIME FOR SYMBOLIC FAC   =", st.time_symfac, 6);
  real("      TIME FOR NUMERICAL FAC  =", st.time_numfac, 6);
  real("      TIME FOR SOLVE          =", st.time_solve, 6);
  real("      TIME FOR SPARSE SOLVE   =", st.time_subset_solve, 6);
  real("      TIME FOR SPARSE INVERSE =", st.time_spinv, 6);
}

}  // namespace zav::spfac
