/*
 * Pins down list-directed reading and printing of values in the Fortran manner, first on strings
 * and then through numbered units on files. The string cases fix the rules for separators, null
 * values, conversions and field widths. The file cases add what depends on records: reads that run
 * over line ends, and output lines that wrap at a record length. File tests use the directory
 * fixture, whose teardown closes the units they leave open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "fio_test_dir.h"

namespace fio = zav::fio;

namespace {

// ---- list-directed input ----

TEST(ListInput, SeparatorsNullsRepeatsAndSlash) {
  // The value -1 occurs in none of the texts read into these variables, so finding it afterwards
  // shows that the item was null or not reached and kept its old value.
  int a = -1, b = -1, c = -1;
  auto reset = [&] { a = b = c = -1; };
  EXPECT_TRUE(fio::read_list_text("1,,3", a, b, c).ok());
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, -1, 3}));
  reset();
  EXPECT_TRUE(fio::read_list_text("2*7 9", a, b, c).ok());
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({7, 7, 9}));
  reset();
  EXPECT_TRUE(fio::read_list_text("2* 9", a, b, c).ok());  // two null values
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({-1, -1, 9}));
  reset();
  EXPECT_TRUE(fio::read_list_text("4 / 5", a, b, c).ok());
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({4, -1, -1}));
  reset();
  EXPECT_TRUE(fio::read_list_text(",4", a, b).ok());
  EXPECT_EQ(std::vector<int>({a, b}), std::vector<int>({-1, 4}));
  reset();
  // Blanks around a comma belong to that separator, so the two commas enclose one null value and 6
  // lands in c.
  EXPECT_TRUE(fio::read_list_text("4 ,  , 6", a, b, c).ok());
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({4, -1, 6}));
  reset();
  EXPECT_TRUE(fio::read_list_text(" 1\t2,+3 ", a, b, c).ok());
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));
  std::vector<int> v(5, 0);
  // A vector counts as one item per element, so 3*4 fills its last three places.
  EXPECT_TRUE(fio::read_list_text("1 2 3*4", v).ok());
  EXPECT_EQ(v, (std::vector<int>{1, 2, 4, 4, 4}));
  // The vector is deliberately not reset: the slash stops the read after 9, and the remaining
  // elements still hold 2, 4, 4, 4 from the read before.
  EXPECT_TRUE(fio::read_list_text("9 / 1 1 1", v).ok());
  EXPECT_EQ(v, (std::vector<int>{9, 2, 4, 4, 4}));
}

TEST(ListInput, EndOfInputAndErrors) {
  int a = -1, b = -1, c = -1;
  fio::IoStatus st = fio::read_list_text("4 5", a, b, c);
  EXPECT_EQ(st.code, fio::kEndOfFile);  // values read before the end are kept
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(fio::read_list_text("", a).code, fio::kEndOfFile);
  EXPECT_EQ(fio::read_list_text("   ", a).code, fio::kEndOfFile);
  // A comma at the very end of the text does not supply a null for b; looking for the second value
  // runs into the end of input.
  EXPECT_EQ(fio::read_list_text("4,", a, b).code, fio::kEndOfFile);

  // Gives a a known value, since it is the second item below and must survive the failed
  // conversion of 1.5. The message counts items from one.
  a = 1;
  st = fio::read_list_text("7 1.5 3", b, a, c);
  EXPECT_EQ(st.code, fio::kReadValue);
  EXPECT_NE(st.message.find("item 2"), std::string::npos) << st.message;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(fio::read_list_text("abc", a).code, fio::kReadValue);
  // An exponent is refused for an integer even though the value, 1000, would be whole.
  EXPECT_EQ(fio::read_list_text("1e3", a).code, fio::kReadValue);
  EXPECT_EQ(fio::read_list_text("0*5", a).code, fio::kReadValue);
  st = fio::read_list_text("99999999999", a);
  EXPECT_EQ(st.code, fio::kReadValue);
  EXPECT_NE(st.message.find("overflow"), std::string::npos);
  // The same digits exceed the 32-bit limit of 2147483647 but fit in 64 bits, so the range check
  // follows the type of the variable.
  std::int64_t big = 0;
  EXPECT_TRUE(fio::read_list_text("99999999999", big).ok());
  EXPECT_EQ(big, 99999999999LL);
  bool l = false;
  EXPECT_EQ(fio::read_list_text("1", l).code, fio::kReadValue);
  EXPECT_EQ(fio::read_list_text("'5'", a).code, fio::kReadValue);
}

TEST(ListInput, RealsLogicalsAndTexts) {
  float x = 0;
  double d = 0;
  // The exponent letter may be d, E or q, or be left out when a sign follows the digits: 1.5+3 is
  // 1500.
  const struct {
    const char* text;
    double value;
  } reals[] = {{"1.5d3", 1500}, {"1.5+3", 1500}, {"1.5E-1", 0.15}, {".5", 0.5},
               {"5.", 5},       {"-7", -7},      {"+2.25q0", 2.25}};
  for (const auto& r : reals) {
    EXPECT_TRUE(fio::read_list_text(r.text, d).ok()) << r.text;
    EXPECT_EQ(d, r.value) << r.text;
  }
  // One value for two items: x is assigned before the search for d reaches the end, so the status
  // is end of file while x is still valid to check.
  EXPECT_TRUE(fio::read_list_text("0.1", x, d).code == fio::kEndOfFile);
  EXPECT_EQ(x, 0.1f);  // rounded once, to the nearest float
  // The largest float is about 3.4e38; a value beyond it becomes infinity and the read still
  // succeeds.
  EXPECT_TRUE(fio::read_list_text("1e39", x).ok());
  EXPECT_TRUE(std::isinf(x));
  EXPECT_TRUE(fio::read_list_text("1e-40", x).ok());  // subnormal, rounded once
  EXPECT_EQ(x, 1e-40f);
  EXPECT_TRUE(fio::read_list_text("-1e-50", x).ok());
  // Negative zero compares equal to 0.0f, so the sign needs the separate signbit check.
  EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(std::signbit(x));
  EXPECT_TRUE(fio::read_list_text("-Inf", d).ok());
  EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(fio::read_list_text("NaN", d).ok());
  EXPECT_TRUE(std::isnan(d));
  for (const char* bad : {"1.5x", "e5", "-", "1.2.3", "1.0e", "T"}) {
    EXPECT_EQ(fio::read_list_text(bad, x).code, fio::kReadValue) << bad;
  }

  // The starting values are the opposite of the expected ones, so an item left unassigned would
  // fail.
  bool l1 = false, l2 = true, l3 = false;
  EXPECT_TRUE(fio::read_list_text(".TRUE. f tru", l1, l2, l3).ok());
  EXPECT_TRUE(l1);
  EXPECT_FALSE(l2);
  EXPECT_TRUE(l3);

  std::string s1, s2;
  EXPECT_TRUE(fio::read_list_text("hello world", s1, s2).ok());
  EXPECT_EQ(s1, "hello");
  EXPECT_EQ(s2, "world");
  EXPECT_TRUE(fio::read_list_text("'it''s' \"x,y\"", s1, s2).ok());
  EXPECT_EQ(s1, "it's");
  EXPECT_EQ(s2, "x,y");
  // An unquoted text ends at a comma or slash as well as at a blank, whereas the quoted "x,y"
  // above keeps its comma.
  EXPECT_TRUE(fio::read_list_text("abc,def/ghi", s1, s2).ok());
  EXPECT_EQ(s1, "abc");
  EXPECT_EQ(s2, "def");
  // A fixed-length target cuts a longer text to its length, here 8, and pads a shorter one with
  // blanks.
  EXPECT_TRUE(fio::read_list_text("averyverylongword", fio::fixed(s1, 8)).ok());
  EXPECT_EQ(s1, "averyver");
  EXPECT_TRUE(fio::read_list_text("ab", fio::fixed(s1, 4)).ok());
  EXPECT_EQ(s1, "ab  ");
  EXPECT_TRUE(fio::read_list_text("2*'q'", s1, s2).ok());
  EXPECT_EQ(s1, "q");
  EXPECT_EQ(s2, "q");
}

// The fixture makes a fresh directory current, so the plain file names below resolve inside it.
class ListInputFile : public FioDirTest {};

// A read continues on the next line when it needs more values and skips the
// rest of the last line it used; "/" ends a read; an empty value after a
// comma at a line end is null.
TEST_F(ListInputFile, ReadsSpanLinesAndSkipTheirRest) {
  dir_.write("in.txt", "1 2\n3 4 5 6\n7 /8\n9\n10,\n,11\n");
  ASSERT_TRUE(fio::open(10, {.file = "in.txt", .status = fio::Status::Old}).ok());
  int a = -1, b = -1, c = -1;
  EXPECT_TRUE(fio::read_list(10, a, b, c).ok());
  // The first read takes 1 and 2, then 3 from the second line; the 4 5 6 left there are dropped,
  // so the next read starts at 7.
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));
  EXPECT_TRUE(fio::read_list(10, a, b, c).ok());
  // The slash after 7 leaves b and c as the first read set them.
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({7, 2, 3}));
  a = b = c = -1;
  EXPECT_TRUE(fio::read_list(10, a, b, c).ok());
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({9, 10, -1}));
  // The third read took its null from the line ",11" and so used that line up, leaving nothing.
  // Asking again at the end gives the same status.
  EXPECT_EQ(fio::read_list(10, a).code, fio::kEndOfFile);
  EXPECT_EQ(fio::read_list(10, a).code, fio::kEndOfFile);
}

TEST_F(ListInputFile, RecordsOfIntegersThenRealsAndLines) {
  dir_.write("data.txt", "1 2 3 1.5\n2.5\n4 5 6 7.5 8.5 extra\r\n\nlast");
  ASSERT_TRUE(fio::open(1, {.file = "data.txt", .status = fio::Status::Old}).ok());
  std::vector<int> iinp(3);
  std::vector<float> finp(2);
  // One read fills both vectors in order, the integers first, and goes to the second line for 2.5.
  EXPECT_TRUE(fio::read_list(1, iinp, finp).ok());
  EXPECT_EQ(iinp, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(finp, (std::vector<float>{1.5f, 2.5f}));
  EXPECT_TRUE(fio::read_list(1, iinp, finp).ok());
  EXPECT_EQ(iinp, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(finp, (std::vector<float>{7.5f, 8.5f}));
  std::string line;
  // The read before dropped "extra" and the carriage return with the rest of its line, so the
  // empty line comes next.
  EXPECT_TRUE(fio::read_line(1, line).ok());
  EXPECT_EQ(line, "");
  // The last line has no newline but still counts as a record; the length 6 pads it with two
  // blanks.
  EXPECT_TRUE(fio::read_line(1, line, 6).ok());
  EXPECT_EQ(line, "last  ");
  EXPECT_EQ(fio::read_line(1, line).code, fio::kEndOfFile);
}

TEST_F(ListInputFile, ReadWithoutItemsSkipsALine) {
  dir_.write("in.txt", "header line\n5\n");
  ASSERT_TRUE(fio::open(10, {.file = "in.txt", .status = fio::Status::Old}).ok());
  // A read with no items still consumes one record, which is how a header is passed over.
  EXPECT_TRUE(fio::read_list(10).ok());
  int a = 0;
  EXPECT_TRUE(fio::read_list(10, a).ok());
  EXPECT_EQ(a, 5);
}

// ---- list-directed output ----

TEST(ListOutput, NumbersAsGfortranPrintsThem) {
  // A 32-bit integer takes 12 columns, enough for a blank and the 11 characters of the smallest
  // value; a 64-bit one takes 21 for the same reason.
  EXPECT_EQ(fio::list_text(5), "           5");
  EXPECT_EQ(fio::list_text(-5, 123456789, std::numeric_limits<std::int32_t>::min()),
            "          -5   123456789 -2147483648");
  EXPECT_EQ(fio::list_text(std::int64_t{7}, std::numeric_limits<std::int64_t>::min()),
            "                    7 -9223372036854775808");
  // A float shows 9 significant digits in 17 columns and a double 17 digits in 26. Without an
  // exponent, its place stays blank, four columns for a float and five for a double.
  EXPECT_EQ(fio::list_text(1.5f), "   1.50000000    ");
  EXPECT_EQ(fio::list_text(1.5), "   1.5000000000000000     ");
  EXPECT_EQ(fio::list_text(0.0f, -0.0f, 0.0),
            "   0.00000000      -0.00000000       0.0000000000000000     ");
  // The digits show the stored value: floats near 123456789 are 8 apart, so the nearest one is
  // 123456792.
  EXPECT_EQ(fio::list_text(1e10f, 1e-10f, 123456789.0f, 0.1f),
            "   1.00000000E+10   1.00000001E-10   123456792.      0.100000001    ");
  // 1e9 would need ten digits before the point, one more than a float shows, so it switches to
  // exponent form. 99999999 is stored as 100000000, whose nine digits still fit.
  EXPECT_EQ(fio::list_text(1e9f, 0.01f, 99999999.0f),
            "   1.00000000E+09   9.99999978E-03   100000000.    ");
  EXPECT_EQ(fio::list_text(1e10, 1e-10), "   10000000000.000000        1.0000000000000000E-010");
  // For doubles the switch comes later: 1e16 has 17 digits and stays in plain form, 1e17 has 18
  // and does not.
  EXPECT_EQ(fio::list_text(0.1, 1e16, 1e17),
            "  0.10000000000000001        10000000000000000.        1.0000000000000000E+017");
  EXPECT_EQ(fio::list_text(1.0 / 3.0, 1.0f / 3.0f), "  0.33333333333333331       0.333333343    ");
  EXPECT_EQ(fio::list_text(std::numeric_limits<double>::max(), 1e-100),
            "   1.7976931348623157E+308   1.0000000000000000E-100");
  EXPECT_EQ(fio::list_text(-1.5f, -1.5), "  -1.50000000      -1.5000000000000000     ");
  EXPECT_EQ(fio::list_text(std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<float>::infinity()),
            "                  Infinity        -Infinity");
  EXPECT_EQ(fio::list_text(std::numeric_limits<double>::quiet_NaN()), "                       NaN");
}

TEST(ListOutput, TextsLogicalsAndSeparators) {
  // Neighbouring texts are joined without a blank, while a text next to a number or logical is set
  // off by one. The five blanks before y are four from the float's field and one separator.
  EXPECT_EQ(fio::list_text("abc", "def", 1, "x", 2.5f, "y", true, "z", false),
            " abcdef           1 x   2.50000000     y T z F");
  EXPECT_EQ(fio::list_text("Theta: ", 1.5), " Theta:    1.5000000000000000     ");
  EXPECT_EQ(fio::list_text(" "), "  ");
  EXPECT_EQ(fio::list_text(), "");
  EXPECT_EQ(fio::list_text(fio::fixed("ab", 5), "|"), " ab   |");
  EXPECT_EQ(fio::list_text(std::vector<int>{1, 2}), "           1           2");
  const std::vector<std::string> names{"Mu", "b"};
  // The elements of a text vector follow the same rule, so they run together after the leading
  // blank.
  EXPECT_EQ(fio::list_text(names), " Mub");
}

class ListOutputFile : public FioDirTest {};

TEST_F(ListOutputFile, RecordLengthWrapsLines) {
  // With 40 columns, three 12-column integers fit and a fourth would reach 48. The label line
  // holds 1 + 7 + 26 = 34 columns, so the second double moves down. The text of 50 is split
  // instead, as 39 and 11 characters, each part after a leading blank.
  ASSERT_TRUE(fio::open(9, {.file = "w.txt", .status = fio::Status::Replace, .recl = 40}).ok());
  std::vector<int> v;
  for (int i = 1; i <= 7; ++i) v.push_back(i);
  ASSERT_TRUE(fio::write_list(9, v).ok());
  ASSERT_TRUE(fio::write_list(9, "label: ", std::vector<double>{1.5, 2.5}).ok());
  ASSERT_TRUE(fio::write_list(9, std::string(50, 'x')).ok());
  // The unit is closed before the file is read back, so the comparison sees finished output.
  ASSERT_TRUE(fio::close(9).ok());
  EXPECT_EQ(dir_.read("w.txt"), std::string("           1           2           3\n") +
                                    "           4           5           6\n"
                                    "           7\n"
                                    " label:    1.5000000000000000     \n"
                                    "   2.5000000000000000     \n" +
                                    " " + std::string(39, 'x') + "\n" + " " + std::string(11, 'x') +
                                    "\n");
}

TEST_F(ListOutputFile, WritesGoToTheFileLineByLine) {
  ASSERT_TRUE(fio::open(9, {.file = "o.txt", .status = fio::Status::Replace}).ok());
  // This line is 18 + 12 + 26 + 26 = 82 columns long and stays whole, as no record length was
  // given when the unit was opened.
  ASSERT_TRUE(fio::write_list(9, "I,sol(i),rhs(i): ", 1, 2.0, -3.0).ok());
  // A write without items produces an empty record, the second newline in the expected text.
  ASSERT_TRUE(fio::write_list(9).ok());
  ASSERT_TRUE(fio::close(9).ok());
  EXPECT_EQ(
      dir_.read("o.txt"),
      " I,sol(i),rhs(i):            1   2.0000000000000000       -3.0000000000000000     \n\n");
}

}  // namespace
