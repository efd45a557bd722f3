#include "prep/zav1_run.h"

#include "common/run_services.h"
#include "common/stop.h"
#include "prep/directive_reader.h"
#include "prep/value_helpers.h"

namespace zav::prep {

void ZAV1_MAIN(Zav1State& st) {
  DATE_STAMP(st.run.run_stamp);
  st.run.line_count = 0;
  const std::int32_t status = READ_DIRECTIVES(st);
  if (status != 0) zav::stop_run(16);
  zav::stop_run(16);
}

}  // namespace zav::prep
