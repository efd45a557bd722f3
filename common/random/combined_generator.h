// The combined congruential generator of the distribution library:
// L'Ecuyer's combined multiplicative congruential generator with two
// components (moduli 2147483563 and 2147483399), split into 32 virtual
// generators whose streams lie 2^50 draws apart, each divided into blocks of
// 2^30 draws. All single-precision deviates of the library come from its
// current virtual generator; the system only ever uses generator 1.
//
// One CombinedGenerator object is the whole state of a run. It sets itself up
// on demand: a draw before any seeding first sets the constants and then
// seeds all 32 generators with the default pair (1234567890, 123456789).
// The kept values of STDGAM (combined_deviates.h) live here too, with the
// stream they draw from.
//
// Failures write their lines on standard output and end the run with exit
// status 16 (the stop message, where one is given, on standard error).
// Seeds outside 1..m1-1 (first) and 1..m2-1 (second) are refused by SEEDALL
// and SETSD alike, so no generator can be left on a seed pair from which it
// would return the same value for ever.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zav::random {

inline constexpr std::int32_t kNumGenerators = 32;
inline constexpr std::int32_t kDefaultSeed1 = 1234567890;
inline constexpr std::int32_t kDefaultSeed2 = 123456789;

// (A*S) mod M without overflow, 0 < A < M and 0 < S < M (L'Ecuyer and Cote's
// decomposition); arguments out of order stop the run with three lines.
std::int32_t MLTMOD(std::int32_t a, std::int32_t s, std::int32_t m);

// Two seeds derived from a text (defaults for a blank text).
void PHRASE_SEEDS(std::string_view phrase, std::int32_t& seed1, std::int32_t& seed2);

// Length of a text without trailing blanks.
std::int32_t TRIMMED_LENGTH(std::string_view str);

// Values STDGAM keeps between calls (zero at program start).
struct GammaKept {
  float aa = 0, aaa = 0;  // shapes of the last set-ups of its steps 1 and 4
  float s2 = 0, s = 0, d = 0, q0 = 0, b = 0, si = 0, c = 0;
};

class CombinedGenerator {
 public:
  // The moduli and multipliers of the two components.
  static constexpr std::int32_t m1 = 2147483563, m2 = 2147483399;
  static constexpr std::int32_t a1 = 40014, a2 = 40692;
  // a^(2^30) mod m: advance a component by one block.
  static constexpr std::int32_t a1w = 1033780774, a2w = 1494757890;
  // a^(2^50) mod m: advance a component by one virtual generator.
  static constexpr std::int32_t a1vw = 2082007225, a2vw = 784306273;

  // Sets the constants ready and clears the antithetic flags.
  void RNGCONST();
  // The seeds-set flag (also written to q).
  bool QSEEDSET(bool& q) const { return q = seeds_set_; }
  bool QSEEDSET() const { return seeds_set_; }
  // Seeds all 32 virtual generators from one pair.
  void SEEDALL(std::int32_t iseed1, std::int32_t iseed2);
  // Initial, block and current seeds of the current generator.
  void SETSD(std::int32_t iseed1, std::int32_t iseed2);
  // The current seeds of the current generator.
  void GETSD(std::int32_t& iseed1, std::int32_t& iseed2) const;
  // Re-positions the current generator: -1 its initial seeds, 0 the start of
  // its current block, 1 the start of its next block.
  void INITGN(std::int32_t isdtyp);
  // Makes g (1..32) the current generator.
  void SETCGN(std::int32_t g);
  std::int32_t CURRENT_GENERATOR(std::int32_t& g) const { return g = current_; }
  std::int32_t CURRENT_GENERATOR() const { return current_; }
  // Sets the constants-ready flag; returns true.
  bool RNGINITSET(bool q) {
    constants_ready_ = q;
    return true;
  }

  // Next integer of the current generator, 1..2147483562 (Schrage's method).
  std::int32_t INTDEV() {
    set_up_on_demand();
    Seeds& cs = gen_[current_ - 1].current;
    std::int32_t s1 = cs.first, s2 = cs.second;
    std::int32_t k = s1 / 53668;
    s1 = a1 * (s1 - k * 53668) - k * 12211;
    if (s1 < 0) s1 += m1;
    k = s2 / 52774;
    s2 = a2 * (s2 - k * 52774) - k * 3791;
    if (s2 < 0) s2 += m2;
    cs.first = s1;
    cs.second = s2;
    std::int32_t z = s1 - s2;
    if (z < 1) z += m1 - 1;
    if (gen_[current_ - 1].antithetic) z = m1 - z;
    return z;
  }
  // Uniform deviate in (0, 1): INTDEV times 2^-31 in single precision.
  float UNIDEV() { return static_cast<float>(INTDEV()) * 4.656613057E-10f; }
  // Uniform integer deviate in low..high.
  std::int32_t IGNUIN(std::int32_t low, std::int32_t high);

  // Kept values of STDGAM.
  GammaKept gamma;

  // Inspection of a generator's seeds (g = 1..32), for tests and reports.
  struct Seeds {
    std::int32_t first = 0, second = 0;
  };
  Seeds initial_seeds(std::int32_t g) const { return gen_[g - 1].initial; }
  Seeds block_seeds(std::int32_t g) const { return gen_[g - 1].block; }
  Seeds current_seeds(std::int32_t g) const { return gen_[g - 1].current; }
  bool constants_ready() const { return constants_ready_; }

 private:
  struct Generator {
    Seeds initial, block, current;
    bool antithetic = false;
  };

  void set_up_on_demand() {
    if (!constants_ready_) RNGCONST();
    if (!seeds_set_) SEEDALL(kDefaultSeed1, kDefaultSeed2);
  }
  void require_constants(std::string_view who) const;

  std::array<Generator, kNumGenerators> gen_{};
  std::int32_t current_ = 1;
  bool constants_ready_ = false;
  bool seeds_set_ = false;
};

}  // namespace zav::random
