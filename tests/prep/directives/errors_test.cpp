// The numbered messages of the directive reader, one faulty directive file
// each: the message, its class (E error, W warning, S stop) and the ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prep/prep_test_util.h"
#include "test_util.h"

namespace {

// Each class is told by the trace it leaves, since the exit status is 16 for all three. A row of
// cases() becomes a directive file in a scratch directory, ZAV1 reads it, and the test looks for
// the message in the listing and for two marks in the run log. An E row leaves the error mark and
// ends with the directive phase, a W row goes on to the next phase without that mark, and an S row
// leaves neither.
enum class Effect { E, W, S };

// One row of the table. The rows fill the fields by position, so a change of order here must be
// made in cases() too.
struct Case {
  // Used in test names and failure output only, not compared with what the program prints. It need
  // not be unique: 2, 27, 40, 52 and 57 occur more than once.
  int code;
  // Full text of dir.txt. A section can be appended directly to a kTask string because each of
  // those ends in a line feed.
  std::string directives;
  // An empty string stands for a blank line. A row may hold just part of a report: the second row
  // of code 40 has one line where the first has three.
  std::vector<std::string> lines;  // message lines, in order (without the nine blanks)
  Effect effect;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it a row would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "code " << c.code;
}

// The smallest good file of each task; a case appends its faulty sections.
const std::string kTask1 = "$ANALYSE 1 1 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1 1 0 0\n";
// Differs from kTask1 in the $ANALYSE line alone. Task 1 refuses sections such as $MIXTURE and
// $CENS outright, so a fault inside one of them is only reached from this base.
const std::string kTask2 = "$ANALYSE 2 0 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1 1 0 0\n";
// Tasks 11 and 12 get a $PRIOR section as well. The rows that write their own $ANALYSE line for
// these tasks, as for codes 15 and 27, carry one too.
const std::string kTask11 =
    "$ANALYSE 11 8 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1 1 0 0\n$PRIOR\n1 1 1 1\n";
// With task 1 a $PRECOND line is refused by code 52; here its wrong letters S S S are reached and
// give code 53. $SOL_COV and $SOL_PEV are the reverse: codes 38 and 54 refuse them for this very
// task.
const std::string kTask12 =
    "$ANALYSE 12 2 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1 1 0 0\n$PRIOR\n1 1 1 1\n";
// First line of the reports of codes 17, 18, 20, 49 and 50. The factor number is part of the text,
// so a row can share it only if its directive names random factor 1.
const std::string kVs = "ERROR - On $VAR_STR keyword line for random factor :   1";
const std::string kCens = "ERROR - On $CENS directive line for trait  1";

// Builds the rows by adding a faulty section to a base file, or by writing a whole file where the
// base itself has to differ. The position of a row is part of its test name, so inserting one in
// the middle renames the tests after it.
std::vector<Case> cases() {
  // Message 56 is for more than 31 $CURE lines, so 32 are the fewest that set it off. The lines
  // are identical, as only their number matters here.
  std::string cure32;
  for (int i = 0; i < 32; ++i) cure32 += "$CURE 1 2 1 2\n";
  // One text line more than the 10 that get printed, which brings warning 11. The 81 characters in
  // the row of code 12 pass the limit of 80 in the same way.
  std::string comments11 = "$COMMENT\n";
  for (int i = 0; i < 11; ++i) comments11 += "line\n";
  // The expected numbers follow from the directives, so the two must be changed together. On the
  // $DATA line, (2,1,-9) declares 2 integer and 1 real variable, 3 names in all: the four names a
  // b c d give code 4, the single name a gives code 5. In $SOL_COV the first integer is the count
  // of equations: 3 10 20 has 2 numbers where 3 are expected (code 41), and 2 10 20 30 has one too
  // many, so code 42 reports the 30.
  return {
      {1,
       kTask1 + "$ANALYSE 1 1 0 0\n",
       {"ERROR - ANALYSE keyword must only appear once"},
       Effect::E},
      {2,
       "$ANALYSE 1 1 0 0\n$DATA ascii (2,1,-9) data.txt\n$MODEL\n1\n",
       {"ERROR - Specification on keyword line DATA is misspelled or incomplete",
        "        The word \"ascii\" where ASCII or BINARY (in capitals) is expected"},
       Effect::E},
      // A misspelt word inside the line is named.
      {2,
       "$ANALYSE 1 1 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n"
       "$VAR_STR 1 PED 1 ASCI data.txt\n",
       {"ERROR - Specification on keyword line VAR_STR is misspelled or incomplete",
        "        The word \"ASCI\" where ASCII or BINARY (in capitals) is expected"},
       Effect::E},
      {3,
       "$ANALYSE 1 1 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n$COMMENT\n",
       {"ERROR - No model description or file name with model description specifiec"},
       Effect::E},
      {4,
       kTask1 + "$VARIABLE\na b c d\n",
       {"ERROR - To many variable names specified.",
        "        The DATA line sayes:", "             2 integer variables and     1 real variables",
        "", "        A total of   4 variable names found"},
       Effect::E},
      {5, kTask1 + "$VARIABLE\na\n", {"ERROR - To few variable names specified."}, Effect::E},
      {6,
       "$ANALYSE 1 1 0 0\n$DATA ASCII (2,1,-9) data.txt\n",
       {"ERROR - Required KEYWORD line MODEL      not found"},
       Effect::E},
      {7,
       "$ANALYSE 1 1 0 0\n$DATA ASCII (2,1,-9) nodata.txt\n$MODEL\n1\n",
       {"Error - DATA file :nodata.txt not found"},
       Effect::E},
      {8,
       "$ANALYSE 1 1 0 0\n$DATA\n$MODEL\n1\n",
       {"ERROR - No data description found in the file with directives"},
       Effect::E},
      {10,
       kTask1 + "$OLDSOL\n",
       {"ERROR - OLDSOL keyword specified, but no file name given"},
       Effect::E},
      {11,
       kTask1 + comments11,
       {"WARNING - more then 10 lines with user comments. Only the first 10 lines printed"},
       Effect::W},
      {12,
       kTask1 + "$COMMENT\n" + std::string(81, 'c') + "\n",
       {"WARNING - at least one line with user comments is longer than 80 characters.",
        std::string(11, ' ') + "Only the first 80 characters printed"},
       Effect::W},
      {13,
       "$ANALYSE 1 1\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n",
       {"WARNING - wrong format or missing informations on the $ANALYSE keyword line.", "",
        "        Format for the $ANALYAE keyword line is:",
        "        $ANAYLSE task method scaling testprint", "", "        Specified keyword line:",
        "        $ANAYLSE 1 1", "        The values not read are taken as 0"},
       Effect::W},
      {14,
       "$ANALYSE 3 0 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n",
       {"ERROR - On $ANALYSE keyword line: Task=   3", "",
        "        Legal tasks are:", "          1: AI-REML", "          2: QORN",
        "         11: BLUE & BLUP - ZAV4", "         12: BLUE & BLUP - ZAV5"},
       Effect::E},
      {15,
       "$ANALYSE 12 1 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n$PRIOR\n1\n",
       {"ERROR - On $ANALYSE keyword line: Task   =  12", std::string(34, ' ') + "Method =   1", "",
        "        Legal methods for TASK  12 (BLUE & BLUP - ZAV5) are:", "",
        std::string(31, ' ') + "  2: PRECOND. CONJUGATE GRADIENT",
        std::string(31, ' ') + "  3: PRECOND. MINRES"},
       Effect::E},
      {16,
       kTask1 + "$VAR_STR 0 PED 1 ASCII data.txt\n",
       {"ERROR - Random efffect no. on the VAR_STR keyword line must be > 0"},
       Effect::E},
      {17,
       kTask1 + "$VAR_STR 1 SNP ASCII data.txt\n",
       {kVs, "        Specified variance structure type          : SNP", "",
        "        Legal type of variance structure are:", "          PED", "          GROUP",
        "          ABS_QTL", "          DOM", "          COR", "          PGMIX", "          GREL",
        "          PGMIX_S", "          PGMIX_R"},
       Effect::E},
      {18,
       kTask1 + "$VAR_STR 1 PED 101 ASCII data.txt\n",
       {kVs, "        Type of variance structure specified       : PED",
        "        Method specified                           : 101", "",
        "        Legal methods are:", "          1: Sire-Dam, with inbreeding"},
       Effect::E},
      {19,
       kTask1 + "$VAR_STR 1 PED 1 ASCII data.txt\n$VAR_STR 1 PED 2 ASCII data.txt\n",
       {"ERROR - Variance structure for random factor :   1", "        specified   2 times"},
       Effect::E},
      {20,
       kTask1 + "$VAR_STR 1 GROUP 7\n",
       {kVs, "        Type of variance structure specified       : GROUP",
        "        Interger input no.                         :   7", "",
        "        Legal integer input no.                    ; 1 -  2"},
       Effect::E},
      {22,
       kTask1 + "$REDUCE\n$COMMENT\n",
       {"ERROR - No reduce description specified",
        "        One description line per trait is expected"},
       Effect::E},
      {23,
       kTask2 + "$MIXTURE 5\n",
       {"ERROR - Real variable no. specified for Mixture Model",
        "        must be larger then 0 and less then      1", "",
        "        Specified value :      5"},
       Effect::E},
      {24,
       kTask1 + "$MIXTURE 1\n",
       {"ERROR - Mixture models only implemented for QORN (task =  2)"},
       Effect::E},
      {25,
       kTask2 + "$VAR_REST VAR 1 1\n",
       {"ERROR - Restriction on co-variance components only implemented for ZAVAI (task = 1)"},
       Effect::E},
      {26,
       kTask2 + "$GLMM 1 VARF=BINOMIAL LINK=LOGIT\n",
       {"ERROR - GLMM is only implemented for ZAVAI (task = 1) and ZAV4 (itaks = 11)"},
       Effect::E},
      {27,
       "$ANALYSE 11 13 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n$PRIOR\n1\n$RESIDUAL ASCII\n",
       {"ERROR - Computation of residuals ($RESIDUAL) is not implemented for task = 11, "
        "method = 13",
        "        Residuals are computed by ZAVAI (task = 1), QORN (task = 2), ZAV5 (task = 12)",
        "        and ZAV4 (task = 11) with the methods 8, 9, 10, 14, 15, 20, 21, 22, 30 and 31"},
       Effect::E},
      {27,
       "$ANALYSE 11 4 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n$PRIOR\n1\n$RESIDUAL ASCII\n",
       {"ERROR - Computation of residuals ($RESIDUAL) is not implemented for task = 11, "
        "method =  4"},
       Effect::E},
      {28,
       kTask1 + "$TD_PTD 1 AM\n",
       {"ERROR - Computation of trait deviation is not implemented in ZAVAI (task = 1)"},
       Effect::E},
      {29,
       kTask2 + "$TD_PTD 3\n",
       {"ERROR - Reading random factor number", "", "",
        "ERROR - Wrong model type or model type not specified - legal types are AM or SM", "", "",
        "ERROR - Wrong model type or model type not specified - legal types are AM or SM"},
       Effect::E},
      {30,
       kTask2 + "$TD_PTD 3 XM\n",
       {"ERROR - Wrong model type or model type not specified - legal types are AM or SM"},
       Effect::E},
      {31,
       kTask2 + "$TD_PTD 3 AM x\n",
       {"ERROR - Wrong value for optional parameter - must be an integer value"},
       Effect::E},
      {32,
       kTask1 + "$GLMM_PRED 10 0.1 20 0.1\n",
       {"ERROR - Keyword GLMM_PRED is only legal for ITASK=11 (ZAV4)"},
       Effect::E},
      {33,
       kTask11 + "$GLMM_PRED 10 x\n",
       {"ERROR - Reading max. no. of GLM/GLMM iterations parameters"},
       Effect::E},
      {34,
       kTask11 + "$GLMM_PRED 10 1.5 20 0.5\n",
       {"ERROR - Illegal values for GLM/GLMM number of iterations and convergency criterion",
        "        Number of founds must be >= 1", "        convergency criteria must be < 1.0"},
       Effect::E},
      {35,
       kTask1 + "$VAR_STR 1 PED 2 RAM ASCII data.txt\n",
       {"ERROR - Method specified for computation of A**(-) for random factor      1 is:     2",
        "        This is for setting up an additional A**(-1) for a Reduced Animal Model",
        "        This feature is only implemented in QORN (task = 2)",
        "        The task specified are     1(AI-REML)", "", "Program terminates"},
       Effect::S},
      {36,
       kTask1 + "$VARIABLE\na HY[1:2\n",
       {"ERROR - Reading variable names",
        "        The format XX[i:j] is used, but no closing brackets is found", "",
        "Program terminates"},
       Effect::S},
      {37,
       kTask1 + "$VARIABLE\nHY[2:1]\n",
       {"ERROR - Reading variable names",
        "        When the format XX[i:j] is used both \"i\" and \"j\" must be specified,",
        "        and separated by \":\"", "", "Program terminates"},
       Effect::S},
      {38,
       kTask12 + "$SOL_COV 2 1 2\n",
       {"ERROR - Keyword $SOL_COV is only legal for ITASK=1 (ZAVAI), ITASK=2 (QORN) and ITASK=11 "
        "(ZAV4)"},
       Effect::E},
      {39,
       kTask1 + "$SOL_COV x 1 2\n",
       {"ERROR - Reading number of equations on the $SOL_COV line",
        "        The first non blank after the $SOL_COV keyword",
        "        should be an integer number", "", "        Here it is:x"},
       Effect::E},
      {40,
       kTask1 + "$SOL_COV 1\n",
       {"ERROR - The number of equations on the $SOL_COV line must be >=2 (tasks 1 and 11)", "",
        "        Here it is:  1"},
       Effect::E},
      {40,
       "$ANALYSE 11 21 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL\n1\n$PRIOR\n1\n$SOL_COV 1 5\n",
       {"ERROR - The number of equations on the $SOL_COV line must be >=2 (tasks 1 and 11)"},
       Effect::E},
      {41,
       kTask1 + "$SOL_COV 3 10 20\n",
       {"ERROR - Reading equation numbers on the $SOL_COV line", "",
        "        Here the specification numbers after number of equations is:", "        2", "",
        "        Expected equations numbers is:  3",
        "        (first integer on the $SOL_COV line)"},
       Effect::E},
      {42,
       kTask1 + "$SOL_COV 2 10 20 30\n",
       {"ERROR - Reading equation numbers on the $SOL_COV line", "",
        "        Expected equations numbers is:  2", "        (first integer on the $SOL_COV line)",
        "", "        Additional equation number specification is:", "        30"},
       Effect::E},
      {43,
       kTask1 + "$VAR_STR 1 PGMIX 1 ASCII data.txt data.txt\n",
       {"ERROR - Reading file name for the file with typed animals", "",
        "        Variance structure is specified as PGMIX", "        This requiers 2 files"},
       Effect::E},
      {44,
       kTask1 + "$CENS 1 CENS=1\n",
       {"ERROR - Censoring is only implemented for QORN (task = 2)"},
       Effect::E},
      {45,
       kTask2 + "$CENS 1 XYZ=1\n",
       {kCens, "        Positional parameter \"CENS\" not found  1"},
       Effect::E},
      {46,
       kTask2 + "$CENS 1 CENS 1\n",
       {kCens, "        Expected \"=\" after", "CENS", " not found"},
       Effect::E},
      {47,
       kTask2 + "$CENS 1 CENS=1 XYZABCD=1\n",
       {kCens, "        Expected postitional parameter \"INT_MAX\", but", "XYZABCD=1", "found"},
       Effect::E},
      {49,
       kTask1 + "$VAR_STR 1 PGMIX 4 ASCII data.txt data.txt data.txt\n",
       {kVs, "        Type of variance structure specified       : PGMIX",
        "        Method specified                           :   4", "",
        "        Legal methods for variance structure PGMIX is 1"},
       Effect::E},
      {50,
       kTask1 + "$VAR_STR 1 PGMIX 1 ASCII data.txt data.txt data.txt 0.5 FOO\n",
       {kVs, "        Type of variance structure specified       : PGMIX", "",
        "        Looking for option G-ADJUST, but found     : FOO"},
       Effect::E},
      {52,
       kTask1 + "$PRECOND F T T\n",
       {"ERROR - Keyword $PRECON is only for ZAV5", "", "        Not valied for : AI-REML"},
       Effect::E},
      // Before $ANALYSE the task has no label: the line stays without one.
      {52,
       "$PRECOND F T T\n" + kTask12,
       {"ERROR - Keyword $PRECON is only for ZAV5", "", "        Not valied for :"},
       Effect::E},
      {53,
       kTask12 + "$PRECOND S S S\n",
       {"ERROR - Ilegal specification for $PRECON", "",
        "        See users guide for legal specification"},
       Effect::E},
      {54,
       kTask12 + "$SOL_PEV 1\n",
       {"ERROR - Keyword $SOL_PEV is only valid for",
        "        ZAVAI (itask = 1 and ZAV4 (itask=11)", "",
        "        Not valied for : BLUE & BLUP - ZAV5"},
       Effect::E},
      // Refusals of numbers that would index outside a table later.
      {55,
       kTask1 + "$SOL_PEV 0\n",
       {"ERROR - Random factor no. on the $SOL_PEV keyword line must be > 0",
        "        Specified value :      0"},
       Effect::E},
      {56, kTask2 + cure32, {"ERROR - More than 31 $CURE keyword lines specified"}, Effect::E},
      {57,
       kTask1 + "$GLMM 1 VARF=X LINK=Y OFFSET=9\n",
       {"ERROR - On $GLMM keyword line: OFFSET =     9", "        Legal values are 0 to 1"},
       Effect::E},
      {57,
       kTask2 + "$CENS 1 CENS=3\n",
       {"ERROR - On $CENS keyword line: CENS =     3", "        Legal values are 1 to 2"},
       Effect::E},
      {57,
       kTask2 + "$CURE 1 1 0 2\n",
       {"ERROR - On $CURE keyword line: subject variable =     0"},
       Effect::E},
      {58,
       "$ANALYSE 1 1 0 0\n$DATA ASCII (2,1,-9) data.txt\n$MODEL data.txt\njunk line\n",
       {"WARNING - A line that is not a keyword line follows a section without lines.",
        "        The directive file is not read beyond this line:", "        junk line"},
       Effect::W},
  };
}

class DirectiveErrorTest : public ::testing::TestWithParam<Case> {};

// The listing is checked for the wording and the log for the ending. All checks are EXPECT and not
// ASSERT, so a row with wrong wording still reports whether its ending was right.
TEST_P(DirectiveErrorTest, MessageAndEffect) {
  const Case& c = GetParam();
  zav_test::ScratchDir dir;
  // One small file serves as data, variance structure and model file alike, and must exist before
  // the run. Code 7 names nodata.txt, which is not written here, and so gets the message about a
  // missing file.
  dir.write("data.txt", "1 2 3\n");
  dir.write("dir.txt", c.directives);
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  // Warning rows end with 16 as well: they pass the directives and the run ends later on. The
  // status therefore says nothing about the class of the message.
  EXPECT_EQ(r.exit_status, 16);
  std::vector<std::string> expected;
  // Text lines get the nine blanks that the table leaves out. Empty entries are passed on
  // unchanged, so they stand for lines without the indent.
  for (const auto& l : c.lines) expected.push_back(l.empty() ? l : zav_prep_test::indent(l));
  EXPECT_TRUE(zav_prep_test::has_lines_in_order(r.out, expected)) << "code " << c.code;
  const std::string log = dir.read("ZAV1.log");
  const bool failed =
      log.find("MESSAGE  : Error(s) detected in the directive file") != std::string::npos;
  // The two flags, failed and went_on, give the class: true and false for E, false and true for W,
  // both false for S. Both true fits no class and fails the row, because each branch demands an
  // exact pair.
  const bool went_on = log.find("Process DIR file") != std::string::npos;  // past the directives
  switch (c.effect) {
    case Effect::E:
      // An error of this class does not end the reading where it is found, so one run can report
      // several. The run ends after the directive phase, and the mark of the next phase must be
      // missing.
      EXPECT_TRUE(failed && !went_on) << "code " << c.code << "\n" << r.out;
      EXPECT_NE(log.find("Program terminates with exit code 16"), std::string::npos) << log;
      break;
    case Effect::W:
      EXPECT_TRUE(!failed && went_on) << "code " << c.code << "\n" << r.out;
      break;
    case Effect::S:
      EXPECT_TRUE(!failed && !went_on) << "code " << c.code << "\n" << r.out;
      // This separates a stop at once from a collected error, after which the listing of the
      // analysis can still be printed.
      EXPECT_EQ(r.out.find("Type of analyse"), std::string::npos);  // stopped before the listing
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, DirectiveErrorTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           // The code alone would clash, and GoogleTest refuses duplicate names.
                           // The index counts rows from 0: the two rows of code 2 are the second
                           // and third of the table, giving Code2_1 and Code2_2.
                           return "Code" + std::to_string(i.param.code) + "_" +
                                  std::to_string(i.index);
                         });

}  // namespace
