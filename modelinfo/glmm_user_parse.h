// Compiles the user GLMM functions of every trait into the expression slots
// of the analysis program's parser: trait k uses slots 5k-4 (variance),
// 5k-3 (link), 5k-2 (link derivative), 5k-1 (inverse link) and 5k
// (deviance). The texts were checked by the data-preparation program, so
// nothing is reported; status is always 0.
#pragma once

#include <cstdint>

#include "common/parser/function_parser.h"
#include "modelinfo/model_record.h"

namespace zav::modelinfo {

void GLMM_USER_PARSE(fparse::FunctionParser& fp, const ModelArray& MODEL, std::int32_t NTRAIT,
                     std::int32_t& status);

}  // namespace zav::modelinfo
