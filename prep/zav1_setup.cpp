/*
 * Prepares the parts of the run's state that do not depend on the directives. SET_THREADS settles
 * one thread count and publishes it in the state, the environment and the threading runtimes;
 * PRINT_PACKAGE_BANNER writes fixed text to the listing; READ_ZAVDIM fills the capacities from
 * defaults and an optional file. The three share nothing but the state passed in, though the
 * thread count should be settled before any parallel work starts.
 */
#include "prep/zav1_setup.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/fio/namelist.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/run/library_threads.h"
#include "common/run/run_services.h"
#include "prep/directives/io.h"

namespace zav::prep {

void SET_THREADS(Zav1State& st) {
  static constexpr const char* kVars[3] = {"KMP_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"};
  // Starting from 0 also drops negative settings, since the maximum below can never fall under it.
  std::int32_t n = 0;
  for (const char* name : kVars) {
    const char* v = std::getenv(name);
    std::int32_t value = 0;
    // A value that does not read as an integer counts as not set.
    if (v != nullptr && *v != '\0' &&
        dio::list_read(std::string_view(v).substr(0, 100000), value) != 0) {
      // Discards whatever the failed read may have left in value, so that it cannot win the
      // maximum.
      value = 0;
    }
    // With KMP_NUM_THREADS unset, OMP_NUM_THREADS 4 and MKL_NUM_THREADS 8, n goes 0, 4, 8 and the
    // run uses 8 threads.
    n = std::max(n, value);
  }
  // Unset, unreadable, zero and negative settings all arrive here as 0 and become a single thread.
  if (n < 2) n = 1;
  st.NTHREADS = n;
  const std::string digits = INT_TO_TEXT(n);
  // The last argument 1 makes setenv replace an existing value; with 0 a variable already set to a
  // smaller count would keep it and the three would disagree.
  for (const char* name : kVars) setenv(name, digits.c_str(), 1);
  // The runtimes read the environment once, at their start: set them too.
  set_library_threads(n);
}

void PRINT_PACKAGE_BANNER(Zav1State& st) {
  // The array size must equal the number of strings. A larger size would leave null pointers at
  // the end, which the loop would hand to dio::out; a smaller one does not compile.
  static constexpr const char* kLines[34] = {
      "",
      "",
      "         ***********************************************************************",
      "         *                                                                     *",
      "         *                    ZAV mixed model package                          *",
      "         *                                                                     *",
      "         *        Analysis of multivariate linear and generalised linear       *",
      "         *        mixed models in quantitative genetics                        *",
      "         *                                                                     *",
      "         *        Release 5.6                                                  *",
      "         *                                                                     *",
      "         ***********************************************************************",
      "         *                                                                     *",
      "         *   ZAV1   Data preparation: directives, data, pedigrees and the      *",
      "         *          work files of the analysis programs                        *",
      "         *                                                                     *",
      "         *   ZAV4   BLUE and BLUP by solving the mixed model equations in      *",
      "         *          core (direct, sparse and iterative methods)                *",
      "         *                                                                     *",
      "         *   ZAV5   BLUE and BLUP by iteration on data                         *",
      "         *                                                                     *",
      "         *   ZAVAI  (Co)variance components by average information or EM-REML  *",
      "         *                                                                     *",
      "         *   QORN   Gibbs sampling of effects and (co)variance components      *",
      "         *                                                                     *",
      "         ***********************************************************************",
      "         *                                                                     *",
      "         *   The programs run one after another in one working directory and   *",
      "         *   exchange everything through the files written there.              *",
      "         *                                                                     *",
      "         ***********************************************************************",
      "",
      "",
      ""};
  for (const char* l : kLines) dio::out(l);
  Listing(st.run).count(42);
}

void READ_ZAVDIM(Zav1State& st) {
  // Resetting first means that a missing file, or a group that names only some items, leaves the
  // other capacities at their defaults.
  st.caps = Capacities{};
  // The file is optional, so its absence is a normal return and not an error.
  if (!fio::file_exists(unit::file::kZavdim)) return;
  fio::IoStatus s =
      fio::open(unit::kZavdim, {.file = unit::file::kZavdim, .status = fio::Status::Old});
  fio::Namelist nl("ZAVDIM");
  nl.add("MFL", st.caps.MFL)
      .add("MDL", st.caps.MDL)
      .add("MAXNRM", st.caps.MAXNRM)
      .add("MAXZHZ", st.caps.MAXZHZ)
      .add("IFSPWSP", st.caps.IFSPWSP)
      .add("MGSGR", st.caps.MGSGR);
  while (s.ok()) s = fio::read_namelist(unit::kZavdim, nl);
  // The loop above stops at the first status that is not ok. Reaching the end of the file is the
  // normal way out and is not an error; a failed open skips the loop and is reported here with the
  // read errors.
  if (s.error()) {
    if (!s.message.empty()) dio::out(" " + s.message);
    RUN_LOG(st.run, "ERROR READING ZAVDIM", "", "", s.code);
  }
  fio::close(unit::kZavdim);
}

}  // namespace zav::prep
