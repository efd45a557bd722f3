/*
 * Keeps the seeds of a set of virtual generators, moves them along their streams by modular
 * multiplication, and draws integers from a range. Each generator holds initial, block and current
 * seeds; SEEDALL fills them for the whole set, while SETSD, GETSD and INITGN act on the one that
 * SETCGN selected. RNGCONST or SEEDALL must come before those three, or the run ends. PHRASE_SEEDS
 * turns a text into a seed pair.
 */
#include "common/random/combined_generator.h"

#include <cstdint>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/random/random_stop.h"

namespace zav::random {

namespace {

// Adds m until p is not negative.
std::int64_t lift(std::int64_t p, std::int64_t m) {
  while (p < 0) p += m;
  return p;
}

}  // namespace

// Gives a*s mod m without forming the product: a is split into base-32768 digits, and the partial
// results are reduced after each digit. The result lies in 0 to m - 1.
std::int32_t MLTMOD(std::int32_t a_in, std::int32_t s_in, std::int32_t m_in) {
  if (a_in <= 0 || a_in >= m_in || s_in <= 0 || s_in >= m_in) {
    fio::write_list(fio::kStdout, " A, M, S out of order in MLTMOD - ABORT!");
    fio::write_list(fio::kStdout, " A = ", a_in, " S = ", s_in, " M = ", m_in);
    fio::write_list(fio::kStdout, " MLTMOD requires: 0 < A < M; 0 < S < M");
    stop_with_message(" A, M, S out of order in MLTMOD - ABORT!");
  }
  // The decomposition keeps every intermediate within 32 bits; it is carried
  // in 64-bit integers only so that no step can overflow.
  constexpr std::int64_t h = 32768;
  const std::int64_t a = a_in, s = s_in, m = m_in;
  std::int64_t p = 0, a0 = a;
  if (a >= h) {
    std::int64_t a1 = a / h;
    a0 = a - h * a1;
    // a < m makes m larger than h here, so qh is at least 1 and can divide.
    const std::int64_t qh = m / h, rh = m - h * qh;
    // a1 can reach 65535; taking h off once brings it below h, and p then holds h*s mod m for the
    // part removed.
    if (a1 >= h) {
      a1 -= h;
      const std::int64_t k = s / qh;
      p = lift(h * (s - k * qh) - k * rh, m);
    }
    if (a1 != 0) {
      const std::int64_t q = m / a1, k = s / q;
      p -= k * (m - a1 * q);
      if (p > 0) p -= m;
      p = lift(p + a1 * (s - k * q), m);
    }
    // p is now the high part times s, reduced; multiplying it by h moves it to its place before
    // the low digit is added.
    const std::int64_t k = p / qh;
    p = lift(h * (p - k * qh) - k * rh, m);
  }
  if (a0 != 0) {
    // For a = 3, s = 7, m = 10: q = 3, k = 2, p becomes -2, then -2 + 3*1 = 1, which is 21 mod 10.
    const std::int64_t q = m / a0, k = s / q;
    p -= k * (m - a0 * q);
    // With p at or below zero the next sum stays below m, because a0*(s - k*q) is less than m;
    // lift then only has to add.
    if (p > 0) p -= m;
    p = lift(p + a0 * (s - k * q), m);
  }
  return static_cast<std::int32_t>(p);
}

// Starts from the default seeds, which a blank phrase returns unchanged. The contributions are
// summed, so the order of the characters does not matter: "ab" and "ba" give the same pair.
void PHRASE_SEEDS(std::string_view phrase, std::int32_t& seed1, std::int32_t& seed2) {
  static constexpr std::string_view table =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()_+[];:'\"<>?,./";
  static_assert(table.size() == 86);
  constexpr std::int32_t two30 = 1073741824;
  constexpr std::int32_t weight[5] = {1, 64, 4096, 262144, 16777216};
  seed1 = kDefaultSeed1;
  seed2 = kDefaultSeed2;
  const std::int32_t n = TRIMMED_LENGTH(phrase);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t pos = table.find(phrase[static_cast<std::size_t>(i)]);
    // The code is the table position from 1, modulo 64: 'a' gives 1, and '#', the 65th, also gives
    // 1. '@' and characters outside the table come to 0 and are set to 63.
    std::int32_t c = pos == std::string_view::npos ? 0 : static_cast<std::int32_t>(pos + 1) % 64;
    if (c == 0) c = 63;
    std::int32_t v[5];
    for (int j = 0; j < 5; ++j) {
      // Five shifted copies, wrapped into 1 to 63: 'a' gives 63, 62, 61, 60, 59. seed2 takes them
      // in reverse order, so the two seeds differ in how they mix a character.
      v[j] = c - (j + 1);
      if (v[j] < 1) v[j] += 63;
    }
    for (int j = 0; j < 5; ++j) {
      // Reducing at each step keeps the next sum within 32 bits: below 2^30 plus at most 63 *
      // 16777216.
      seed1 = (seed1 + weight[j] * v[j]) % two30;
      seed2 = (seed2 + weight[j] * v[4 - j]) % two30;
    }
  }
}

// Only blanks are dropped, not tabs; an all-blank text has length 0.
std::int32_t TRIMMED_LENGTH(std::string_view str) {
  std::size_t n = str.size();
  while (n > 0 && str[n - 1] == ' ') --n;
  return static_cast<std::int32_t>(n);
}

void CombinedGenerator::RNGCONST() {
  // The seeds are left alone; only the antithetic flags are cleared.
  for (Generator& g : gen_) g.antithetic = false;
  constants_ready_ = true;
}

void CombinedGenerator::require_constants(std::string_view who) const {
  if (constants_ready_) return;
  const std::string name(who);
  fio::write_list(fio::kStdout, " " + name + " called before random number generator ",
                  " initialized -- abort!");
  stop_with_message(" " + name + " called before random number generator initialized");
}

void CombinedGenerator::SEEDALL(std::int32_t iseed1, std::int32_t iseed2) {
  seeds_set_ = true;
  // Skipped when already done, so antithetic flags set earlier survive a new seeding.
  if (!constants_ready_) RNGCONST();
  Generator& first = gen_[0];
  first.initial = {iseed1, iseed2};
  first.block = first.current = first.initial;
  for (std::int32_t g = 1; g < kNumGenerators; ++g) {
    Generator& gg = gen_[static_cast<std::size_t>(g)];
    const Seeds prev = gen_[static_cast<std::size_t>(g - 1)].initial;
    // Each generator starts a fixed jump past its predecessor, so the loop must run upwards.
    // MLTMOD ends the run when a seed is not within its modulus.
    gg.initial = {MLTMOD(a1vw, prev.first, m1), MLTMOD(a2vw, prev.second, m2)};
    gg.block = gg.current = gg.initial;
  }
}

void CombinedGenerator::SETSD(std::int32_t iseed1, std::int32_t iseed2) {
  require_constants("SETSD");
  // A seed outside its component's range (zero in particular) would leave
  // the generator on a fixed point or outside the stream: refused.
  if (iseed1 < 1 || iseed1 >= m1 || iseed2 < 1 || iseed2 >= m2) {
    fio::write_list(fio::kStdout, " Seeds out of range in SETSD - ABORT!");
    fio::write_list(fio::kStdout, " ISEED1 = ", iseed1, " ISEED2 = ", iseed2);
    fio::write_list(fio::kStdout, " SETSD requires: 0 < ISEED1 < ", m1, "; 0 < ISEED2 < ", m2);
    stop_with_message(" Seeds out of range in SETSD - ABORT!");
  }
  // current_ counts from 1, the array from 0.
  Generator& g = gen_[static_cast<std::size_t>(current_ - 1)];
  g.initial = {iseed1, iseed2};
  g.block = g.current = g.initial;
}

void CombinedGenerator::GETSD(std::int32_t& iseed1, std::int32_t& iseed2) const {
  require_constants("GETSD");
  // These are the seeds at the present position: given to SETSD they resume the stream there, but
  // also become the new initial and block seeds.
  const Seeds s = gen_[static_cast<std::size_t>(current_ - 1)].current;
  iseed1 = s.first;
  iseed2 = s.second;
}

void CombinedGenerator::INITGN(std::int32_t isdtyp) {
  require_constants("INITGN");
  Generator& g = gen_[static_cast<std::size_t>(current_ - 1)];
  // -1 goes back to the initial seeds, 0 to the start of the present block, and 1 on to the next
  // block.
  if (isdtyp == -1) {
    g.block = g.initial;
  } else if (isdtyp == 1) {
    g.block = {MLTMOD(a1w, g.block.first, m1), MLTMOD(a2w, g.block.second, m2)};
  } else if (isdtyp != 0) {
    stop_with_message("ISDTYP NOT IN RANGE");
  }
  g.current = g.block;
}

void CombinedGenerator::SETCGN(std::int32_t g) {
  if (g < 1 || g > kNumGenerators) {
    fio::write_list(fio::kStdout,
                    " Generator number out of range in SETCGN:", " Legal range is 1 to ",
                    kNumGenerators, " -- ABORT!");
    stop_with_message(" Generator number out of range in SETCGN");
  }
  // Seeds are not touched, so a generator selected again goes on where it stopped.
  current_ = g;
}

std::int32_t CombinedGenerator::IGNUIN(std::int32_t low, std::int32_t high) {
  constexpr std::int32_t maxnum = 2147483561;
  // The width is formed in 64 bits: any pair of 4-byte bounds is tested safely.
  const std::int64_t width = static_cast<std::int64_t>(high) - low;
  std::string_view err;
  if (low > high) {
    err = "LOW > HIGH in IGNUIN";
  } else if (width > maxnum) {
    err = " ( HIGH - LOW ) > 2,147,483,561 in IGNUIN";
  }
  if (!err.empty()) {
    fio::write_list(fio::kStdout, err);
    fio::write_list(fio::kStdout, " LOW: ", low, " HIGH: ", high);
    fio::write_list(fio::kStdout, " Abort on Fatal ERROR");
    stop_with_message(err);
  }
  // A single possible value uses no draw and leaves the stream where it was.
  if (low == high) return low;
  const std::int32_t r = static_cast<std::int32_t>(width + 1);
  const std::int32_t limit = (maxnum / r) * r;
  std::int32_t k;
  do {
    k = INTDEV() - 1;
  } while (k > limit);
  // For bounds 1 and 6, r is 6 and k = 8 gives 1 + 2 = 3.
  return low + k % r;
}

}  // namespace zav::random
