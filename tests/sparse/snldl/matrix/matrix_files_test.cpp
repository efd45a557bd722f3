/*
 * Checks that a sparse matrix written to a text file has the expected header lines and comes back
 * with the same pointers, indices, values and right-hand sides. The tests write into a scratch
 * directory, compare the raw text with fixed strings, then read the header and the arrays through
 * the reader. Further cases cover the switch of pointer format for large counts, the return codes
 * for missing, cut-off or oversized input, and the search for an unused file unit.
 */
#include "sparse/snldl/matrix/matrix_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "common/fio/units.h"
#include "test_util.h"

namespace zav::snldl {
namespace {

// getline drops the line ends, and a final newline adds no empty entry, so the size is the number
// of lines in the file.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Upper triangle of order 3 by rows, with pointers and columns counted from 1: row 1 holds (1,1)
// and (1,3), row 2 holds (2,2) and (2,3), row 3 holds (3,3).
struct Small {
  std::vector<std::int32_t> ia{1, 3, 5, 6}, ja{1, 3, 2, 3, 3};
  std::vector<double> a{4.0, -1.25, 3.0, 0.5e-7, 2.0 / 3.0};
};

TEST(MatrixFiles, RoundTripWithRightHandSides) {
  zav_test::ScratchDir dir;
  const std::string name = (dir / "m.rsa").string();
  Small m;
  const std::vector<double> rhs{1.5, -2.0, 1e10, 0.0, 7.0, -1e-300};
  // The name is passed with blanks around it, yet the file must appear as m.rsa, so the writer has
  // to trim them.
  ASSERT_EQ(snldl_write_matrix("  " + name + "  ", "A small matrix", "KEY12", m.ia, m.ja, m.a, 2,
                               std::span<const double>(rhs), "E25.16"),
            0);
  const std::vector<std::string> l = lines(dir.read("m.rsa"));
  ASSERT_GE(l.size(), 5u);
  // The title fills 72 places (14 + 58) and the key 8.
  EXPECT_EQ(l[0], std::string("A small matrix") + std::string(58, ' ') + "KEY12   ");
  // Line counts: the total, then pointers, indices, values and right-hand sides. Five values at
  // four per line take 2 lines and so do the six right-hand side values, giving 1 + 1 + 2 + 2 = 6.
  EXPECT_EQ(l[1], "             6             1             1             2             2");
  EXPECT_EQ(l[2], "RSA                        3             3             5             0");
  EXPECT_EQ(l[3].substr(0, 52), "(16I5)          (16I5)          (4E25.16)           ");
  EXPECT_EQ(l[4], "F                          2             0");

  MatrixHeader h;
  ASSERT_EQ(snldl_read_matrix_header(name, h), 0);
  EXPECT_EQ(h.nrow, 3);
  EXPECT_EQ(h.ncol, 3);
  EXPECT_EQ(h.nnzero, 5);
  EXPECT_EQ(h.nrhs, 2);
  std::vector<std::int32_t> ia(4), ja(5);
  std::vector<double> a(5), r(6);
  std::string title, key;
  ASSERT_EQ(snldl_read_matrix(name, ia, ja, a, std::span<double>(r), &title, &key), 0);
  EXPECT_EQ(ia, m.ia);
  EXPECT_EQ(ja, m.ja);
  EXPECT_EQ(a, m.a);  // 17 significant digits keep every bit
  EXPECT_EQ(r, rhs);
  EXPECT_EQ(title.substr(0, 14), "A small matrix");
  EXPECT_EQ(key, "KEY12   ");
}

TEST(MatrixFiles, DefaultLayoutWithoutRightHandSides) {
  zav_test::ScratchDir dir;
  const std::string name = (dir / "m").string();
  Small m;
  ASSERT_EQ(snldl_write_matrix(name, "t", "k", m.ia, m.ja, m.a), 0);
  const std::vector<std::string> l = lines(dir.read("m"));
  // Without right-hand sides the fifth header line is absent: four header lines, then one of
  // pointers, one of indices and two of values.
  ASSERT_EQ(l.size(), 4u + 4u);
  EXPECT_EQ(l[1], "             4             1             1             2             0");
  EXPECT_EQ(l[3], "(16I5)          (16I5)          (4E20.12)                               ");
  EXPECT_EQ(l[4], "    1    3    5    6");
  MatrixHeader h;
  ASSERT_EQ(snldl_read_matrix_header(name, h), 0);
  EXPECT_EQ(h.nrhs, 0);
  std::vector<std::int32_t> ia(4), ja(5);
  std::vector<double> a(5);
  ASSERT_EQ(snldl_read_matrix(name, ia, ja, a), 0);
  EXPECT_EQ(ja, m.ja);
  // The default format keeps 12 digits, so the values agree only to a relative tolerance.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(a[k], m.a[k], 1e-12 * std::fabs(m.a[k]));
}

TEST(MatrixFiles, WidePointersSwitchToEightPerLine) {
  zav_test::ScratchDir dir;
  // The last pointer is nnz + 1: 99999 still fits a field of five, 100000 does not.
  for (std::int32_t nnz : {99998, 99999}) {
    // One row whose entries all name column 1 keeps the indices narrow while the pointer grows.
    std::vector<std::int32_t> ia{1, nnz + 1}, ja(nnz, 1);
    std::vector<double> a(nnz, 1.0);
    ASSERT_EQ(snldl_write_matrix((dir / "w").string(), "", "", ia, ja, a), 0);
    const std::vector<std::string> l = lines(dir.read("w"));
    EXPECT_EQ(l[3].substr(0, 16), nnz + 1 < 100000 ? "(16I5)          " : "(8I10)          ");
    EXPECT_EQ(l[3].substr(16, 16), "(16I5)          ");  // indices chosen from JA alone
  }
}

TEST(MatrixFiles, ReadFailuresAndShortArrays) {
  zav_test::ScratchDir dir;
  MatrixHeader h;
  std::vector<std::int32_t> ia(4), ja(5);
  std::vector<double> a(5), r(3);
  EXPECT_EQ(snldl_read_matrix_header((dir / "none").string(), h), -2);
  EXPECT_EQ(snldl_read_matrix((dir / "none").string(), ia, ja, a), -2);
  // The file ends after the second header line. The header reader and the matrix reader report
  // this with different codes, -5 and -3.
  dir.write("two", "title\n" + std::string(13, ' ') + "4\n");
  EXPECT_EQ(snldl_read_matrix_header((dir / "two").string(), h), -5);
  EXPECT_EQ(h.nrow, 0);
  EXPECT_EQ(snldl_read_matrix((dir / "two").string(), ia, ja, a), -3);

  Small m;
  const std::string name = (dir / "m").string();
  const std::vector<double> rhs{1, 2, 3};
  ASSERT_EQ(snldl_write_matrix(name, "t", "k", m.ia, m.ja, m.a, 1, std::span<const double>(rhs)),
            0);
  // Arrays shorter than the header's counts are refused before any read.
  std::vector<std::int32_t> ia_short(3, -7), ja_short(4, -7);
  // The -7 fill shows whether a refused call has written anything. The return code tells which
  // array is too short: 1 for pointers, 2 for indices, 3 for values, 4 for right-hand sides.
  std::vector<double> a_short(4, -7.0), r_short(2, -7.0);
  EXPECT_EQ(snldl_read_matrix(name, ia_short, ja, a), 1);
  EXPECT_EQ(ia_short, std::vector<std::int32_t>(3, -7));
  EXPECT_EQ(snldl_read_matrix(name, ia, ja_short, a), 2);
  EXPECT_EQ(snldl_read_matrix(name, ia, ja, a_short), 3);
  EXPECT_EQ(snldl_read_matrix(name, ia, ja, a, std::span<double>(r_short)), 4);
  EXPECT_EQ(r_short, std::vector<double>(2, -7.0));
  // A right-hand side of another type is not read.
  std::string text = dir.read("m");
  // The search string starts at the newline, so + 1 lands on the F that opens the fifth header
  // line.
  text.replace(text.find("\nF  ") + 1, 1, "M");
  dir.write("mtype", text);
  // `r` has its full length again, so only the changed type can keep it from being filled; the
  // call still returns 0.
  r.assign(3, -1.0);
  EXPECT_EQ(snldl_read_matrix((dir / "mtype").string(), ia, ja, a, std::span<double>(r)), 0);
  EXPECT_EQ(r, std::vector<double>(3, -1.0));
}

TEST(MatrixFiles, FreeUnit) {
  EXPECT_EQ(snldl_free_unit(std::nullopt, 1001), -1);
  zav_test::ScratchDir dir;
  for (int u = 10; u <= 12; ++u)
    ASSERT_TRUE(fio::open(u, {.file = (dir / ("u" + std::to_string(u))).string()}).ok());
  // Units 10 to 12 are open, so the search must pass over them; once they are closed 10 is found
  // again.
  EXPECT_EQ(snldl_free_unit(), 13);
  EXPECT_EQ(snldl_free_unit(11), 13);
  for (int u = 10; u <= 12; ++u) fio::close(u);
  EXPECT_EQ(snldl_free_unit(), 10);
}

}  // namespace
}  // namespace zav::snldl
