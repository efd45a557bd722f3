// The combined congruential generator against 64-bit modular arithmetic:
// its constants, MLTMOD, the spacing of the virtual generators and blocks,
// Schrage's step, the bounds of UNIDEV, seeding and its refusals.
#include "common/random/combined_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/random/entry_points.h"
#include "random_test_support.h"

namespace {

using random_test::mul_mod;
using random_test::pow_mod;
using random_test::pow_two_power_mod;
using zav::random::CombinedGenerator;
using zav::random::MLTMOD;

constexpr std::int64_t m1 = CombinedGenerator::m1, m2 = CombinedGenerator::m2;

// Seeds from which the next draw reaches the pair (s1, s2).
void seed_to_reach(CombinedGenerator& g, std::int64_t s1, std::int64_t s2) {
  // Both moduli are prime, so by Fermat's little theorem a^(m-2) is the inverse of a modulo m.
  // Multiplying the target by it steps the component back by one draw.
  const std::int64_t inv1 = pow_mod(40014, m1 - 2, m1), inv2 = pow_mod(40692, m2 - 2, m2);
  // SETSD ends the run on a generator that was never initialised, so the constants and a first
  // seeding come before it.
  g.RNGCONST();
  g.SEEDALL(1, 1);
  g.SETSD(static_cast<std::int32_t>(mul_mod(s1, inv1, m1)),
          static_cast<std::int32_t>(mul_mod(s2, inv2, m2)));
}

TEST(CombinedGenerator, JumpMultipliersArePowersOfTheComponentMultipliers) {
  // The exponents are 2^30, the length of a block, and 2^50, the distance between neighbouring
  // virtual generators; the second argument of the helper is the power of two.
  EXPECT_EQ(CombinedGenerator::a1w, pow_two_power_mod(40014, 30, m1));
  EXPECT_EQ(CombinedGenerator::a2w, pow_two_power_mod(40692, 30, m2));
  EXPECT_EQ(CombinedGenerator::a1vw, pow_two_power_mod(40014, 50, m1));
  EXPECT_EQ(CombinedGenerator::a2vw, pow_two_power_mod(40692, 50, m2));
}

TEST(CombinedGenerator, MltmodIsTheExactProductModulo) {
  EXPECT_EQ(MLTMOD(40014, 1, 2147483563), 40014);
  // The values sit on and beside 2^15, 2^16 and 2^30, and include m2 - 1 and m1 - 1, the largest
  // legal factors for the two moduli.
  const std::vector<std::int64_t> values = {
      1,          2,         32767,      32768,           32769,
      65535,      40014,     1073741823, 32768LL * 32768, 32768LL * 32768 + 1,
      2082007225, 784306273, 1494757890, 2147483398,      2147483562};
  for (const std::int64_t m : {m1, m2, std::int64_t{7}, std::int64_t{2147483647}})
    for (const std::int64_t a : values)
      for (const std::int64_t s : values) {
        // MLTMOD demands factors strictly between 0 and m, so each value is reduced and a multiple
        // of m is replaced by m - 1. With m = 7, 1073741823 leaves 0 and becomes 6.
        const std::int64_t aa = a % m == 0 ? m - 1 : a % m, ss = s % m == 0 ? m - 1 : s % m;
        ASSERT_EQ(MLTMOD(static_cast<std::int32_t>(aa), static_cast<std::int32_t>(ss),
                         static_cast<std::int32_t>(m)),
                  mul_mod(aa, ss, m))
            << aa << " " << ss << " " << m;
      }
}

TEST(CombinedGenerator, SeedallSpacesTheVirtualGeneratorsTwoToTheFiftyApart) {
  CombinedGenerator g;
  g.SEEDALL(1234567890, 123456789);
  EXPECT_EQ(g.initial_seeds(2).first, MLTMOD(2082007225, 1234567890, 2147483563));
  EXPECT_EQ(g.initial_seeds(2).second, MLTMOD(784306273, 123456789, 2147483399));
  std::int64_t s1 = 1234567890, s2 = 123456789;
  // Right after seeding, the initial and the current seeds agree, so one component is checked
  // through each accessor.
  for (int k = 2; k <= 32; ++k) {
    s1 = mul_mod(s1, CombinedGenerator::a1vw, m1);
    s2 = mul_mod(s2, CombinedGenerator::a2vw, m2);
    EXPECT_EQ(g.initial_seeds(k).first, s1);
    EXPECT_EQ(g.current_seeds(k).second, s2);
  }
  // Filling all 32 generators must leave the first one selected.
  EXPECT_EQ(g.CURRENT_GENERATOR(), 1);
}

TEST(CombinedGenerator, DrawsAreTheTwoCongruentialStepsCombined) {
  CombinedGenerator g;
  g.SEEDALL(987654321, 192837465);
  std::int64_t s1 = 987654321, s2 = 192837465;
  for (int k = 0; k < 2000; ++k) {
    s1 = mul_mod(s1, 40014, m1);
    s2 = mul_mod(s2, 40692, m2);
    std::int64_t z = s1 - s2;
    // The wrap keeps z within 1 to m1 - 1. Equal components give 0, which becomes 2147483562.
    if (z < 1) z += m1 - 1;
    ASSERT_EQ(g.INTDEV(), z) << k;
  }
}

TEST(CombinedGenerator, FirstDrawWithoutSeedingUsesTheDefaultSeeds) {
  CombinedGenerator fresh, seeded;
  seeded.SEEDALL(1234567890, 123456789);
  // Both flags checked below must be set by drawing alone, as fresh is never seeded explicitly.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(fresh.UNIDEV(), seeded.UNIDEV());
  EXPECT_TRUE(fresh.QSEEDSET());
  EXPECT_TRUE(fresh.constants_ready());
}

TEST(CombinedGenerator, UnidevStaysStrictlyInsideTheUnitInterval) {
  CombinedGenerator g;
  seed_to_reach(g, 5, 5);  // z = m1 - 1, the largest integer
  // Here z is 2^31 - 86, which lies between the floats 2^31 - 128 and 2^31 and is nearer to the
  // first. Scaled by 2^-31 it therefore gives 1 - 2^-24, the largest float below 1, and does not
  // round up to 1.
  EXPECT_EQ(g.UNIDEV(), 0.99999994f);
  EXPECT_EQ(g.UNIDEV() < 1.0f, true);
  seed_to_reach(g, 6, 5);  // z = 1, the smallest
  EXPECT_EQ(g.UNIDEV(), std::ldexp(1.0f, -31));
}

TEST(CombinedGenerator, SavedSeedPairContinuesGeneratorOne) {
  CombinedGenerator a;
  zav::random::RNG_SEED(a, 4711);
  for (int k = 0; k < 123; ++k) a.UNIDEV();
  std::int32_t s1, s2;
  a.GETSD(s1, s2);
  CombinedGenerator b;
  // SEEDALL makes the saved pair the initial seeds of generator 1 and derives generators 2 to 32
  // from it, so those do not resume where they stood in a; only generator 1 does.
  b.SEEDALL(s1, s2);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(a.INTDEV(), b.INTDEV());
}

TEST(CombinedGenerator, InitgnMovesBetweenBlocksOfTwoToTheThirty) {
  CombinedGenerator g;
  g.SEEDALL(11111, 22222);
  g.INITGN(1);
  EXPECT_EQ(g.block_seeds(1).first, mul_mod(11111, pow_two_power_mod(40014, 30, m1), m1));
  EXPECT_EQ(g.block_seeds(1).second, mul_mod(22222, pow_two_power_mod(40692, 30, m2), m2));
  EXPECT_EQ(g.current_seeds(1).first, g.block_seeds(1).first);
  // One draw moves the current seeds off the block start, which gives INITGN(0) something to undo.
  g.UNIDEV();
  g.INITGN(0);  // back to the start of the current block
  EXPECT_EQ(g.current_seeds(1).first, g.block_seeds(1).first);
  g.INITGN(-1);  // back to the initial seeds
  EXPECT_EQ(g.current_seeds(1).first, 11111);
  // The block start goes back as well as the current seeds.
  EXPECT_EQ(g.block_seeds(1).second, 22222);
  g.SETCGN(7);
  EXPECT_EQ(g.CURRENT_GENERATOR(), 7);
  // INITGN works on the selected generator, now 7, so generator 1 must stay at its initial seeds.
  g.INITGN(1);
  EXPECT_EQ(g.current_seeds(1).first, 11111);
}

TEST(CombinedGenerator, IgnuinDrawsUniformIntegersInItsRange) {
  CombinedGenerator g;
  g.SEEDALL(3, 4);
  const auto before = g.current_seeds(1);
  EXPECT_EQ(g.IGNUIN(5, 5), 5);
  EXPECT_EQ(g.current_seeds(1).first, before.first);  // no draw
  std::vector<int> count(6, 0);
  for (int k = 0; k < 6000; ++k) {
    const int v = g.IGNUIN(-2, 3);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 3);
    ++count[static_cast<std::size_t>(v + 2)];
  }
  // Six equally likely values in 6000 draws give 1000 each with a standard deviation of about 29,
  // so 130 is roughly 4.5 deviations.
  for (int c : count) EXPECT_NEAR(c, 1000, 130);
}

TEST(CombinedGenerator, PhraseSeedsFromText) {
  std::int32_t s1 = 0, s2 = 0;
  zav::random::PHRASE_SEEDS("   ", s1, s2);
  EXPECT_EQ(s1, 1234567890);
  EXPECT_EQ(s2, 123456789);
  // "a" is character 1: values 63, 62, 61, 60, 59 with weights 64^(j-1).
  zav::random::PHRASE_SEEDS("a  ", s1, s2);
  const std::int64_t two30 = 1 << 30;
  const std::int64_t w1 = 63 + 64 * 62 + 4096 * 61 + 262144LL * 60 + 16777216LL * 59;
  // The second seed weights the same five values in the opposite order.
  const std::int64_t w2 = 59 + 64 * 60 + 4096 * 61 + 262144LL * 62 + 16777216LL * 63;
  // The default 1234567890 lies above 2^30 and reduces to 160826066, while the default of the
  // second seed is already below 2^30.
  EXPECT_EQ(s1, (1234567890 % two30 + w1) % two30);
  EXPECT_EQ(s2, (123456789 + w2) % two30);
  // Characters outside the table count as 63, like "@" at position 64.
  std::int32_t t1, t2, u1, u2;
  zav::random::PHRASE_SEEDS("~", t1, t2);
  zav::random::PHRASE_SEEDS("@", u1, u2);
  EXPECT_EQ(t1, u1);
  EXPECT_EQ(t2, u2);
  // Leading blanks count towards the length, trailing ones do not.
  EXPECT_EQ(zav::random::TRIMMED_LENGTH(" ab  "), 3);
  EXPECT_EQ(zav::random::TRIMMED_LENGTH(""), 0);
}

TEST(CombinedGeneratorDeathTest, ArgumentsOutOfRangeEndTheRun) {
  // In this style each child process runs the test binary afresh up to the statement under test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using random_test::to_stderr;
  // EXPECT_EXIT matches its pattern against the child's standard error, hence to_stderr() ahead of
  // each call. In the patterns " +" accepts any run of blanks between the fields.
  EXPECT_EXIT((to_stderr(), MLTMOD(0, 5, 7)), testing::ExitedWithCode(16),
              "A, M, S out of order in MLTMOD - ABORT!\n +A = +0 +S = +5 +M = +7\n"
              " +MLTMOD requires: 0 < A < M; 0 < S < M");
  EXPECT_EXIT((to_stderr(), MLTMOD(3, 7, 7)), testing::ExitedWithCode(16),
              "out of order in MLTMOD");
  // The statements run in a child process, so g is still uninitialised in the parent for each of
  // the next three checks.
  CombinedGenerator g;
  EXPECT_EXIT((to_stderr(), g.SETSD(1, 1)), testing::ExitedWithCode(16),
              "SETSD called before random number generator  initialized -- abort!");
  std::int32_t a, b;
  EXPECT_EXIT((to_stderr(), g.GETSD(a, b)), testing::ExitedWithCode(16), "GETSD called before");
  EXPECT_EXIT((to_stderr(), g.INITGN(0)), testing::ExitedWithCode(16), "INITGN called before");
  // With the constants set, INITGN gets past its check for initialisation and reaches the check of
  // its argument.
  g.RNGCONST();
  EXPECT_EXIT((to_stderr(), g.INITGN(2)), testing::ExitedWithCode(16), "ISDTYP NOT IN RANGE");
  EXPECT_EXIT((to_stderr(), g.SETCGN(33)), testing::ExitedWithCode(16),
              "Generator number out of range in SETCGN: Legal range is 1 to +32 +-- ABORT!");
  EXPECT_EXIT((to_stderr(), g.IGNUIN(1, 0)), testing::ExitedWithCode(16),
              "LOW > HIGH in IGNUIN\n +LOW: +1 +HIGH: +0\n +Abort on Fatal ERROR");
  // The span of 4,000,000,000 does not fit a 32-bit signed integer, yet it must be refused and not
  // wrap to a small or negative range.
  EXPECT_EXIT((to_stderr(), g.IGNUIN(-2000000000, 2000000000)), testing::ExitedWithCode(16),
              "HIGH - LOW \\) > 2,147,483,561 in IGNUIN");
  // Seeds out of range: SEEDALL through MLTMOD, SETSD and RNG_SEED by their
  // own test, so a zero seed can never leave the generator stuck.
  EXPECT_EXIT((to_stderr(), g.SEEDALL(0, 5)), testing::ExitedWithCode(16),
              "out of order in MLTMOD");
  // 2147483399 is m2 itself, so it is too large for the second seed although it would be legal as
  // the first.
  EXPECT_EXIT((to_stderr(), g.SEEDALL(5, 2147483399)), testing::ExitedWithCode(16),
              "out of order in MLTMOD");
  EXPECT_EXIT((to_stderr(), g.SETSD(0, 0)), testing::ExitedWithCode(16),
              "Seeds out of range in SETSD - ABORT!\n +ISEED1 = +0 +ISEED2 = +0");
  // The first seed equals m1, the smallest value above its range.
  EXPECT_EXIT((to_stderr(), g.SETSD(2147483563, 1)), testing::ExitedWithCode(16),
              "Seeds out of range in SETSD");
  EXPECT_EXIT((to_stderr(), zav::random::RNG_SEED(g, 0)), testing::ExitedWithCode(16),
              "Seeds out of range in SETSD");
  EXPECT_EXIT((to_stderr(), zav::random::RNG_SEED(g, -5)), testing::ExitedWithCode(16),
              "Seeds out of range in SETSD");
}

}  // namespace
