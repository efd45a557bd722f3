// Fixed phantom parent groups end to end: ZAV1 then ZAV4 on an animal model
// whose only group is the extra group of the unknown parents, with an
// animal that has records but no pedigree line (it sorts before the
// group). The group's equation is the restricted one; the solutions are
// compared with a dense solve of the equations built here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace {

using zav::test::Dense;
using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

const char* kDirective = R"($ANALYSE 11 METHOD 0 0
$DATA ASCII (2,1,-999) data.txt
$VARIABLE
animal herd
y
$MODEL
1
1 0 2 2 1
1 1
0
0
$VAR_STR 1 PED 6 ASCII ped.txt
$PRIOR
1 1 1 0.5
2 1 1 1.0
)";

// 3 = 1 x 2, 4 = 1 x unknown; 5 has records and no line.
const char* kPedigree = "1 0 0 1\n2 0 0 1\n3 1 2 2\n4 1 0 2\n";
struct Record {
  long animal, herd;
  double y;
};
const std::vector<Record> kData = {{3, 1, 10.0}, {4, 2, 12.0}, {5, 1, 9.0}, {3, 2, 11.5},
                                   {5, 2, 10.5}, {4, 1, 8.0},  {1, 1, 9.5}};

TEST(Zav4PhantomGroups, TheExtraGroupIsRestrictedNotTheFirstAnimal) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  // Equations: herds 1, 2; animals 1..5; the group (ID 0).
  const std::map<long, int> animal = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {0, 7}};
  const int g = 7;
  Dense c(8);
  std::vector<double> rhs(8, 0.0);
  for (const Record& r : kData) {
    const int e[2] = {static_cast<int>(r.herd) - 1, animal.at(r.animal)};
    for (int a : e) {
      rhs[static_cast<std::size_t>(a)] += r.y;
      for (int b : e) c(a, b) += 1.0;
    }
  }
  // A* inverse over animals and group: Q' D^-1 Q by the number of group
  // parents, scaled by 1 / 0.5.
  const std::map<int, std::pair<int, int>> parents = {
      {2, {g, g}}, {3, {g, g}}, {4, {2, 3}}, {5, {2, g}}, {6, {g, g}}};
  for (const auto& [i, p] : parents) {
    const int groups = (p.first == g) + (p.second == g);
    const double v = groups == 0 ? 2.0 : groups == 1 ? 4.0 / 3.0 : 1.0;
    std::map<int, double> q = {{i, 1.0}};
    q[p.first] -= 0.5;
    q[p.second] -= 0.5;
    for (auto [a, x] : q)
      for (auto [b, y] : q) c(a, b) += v * x * y / 0.5;
  }
  const std::vector<double> x = zav::test::dense_solve(
      zav::test::without(c, {g}), std::vector<double>(rhs.begin(), rhs.begin() + g));

  for (int method : {30, 31}) {
    SCOPED_TRACE(method);
    ScratchDir dir;
    std::string d = kDirective;
    d.replace(d.find("METHOD"), 6, std::to_string(method));
    dir.write("model.dir", d);
    dir.write("ped.txt", kPedigree);
    std::string data;
    for (const Record& r : kData)
      data += std::to_string(r.animal) + " " + std::to_string(r.herd) + " " + std::to_string(r.y) +
              "\n";
    dir.write("data.txt", data);
    const zav_test::RunResult r1 = zav_test::run_program("ZAV1", dir, "model.dir");
    ASSERT_EQ(r1.exit_status, 0) << r1.out;
    EXPECT_NE(r1.out.find("Extra phantom parent group created for"), std::string::npos);
    const zav_test::RunResult r4 = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r4.exit_status, 0) << r4.out;

    int compared = 0;
    for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
      double want = 0.0;
      if (s.cls == 2) {
        want = x[static_cast<std::size_t>(s.f5 - 1)];
      } else if (s.cls == 4) {
        const int e = animal.at(s.f5);
        want = e == g ? 0.0 : x[static_cast<std::size_t>(e)];
      } else {
        continue;
      }
      EXPECT_LE(std::fabs(s.solution - want), 5.1e-6 * std::fabs(want) + 1e-9)
          << "class " << s.cls << " code " << s.f5;
      ++compared;
    }
    EXPECT_EQ(compared, 8);
  }
}

}  // namespace
