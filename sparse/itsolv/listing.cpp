/*
 * Writes the opening records of fatal messages and warnings through line; each text begins with 0,
 * the Fortran carriage control for a skipped line, and the routine's name follows.
 */
#include "sparse/itsolv/listing.h"

namespace zav::itsolv {

void Listing::fatal_head(std::string_view routine) const {
  line("0*** F A T A L     E R R O R ************");
  line("0    CALLED FROM ITSOLV ROUTINE " + std::string(routine) + " ");
}

void Listing::warning_head(std::string_view routine) const {
  line("0*** W A R N I N G ************");
  line("0    IN ITSOLV ROUTINE " + std::string(routine));
}

void Listing::routine_fatal_head(std::string_view routine_text) const {
  line("0*** F A T A L     E R R O R ************");
  line("0" + std::string(routine_text));
}

}  // namespace zav::itsolv
