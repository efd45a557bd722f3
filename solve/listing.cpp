/*
 * Writes the solver's listing lines through Fortran-style formats on standard output, where a
 * label line puts a 60-character field ahead of at most one value.
 */
#include "solve/listing.h"

#include "common/fio/format.h"
#include "common/fio/units.h"

namespace zav::solve {

std::string label(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// T1 moves back over the 1X before it, so the field begins in column 1.
void label_line(std::string_view text) {
  (void)fio::write_formatted(fio::kStdout, "(1X,T1,A60)", text);
}

void label_int(std::string_view text, std::int64_t value) {
  (void)fio::write_formatted(fio::kStdout, "(1X,T1,A60,I11)", text, value);
}

void label_seconds(std::string_view text, float seconds) {
  (void)fio::write_formatted(fio::kStdout, "(1X,T1,A60,F11.2)", text, seconds);
}

void label_g15(std::string_view text, double value) {
  (void)fio::write_formatted(fio::kStdout, "(1X,T1,A60,G15.7)", text, value);
}

void label_g16(std::string_view text, double value) {
  (void)fio::write_formatted(fio::kStdout, "(1X,T1,A60,G16.9)", text, value);
}

// With n 100, rank 97 and 2 restricted equations the three lines show 95, 2 and 3; the last two
// are left out when their value is 0.
void rank_lines(std::int32_t n, std::int32_t rank, std::int32_t n_restricted) {
  label_int("Rank of MME ..................................", rank - n_restricted);
  if (n_restricted > 0) label_int("No of restriction assumed ....................", n_restricted);
  if (n != rank) label_int("Extra restriction imposed due to dependencies.", n - rank);
}

}  // namespace zav::solve
