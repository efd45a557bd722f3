#include "common/fio/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace fio = zav::fio;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RealCase {
  const char* format;
  double value;
  const char* expected;
};

// Expected texts follow the Fortran edit rules: correct rounding with ties to
// even on the exact binary value, the optional zero dropped when the field is
// narrow, three-digit exponents without the letter, G switching by magnitude.
const RealCase kRealCases[] = {
    {"(F5.2)", 0.125, " 0.12"},  // exact tie, to even
    {"(F5.2)", 0.375, " 0.38"},  // exact tie, to even
    {"(F3.0)", 2.5, " 2."},
    {"(F3.0)", 3.5, " 4."},
    {"(F4.1)", 0.35, " 0.3"},  // 0.35 is 0.34999... in binary
    {"(F2.0)", 0.3, "0."},     // the zero stays when no other digit would
    {"(F1.0)", 0.0, "*"},
    {"(F2.0)", -0.3, "**"},
    {"(F5.2)", -0.001, "-0.00"},  // negative zero after rounding keeps its sign
    {"(F4.2)", -0.001, "-.00"},
    {"(F5.1)", -0.0, " -0.0"},
    {"(F4.2)", 0.5, "0.50"},
    {"(F3.2)", 0.5, ".50"},  // no room for the zero
    {"(F4.2)", -0.5, "-.50"},
    {"(F6.2)", 1234.5, "******"},  // does not fit
    {"(F0.3)", 1.5, "1.500"},
    {"(F10.3)", kInf, "  Infinity"},
    {"(F10.3)", -kInf, " -Infinity"},
    {"(F4.0)", kInf, " Inf"},
    {"(F3.0)", -kInf, "***"},
    {"(F10.3)", kNaN, "       NaN"},
    {"(F12.1)", 1e12, "************"},
    {"(E10.3)", 1234.5, " 0.123E+04"},
    {"(E9.3)", 1234.5, "0.123E+04"},  // no room for the zero
    {"(E9.3)", -1234.5, "-.123E+04"},
    {"(E8.3)", 1234.5, ".123E+04"},
    {"(E7.3)", 1234.5, "*******"},
    {"(E10.2)", 0.125, "  0.12E+00"},
    {"(E12.4)", 1e100, "  0.1000+101"},  // three-digit exponent drops the E
    {"(E12.4)", 1e-100, "  0.1000E-99"},
    {"(E12.4)", 9.99996e99, "  0.1000+101"},
    {"(E12.4E3)", 1e100, " 0.1000E+101"},
    {"(E12.4E1)", 1e10, "************"},  // exponent needs two digits
    {"(E15.7)", 0.0, "  0.0000000E+00"},
    {"(E15.7)", -0.0, " -0.0000000E+00"},
    {"(E20.13)", 1.0 / 3.0, " 0.3333333333333E+00"},
    {"(D12.4)", 1500.0, "  0.1500D+04"},
    {"(ES12.3)", 1234.5, "   1.234E+03"},
    {"(ES12.3)", 0.0, "   0.000E+00"},
    {"(ES10.3)", -9.9996, "-1.000E+01"},
    {"(G12.4)", 1234.5, "   1234.    "},  // F form, four trailing blanks
    {"(G12.4)", 12345.6, "  0.1235E+05"},
    {"(G12.4)", 0.09999, "  0.9999E-01"},
    {"(G12.4)", 0.1, "  0.1000    "},
    {"(G12.4)", 9999.6, "  0.1000E+05"},  // rounds up to 10**d: E form
    {"(G12.4)", 9.9995, "   9.999    "},  // binary 9.99949999...: rounded once
    {"(G12.4)", 0.0, "   0.000    "},
    {"(G10.3)", 99.96, "  100.    "},
    {"(G10.3)", 0.09996, " 0.100    "},  // rounds up into the F range
    {"(G25.15)", 1e200, "    0.100000000000000+201"},
    {"(G25.15)", 1.0 / 3.0, "    0.333333333333333    "},
    {"(G25.15)", -2.5e-5, "   -0.250000000000000E-04"},
    {"(G18.8)", 0.0, "     0.0000000    "},
    {"(G19.8)", 123.456, "      123.45600    "},
    {"(G10.3E3)", 1.5, " 1.50     "},
    {"(G5.1)", 1234.0, "*****"},
    {"(1PE15.7)", 1234.5, "  1.2345000E+03"},
    {"(1PG15.7)", 1234.5, "   1234.500    "},  // no scaling in the F form of G
    {"(1PG15.7)", 1.2345e13, "  1.2345000E+13"},
    {"(1PF10.3)", 1.5, "    15.000"},
    {"(E15.5)", 1.0, "    0.10000E+01"},
    // More digits than a double holds: the exact binary value, correctly
    // rounded, in fields wider than the short ones the writers use.
    {"(G50.45)", 1.0 / 3.0, ".333333333333333314829616256247390992939472198    "},
    {"(G60.50)", 123.456, "     123.45600000000000306954461848363280296325683593750    "},
    {"(G70.60)", 1e-5, "    0.100000000000000008180305391403130954586231382563710212707520E-04"},
    {"(G70.60)", -2.0 / 3.0,
     "   -0.666666666666666629659232512494781985878944396972656250000000    "},
    {"(E70.60)", 1e-5, "    0.100000000000000008180305391403130954586231382563710212707520E-04"},
};

TEST(FormattedOutput, RealEditDescriptors) {
  for (const RealCase& c : kRealCases) {
    EXPECT_EQ(fio::format_text(c.format, c.value), c.expected) << c.format << " of " << c.value;
  }
}

// A field of fixed layout (SOL's values) keeps the letter E on an exponent
// of three digits and is the G20.6 field otherwise, byte for byte.
TEST(FormattedOutput, LetteredGeneralFieldsKeepTheLetterOfThreeDigitExponents) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.704108e153, "       0.704108E+153"}, {-0.704108e153, "      -0.704108E+153"},
      {1e99, "       0.100000E+100"},         {9.9999996e98, "       0.100000E+100"},
      {9.99999e98, "        0.999999E+99"},   {1e-100, "        0.100000E-99"},
      {9e-101, "       0.900000E-100"},       {1234.5, "         1234.50    "},
      {-2.5e-5, "       -0.250000E-04"},      {0.0, "         0.00000    "},
  };
  for (const auto& c : cases) {
    std::string line = "x";
    fio::append_general_field_lettered(line, c.value, 20, 6);
    EXPECT_EQ(line, std::string("x") + c.expected) << c.value;
    if (std::string(c.expected).find("E+1") == std::string::npos &&
        std::string(c.expected).find("E-1") == std::string::npos)
      EXPECT_EQ(line.substr(1), fio::format_text("(G20.6)", c.value)) << c.value;
  }
}

TEST(FormattedOutput, SinglePrecisionValuesUseTheirExactBinaryValue) {
  EXPECT_EQ(fio::format_text("(F12.9)", 0.1f), " 0.100000001");
  EXPECT_EQ(fio::format_text("(E15.8)", 3.0e38f), " 0.30000000E+39");
  EXPECT_EQ(fio::format_text("(F4.1)", 0.05f), " 0.1");  // 0.0500000007
}

TEST(FormattedOutput, IntegerLogicalAndTextDescriptors) {
  EXPECT_EQ(fio::format_text("(I5)", 42), "   42");
  EXPECT_EQ(fio::format_text("(I5)", -42), "  -42");
  EXPECT_EQ(fio::format_text("(I5)", 123456), "*****");
  EXPECT_EQ(fio::format_text("(I5.3)", 7), "  007");
  EXPECT_EQ(fio::format_text("(I5.3)", -7), " -007");
  EXPECT_EQ(fio::format_text("(I3.0)", 0), "   ");
  EXPECT_EQ(fio::format_text("(I0)", -42), "-42");
  EXPECT_EQ(fio::format_text("(I20)", std::numeric_limits<std::int64_t>::min()),
            "-9223372036854775808");
  EXPECT_EQ(fio::format_text("(I11)", std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(fio::format_text("(L3)", true), "  T");
  EXPECT_EQ(fio::format_text("(A5)", "ab"), "   ab");
  EXPECT_EQ(fio::format_text("(A2)", "abcde"), "ab");
  EXPECT_EQ(fio::format_text("(A)", fio::fixed("ab", 4)), "ab  ");
  EXPECT_EQ(fio::format_text("(G11.4)", 100), "        100");
  EXPECT_EQ(fio::format_text("(G11.4)", true), "          T");
  EXPECT_EQ(fio::format_text("(G11.4)", "abc"), "        abc");
  EXPECT_EQ(fio::format_text("(SP,F6.2,SS,F6.2,SP,I4)", 1.5, 1.5, 3), " +1.50  1.50  +3");
  EXPECT_EQ(fio::format_text("(\"lit 'q' \"\"x\"\"\",I2)", 3), "lit 'q' \"x\" 3");
  EXPECT_EQ(fio::format_text("('it''s',I2)", 3), "it's 3");
  EXPECT_EQ(fio::format_text("(2HAB,I2)", 3), "AB 3");
}

TEST(FormattedOutput, Positioning) {
  EXPECT_EQ(fio::format_text("(A,T2,A)", "abcdef", "X"), "aXcdef");  // overwrite
  EXPECT_EQ(fio::format_text("(A,TL2,A)", "abcdef", "YZ"), "abcdYZ");
  EXPECT_EQ(fio::format_text("(A,TR2,A)", "ab", "c"), "ab  c");
  EXPECT_EQ(fio::format_text("(A,2X,A)", "ab", "c"), "ab  c");
  EXPECT_EQ(fio::format_text("(T10,A)", "ten"), "         ten");
  EXPECT_EQ(fio::format_text("(I3,5X)", 1), "  1");  // trailing skip writes nothing
  // T1 is column 1 of the record: the label is right-aligned in columns 1-10.
  EXPECT_EQ(fio::format_text("(1X,T1,A10,I8)", "label", 1), "     label       1");
  EXPECT_EQ(fio::format_text("(3X,T2,A)", "y"), " y");
  EXPECT_EQ(fio::format_text("(30X,I5,G25.15)", 1, 2.5),
            std::string(30, ' ') + "    1" + "     2.50000000000000    ");
}

TEST(FormattedOutput, RecordsRepeatsGroupsAndReversion) {
  const std::vector<int> v{1, 2, 3, 4, 5};
  EXPECT_EQ(fio::format_text("(2I4)", v), "   1   2\n   3   4\n   5");
  EXPECT_EQ(fio::format_text("(3I4)", 1, 2), "   1   2");
  EXPECT_EQ(fio::format_text("(I2,(I4,I5))", 1, 2, 3, 4, 5, 6), " 1   2    3\n   4    5\n   6");
  // Reversion to the last top-level group with its repeat count; the literal
  // after the last item is still written.
  EXPECT_EQ(fio::format_text("(I2,2(I3,\"|\"))", 1, 2, 3, 4, 5, 6, 7),
            " 1  2|  3|\n  4|  5|\n  6|  7|");
  // Reversion ends the record and the group begins with a slash: an empty
  // record between.
  EXPECT_EQ(fio::format_text("(1X,T1,A10,I8,(/,T11,I8))", "label", 1, 2, 3),
            "     label       1\n                 2\n\n                 3");
  EXPECT_EQ(fio::format_text("(I3,/,I3)", 1, 2), "  1\n  2");
  EXPECT_EQ(fio::format_text("(I3,2/,I3)", 1, 2), "  1\n\n  2");
  EXPECT_EQ(fio::format_text("(I3,/)", 1), "  1\n");
  EXPECT_EQ(fio::format_text("(I3,A)", 5), "  5");
  EXPECT_EQ(fio::format_text("(I3,:,' end')", 5), "  5");
  EXPECT_EQ(fio::format_text("(I3,' end')", 5), "  5 end");
  EXPECT_EQ(fio::format_text("(1X,I5,2X,(T9,3F6.1))", 7, std::vector<double>{1, 2, 3, 4}),
            "     7     1.0   2.0   3.0\n           4.0");
  EXPECT_EQ(fio::format_text("(2(I2,1X),I2)", std::vector<int>{1, 2, 3, 4, 5}), " 1  2  3\n 4  5");
  EXPECT_EQ(fio::format_text("( 2 ( i2 , 1x ) )", 1, 2), " 1  2");  // blanks and case
  EXPECT_EQ(fio::format_text("('no items')"), "no items");
  EXPECT_EQ(fio::format_text("(I5)"), "");
}

TEST(FormattedOutput, ErrorsAreStatuses) {
  std::string out;
  const double x = 1.5;
  const int i = 3;
  const fio::OutItem real[] = {fio::out_item(x)};
  const fio::OutItem integer[] = {fio::out_item(i)};
  EXPECT_EQ(fio::format_text_items(out, "(I5)", real).code, fio::kFormatError);
  EXPECT_EQ(fio::format_text_items(out, "(F5.1)", integer).code, fio::kFormatError);
  EXPECT_EQ(fio::format_text_items(out, "(I5", integer).code, fio::kFormatError);
  EXPECT_EQ(fio::format_text_items(out, "(Q5)", integer).code, fio::kFormatError);
  EXPECT_EQ(fio::format_text_items(out, "(F5)", real).code, fio::kFormatError);
  EXPECT_EQ(fio::format_text_items(out, "(2000000000X,I5)", integer).code, fio::kFormatError);
  fio::IoStatus st = fio::format_text_items(out, "('x')", integer);
  EXPECT_EQ(st.code, fio::kFormatError);  // no data descriptor for the item
  EXPECT_TRUE(fio::format_text_items(out, "(I5)", integer).ok());

  fio::IoStatus cst;
  const fio::Format f = fio::Format::compile("(2I4", cst);
  EXPECT_FALSE(f.valid());
  EXPECT_EQ(cst.code, fio::kFormatError);
  EXPECT_NE(cst.message.find("(2I4"), std::string::npos);
}

TEST(FormattedInput, FieldsAndImpliedDecimals) {
  int a = -1, b = -1;
  float x = 0, y = 0;
  double d = 0;
  EXPECT_TRUE(fio::read_formatted_text("  12   34", "(2I5)", a, b).ok());
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_TRUE(fio::read_formatted_text(" 1 2 ", "(I5)", a).ok());  // blanks ignored
  EXPECT_EQ(a, 12);
  EXPECT_TRUE(fio::read_formatted_text("1   ", "(BZ,I4)", a).ok());  // blanks as zeros
  EXPECT_EQ(a, 1000);
  EXPECT_TRUE(fio::read_formatted_text("  123", "(F5.2)", x).ok());  // implied decimals
  EXPECT_EQ(x, 1.23f);
  EXPECT_TRUE(fio::read_formatted_text(" 1.5e2", "(F6.2)", x).ok());
  EXPECT_EQ(x, 150.0f);
  EXPECT_TRUE(fio::read_formatted_text("   12.5E-01", "(E11.3)", x).ok());
  EXPECT_EQ(x, 1.25f);
  EXPECT_TRUE(fio::read_formatted_text("   1.5D+03", "(D10.3)", d).ok());
  EXPECT_EQ(d, 1500.0);
  EXPECT_TRUE(fio::read_formatted_text("  1.5 2.5", "(2G5.1)", x, y).ok());
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(y, 2.5f);
  EXPECT_TRUE(fio::read_formatted_text("     ", "(F5.2)", x).ok());  // empty field is 0
  EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(fio::read_formatted_text("12345678", "(2X,I2,T1,I2)", a, b).ok());
  EXPECT_EQ(a, 34);
  EXPECT_EQ(b, 12);
  EXPECT_TRUE(fio::read_formatted_text("   1.0000000000000000E+00", "(E25.16)", d).ok());
  EXPECT_EQ(d, 1.0);
  EXPECT_TRUE(fio::read_formatted_text("12", "(I5)", a).ok());  // short record padded
  EXPECT_EQ(a, 12);
  bool l = false;
  EXPECT_TRUE(fio::read_formatted_text("  .TRUE.", "(L8)", l).ok());
  EXPECT_TRUE(l);
}

TEST(FormattedInput, TextFields) {
  std::string s;
  EXPECT_TRUE(fio::read_formatted_text("ab", "(A)", fio::fixed(s, 4)).ok());
  EXPECT_EQ(s, "ab  ");
  EXPECT_TRUE(fio::read_formatted_text("abcdefgh", "(A6)", fio::fixed(s, 4)).ok());
  EXPECT_EQ(s, "cdef");  // the last four of the six
  EXPECT_TRUE(fio::read_formatted_text("abcdefgh", "(A2)", fio::fixed(s, 4)).ok());
  EXPECT_EQ(s, "ab  ");
  EXPECT_TRUE(fio::read_formatted_text("abc def  ", "(A)", s).ok());
  EXPECT_EQ(s, "abc def  ");
}

TEST(FormattedInput, ArraysOverRecordsAndErrors) {
  std::vector<int> v(5, 0);
  EXPECT_TRUE(fio::read_formatted_text("1 2 3 4 5 6 7 8 9 0", "(5I2)", v).ok());
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5}));
  std::vector<int> w(5, 0);
  EXPECT_TRUE(fio::read_formatted_text("  1  2\n  3  4\n  5", "(2I3)", w).ok());  // reversion
  EXPECT_EQ(w, (std::vector<int>{1, 2, 3, 4, 5}));
  std::vector<double> a(3, 0);
  EXPECT_TRUE(fio::read_formatted_text("    1.5000    2.5000\n    3.5000", "(2F10.4)", a).ok());
  EXPECT_EQ(a, (std::vector<double>{1.5, 2.5, 3.5}));

  int i = 7;
  EXPECT_EQ(fio::read_formatted_text("  xx", "(I4)", i).code, fio::kReadValue);
  EXPECT_EQ(fio::read_formatted_text("-", "(I3)", i).code, fio::kReadValue);
  EXPECT_EQ(fio::read_formatted_text("99999999999", "(I11)", i).code, fio::kReadValue);
  EXPECT_EQ(i, 7);
  int j = 0;
  EXPECT_EQ(fio::read_formatted_text("1", "(I3/I3)", i, j).code, fio::kEndOfFile);
  double d = 0;
  EXPECT_EQ(fio::read_formatted_text("1.5", "(I3)", d).code, fio::kFormatError);
}

}  // namespace
