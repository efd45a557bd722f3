// Description of one record component for the visitors
// `for_each_component` of the model and variance-structure records: its name
// as the records declare it and the count components that give its extents
// (empty for a scalar). Writers and readers of the model-information file,
// and the structure dump, walk the records through these visitors, so that
// each component is named and typed in one place only.
#pragma once

#include <string_view>

namespace zav::modelinfo {

struct Component {
  std::string_view name;
  std::string_view extent;  // "" scalar; "n_ef"; "n_rc,n_rc"; "0:n_isit"; ...
};

}  // namespace zav::modelinfo
