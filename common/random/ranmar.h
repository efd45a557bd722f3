// RANMAR, the double-precision uniform generator of the Gibbs sampler: the
// universal lagged generator of Marsaglia and Zaman (a lagged subtraction
// generator with lags 97 and 33 on 24-bit fractions, combined with an
// arithmetic sequence), seeded by two integers.
//
// One Ranmar object is the one stream of a run. It holds the current state
// and a saved copy; the saved copy is taken once per Gibbs round and written
// at the end of a run so that a restart continues the same sequence.
//
// State record (one unformatted sequential record of 812 bytes, framed by the
// file layer's 4-byte length markers, so 820 bytes on disk):
//   offset   0  U(1) .. U(97)  97 doubles
//   offset 776  C              double
//   offset 784  CD             double
//   offset 792  CM             double
//   offset 800  I97            4-byte signed integer
//   offset 804  J97            4-byte signed integer
//   offset 808  TEST           4-byte logical (-1 true, 0 false; read by its lowest bit)
//
// Failures (seeds out of range, a draw before seeding, a record that cannot
// be read or written or holds lag indices outside 1..97) write their
// message on standard output and end the run with exit status 16.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::random {

inline constexpr std::int32_t kRanmarLags = 97;
inline constexpr std::int32_t kRanmarRecordBytes = 812;

struct RanmarState {
  Array1<double> u = Array1<double>(kRanmarLags, 0.0);  // lag table U(1..97), values in [0, 1)
  double c = 0.0;                                       // current value of the arithmetic sequence
  double cd = 0.0;                                      // its decrement, 7654321/16777216
  double cm = 0.0;                                      // its modulus, 16777213/16777216
  std::int32_t i97 = 0;                                 // first lag index, 1..97
  std::int32_t j97 = 0;                                 // second lag index, 1..97
  bool test = false;                                    // seeded (or read)
};

class Ranmar {
 public:
  // Seeds the stream; IJ in 0..31328, KL in 0..30081.
  void RMARIN(std::int32_t ij, std::int32_t kl);

  // One uniform deviate in (0, 1).
  double RANMAR1();
  void RANMAR_NEXT(double& x) { x = RANMAR1(); }
  // rvec(1..len) with uniform deviates; nothing when len < 1 (the seeding
  // is tested first).
  void RANMAR(Array1<double>& rvec, std::int32_t len);

  // Copies the whole current state into the saved copy.
  void RANMAR_SAVE() { saved_ = cur_; }
  // Write the saved copy / the current state as one state record on a unit
  // open for unformatted sequential output.
  void RANMAR_WRITE_SAVED(int unit) const;
  void RANMAR_WRITE(int unit) const;
  // Reads one state record into the current state (all fields).
  void RANMAR_READ(int unit);

  // List-directed print of the saved copy / the current state.
  void RANMAR_PRINT_SAVED() const;
  void RANMAR_PRINT() const;

  const RanmarState& state() const { return cur_; }
  const RanmarState& saved_state() const { return saved_; }
  RanmarState& state() { return cur_; }

  // One draw on the current state, exactly as every routine of the RANMAR
  // family makes it: stops when the stream is not seeded, and redraws an
  // exact zero (the indices and C advance for every attempt).
  double draw() {
    if (!cur_.test) not_seeded();
    return draw_seeded();
  }
  // The same without the seeding test, for loops that made it once.
  double draw_seeded() {
    RanmarState& s = cur_;
    for (;;) {
      double uni = s.u(s.i97) - s.u(s.j97);
      if (uni < 0.0) uni += 1.0;
      s.u(s.i97) = uni;
      if (--s.i97 == 0) s.i97 = kRanmarLags;
      if (--s.j97 == 0) s.j97 = kRanmarLags;
      s.c -= s.cd;
      if (s.c < 0.0) s.c += s.cm;
      uni -= s.c;
      if (uni < 0.0) uni += 1.0;
      if (uni != 0.0) return uni;
    }
  }
  bool seeded() const { return cur_.test; }
  [[noreturn]] static void not_seeded();

 private:
  RanmarState cur_;
  RanmarState saved_;
};

}  // namespace zav::random
