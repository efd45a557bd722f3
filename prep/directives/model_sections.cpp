// $MODEL and $REDUCE: the model and reduce texts are copied for the model
// interpretation, or the model is taken from the user's file.
#include "prep/directives/reader.h"
#include "prep/directives/text.h"

namespace zav::prep {

void DirectiveReader::section_model() {
  once(kwMODEL);
  if (line().size() < 7) {
    info_.MODEL_FILE = "ZAV1.dir";
    dio::CopyFile copy(9, info_.MODEL_FILE, 20000);
    int n = 0;
    while (next() == kOrdinaryLine) {
      copy.write_list(line());
      ++n;
    }
    copy.close();
    if (n == 0) DIRECTIVE_ERROR(DirectiveError::NoModel, kwMODEL);
    return;
  }
  info_.MODEL_FILE =
      with_prefix(file_field(kwMODEL, text::trimmed(text::from_position(line(), 7))));
  check_exists(kwMODEL, info_.MODEL_FILE);
  user_file_[1] = true;
  next();
}

void DirectiveReader::section_reduce() {
  once(kwREDUCE);
  info_.REDUCE_FILE = "ZAV1.reduce";
  dio::CopyFile copy(9, info_.REDUCE_FILE);
  int n = 0;
  while (next() == kOrdinaryLine) {
    if (line().empty()) continue;
    copy.write_list(line());
    ++n;
  }
  copy.close();
  if (n == 0) DIRECTIVE_ERROR(DirectiveError::NoReduceDescription, kwREDUCE);
}

}  // namespace zav::prep
