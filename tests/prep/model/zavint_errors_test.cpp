// Faulty model sections: each ends the run with exit code 16 after its
// lines on ZAV_LOG and its texts in the run log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

namespace zp = zav::prep;

namespace zav_test {

namespace {

// One row per fault, filled by position. A row that needs a later member must give those before
// it: the $VAR_STR rows pass a value for reduce, the $SOL_PEV rows one for reduce and one for
// var_str. New members belong at the end, with a default, so that the rows keep their meaning.
struct FaultCase {
  std::string name;
  // Decides how the section is read: the rows for task 2 start with five counts, as in 3 1 1 0 0,
  // those for 11 and 12 with the number of traits alone. Absorption lines are refused under 11 and
  // read under 12.
  int itask;
  // Reading order is the trait count, absorption lines if present, one line per trait for the
  // model, then for the random effects, then for the regressions, and last the zero residual
  // covariances. Z4OneNumber shows it: 2 traits, two model lines, 0 random effects twice, 0
  // regressions twice, 1 pair, and a pair line that holds one number.
  std::vector<std::string> lines;
  std::vector<std::string> zav_log;  // texts expected on ZAV_LOG
  std::vector<std::string> run_log;  // texts expected in the run log
  // Text of $REDUCE: a line per trait with one value per random effect. A value of 3 fails for
  // base(), whose only random factor has a single trait.
  std::string reduce = {};
  std::vector<zp::VarStrSpec> var_str = {};
  // The error text counts the items of this list from 1, so {1, 2} is reported for item 2.
  std::vector<std::int32_t> sol_pev = {};
};

// Sets the fields the faulty rows need and leaves the others as VarStrSpec builds them. For type
// GROUP, assoc is the integer input number of the group variable, so 9 fails against five integer
// inputs.
zp::VarStrSpec var_str(std::int32_t factor, const std::string& type, std::int32_t assoc = 0) {
  zp::VarStrSpec v;
  v.vs_factor = factor;
  v.vs_type = type;
  v.vs_assoc = assoc;
  return v;
}

// One trait: herd fixed, animal random, no regressions, no zero covariances.
std::vector<std::string> base(std::vector<std::string> model = {"1 0 2 1 3"},
                              std::vector<std::string> random = {"1 1"},
                              std::vector<std::string> rest = {"0", "0"}) {
  std::vector<std::string> s{"1"};
  s.insert(s.end(), model.begin(), model.end());
  s.insert(s.end(), random.begin(), random.end());
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

// Many faults lie in the numbers alone. 1 0 2 1[3] asks for three effects where two are announced,
// and 1 0 3 5[2] gives two of three. Among the regressions, [5:4,0] runs from input 5 back to 4,
// 4(9) nests within effect 9 of a model with two, and 4(1 0) puts the nested regression before the
// overall one.
const std::vector<FaultCase> kCases = {
    {"FiveCountsNeeded",
     2,
     {"2 1 0 1"},
     {"ERROR - Reading line with number of traits"},
     {"Reading line with number of traits", "Found 4 values, but expects 5 integer values"}},
    {"TypeCountsSum",
     2,
     {"3 1 1 0 0"},
     {"Problem:------> nt /= NGaussTraits+NRightCensTraits+NCatTraits+NBinTraits"},
     {"nt /= NGaussTraits+NRightCensTraits+NCatTraits+NBinTraits"}},
    {"TooManyTraits",
     2,
     {"32 32 0 0 0"},
     {"Problem:------> No of traits out of bounds."},
     {"No of traits out of bounds", "ZAV can max handel 31 traits"}},
    {"NoTraits",
     11,
     {"0"},
     {"                ZAV can max handel 31 traits"},
     {"No of traits out of bounds"}},
    {"AbsorptionForZav4",
     11,
     {"2", "1 5", "1 5"},
     {"ABSORPTION NOT ALLOWED FOR THIS TASK"},
     {"ABSORPTION NOT ALLOWED FOR THIS TASK"}},
    {"AbsorptionInconsistent",
     12,
     {"2", "1 5", "1 4"},
     {"ERROR - Effects to be absorbed (solved by GS) are", "        not consistent across traits"},
     {"Effects to be absorbed (solved by GS) are", "not consistent across traits"}},
    {"AbsorbedInputOutOfRange",
     12,
     {"1", "1 9"},
     {"Integer input no. for absorbed effect: 1 is: 9"},
     {"Reading line with effects to absorbe for trait 1",
      "Legal values are from 1 to no. of integers specified on the $DATA line"}},
    {"RepeatShort",
     11,
     base({"1 0 3 5[2]"}),
     {},
     {"Reading model line for trait 1", "No. class effects specified:3",
      "Only 2 input variables specified"}},
    {"ExtraInputs",
     11,
     base({"1 0 2 1 2 3"}),
     {},
     {"The line contains additional input variables"}},
    {"BracketBeforeParen",
     11,
     base({"1 0 1 5[2](0)"}),
     {"        spefifications in '()' must come before '[]'"},
     {"Reading model line for trait: 1", "Spefifications in () must come before []"}},
    {"EffectInputOutOfRange",
     11,
     base({"1 0 1 9"}),
     {"ERROR - Reading model line for trait: 1", "        Integer input no. for effect: 1 is: 9"},
     {"Integer input no. for effect: 1 is: 9",
      "Legal values are from 0 to no. of integers specified on the $DATA line"}},
    {"TraitInputOutOfRange",
     11,
     base({"9 0 1 1"}),
     {},
     {"Error reading model line for trait no. 1", "Real input number for trait specified: 9",
      "Legal input number is 1-7"}},
    {"RepeatPastCount",
     11,
     base({"1 0 2 1[3]"}),
     {},
     {"No. class effects specified:2", "Repeat count [3] of effect 1 gives more class effects"}},
    {"WeightOnBinaryTrait",
     2,
     {"2 1 0 0 1", "1 0 1 1", "2 3 1 1"},
     {"A weight variable has been assigned to trait2", " A situation not handled!"},
     {"A weight variable has been assigned to trait 2",
      "ZAV can not performe weighted analysis for:"}},
    {"PlusFirst",
     11,
     base({"1 0 2 1 3"}, {"1 +1"}),
     {"ERROR - First item after number of random effects must be an integer number"},
     {"Reading random effect specification for trait: 1", "Input read:", "1 +1"}},
    {"RandomItemsCount",
     11,
     base({"1 0 3 1 3 4"}, {"2 1 2 3"}),
     {"ERROR - In the RANDOM line for trait1", "        but effect specification includes:3"},
     {"Specification of random effects for trait: 1",
      "Number specified: 2, but effect specification includes: 3"}},
    {"RandomAboveEffects",
     11,
     base({"1 0 1 3"}, {"2 1 2"}),
     {"        specified no. of random effects:   2"},
     {"Reading specification of random effects for trait 1"}},
    {"MatrixNumberBelowOne",
     11,
     base({"1 0 2 1 3"}, {"1 0"}),
     {"ERROR - Reading no. of random effect: 1"},
     {"Reading random effect specification: 1 for trait: 1",
      "(Co)variance matrix number must be 1 or more, it is: 0"}},
    {"MatrixNumberGap",
     11,
     base({"1 0 2 3 4"}, {"2 1 3"}),
     {"ERROR - The largest CV-matrix number specified is:3"},
     {"The largest CV-matrix number specified is:3", "But not all CV-matrices 1 - 3",
      "are used across traits"}},
    {"R4TooFewSpecifications",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"3 4 5"}),
     {"ERROR - Reading covariable input", "        Regression no3"},
     {"Specification of regression effect(s) for trait: 1", "Covariable no. 3"}},
    {"R4AboveRealInputs",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"1 8"}),
     {"        Input no. must be between 1 and 7"},
     {"Covariable no. 1. Input no. > 7"}},
    {"R5NoClosingBracket",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"1 4(0"}),
     {"        No closing bracket ')' in specification of nesting"},
     {"No closing bracket ')' in specification of nesting", "Input read: 1 4(0"}},
    {"R9NoColon",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"2 [45,0]"}),
     {"        No ':' to separate 1'st and last covariable input no."},
     {"No ':' to separate 1'st and last covariable input no."}},
    {"R14RangeReversed",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"2 [5:4,0]"}),
     {"        1'st input no.5 > last input no.4"},
     {"Specification of regression effect(s) within '[]' for trait: 1",
      "1'st input no. 5 > last input no. 4"}},
    {"R16UnknownOption",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"2 [4:5,0,X]"}),
     {"ERROR - Reading additional options for specification"},
     {"Error reading effect for nesting within '[]'"}},
    {"R17EmptyNesting",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"1 4()"}),
     {"        Number of covariables found:          0"},
     {"Total number of regressions specified: 1", "Number of covariables found: 0"}},
    {"R18NestingOutOfRange",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"1 4(9)"}),
     {"     Specified effect no. for nesting: 9"},
     {"Nesting of a regression is not within a fixed or random effect",
      "Specified effect no. for nesting: 9"}},
    {"R19OverallAfterNested",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"2 4(1 0)"}),
     {"  nreg(i), (regef(i,k),k=1,nreg(i)):"},
     {"A general regression for a covariable was not specified", "before nested co-variables"}},
    {"R20Interleaved",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"3 4 5 4"}),
     {" you hav not fully specified nesting of at"},
     {"Nesting of at least one  covariable has not been completed"}},
    {"Z2SingleTrait",
     11,
     base({"1 0 2 1 3"}, {"1 1"}, {"0", "1", "1 1"}),
     {"ERROR-NO OF ZERO RESIDUAL COVARIANCES OUT OF BOUNDS"},
     {"Number specified: 1", "But this is a single trait analysis (no residual covariances)"}},
    {"Z4OneNumber",
     11,
     {"2", "1 0 1 1", "2 0 1 1", "0", "0", "0", "0", "1", "1"},
     {"The line must contain 2 integer values"},
     {"The line must contain 2 integer values (trait numbers):", "The line read: 1"}},
    {"Z5TraitOutOfRange",
     11,
     {"2", "1 0 1 1", "2 0 1 1", "0", "0", "0", "0", "1", "1 5"},
     {"ERROR-ILLEGAL TRAIT NO IN ZERO COVARIANCES"},
     {"One or both traits number out of bound on line no.: 1"}},
    {"Q1ReduceShort",
     11,
     base(),
     {"ERROR - reading description of rank reduction"},
     {"Reduced rank specification for trait: 1", "Expect: 1 integer values"},
     " \n"},
    {"ReduceBlockAboveFactor",
     11,
     base(),
     {"        trait block 3 of random effect 1"},
     {"Reduced rank specification for trait: 1", "Trait block 3 of random effect 1"},
     " 3\n"},
    {"V1FactorOutOfRange",
     11,
     base(),
     {"       and random factor no. 5 is specified,"},
     {"Error in $VAR_STR specification line no.: 1",
      "Specified random factor no. 5, but there is only 2"},
     "",
     {var_str(5, "PED")}},
    {"V2GroupOnRandomFactor",
     11,
     base(),
     {"ERROR: Variance structure GROUP is specified for random factor1"},
     {"GROUP variance structure specified for random factor no.: 1",
      "GROUP structure is only valid for the residual co-variance matrix (no. 2)"},
     "",
     {var_str(1, "GROUP", 1)}},
    {"GroupVariableOutOfRange",
     11,
     base(),
     {},
     {"Integer input no. of the GROUP variable: 9"},
     "",
     {var_str(2, "GROUP", 9)}},
    // The count is that of the random factors: the residual is none of them.
    {"SolPevFactorOutOfRange",
     11,
     base(),
     {"In the $SOL_PEV section random factor no. 7",
      "       but there is only 1 random factors in the model(s)"},
     {"Specified random factor no. 7, but there is only 1"},
     "",
     {},
     {7}},
    {"SolPevNamesTheResidual",
     11,
     base(),
     {"In the $SOL_PEV section random factor no. 2"},
     {"Error in $SOL_PEV specification, item no.: 2",
      "Specified random factor no. 2, but there is only 1"},
     "",
     {},
     {1, 2}},
};

// ModelDirTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class ModelFault : public ModelDirTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ModelFault, ReportsAndExits16) {
  const FaultCase& fc = GetParam();
  // The limits in the expected texts follow from these lists: five integer inputs, so 9 is out of
  // range, and seven real inputs, so covariable input 8 is refused. Adding or removing a name
  // changes which rows are faulty.
  auto d = directive(fc.itask, {"herd", "sex", "animal", "dam", "pe"},
                     {"y1", "y2", "w1", "age", "dim", "x1", "x2"});
  d.VAR_STR_TABLE = fc.var_str;
  d.SOL_PEV_LIST = fc.sol_pev;
  // The statement runs in a child process, so nothing it stores in memory reaches this test. What
  // can be checked afterwards is the exit code and the two log files it leaves behind.
  EXPECT_EXIT(interpret(d, section(fc.lines), fc.reduce), ::testing::ExitedWithCode(16), "");
  const std::string zlog = zav_log();
  // Each text is searched for on its own, so neither order nor adjacency is tested. A row with an
  // empty list, such as RepeatShort, checks nothing on ZAV_LOG and relies on the run log.
  for (const auto& t : fc.zav_log) EXPECT_NE(zlog.find(t), std::string::npos) << "ZAV_LOG: " << t;
  const std::string rlog = run_log();
  for (const auto& t : fc.run_log) EXPECT_NE(rlog.find(t), std::string::npos) << "run log: " << t;
  // Ties the exit code to the program's own termination message, which each row must reach
  // whatever its fault.
  EXPECT_NE(rlog.find("Program terminates with exit code 16"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ModelFault, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace

}  // namespace zav_test
