// The option lines of QORN: the file named by the fifth optional-input name
// of MODINF, read list-directed on unit 15 in two stretches (lines 1 to the
// proposal lines at set-up, the censored-trait, covariate and restriction
// lines after the equation groups are formed). Read errors end the run
// through DIRECTIVE_ERROR_STOP (exit 16) after their message.
#pragma once

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// Lines 1, 2, 3, the degrees-of-freedom lines and the proposal lines; seeds
// the combined generator; fills PDF and DDF.
void read_options_first(QornState& st);

// The censored-trait, covariate and restriction lines; fills IREST.
void read_options_later(QornState& st);

// The first random effect with structure PED and phantom parent groups
// (last digit of its method 6), 0 when none.
std::int32_t phantom_group_effect(const QornState& st);

}  // namespace zav::gibbs
