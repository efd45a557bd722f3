// Sections that hand their content on through files: $PRIOR, $OLDSOL,
// $FINFO, the program sections $ZAV4 .. $QORN, and $VAR_REST.
#include "prep/directives/reader.h"

#include "common/fio/work_units.h"
#include "prep/directives/text.h"

namespace zav::prep {

namespace {

struct FileSection {
  std::size_t position;     // where the file name starts; fewer characters is the inline form
  const char* inline_file;  // nullptr: no inline form
  int user_flag;            // USER_FILE flag, 0 for the $QORN flag of its own
};

FileSection file_section(int kw) {
  switch (kw) {
    case kwPRIOR:
      return {7, "PARIN", 2};
    case kwOLDSOL:
      return {8, nullptr, 3};
    case kwFINFO:
      return {7, nullptr, 4};
    case kwZAV4:
      return {6, "ZAV4.dir", 5};
    case kwZAV5:
      return {6, "ZAV5.dir", 6};
    case kwZAVAI:
      return {7, "ZAVAI.dir", 7};
    case kwZAVMGP:
      return {8, "ZAVMGP.dir", 8};
    default:
      return {6, "QORN.dir", 0};
  }
}

}  // namespace

void DirectiveReader::section_file(int kw) {
  seen_[static_cast<std::size_t>(kw)] = true;
  const FileSection fs = file_section(kw);
  std::string* target = kw == kwPRIOR    ? &dv_.PRIOR_FILE
                        : kw == kwOLDSOL ? &dv_.OLDSOL_FILE
                        : kw == kwFINFO  ? &dv_.FINFO_FILE
                                         : &dv_.OPTION_FILE[static_cast<std::size_t>(kw - kwZAV4)];
  if (line().size() < fs.position) {
    if (fs.inline_file == nullptr) {
      DIRECTIVE_ERROR(DirectiveError::NoFileName, kw, KEYWORDS[static_cast<std::size_t>(kw)]);
      next();
      return;
    }
    *target = fs.inline_file;
    // PARIN takes each prior line whole as one record, however long: a line
    // split over records would be read back as two faulty prior lines.
    dio::CopyFile copy(9, *target);
    while (next() == kOrdinaryLine) {
      if (kw == kwPRIOR) {
        copy.write_list(line());
      } else {
        copy.write_list(
            std::string_view(line()).substr(0, std::min<std::size_t>(70, line().size())));
      }
    }
    copy.close();
    return;
  }
  *target = with_prefix(file_field(kw, text::trimmed(text::from_position(line(), fs.position))));
  check_exists(kw, *target);
  if (fs.user_flag > 0) {
    user_file_[static_cast<std::size_t>(fs.user_flag)] = true;
  } else {
    qorn_user_file_ = true;
  }
  next();
}

void DirectiveReader::section_var_rest() {
  if (info_.ITASK != 1) DIRECTIVE_ERROR(DirectiveError::OnlyZavaiVarRest, kwVAR_REST);
  if (!cvrest_) {
    dv_.CVREST_FILE = unit::file::kCvrest;
    cvrest_ = std::make_unique<dio::CopyFile>(98, dv_.CVREST_FILE, 10000);
    seen_[kwVAR_REST] = true;
  }
  const std::string first = text::trimmed(text::from_position(line(), 10));
  if (!first.empty()) cvrest_->write_plain(first);
  // A keyword line without a restriction still takes the lines that follow.
  while (next() == kOrdinaryLine) cvrest_->write_plain(line());
}

}  // namespace zav::prep
