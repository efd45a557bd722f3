// Diagnostic dump of the interpreted model on standard output: every
// trait's MODEL record and every variance-structure record, one component
// per line, each labelled with its name. mode 0 prints both parts, 1 only the
// model records, 2 only the variance-structure records, any other value
// nothing. Reads the records and changes nothing.
#pragma once

#include <cstdint>

#include "prep/model/model_state.h"

namespace zav::prep {

void PRINT_MODEL_STRUCT(const ModelState& st, std::int32_t mode);

}  // namespace zav::prep
