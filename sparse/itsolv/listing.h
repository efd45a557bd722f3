// Records of the iterative methods on their output unit: plain lines,
// formatted records, and the opening records that every fatal message and
// every warning of the package shares.
#pragma once

#include <string>
#include <string_view>

#include "common/fio/format.h"

namespace zav::itsolv {

class Listing {
 public:
  explicit Listing(int unit) : unit_(unit) {}
  void line(std::string_view text) const { (void)fio::write_line(unit_, text); }
  void blank(int count = 1) const {
    for (int i = 0; i < count; ++i) line("");
  }
  template <class... T>
  void fmt(std::string_view format, const T&... items) const {
    (void)fio::write_formatted(unit_, format, items...);
  }
  // "0*** F A T A L ..." and "0    CALLED FROM ITSOLV ROUTINE <name> ".
  void fatal_head(std::string_view routine) const;
  // "0*** W A R N I N G ..." and "0    IN ITSOLV ROUTINE <name>".
  void warning_head(std::string_view routine) const;
  // The fatal opening of a preparation routine: "0    IN ITSOLV ROUTINE ..."
  // with the routine text as it stands.
  void routine_fatal_head(std::string_view routine_text) const;

 private:
  int unit_;
};

}  // namespace zav::itsolv
