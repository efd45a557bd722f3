#include "common/random/ranmar.h"

#include <string>

#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/listing.h"
#include "common/random/random_stop.h"
#include "common/run_services.h"

namespace zav::random {

namespace {

// The sequence's constants: the decrement and the modulus of its second
// generator.
constexpr double kCd = 7654321.0 / 16777216.0;
constexpr double kCm = 16777213.0 / 16777216.0;

void write_state(int unit, const RanmarState& s) {
  const fio::IoStatus st = fio::write_record(unit, s.u, s.c, s.cd, s.cm, s.i97, s.j97, s.test);
  if (!st.ok()) {
    fio::write_list(fio::kStdout, "Error writing the RANMAR state record to ",
                    fio::inquire(unit).name, " - iostat = ", static_cast<std::int32_t>(st.code));
    fio::write_list(fio::kStdout, st.message);
    stop_failed();
  }
}

void print_state(const RanmarState& s, const char* const labels[7]) {
  fio::write_list(fio::kStdout, "values for random number generator");
  fio::write_list(fio::kStdout, labels[0], s.u);
  fio::write_list(fio::kStdout, labels[1], s.c);
  fio::write_list(fio::kStdout, labels[2], s.cd);
  fio::write_list(fio::kStdout, labels[3], s.cm);
  fio::write_list(fio::kStdout, labels[4], s.i97);
  fio::write_list(fio::kStdout, labels[5], s.j97);
  fio::write_list(fio::kStdout, labels[6], s.test);
}

}  // namespace

void Ranmar::not_seeded() {
  screen_line(" Call the init routine (RMARIN) before calling RANMAR");
  stop_failed();
}

void Ranmar::RMARIN(std::int32_t ij, std::int32_t kl) {
  if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
    screen_line(" The first random number seed must have a value between 0 and 31328");
    screen_line(" The second seed must have a value between 0 and 30081");
    stop_failed();
  }
  std::int32_t i = (ij / 177) % 177 + 2;
  std::int32_t j = ij % 177 + 2;
  std::int32_t k = (kl / 169) % 178 + 1;
  std::int32_t l = kl % 169;
  for (std::int32_t entry = 1; entry <= kRanmarLags; ++entry) {
    double s = 0.0, t = 0.5;
    for (int bit = 0; bit < 24; ++bit) {
      const std::int32_t m = (((i * j) % 179) * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += t;
      t *= 0.5;
    }
    cur_.u(entry) = s;
  }
  cur_.c = 362436.0 / 16777216.0;
  cur_.cd = kCd;
  cur_.cm = kCm;
  cur_.i97 = 97;
  cur_.j97 = 33;
  cur_.test = true;
}

double Ranmar::RANMAR1() {
  return draw();
}

void Ranmar::RANMAR(Array1<double>& rvec, std::int32_t len) {
  if (!cur_.test) not_seeded();
  for (std::int32_t k = 1; k <= len; ++k) rvec(k) = draw_seeded();
}

void Ranmar::RANMAR_WRITE_SAVED(int unit) const {
  write_state(unit, saved_);
}
void Ranmar::RANMAR_WRITE(int unit) const {
  write_state(unit, cur_);
}

void Ranmar::RANMAR_READ(int unit) {
  RanmarState s;
  const fio::IoStatus st = fio::read_record(unit, s.u, s.c, s.cd, s.cm, s.i97, s.j97, s.test);
  const std::string file = fio::inquire(unit).name;
  if (!st.ok()) {
    fio::write_list(fio::kStdout, "Error reading the RANMAR state record from ", file,
                    " - iostat = ", static_cast<std::int32_t>(st.code));
    fio::write_list(fio::kStdout, st.message);
    stop_failed();
  }
  // The lag indices address U: a damaged record must not index outside it.
  // An unseeded record (TEST false, all zero) is accepted: it draws nothing.
  if (s.test && (s.i97 < 1 || s.i97 > kRanmarLags || s.j97 < 1 || s.j97 > kRanmarLags)) {
    fio::write_list(fio::kStdout, "Error in the RANMAR state record of ", file,
                    ": lag indices I97, J97 = ", s.i97, s.j97, " outside 1..97");
    stop_failed();
  }
  // The draws stay in (0, 1) only from a table of values in [0, 1) and the
  // sequence's own constants: a damaged record would give deviates of any
  // size (and a normal deviate's interval index outside its tables).
  if (s.test) {
    const auto unit_interval = [](double x) { return x >= 0.0 && x < 1.0; };
    std::int32_t bad = 0;
    for (std::int32_t k = 1; k <= kRanmarLags && bad == 0; ++k)
      if (!unit_interval(s.u(k))) bad = k;
    if (bad != 0 || s.cd != kCd || s.cm != kCm || !(s.c >= 0.0 && s.c < s.cm)) {
      fio::write_list(fio::kStdout, "Error in the RANMAR state record of ", file,
                      bad != 0 ? ": U(" + std::to_string(bad) + ") = " + value_text(s.u(bad)) +
                                     " outside [0, 1)"
                               : ": C, CD, CM = " + value_text(s.c) + ", " + value_text(s.cd) +
                                     ", " + value_text(s.cm) + " are not the sequence's");
      stop_failed();
    }
  }
  cur_ = s;
}

void Ranmar::RANMAR_PRINT_SAVED() const {
  static const char* const labels[7] = {
      "s_U:    ", "s_C:    ", "s_CD:   ", "s_CM:   ", "s_I97:  ", "s_J97:  ", "s_TEST: "};
  print_state(saved_, labels);
}

void Ranmar::RANMAR_PRINT() const {
  static const char* const labels[7] = {
      "U:    ", "C:    ", "CD:   ", "CM:   ", "I97:  ", "J97:  ", "TEST: "};
  print_state(cur_, labels);
}

}  // namespace zav::random
