/*
 * Reports the two inputs that the multivariate-normal set-up refuses, an order below 1 and a
 * covariance matrix whose factorisation meets a pivot <= 0, then ends the run.
 */
#include "common/random/mvn_parameters.h"

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/random/random_stop.h"
#include "common/run/run_log.h"

namespace zav::random {

void setgmn_nonpositive_order(std::int32_t p) {
  fio::write_list(fio::kStdout, "P nonpositive in SETGMN");
  fio::write_list(fio::kStdout, "Value of P: ", p);
  stop_with_message("P nonpositive in SETGMN");
}

void setgmn_not_positive_definite() {
  screen_line(" COVM not positive definite in SETGMN");
  stop_with_message(" COVM not positive definite in SETGMN");
}

}  // namespace zav::random
