// The numbered messages of the directive reader.
#include <string>

#include "common/listing.h"
#include "common/stop.h"
#include "prep/directives/reader.h"
#include "prep/directives/text.h"

namespace zav::prep {

namespace {

void o(std::string_view s) { dio::out10(s); }
void o8(std::string_view s) { dio::out10(std::string(8, ' ') + std::string(s)); }
std::string i3(std::int32_t v) { return zav::i_field(v, 3); }
std::string i6(std::int32_t v) { return zav::i_field(v, 6); }
const std::string kVsHead = "ERROR - On $VAR_STR keyword line for random factor : ";
const std::string kVsType = "Type of variance structure specified       : ";
const std::string kVsMethod = "Method specified                           : ";

}  // namespace

void DirectiveReader::DIRECTIVE_ERROR(int code, int keyword_no, std::string_view text_in,
                                      std::int32_t num1, std::int32_t num2, std::int32_t num3) {
  const std::string kw =
      keyword_no >= 1 && keyword_no <= kNumKeywords
          ? std::string(KEYWORDS[static_cast<std::size_t>(keyword_no)])
          : std::string();
  const std::string text(text_in);
  const std::string vs_type_name =
      num2 >= 1 && num2 <= kNumVarStrTypes ? tables_.VS_TYPE(num2) : std::string();
  Listing page(st_.run);
  bool error = true;   // E: sets the errors-found flag
  bool stop = false;   // S: ends the run after the message

  switch (code) {
    case 1:
      o(""), o("ERROR - " + kw + " keyword must only appear once");
      break;
    case 2:
      o(""), o("ERROR - Specification on keyword line " + kw + " is misspelled or incomplete");
      break;
    case 3:
      o(""), o("ERROR - No model description or file name with model description specifiec");
      break;
    case 4:
    case 5:
      o("");
      o(code == 4 ? "ERROR - To many variable names specified." : "ERROR - To few variable names specified.");
      o8("The DATA line sayes:");
      o8(i6(info_.N_INT_INP) + " integer variables and" + i6(info_.N_REAL_INP) + " real variables");
      o("");
      o8("A total of " + i3(num1) + " variable names found");
      break;
    case 6:
      o(""), o("ERROR - Required KEYWORD line " + text::pad(kw, 10) + " not found");
      break;
    case 7:
      o(""), o("Error - " + kw + " file :" + text::trim_right(text) + " not found");
      break;
    case 8:
      o(""), o("ERROR - No data description found in the file with directives");
      break;
    case 10:
      o(""), o("ERROR - " + text + " keyword specified, but no file name given");
      break;
    case 11:
      o(""), o("WARNING - more then 10 lines with user comments. Only the first 10 lines printed");
      error = false, page.count(2);
      break;
    case 12:
      o(""), o("WARNING - at least one line with user comments is longer than 80 characters.");
      o(std::string(11, ' ') + "Only the first 80 characters printed");
      error = false, page.count(3);
      break;
    case 13:
      o(""), o("ERROR - wrong format or missing informations on the $ANALYSE keyword line.");
      o(""), o8("Format for the $ANALYAE keyword line is:");
      o8("$ANAYLSE task method scaling testprint");
      o(""), o8("Specified keyword line:");
      o8("$ANAYLSE " + text::trimmed(text));
      error = false, page.count(10);
      break;
    case 14:
      o(""), o("ERROR - On $ANALYSE keyword line: Task= " + i3(num1));
      o(""), o8("Legal tasks are:");
      page.count(4);
      for (int t = 1; t <= kNumTasks; ++t) {
        if (!tables_.LEGAL_TASK(t)) continue;
        o8(i3(t) + ": " + tables_.TASK_LABEL(t));
        page.count();
      }
      break;
    case 15:
      o(""), o("ERROR - On $ANALYSE keyword line: Task   = " + i3(num1));
      o(std::string(34, ' ') + "Method = " + i3(num2));
      o(""), o8("Legal methods for TASK " + i3(num1) + " (" + tables_.task_label(num1) + ") are:");
      o("");
      page.count(6);
      if (tables_.task_legal(num1)) {
        for (int m = 0; m <= kMaxMethod; ++m) {
          if (!tables_.LEGAL_METHOD(m, num1)) continue;
          o(std::string(31, ' ') + i3(m) + ": " + tables_.METHOD_LABEL(m, num1));
          page.count();
        }
      }
      break;
    case 16:
      o(""), o("ERROR - Random efffect no. on the VAR_STR keyword line must be > 0");
      page.count(2);
      break;
    case 17:
      o(""), o(kVsHead + i3(num1));
      o8("Specified variance structure type          : " + text);
      o(""), o8("Legal type of variance structure are:");
      for (int k = 1; k <= kNumVarStrTypes; ++k) {
        if (tables_.VS_TYPE_LEGAL(k)) o(std::string(10, ' ') + text::pad(tables_.VS_TYPE(k), 8));
      }
      page.count(6 + 9);
      break;
    case 18:
      o(""), o(kVsHead + i3(num1));
      o8(kVsType + vs_type_name);
      o8(kVsMethod + i3(num3));
      o(""), o8("Legal methods are:");
      if (num2 >= 1 && num2 <= kNumVarStrTypes) {
        for (int m = 1; m <= 10; ++m) {
          if (tables_.VS_METHOD_LEGAL(m, num2)) o8(i3(m) + ": " + text::pad(tables_.VS_METHOD(m, num2), 30));
        }
      }
      page.count(6 + 10);
      break;
    case 19:
      o(""), o("ERROR - Variance structure for random factor : " + i3(num1));
      o8("specified " + i3(num2) + " times");
      page.count(3);
      break;
    case 20:
      o(""), o(kVsHead + i3(num1));
      o8(kVsType + "GROUP");
      o8("Interger input no.                         : " + i3(num2));
      o(""), o8("Legal integer input no.                    ; 1 -" + i3(num3));
      page.count(6);
      break;
    case 22:
      o(""), o("ERROR - No reduce description specified");
      o8("One description line per trait is expected");
      break;
    case 23:
      o(""), o("ERROR - Real variable no. specified for Mixture Model");
      o8("must be larger then 0 and less then " + i6(info_.N_REAL_INP));
      o(""), o8("Specified value : " + i6(dv_.MIXTURE_VALUE));
      break;
    case 24:
      o(""), o("ERROR - Mixture models only implemented for QORN (task =  2)"), o("");
      break;
    case 25:
      o(""), o("ERROR - Restriction on co-variance components only implemented for ZAVAI (task = 1)");
      o("");
      break;
    case 26:
      o(""), o("ERROR - GLMM is only implemented for ZAVAI (task = 1) and ZAV4 (itaks = 11)"), o("");
      break;
    case 27:
      o(""), o("ERROR - Computation of residuals is only implemented for ZAVAI (task = 1),");
      o8("ZAV4 (itaks = 11) using solver method 8, 9, 10, 14, 20, 21, 22, 30 or 31");
      o8("ZAV5 (itaks = 12)"), o("");
      break;
    case 28:
      o(""), o("ERROR - Computation of trait deviation is not implemented in ZAVAI (task = 1)"), o("");
      break;
    case 29:
      o(""), o("ERROR - Reading random factor number"), o("");
      break;
    case 30:
      o(""), o("ERROR - Wrong model type or model type not specified - legal types are AM or SM"), o("");
      break;
    case 31:
      o(""), o("ERROR - Wrong value for optional parameter - must be an integer value"), o("");
      break;
    case 32:
      o(""), o("ERROR - Keyword GLMM_PRED is only legal for ITASK=11 (ZAV4)"), o("");
      break;
    case 33:
      o(""), o("ERROR - Reading max. no. of GLM/GLMM iterations parameters"), o("");
      break;
    case 34:
      o(""), o("ERROR - Illegal values for GLM/GLMM number of iterations and convergency criterion");
      o8("Number of founds must be >= 1"), o8("convergency criteria must be < 1.0"), o("");
      break;
    case 35:
      o("");
      o("ERROR - Method specified for computation of A**(-) for random factor " + i6(num1) + " is:" + i6(num2));
      o8("This is for setting up an additional A**(-1) for a Reduced Animal Model");
      o8("This feature is only implemented in QORN (task = 2)");
      o8("The task specified are" + i6(num3) + "(" + tables_.task_label(num3) + ")");
      o(""), o("Program terminates");
      stop = true;
      break;
    case 36:
      o(""), o("ERROR - Reading variable names");
      o8("The format XX[i:j] is used, but no closing brackets is found");
      o(""), o("Program terminates");
      stop = true;
      break;
    case 37:
      o(""), o("ERROR - Reading variable names");
      o8("When the format XX[i:j] is used both \"i\" and \"j\" must be specified,");
      o8("and separated by \":\"");
      o(""), o("Program terminates");
      stop = true;
      break;
    case 38:
      o("");
      o("ERROR - Keyword $SOL_COV is only legal for ITASK=1 (ZAVAI), ITASK=2 (QORN) and ITASK=11 (ZAV4)");
      o("");
      break;
    case 39:
      o(""), o("ERROR - Reading number of equations on the $SOL_COV line");
      o8("The first non blank after the $SOL_COV keyword"), o8("should be an integer number");
      o(""), o8("Here it is:" + text), o("");
      break;
    case 40:
      o(""), o("ERROR - In itask=1, number of equations on the $SOL_COV must be >=2");
      o(""), o8("Here it is:" + i3(num1)), o("");
      break;
    case 41:
      o(""), o("ERROR - Reading equation numbers on the $SOL_COV line");
      o(""), o8("Here the specification numbers after number of equations is:"), o8(text);
      o(""), o8("Expected equations numbers is:" + i3(num1));
      o8("(first integer on the $SOL_COV line)"), o("");
      break;
    case 42:
      o(""), o("ERROR - Reading equation numbers on the $SOL_COV line");
      o(""), o8("Expected equations numbers is:" + i3(num1));
      o8("(first integer on the $SOL_COV line)");
      o(""), o8("Additional equation number specification is:"), o8(text), o("");
      break;
    case 43:
      o(""), o("ERROR - Reading file name for the file with typed animals");
      o(""), o8("Variance structure is specified as PGMIX"), o8("This requiers 2 files");
      o8("A file with the fulle pedigree"), o8("A file with ID's for typed animals"), o("");
      break;
    case 44:
      o(""), o("ERROR - Censoring is only implemented for QORN (task = 2)"), o("");
      break;
    case 45:
      o(""), o("ERROR - On $CENS directive line for trait" + i3(num1));
      o8("Positional parameter \"CENS\" not found" + i3(num1)), o("");
      break;
    case 46:
      o(""), o("ERROR - On $CENS directive line for trait" + i3(num1));
      o8("Expected \"=\" after"), o(text), o(" not found"), o("");
      break;
    case 47:
      o(""), o("ERROR - On $CENS directive line for trait" + i3(num1));
      o8("Expected postitional parameter \"INT_MAX\", but "), o(text), o("found"), o("");
      break;
    case 49:
      o(""), o(kVsHead + i3(num1));
      o8(kVsType + vs_type_name);
      o8(kVsMethod + i3(num3));
      o(""), o8("Legal methods for variance structure PGMIX is 1");
      page.count(6);
      break;
    case 50:
      o(""), o(kVsHead + i3(num1));
      o8(kVsType + vs_type_name);
      o(""), o8("Looking for option G-ADJUST, but found     : " + text);
      page.count(6);
      break;
    case 52:
      o(""), o("ERROR - Keyword $PRECON is only for ZAV5");
      o(""), o8("Not valied for : " + tables_.task_label(info_.ITASK));
      page.count(5);
      break;
    case 53:
      o(""), o("ERROR - Ilegal specification for $PRECON");
      o(""), o8("See users guide for legal specification");
      page.count(5);
      break;
    case 54:
      o(""), o("ERROR - Keyword $SOL_PEV is only valid for"), o8("ZAVAI (itask = 1 and ZAV4 (itask=11)");
      o(""), o8("Not valied for : " + tables_.task_label(info_.ITASK));
      page.count(5);
      break;
    case kErrSolPevFactor:
      o(""), o("ERROR - Random factor no. on the $SOL_PEV keyword line must be > 0");
      o8("Specified value : " + i6(num1));
      page.count(3);
      break;
    case kErrCureTableFull:
      o(""), o("ERROR - More than 31 $CURE keyword lines specified");
      o8("Line not used: " + text);
      page.count(3);
      break;
    case kErrOutOfRange:
      o(""), o("ERROR - On $" + kw + " keyword line: " + text + " =" + i6(num1));
      o8(num3 >= num2 ? "Legal values are " + std::to_string(num2) + " to " + std::to_string(num3)
                      : "Legal values are >= " + std::to_string(num2));
      page.count(3);
      break;
    case kWarnLineIgnored:
      o("");
      o("WARNING - A line that is not a keyword line follows a section without lines.");
      o8("The directive file is not read beyond this line:");
      o8(text);
      error = false, page.count(4);
      break;
    default:
      return;  // not a message code: nothing printed, nothing changed
  }
  if (stop) zav::stop_run(16);
  if (error) errors_found_ = true;
}

}  // namespace zav::prep
