// ZAV1 on a one-trait animal model whose animal effect has a pedigree:
// the matrix file and the inbreeding listing of the real program.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dense_relationship.h"
#include "flow_fixture.h"
#include "matrix_file_reader.h"
#include "test_util.h"

namespace {

using namespace pedigree_test;

// METHOD is a placeholder, not a directive word: each test replaces it in its own copy before the
// run, and the second test replaces the format and file name along with it.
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
const char* kPedigree =
    "15 13 14 1990\n11 90 0 1980\n12 0 0 1981\n13 11 12 1985\n14 11 12 1986\n"
    "16 11 13 1990\n17 15 16 1995\n18 0 16 1996\n";
const char* kData =
    "1 15 10.0\n1 15 11.0\n2 16 9.0\n1 17 12.0\n2 17 8.0\n1 17 7.5\n2 18 10.5\n"
    "1 19 9.5\n2 19 10.0\n";

// Runs ZAV1 with methods 1 and 11 and holds both to the same answer, an inverse that takes
// inbreeding into account. The reference is computed from a pedigree numbered by hand, and INBREED
// supplies the link from animal ID to the program's own number.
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
    EXPECT_EQ(r.exit_status, 0) << r.out;
    // Eight pedigree lines, plus 90, seen only as a parent, and 19, seen only in the data.
    EXPECT_NE(r.out.find("Number of animals in pedigree                       10"),
              std::string::npos)
        << r.out;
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
    // The parents 13 and 14 are full sibs of unrelated parents, so their relationship is 0.5 and
    // the diagonal is 1 + 0.5 / 2 = 1.25. For 16 the parents 11 and 13 are sire and daughter,
    // again 0.5.
    EXPECT_EQ(diag[15], 1.25);
    EXPECT_EQ(diag[16], 1.25);

    // Position in ids is the animal's number in p, counted from 1, with parents before progeny;
    // entry 0 of p is a filler. For example 16 is eighth, and its parents {3, 5} are 11 and 13.
    const std::vector<int> ids = {90, 19, 11, 12, 13, 14, 15, 16, 17, 18};
    const Pedigree p = {{},     {0, 0}, {0, 0}, {1, 0}, {0, 0}, {3, 4},
                        {3, 4}, {5, 6}, {3, 5}, {7, 8}, {0, 8}};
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
        // The program may number the animals differently from ids, so both indices are translated
        // before the lookup.
        const int ra = number[ids[a - 1]], rb = number[ids[b - 1]];
        // The file holds one triangle only; the skipped pair is met again with a and b exchanged.
        if (ra < rb) continue;
        // A pair missing from the file stands for zero, so a nonzero reference value there fails
        // the test.
        const auto it = m.find({ra, rb});
        EXPECT_NEAR(it == m.end() ? 0.0 : it->second, inv[a][b], 1e-12)
            << ids[a - 1] << "," << ids[b - 1];
      }
  }
}

// The same pedigree as text, as a stream ("BIN") and as sequential
// records: the same work files.
TEST(Zav1Pedigree, TextStreamAndRecordPedigreesGiveIdenticalWorkFiles) {
  const std::vector<Line> lines = {{15, 13, 14, 1990}, {11, 90, 0, 1980},  {12, 0, 0, 1981},
                                   {13, 11, 12, 1985}, {14, 11, 12, 1986}, {16, 11, 13, 1990},
                                   {17, 15, 16, 1995}, {18, 0, 16, 1996}};
  const std::vector<std::string> files = {"AINV1",    "INBREED",  "CODE_TABLE",
                                          "PEDFILE1", "RCDATA_I", "RCDATA_R"};
  std::vector<std::vector<std::string>> got;
  for (FileKind kind : {FileKind::Text, FileKind::Stream, FileKind::Records}) {
    zav_test::ScratchDir dir;
    // Both binary kinds are announced as BINARY in the directive; the BIN ending of the name is
    // what marks the stream.
    const std::string name = kind == FileKind::Stream ? "ped.BIN" : "ped.dat";
    write_pedigree((dir / name).string(), lines, kind);
    std::string d = kDirective;
    // 20 is the length of "METHOD ASCII ped.txt", so method, format and name are replaced
    // together.
    d.replace(d.find("METHOD ASCII ped.txt"), 20,
              std::string("1 ") + (kind == FileKind::Text ? "ASCII " : "BINARY ") + name);
    dir.write("dir.txt", d);
    dir.write("data.txt", kData);
    const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    got.emplace_back();
    for (const std::string& f : files) got.back().push_back(dir.read(f));
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    // Without this check, files that were empty in all three runs would compare as equal.
    EXPECT_FALSE(got[0][f].empty()) << files[f];
    EXPECT_EQ(got[1][f], got[0][f]) << files[f];
    EXPECT_EQ(got[2][f], got[0][f]) << files[f];
  }
  // Index 2 is CODE_TABLE: 10 * 60 + 2 * 32 = 664 bytes.
  EXPECT_EQ(got[0][2].size(), 10u * (52 + 8) + 2u * (24 + 8));  // ten animals, two herds
}

}  // namespace
