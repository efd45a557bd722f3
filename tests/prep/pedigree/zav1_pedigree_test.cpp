// ZAV1 on a one-trait animal model whose animal effect has a pedigree:
// the matrix file and the inbreeding listing of the real program.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dense_relationship.h"
#include "matrix_file_reader.h"
#include "test_util.h"

namespace {

using namespace pedigree_test;

const char* kDirective = R"($ANALYSE 11 1 0 0
$DATA ASCII (2,1,-999) data.txt
$VARIABLE
herd animal y
$MODEL
1
1 0 2 1 2
1 1
0
0
$VAR_STR 1 PED METHOD ASCII ped.txt
$PRIOR
1 1 1 1.0
2 1 1 2.0
)";

// Full sibs 13 and 14 and their mating 15, a sire mated with his daughter
// (16 = 11 x 13), an ancestor known only as a parent (90) and an animal
// with records but no pedigree line (19).
const char* kPedigree = "15 13 14 1990\n11 90 0 1980\n12 0 0 1981\n13 11 12 1985\n14 11 12 1986\n"
                        "16 11 13 1990\n17 15 16 1995\n18 0 16 1996\n";
const char* kData = "1 15 10.0\n1 15 11.0\n2 16 9.0\n1 17 12.0\n2 17 8.0\n1 17 7.5\n2 18 10.5\n"
                    "1 19 9.5\n2 19 10.0\n";

TEST(Zav1Pedigree, InverseAndInbreedingOfTheTenAnimals) {
  for (const char* method : {"1", "11"}) {
    SCOPED_TRACE(method);
    zav_test::ScratchDir dir;
    std::string d = kDirective;
    d.replace(d.find("METHOD"), 6, method);
    dir.write("dir.txt", d);
    dir.write("ped.txt", kPedigree);
    dir.write("data.txt", kData);
    const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
    EXPECT_NE(r.out.find("Number of animals in pedigree                       10"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No of relatives inserted"), std::string::npos);

    // INBREED: ID, records, recoded number, ..., A(i,i), L(i,i)
    std::map<int, int> number;
    std::map<int, double> diag;
    std::istringstream in(dir.read("INBREED"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      long v[7];
      double ad = 0, ld = 0;
      for (long& x : v) l >> x;
      l >> ad >> ld;
      number[static_cast<int>(v[0])] = static_cast<int>(v[2]);
      diag[static_cast<int>(v[0])] = ad;
    }
    ASSERT_EQ(number.size(), 10u);
    EXPECT_EQ(diag[15], 1.25);
    EXPECT_EQ(diag[16], 1.25);

    const std::vector<int> ids = {90, 19, 11, 12, 13, 14, 15, 16, 17, 18};
    const Pedigree p = {{}, {0, 0}, {0, 0}, {1, 0}, {0, 0}, {3, 4}, {3, 4}, {5, 6}, {3, 5}, {7, 8}, {0, 8}};
    const Dense inv = inverse(tabular_A(p));
    std::vector<SparseElement> e;
    ASSERT_TRUE(read_sparse_matrix_file((dir / "AINV1").string(), e));
    std::map<std::pair<int, int>, double> m;
    for (const SparseElement& x : e) {
      EXPECT_GE(x.row, x.column);
      m[{x.row, x.column}] = x.value;
    }
    for (int a = 1; a <= 10; ++a)
      for (int b = 1; b <= 10; ++b) {
        const int ra = number[ids[a - 1]], rb = number[ids[b - 1]];
        if (ra < rb) continue;
        const auto it = m.find({ra, rb});
        EXPECT_NEAR(it == m.end() ? 0.0 : it->second, inv[a][b], 1e-12) << ids[a - 1] << "," << ids[b - 1];
      }
  }
}

}  // namespace
