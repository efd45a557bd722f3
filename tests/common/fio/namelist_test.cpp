#include "common/fio/namelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fio_test_dir.h"

namespace fio = zav::fio;

namespace {

class NamelistFile : public FioDirTest {};

// Groups read one after another until the end of the file: other groups and
// text between groups are skipped, names are compared without case, later
// groups override earlier ones, an unknown member is an error.
TEST_F(NamelistFile, GroupsRepeatedUntilEndOfFile) {
  dir_.write("ZAVDIM",
             "! comment\n"
             "&other x=1 /\n"
             "&ZAVDIM MFL=100, mdl = 5 ,v(2)=7 8, name=\"ab c\" /\n"
             " junk\n"
             "$zavdim MFL=3 $end\n"
             "&zavdim v=3*1, q=.t. /\n"
             "&zavdim\n"
             " MFL = 4\n"
             " bad=1 /\n");
  int mfl = 0, mdl = 0;
  std::vector<int> v(4, 0);
  std::string name = "-";
  bool q = false;
  fio::Namelist nl("ZAVDIM");
  nl.add("MFL", mfl).add("MDL", mdl).add("V", v).add("NAME", fio::fixed(name, 8)).add("Q", q);
  ASSERT_TRUE(fio::open(4, {.file = "ZAVDIM", .status = fio::Status::Old}).ok());

  EXPECT_TRUE(fio::read_namelist(4, nl).ok());
  EXPECT_EQ(mfl, 100);
  EXPECT_EQ(mdl, 5);
  EXPECT_EQ(v, (std::vector<int>{0, 7, 8, 0}));
  EXPECT_EQ(name, "ab c    ");
  EXPECT_FALSE(q);

  EXPECT_TRUE(fio::read_namelist(4, nl).ok());
  EXPECT_EQ(mfl, 3);
  EXPECT_EQ(mdl, 5);

  EXPECT_TRUE(fio::read_namelist(4, nl).ok());
  EXPECT_EQ(v, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_TRUE(q);

  fio::IoStatus st = fio::read_namelist(4, nl);
  EXPECT_GT(st.code, 0);
  EXPECT_NE(st.message.find("bad"), std::string::npos) << st.message;
  EXPECT_EQ(mfl, 4);  // assigned before the error

  EXPECT_EQ(fio::read_namelist(4, nl).code, fio::kEndOfFile);
}

TEST(Namelist, ValuesNullsSubscriptsAndErrors) {
  int a = 1, b = 2;
  std::vector<double> x(3, 0.0);
  std::string s;
  fio::Namelist nl("g");
  nl.add("a", a).add("b", b).add("x", x).add("s", s);
  EXPECT_TRUE(fio::read_namelist_text("&G a=,b=5 x=1.5,,2.5 /", nl).ok());
  EXPECT_EQ(a, 1);  // null value: unchanged
  EXPECT_EQ(b, 5);
  EXPECT_EQ(x, (std::vector<double>{1.5, 0.0, 2.5}));
  EXPECT_TRUE(fio::read_namelist_text("&g x(2:3)=2*9d0 s='it''s' a=3\n b=4 &end", nl).ok());
  EXPECT_EQ(x, (std::vector<double>{1.5, 9.0, 9.0}));
  EXPECT_EQ(s, "it's");
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_TRUE(fio::read_namelist_text("&g\n a = 6 ! the count\n /", nl).ok());
  EXPECT_EQ(a, 6);

  EXPECT_GT(fio::read_namelist_text("&g x=1 2 3 4 /", nl).code, 0);  // too many values
  EXPECT_GT(fio::read_namelist_text("&g x(4)=1 /", nl).code, 0);     // subscript out of range
  EXPECT_GT(fio::read_namelist_text("&g a 5 /", nl).code, 0);        // no "="
  EXPECT_GT(fio::read_namelist_text("&g a=x /", nl).code, 0);        // not an integer
  EXPECT_EQ(fio::read_namelist_text("&other a=1 /", nl).code, fio::kEndOfFile);
  EXPECT_EQ(fio::read_namelist_text("", nl).code, fio::kEndOfFile);
}

}  // namespace
