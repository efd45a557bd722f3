// ZAV4 under method 14 (SNLDL with the near-zero pivot rule) on a
// rank-deficient animal model large enough for the library's threaded
// blocks: SOL must be the same file on every thread count of the run.
// With every relationship element zero the herd and covariable equations
// are linear combinations of the recorded animals', and one rounding
// residue among them is taken as a pivot, which magnifies the last bits of
// the factor into the printed solutions and standard errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_util.h"

namespace {

using zav_test::ScratchDir;

// A fixed stream of pseudo-random integers (a 64-bit linear congruential
// generator, its high bits).
struct Stream {
  std::uint64_t x;
  std::uint32_t next(std::uint32_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((x >> 33) % n);
  }
};

// 12,000 animals in 40 herds with parents among the earlier animals, the
// first 10,000 with a record of weight and age.
void write_model(const ScratchDir& dir) {
  constexpr int kAnimals = 12000, kRecords = 10000, kHerds = 40;
  Stream s{7};
  std::string ped, data;
  for (int id = 1; id <= kAnimals; ++id) {
    const int herd = 1 + static_cast<int>(s.next(kHerds));
    int sire = 0, dam = 0;
    if (id > 200) {
      sire = 1 + 2 * static_cast<int>(s.next(static_cast<std::uint32_t>((id - 1) / 2)));
      dam = 2 + 2 * static_cast<int>(s.next(static_cast<std::uint32_t>((id - 2) / 2)));
    }
    const int age = 180 + static_cast<int>(s.next(61));
    const int weight10 = 1500 + 10 * herd + 4 * (age - 210) + static_cast<int>(s.next(200));
    ped += std::to_string(id) + " " + std::to_string(sire) + " " + std::to_string(dam) + " " +
           std::to_string(2000 + id / 1201) + "\n";
    if (id <= kRecords)
      data += std::to_string(id) + " " + std::to_string(herd) + " " +
              std::to_string(weight10 / 10) + "." + std::to_string(weight10 % 10) + " " +
              std::to_string(age) + "\n";
  }
  dir.write("ped.txt", ped);
  dir.write("data.txt", data);
  dir.write("model.dir",
            "$ANALYSE 11 14 0 0\n$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\n"
            "weight age\n$MODEL\n1\n1 0 2 2 1\n1 1\n1 2\n0\n$VAR_STR 1 PED 2 ASCII ped.txt\n"
            "$PRIOR\n1 1 1 12.0\n2 1 1 28.0\n");
}

TEST(Zav4ThreadCounts, RankDeficientModelGivesOneSolFileOnEveryThreadCount) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP();
  std::string first;
  for (const char* threads : {"1", "2", "4", "8"}) {
    ScratchDir dir;
    write_model(dir);
    zav_test::RunOptions opt;
    opt.environment = {std::string("OMP_NUM_THREADS=") + threads, "KMP_NUM_THREADS",
                       "MKL_NUM_THREADS", "OPENBLAS_NUM_THREADS"};
    const zav_test::RunResult r1 = zav_test::run_program("ZAV1", dir, "model.dir", opt);
    ASSERT_EQ(r1.exit_status, 0) << r1.out;
    zav_test::scale_structure(dir, "AINV1", 0.0, 0.0);
    const zav_test::RunResult r4 = zav_test::run_program("ZAV4", dir, "", opt);
    ASSERT_EQ(r4.exit_status, 0) << r4.out;
    ASSERT_NE(r4.out.find("Rank of MME"), std::string::npos) << r4.out;
    const std::string sol = dir.read("SOL");
    ASSERT_FALSE(sol.empty());
    if (first.empty())
      first = sol;
    else
      EXPECT_TRUE(sol == first) << threads << " threads give another SOL than one thread";
  }
}

}  // namespace
