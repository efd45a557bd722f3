// The check of the GLMM specifications of the directive file: walks the
// list the directive reader built (ascending trait numbers), refuses trait
// numbers outside 1..NTRAIT and repeated traits, checks every user function
// string with the function parser, stores family, link, offset, correction
// factor and function texts in the traits' MODEL records and fills the
// built-in formula texts of every trait. Each error is printed on the
// listing (standard output) and counted in nerr; the run is never stopped
// here. Call once, after ZAVINT, with nerr set to 0.
#pragma once

#include <cstdint>

#include "prep/directives/info.h"
#include "prep/model/model_state.h"

namespace zav::prep {

void GLMM_SPEC_CHECK(const DirectiveInfo& dir, ModelState& st, std::int32_t& nerr);

}  // namespace zav::prep
