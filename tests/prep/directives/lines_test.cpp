// Logical lines of the directive file, the word helpers, and the faults of
// the file itself that end ZAV1 at once.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "prep/directives/lines.h"
#include "prep/directives/words.h"
#include "prep/prep_test_util.h"
#include "test_util.h"

namespace {

using zav::prep::DirectiveLines;
using zav_prep_test::has_block;
using zav_prep_test::indent;

// The reader is tested in memory through read_all(), which stores one Result per call, the closing
// one included, so a list is one longer than the lines found. Faults that end the run are tested
// on the program itself, in a scratch directory, by what the listing shows and what the log lacks.
struct Result {
  int code;
  std::string line;
};

std::vector<Result> read_all(const std::string& text) {
  // A string stream cannot be copied. Shared ownership lets the callback that holds it be copied,
  // and keeps the stream alive as long as the callback.
  auto in = std::make_shared<std::istringstream>(text);
  // 0 hands over a raw line without its line feed, -1 reports the end. A CR before the line feed
  // stays in the text, which the next but one test relies on.
  DirectiveLines lines([in](std::string& l) { return std::getline(*in, l) ? 0 : -1; });
  std::vector<Result> out;
  for (;;) {
    const int r = lines.NEXT_DIRECTIVE_LINE();
    out.push_back({r, lines.current()});
    if (r < 0) return out;
  }
}

TEST(DirectiveLines, CommentsBlanksContinuationsAndKeywords) {
  const auto r = read_all(
      "# only a comment\n"
      "\n"
      "   $DATA ASCII (1,1,0) d\n"
      "x $DATA\n"
      "$MODEL  file.dir   # my model\n"
      "$VAR_STR 1 PED 1 ASCII /\n"
      "\n"
      "! a comment line\n"
      "ped.txt\n"
      "$ANALYSES 1 1 0 0\n"
      "$COMMENTS\n");
  // Six logical lines and the end. ASSERT is needed, as the checks below index up to r[5].
  ASSERT_GE(r.size(), 7u);
  EXPECT_EQ(r[0].code, 3);
  EXPECT_EQ(r[0].line, "DATA ASCII (1,1,0) d");
  EXPECT_EQ(r[1].code, 0);
  EXPECT_EQ(r[1].line, "x $DATA");
  EXPECT_EQ(r[2].code, 5);
  EXPECT_EQ(r[2].line, "MODEL file.dir");
  EXPECT_EQ(r[3].code, 7);
  // The / is dropped and the next line with content is joined on, over the blank line and the
  // comment line between. The blank before the / keeps the words apart; without one, abc/ and def
  // become abcdef in the next test.
  EXPECT_EQ(r[3].line, "VAR_STR 1 PED 1 ASCII ped.txt");
  // The plural is taken as ANALYSE, keyword 2. This does not hold for every keyword: PRIORS, with
  // six letters, ends the run in the fatal cases below.
  EXPECT_EQ(r[4].code, 2);
  EXPECT_EQ(r[4].line, "ANALYSES 1 1 0 0");  // the line keeps its "S"
  EXPECT_EQ(r[5].code, 1);
}

TEST(DirectiveLines, TabsAndContinuationEdges) {
  const auto r = read_all(
      "\t$DATA ASCII (1,1,0) d\n"  // the tab is not a blank when the line is left-adjusted
      "a\t\tb   c\n"
      "abc/\n"
      "def\n"
      "text # a comment that ends in a CR\r\n"
      "x /\n");  // the end of the file while a continuation is awaited
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].code, 0);
  EXPECT_EQ(r[0].line, "$DATA ASCII (1,1,0) d");
  EXPECT_EQ(r[1].line, "a b c");
  EXPECT_EQ(r[2].line, "abcdef");
  EXPECT_EQ(r[3].line, "text");  // the CR went with the comment
  // The unfinished x is not handed over as a line; the end takes its place, so four lines and the
  // end make 5.
  EXPECT_EQ(r[4].code, -1);
  EXPECT_EQ(read_all("# nothing\n\n   \n! but comments\n")[0].code, -1);
}

TEST(DirectiveLines, CompressBlanks) {
  std::string s = "a  b   c    ";
  // Works in place and returns the new length: three letters and two single blanks make 5, without
  // the trailing blanks. What lies beyond that length is not checked here.
  EXPECT_EQ(zav::prep::COMPRESS_BLANKS(s), 5);
  EXPECT_EQ(s.substr(0, 5), "a b c");
}

TEST(DirectiveWords, IsNumberAndCountWords) {
  using zav::prep::COUNT_WORDS;
  using zav::prep::IS_NUMBER;
  EXPECT_TRUE(IS_NUMBER("3", 1));
  EXPECT_TRUE(IS_NUMBER("3.5E2"));
  EXPECT_TRUE(IS_NUMBER("12 ASCII"));
  EXPECT_TRUE(IS_NUMBER("1,2"));
  // A separator alone passes, so a true result does not promise that digits are present.
  EXPECT_TRUE(IS_NUMBER(","));
  EXPECT_TRUE(IS_NUMBER("/"));
  EXPECT_FALSE(IS_NUMBER("ASCII"));
  EXPECT_FALSE(IS_NUMBER("   "));
  EXPECT_FALSE(IS_NUMBER(""));
  // The second argument limits how many characters are looked at; with 0 there is nothing to
  // judge. In the same way COUNT_WORDS with 3 sees only "a b" and counts 2.
  EXPECT_FALSE(IS_NUMBER("3", 0));
  EXPECT_EQ(COUNT_WORDS("4 2 1 0 1"), 5);
  EXPECT_EQ(COUNT_WORDS("  7   8"), 2);
  EXPECT_EQ(COUNT_WORDS("    "), 0);
  EXPECT_EQ(COUNT_WORDS("a b c", 3), 2);
  EXPECT_EQ(COUNT_WORDS(std::string(1500, 'x')), 1);
}

// Faults of the file that end the run at once: the listing shows the
// report, the run log has no directive-error line.
struct FatalCase {
  // Becomes the test name, so it must be unique and made of letters, digits or underscores.
  std::string name;
  std::string directives;
  std::vector<std::string> block;
};

class FatalLineTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalLineTest, StopsWithItsReport) {
  const FatalCase& c = GetParam();
  zav_test::ScratchDir dir;
  dir.write("dir.txt", c.directives);
  dir.write("data.txt", "1\n");
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_TRUE(has_block(r.out, c.block));
  // A stop at once is told from a collected error by what is missing, as exit status 16 is the
  // same for both.
  EXPECT_EQ(dir.read("ZAV1.log").find("Error(s) detected"), std::string::npos);
  EXPECT_EQ(r.out.find("Type of analyse"), std::string::npos);
}

std::vector<std::string> ind(std::initializer_list<std::string> lines) {
  std::vector<std::string> v;
  for (const auto& l : lines) v.push_back(l.empty() ? l : indent(l));
  return v;
}

// The dashes in a block mark the refused word under the echoed line. In "DATA ASCII (3,x,-9999)"
// the x has 14 characters before it, hence 14 blanks and one dash; abc after "SOL_PEV " gets 8
// blanks and three dashes.
INSTANTIATE_TEST_SUITE_P(
    Lines, FatalLineTest,
    ::testing::Values(
        FatalCase{
            "CarriageReturn", "$ANALYSE 1 1 0 0\r\n",
            ind({"", "ERROR while reading the driver file.", "",
                 "Format of the driver file is not correct.", "",
                 "The format should be ASCII and all lines should end",
                 "with a LF (line feed), but they seems to end with",
                 "CR (carriage return) followed by LF.", "",
                 "The CR could have been generated while moving the",
                 "file from one computer environment to another.", "", "Program terminates"})},
        FatalCase{"LoneCarriageReturn", "$ANALYSE 1 1 0 0\n\r\n",
                  ind({"Format of the driver file is not correct."})},
        FatalCase{
            "UnknownKeyword", "$ANALYSE 1 1 0 0\n$Analyse 1 1 0 0\n",
            ind({"", "ERROR - unknown keyword in directives to ZAV", "", "Keyword read : Analyse",
                 "", "Legal keywords are:", "COMMENT", "ANALYSE", "DATA"})},
        FatalCase{"PluralOfSixLetters", "$PRIORS\n", ind({"Keyword read : PRIORS"})},
        FatalCase{"DollarAlone", "$ANALYSE 1 1 0 0\n$\n",
                  ind({"Keyword read :", "", "Legal keywords are:"})},
        FatalCase{
            "OnlyComments", "# nothing\n\n",
            ind({"ERROR - Unexpected EOF for file with directives", "", "Program terminates"})},
        FatalCase{"NoKeywordFirst", "ANALYSE 1 1 0 0\n$DATA\n",
                  ind({"ERROR - No lines with key words found in the file with directives", "",
                       "Program terminates"})},
        FatalCase{
            "NotANumber", "$ANALYSE 1 1 0 0\n$DATA ASCII (3,x,-9999) data.txt\n",
            ind({"", "ERROR on keyword line DATA", "A numeric value was expected, but found: x",
                 "DATA ASCII (3,x,-9999) data.txt", std::string(14, ' ') + "-"})},
        FatalCase{
            "SolPevNotANumber", "$ANALYSE 1 1 0 0\n$SOL_PEV abc\n",
            ind({"ERROR on keyword line SOL_PEV", "A numeric value was expected, but found: abc",
                 "SOL_PEV abc", "        ---"})},
        FatalCase{"VarStrFactorNotANumber",
                  "$ANALYSE 1 1 0 0\n$VAR_STR 1 PED 1 ASCII p\n2 COR ASCII c\n",
                  ind({"ERROR on keyword line VAR_STR",
                       "A numeric value was expected, but found: COR", "2 COR ASCII c", "  ---"})},
        FatalCase{"UnreadableMixture",
                  "$ANALYSE 2 0 0 0\n$DATA ASCII (1,1,0) data.txt\n$MIXTURE\n$MODEL\n1\n",
                  ind({"ERROR - Reading the real variable number on the $MIXTURE keyword line"})}),
    [](const ::testing::TestParamInfo<FatalCase>& i) { return i.param.name; });

TEST(DirectiveLinesEndToEnd, CommentWithCarriageReturnPassesAndTabLineIsAModelLine) {
  zav_test::ScratchDir dir;
  dir.write("data.txt", "1\n");
  dir.write("dir.txt",
            "$ANALYSE 1 1 0 0 # task\r\n$DATA ASCII (1,1,0) data.txt\n$MODEL\n1 1 0 0\n"
            "\t$DATA ASCII (1,1,0) d\n");
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  EXPECT_EQ(r.exit_status, 16);
  // The CR sits behind a # and goes with the comment, so the run is not stopped as in the
  // CarriageReturn case.
  EXPECT_NE(dir.read("ZAV1.log").find("Process DIR file"), std::string::npos) << r.out;
  // Each model line is copied with one leading blank. The tab line is among them with its $ kept,
  // because it was not taken as a keyword line and so did not end the $MODEL section.
  EXPECT_EQ(dir.read("ZAV1.dir"), " 1 1 0 0\n $DATA ASCII (1,1,0) d\n");
}

}  // namespace
