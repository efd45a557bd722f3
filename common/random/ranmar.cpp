/*
 * Seeds, prints, stores and restores the uniform stream whose single draw is written in the class
 * body. Seeding or reading a record sets up the current state, and draws then advance it. The
 * saved copy changes only when the current state is copied into it, so a record written from it
 * shows that moment and not the draws made since. Failures print their message and end the run, so
 * callers have no error code to test.
 */
#include "common/random/ranmar.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"
#include "common/random/random_stop.h"
#include "common/run/run_log.h"

namespace zav::random {

namespace {

// The sequence's constants: the decrement and the modulus of its second
// generator.
constexpr double kCd = 7654321.0 / 16777216.0;
// Both constants are whole multiples of 2^-24, so subtracting and wrapping C is exact in double
// precision and C stays on the lattice that RANMAR_READ tests.
constexpr double kCm = 16777213.0 / 16777216.0;

// The field order here must match the read_record call in RANMAR_READ, or a restart would load
// values into the wrong fields.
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

// The seeds split into i, j in 2..178, k in 1..178 and l in 0..168, and the seed limits are just
// those that keep each split unique. For example ij = 1802, kl = 9373 give 12, 34, 56, 78. The
// saved copy is left as it was.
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
  // Each entry is built from 24 bits, highest first. With 12, 34, 56, 78 the first pass gives m =
  // 115 and l = 79; 79 * 115 = 9085 leaves 61 modulo 64, so the bit worth 0.5 is set.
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
  // C starts on the 2^-24 lattice below CM, and the lag indices start 64 apart, as RANMAR_READ
  // requires of a seeded record.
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

// The record goes into a local state first, so the current one is replaced only after every test
// has passed.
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
  // Only a state the generator can reach is taken up. Its lag table and C
  // are multiples of 2^-24 (U in [0, 1), C in [0, CM)) and its two lag
  // indices move together from 97 and 33, so I97 - J97 = 64 modulo 97; a
  // draw from any other state may round to 1, come arbitrarily close to 0
  // or repeat a degenerate stream. An unseeded record (TEST false, all
  // zero) is accepted: it draws nothing.
  if (s.test) {
    const std::string where = "Error in the RANMAR state record of " + file + ": ",
                      indices = std::to_string(s.i97) + ", " + std::to_string(s.j97);
    if (s.i97 < 1 || s.i97 > kRanmarLags || s.j97 < 1 || s.j97 > kRanmarLags) {
      fio::write_list(fio::kStdout, where + "lag indices I97, J97 = " + indices + " outside 1..97");
      stop_failed();
    }
    // The range test above keeps the sum at 1 or more, so % gives no negative remainder. After 33
    // draws the indices are 64 and 97, and 64 - 97 + 97 is still 64.
    if ((s.i97 - s.j97 + kRanmarLags) % kRanmarLags != 64) {
      fio::write_list(fio::kStdout, where + "lag indices I97, J97 = " + indices +
                                        " do not differ by 64 modulo 97");
      stop_failed();
    }
    constexpr double kScale = 16777216.0;  // 2^24
    // Scaling by a power of two is exact, so equality with the floor means a whole multiple of
    // 2^-24. A NaN fails the first comparison and is refused.
    const auto on_lattice = [](double x, double top) {
      return x >= 0.0 && x < top && std::floor(x * kScale) == x * kScale;
    };
    // The shortest text that reads back as the value stored.
    const auto text = [](double x) {
      char b[32];
      return std::string(b, std::to_chars(b, b + sizeof b, x).ptr);
    };
    for (std::int32_t k = 1; k <= kRanmarLags; ++k)
      if (!on_lattice(s.u(k), 1.0)) {
        fio::write_list(fio::kStdout, where + "U(" + std::to_string(k) + ") = " + text(s.u(k)) +
                                          " outside the multiples of 2^-24 in [0, 1)");
        stop_failed();
      }
    // Exact comparison works because draws never change CD or CM and the record holds them as
    // doubles.
    if (s.cd != kCd || s.cm != kCm || !on_lattice(s.c, kCm)) {
      fio::write_list(fio::kStdout, where + "C, CD, CM = " + text(s.c) + ", " + text(s.cd) + ", " +
                                        text(s.cm) +
                                        " are not the sequence's (C a multiple of 2^-24 in "
                                        "[0, CM), CD = 7654321/2^24, CM = 16777213/2^24)");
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
