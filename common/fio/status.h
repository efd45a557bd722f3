// Result of an input/output operation of the file layer, in the convention
// of a Fortran IOSTAT: 0 success, negative end of file, positive error.
// Errors of the operating system carry its errno value (ENOENT is 2);
// errors found by the layer itself carry the codes below. A failed
// operation also fills `message` with a text for the listing.
#pragma once

#include <string>
#include <utility>

namespace zav::fio {

inline constexpr int kOk = 0;
inline constexpr int kEndOfFile = -1;
// Codes of the layer's own errors (the numbers the GNU runtime uses).
inline constexpr int kOptionConflict = 5001;  // form or access does not suit the operation
inline constexpr int kBadOption = 5002;       // an open specifier that cannot be honoured
inline constexpr int kAlreadyOpen = 5004;     // the file is connected to another unit
inline constexpr int kBadUnit = 5005;         // negative unit number
inline constexpr int kFormatError = 5006;  // bad format text, or an item that no descriptor suits
inline constexpr int kBadAction = 5007;    // write on a read-only unit, read on a write-only one
inline constexpr int kReadValue = 5010;    // text that is not a value of the target's type
inline constexpr int kShortRecord = 5016;  // read past the end of an unformatted record
inline constexpr int kCorruptFile = 5017;  // record markers that do not match

struct IoStatus {
  int code = kOk;
  std::string message;

  IoStatus() = default;
  IoStatus(int c, std::string m) : code(c), message(std::move(m)) {}

  bool ok() const { return code == 0; }
  bool end_of_file() const { return code < 0; }
  bool error() const { return code > 0; }
};

inline IoStatus end_of_file_status() {
  return IoStatus(kEndOfFile, "End of file");
}

}  // namespace zav::fio
