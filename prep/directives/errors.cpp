// The numbered messages of the directive reader: one table row per message,
// with what it does to the run and the lines it adds to the page count.
#include <algorithm>
#include <iterator>
#include <string>

#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "prep/directives/reader.h"
#include "prep/directives/text.h"

namespace zav::prep {

namespace {

// Writes one listing line. An empty string gives the blank separator line, which a row has to
// include in its counted lines like the others.
void o(std::string_view s) {
  dio::out10(s);
}
void o8(std::string_view s) {
  dio::out10(std::string(8, ' ') + std::string(s));
}
std::string i3(std::int32_t v) {
  return zav::i_field(v, 3);
}
std::string i6(std::int32_t v) {
  return zav::i_field(v, 6);
}
// These three labels are cut to line up. The head has 45 characters after "ERROR - ", and the type
// and method labels are padded to 45 and printed through o8, so the colons of all three fall in
// column 52. A reworded label has to keep that length. The table below can still be constexpr,
// because its functions read these strings only when a message is printed.
const std::string kVsHead = "ERROR - On $VAR_STR keyword line for random factor : ";
const std::string kVsType = "Type of variance structure specified       : ";
const std::string kVsMethod = "Method specified                           : ";

// What a message reads besides its numbers.
struct Args {
  // The reference members point at local strings of DIRECTIVE_ERROR and at the reader's own tables
  // and values. They hold for the length of one print call, so a row must not keep them.
  const std::string& kw;  // the keyword of keyword_no, empty when none
  const std::string& text;
  // The meaning depends on the row. For IllegalMethod num1 is the task and num2 the method; for
  // IllegalVarStrMethod they are the random factor, the structure type and the method; for
  // OutOfRange they are the value found and its lower and upper limits. A caller has to follow the
  // row it asks for.
  std::int32_t num1, num2, num3;
  const std::string& vs_type_name;  // VS_TYPE(num2), empty when out of range
  const DirectiveTables& tables;
  const DirectiveInfo& info;
  const DirectiveValues& dv;
  // For rows that print a list of varying length: they count each list line here themselves, and
  // their fixed lines go in Message::counted.
  Listing& page;
};

// Applied after the text is printed and counted, so the message of a stopping error still reaches
// the listing.
enum class Effect {
  error,   // sets the errors-found flag
  listed,  // printed only (warnings, and the $ANALYSE format note)
  stops,   // ends the run after the message
};

// One table row. The print functions capture nothing, which lets them convert to plain function
// pointers; whatever a row needs has to come in through Args.
struct Message {
  DirectiveError code;
  Effect effect;
  // Zero leaves the page count untouched by DIRECTIVE_ERROR. Lines that the row counts through
  // Args::page must not be included again.
  std::int32_t counted;  // lines added to the page count after the message
  void (*print)(const Args&);
};

using E = DirectiveError;

// Messages 4 and 5: the names found against the DATA line.
void name_count(const Args& a, std::string_view head) {
  o(""), o(head);
  o8("The DATA line sayes:");
  // The declared numbers come from info and only the number found comes from the caller, so the
  // DATA line values have to be stored before message 4 or 5 is raised.
  o8(i6(a.info.N_INT_INP) + " integer variables and" + i6(a.info.N_REAL_INP) + " real variables");
  o(""), o8("A total of " + i3(a.num1) + " variable names found");
}

// Rows are found by their code, so their order has no effect on the result, but with two rows for
// one code the first would win. A new DirectiveError needs a row here: without one, raising it
// prints nothing and does not set the errors-found flag.
constexpr Message kMessages[] = {
    {E::KeywordRepeated, Effect::error, 0,
     [](const Args& a) { o(""), o("ERROR - " + a.kw + " keyword must only appear once"); }},
    {E::KeywordLineMisspelled, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Specification on keyword line " + a.kw + " is misspelled or incomplete");
       // The detail line is optional; a caller with nothing to add passes an empty text and gets
       // the headline alone.
       if (!a.text.empty()) o8(a.text);
     }},
    {E::NoModel, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - No model description or file name with model description specifiec");
     }},
    {E::TooManyNames, Effect::error, 0,
     [](const Args& a) { name_count(a, "ERROR - To many variable names specified."); }},
    {E::TooFewNames, Effect::error, 0,
     [](const Args& a) { name_count(a, "ERROR - To few variable names specified."); }},
    {E::RequiredKeywordMissing, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Required KEYWORD line " + text::pad(a.kw, 10) + " not found");
     }},
    {E::FileNotFound, Effect::error, 0,
     [](const Args& a) {
       // Trailing blanks are cut from the name so that "not found" follows it directly.
       o(""), o("Error - " + a.kw + " file :" + text::trim_right(a.text) + " not found");
     }},
    {E::NoDataDescription, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - No data description found in the file with directives");
     }},
    {E::NoFileName, Effect::error, 0,
     [](const Args& a) {
       // The keyword is taken from text here, not from kw, so the caller has to pass the name
       // itself, as section_file does with its KEYWORDS entry.
       o(""), o("ERROR - " + a.text + " keyword specified, but no file name given");
     }},
    {E::TooManyCommentLines, Effect::listed, 2,
     [](const Args&) {
       o(""), o("WARNING - more then 10 lines with user comments. Only the first 10 lines printed");
     }},
    {E::LongCommentLine, Effect::listed, 3,
     [](const Args&) {
       o(""), o("WARNING - at least one line with user comments is longer than 80 characters.");
       o(std::string(11, ' ') + "Only the first 80 characters printed");
     }},
    {E::AnalyseLineFormat, Effect::listed, 11,
     [](const Args& a) {
       o(""), o("WARNING - wrong format or missing informations on the $ANALYSE keyword line.");
       o(""), o8("Format for the $ANALYAE keyword line is:");
       o8("$ANAYLSE task method scaling testprint");
       o(""), o8("Specified keyword line:");
       o8("$ANAYLSE " + text::trimmed(a.text));
       o8("The values not read are taken as 0");
     }},
    {E::IllegalTask, Effect::error, 4,
     [](const Args& a) {
       o(""), o("ERROR - On $ANALYSE keyword line: Task= " + i3(a.num1));
       o(""), o8("Legal tasks are:");
       // Each legal task printed adds one line to the page count, on top of the row's four fixed
       // lines. With three legal tasks the loop counts 3 and DIRECTIVE_ERROR adds 4, which makes
       // 7.
       for (int t = 1; t <= kNumTasks; ++t) {
         if (!a.tables.LEGAL_TASK(t)) continue;
         o8(i3(t) + ": " + a.tables.TASK_LABEL(t));
         a.page.count();
       }
     }},
    {E::IllegalMethod, Effect::error, 6,
     [](const Args& a) {
       o(""), o("ERROR - On $ANALYSE keyword line: Task   = " + i3(a.num1));
       // The 34 blanks equal the length of "ERROR - On $ANALYSE keyword line: ", so "Method"
       // stands under "Task" and the two numbers line up.
       o(std::string(34, ' ') + "Method = " + i3(a.num2));
       o(""), o8("Legal methods for TASK " + i3(a.num1) + " (" + a.tables.task_label(a.num1) +
                 ") are:");
       o("");
       // An illegal task has no methods to list, and LEGAL_METHOD must not be asked about it. Only
       // the print function returns here: the six fixed lines are still counted and the error flag
       // is still set.
       if (!a.tables.task_legal(a.num1)) return;
       // Method numbers start at 0, unlike task numbers, which start at 1.
       for (int m = 0; m <= kMaxMethod; ++m) {
         if (!a.tables.LEGAL_METHOD(m, a.num1)) continue;
         o(std::string(31, ' ') + i3(m) + ": " + a.tables.METHOD_LABEL(m, a.num1));
         a.page.count();
       }
     }},
    {E::VarStrFactorBelowOne, Effect::error, 2,
     [](const Args&) {
       o(""), o("ERROR - Random efffect no. on the VAR_STR keyword line must be > 0");
     }},
    {E::IllegalVarStrType, Effect::error, 6 + 9,
     [](const Args& a) {
       o(""), o(kVsHead + i3(a.num1));
       // The type is shown as text handed in by the caller, since an unknown type has no number to
       // look up in VS_TYPE.
       o8("Specified variance structure type          : " + a.text);
       o(""), o8("Legal type of variance structure are:");
       for (int k = 1; k <= kNumVarStrTypes; ++k) {
         if (a.tables.VS_TYPE_LEGAL(k)) o(std::string(10, ' ') + text::pad(a.tables.VS_TYPE(k), 8));
       }
     }},
    {E::IllegalVarStrMethod, Effect::error, 6 + 10,
     [](const Args& a) {
       o(""), o(kVsHead + i3(a.num1));
       o8(kVsType + a.vs_type_name);
       o8(kVsMethod + i3(a.num3));
       o(""), o8("Legal methods are:");
       // An unknown type number would index the method table outside its range. The heading then
       // stands without a list, and the type name printed above is empty for the same reason.
       if (a.num2 < 1 || a.num2 > kNumVarStrTypes) return;
       // At most ten methods can be listed, which is the 10 in this row's count of 6 + 10. The
       // count is that upper bound, not the number of methods printed.
       for (int m = 1; m <= 10; ++m) {
         if (a.tables.VS_METHOD_LEGAL(m, a.num2)) {
           o8(i3(m) + ": " + text::pad(a.tables.VS_METHOD(m, a.num2), 30));
         }
       }
     }},
    {E::VarStrRepeated, Effect::error, 3,
     [](const Args& a) {
       o(""), o("ERROR - Variance structure for random factor : " + i3(a.num1));
       o8("specified " + i3(a.num2) + " times");
     }},
    {E::GroupInputOutOfRange, Effect::error, 6,
     [](const Args& a) {
       o(""), o(kVsHead + i3(a.num1));
       // The type name is written out because num2 carries the integer input number in this
       // message. The name DIRECTIVE_ERROR looks up from num2 would be unrelated, so vs_type_name
       // must not be used here.
       o8(kVsType + "GROUP");
       o8("Interger input no.                         : " + i3(a.num2));
       o("");
       // A text from the caller replaces the standard range line. Either way one line is printed,
       // so the row's count of 6 holds for both branches.
       if (a.text.empty())
         o8("Legal integer input no.                    ; 1 -" + i3(a.num3));
       else
         o8(a.text);
     }},
    {E::NoReduceDescription, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - No reduce description specified");
       o8("One description line per trait is expected");
     }},
    {E::MixtureVariableOutOfRange, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Real variable no. specified for Mixture Model");
       o8("must be larger then 0 and less then " + i6(a.info.N_REAL_INP));
       // The rejected number is read from the stored directive values, not from the arguments, so
       // it has to be stored before the message is raised.
       o(""), o8("Specified value : " + i6(a.dv.MIXTURE_VALUE));
     }},
    {E::OnlyQornMixture, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Mixture models only implemented for QORN (task =  2)"), o("");
     }},
    {E::OnlyZavaiVarRest, Effect::error, 0,
     [](const Args&) {
       o(""),
           o("ERROR - Restriction on co-variance components only implemented for ZAVAI (task = 1)");
       o("");
     }},
    {E::GlmmTask, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - GLMM is only implemented for ZAVAI (task = 1) and ZAV4 (itaks = 11)"),
           o("");
     }},
    {E::ResidualTask, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Computation of residuals ($RESIDUAL) is not implemented for task =" +
                i3(a.info.ITASK) + ", method =" + i3(a.dv.IMETHOD));
       // The supported tasks and methods are spelled out in the text and not taken from the
       // tables, so they have to be kept in step by hand.
       o8("Residuals are computed by ZAVAI (task = 1), QORN (task = 2), ZAV5 (task = 12)");
       o8("and ZAV4 (task = 11) with the methods 8, 9, 10, 14, 15, 20, 21, 22, 30 and 31");
       o("");
     }},
    {E::TdPtdInZavai, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Computation of trait deviation is not implemented in ZAVAI (task = 1)"),
           o("");
     }},
    {E::TdPtdFactorUnreadable, Effect::error, 0,
     [](const Args&) { o(""), o("ERROR - Reading random factor number"), o(""); }},
    {E::TdPtdModelType, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Wrong model type or model type not specified - legal types are AM or SM"),
           o("");
     }},
    {E::TdPtdOption, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Wrong value for optional parameter - must be an integer value"), o("");
     }},
    {E::GlmmPredTask, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Keyword GLMM_PRED is only legal for ITASK=11 (ZAV4)"), o("");
     }},
    {E::GlmmPredUnreadable, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Reading max. no. of GLM/GLMM iterations parameters"), o("");
     }},
    {E::GlmmPredValues, Effect::error, 0,
     [](const Args&) {
       o(""),
           o("ERROR - Illegal values for GLM/GLMM number of iterations and convergency criterion");
       o8("Number of founds must be >= 1"), o8("convergency criteria must be < 1.0"), o("");
     }},
    {E::RamInverseTask, Effect::stops, 0,
     [](const Args& a) {
       o("");
       // Here num1 is the random factor, num2 the method asked for and num3 the task.
       o("ERROR - Method specified for computation of A**(-) for random factor " + i6(a.num1) +
         " is:" + i6(a.num2));
       o8("This is for setting up an additional A**(-1) for a Reduced Animal Model");
       o8("This feature is only implemented in QORN (task = 2)");
       o8("The task specified are" + i6(a.num3) + "(" + a.tables.task_label(a.num3) + ")");
       // True because the row's effect is stops: DIRECTIVE_ERROR ends the run right after this
       // text.
       o(""), o("Program terminates");
     }},
    {E::NameBracketOpen, Effect::stops, 0,
     [](const Args&) {
       o(""), o("ERROR - Reading variable names");
       o8("The format XX[i:j] is used, but no closing brackets is found");
       o(""), o("Program terminates");
     }},
    {E::NameRangeIncomplete, Effect::stops, 0,
     [](const Args&) {
       o(""), o("ERROR - Reading variable names");
       o8("When the format XX[i:j] is used both \"i\" and \"j\" must be specified,");
       o8("and separated by \":\"");
       o(""), o("Program terminates");
     }},
    {E::SolCovTask, Effect::error, 0,
     [](const Args&) {
       o("");
       o("ERROR - Keyword $SOL_COV is only legal for ITASK=1 (ZAVAI), ITASK=2 (QORN) and ITASK=11 "
         "(ZAV4)");
       o("");
     }},
    {E::SolCovCountUnreadable, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Reading number of equations on the $SOL_COV line");
       o8("The first non blank after the $SOL_COV keyword"), o8("should be an integer number");
       // The caller passes the text that could not be read as a number, so the user sees what
       // stood in that place.
       o(""), o8("Here it is:" + a.text), o("");
     }},
    {E::SolCovTooFew, Effect::error, 0,
     [](const Args& a) {
       o(""),
           o("ERROR - The number of equations on the $SOL_COV line must be >=2 (tasks 1 and 11)");
       o(""), o8("Here it is:" + i3(a.num1)), o("");
     }},
    {E::SolCovEquationsUnreadable, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Reading equation numbers on the $SOL_COV line");
       o(""), o8("Here the specification numbers after number of equations is:"), o8(a.text);
       // Here num1 is the number of equations announced on the line, and text holds the
       // specification that was read against it.
       o(""), o8("Expected equations numbers is:" + i3(a.num1));
       o8("(first integer on the $SOL_COV line)"), o("");
     }},
    {E::SolCovSurplus, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - Reading equation numbers on the $SOL_COV line");
       o(""), o8("Expected equations numbers is:" + i3(a.num1));
       o8("(first integer on the $SOL_COV line)");
       o(""), o8("Additional equation number specification is:"), o8(a.text), o("");
     }},
    {E::PgmixTypedFileMissing, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Reading file name for the file with typed animals");
       o(""), o8("Variance structure is specified as PGMIX"), o8("This requiers 2 files");
       o8("A file with the fulle pedigree"), o8("A file with ID's for typed animals"), o("");
     }},
    {E::CensTask, Effect::error, 0,
     [](const Args&) {
       o(""), o("ERROR - Censoring is only implemented for QORN (task = 2)"), o("");
     }},
    {E::CensKeyMissing, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - On $CENS directive line for trait" + i3(a.num1));
       o8("Positional parameter \"CENS\" not found" + i3(a.num1)), o("");
     }},
    {E::CensEqualsMissing, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - On $CENS directive line for trait" + i3(a.num1));
       o8("Expected \"=\" after"), o(a.text), o(" not found"), o("");
     }},
    {E::CensIntMaxMissing, Effect::error, 0,
     [](const Args& a) {
       o(""), o("ERROR - On $CENS directive line for trait" + i3(a.num1));
       o8("Expected postitional parameter \"INT_MAX\", but "), o(a.text), o("found"), o("");
     }},
    {E::PgmixMethod, Effect::error, 6,
     [](const Args& a) {
       o(""), o(kVsHead + i3(a.num1));
       // The type is printed by name, but the caller still has to pass its number as num2, because
       // vs_type_name is looked up from that. Outside 1 to kNumVarStrTypes the name is empty.
       o8(kVsType + a.vs_type_name);
       o8(kVsMethod + i3(a.num3));
       o(""), o8("Legal methods for variance structure PGMIX is 1");
     }},
    {E::PgmixOption, Effect::error, 6,
     [](const Args& a) {
       o(""), o(kVsHead + i3(a.num1));
       o8(kVsType + a.vs_type_name);
       o(""), o8("Looking for option G-ADJUST, but found     : " + a.text);
     }},
    {E::PrecondTask, Effect::error, 5,
     [](const Args& a) {
       o(""), o("ERROR - Keyword $PRECON is only for ZAV5");
       // The task comes from info, so it has to be known before this message is raised; the caller
       // passes no number for it.
       o(""), o8("Not valied for : " + a.tables.task_label(a.info.ITASK));
     }},
    {E::PrecondSpec, Effect::error, 5,
     [](const Args&) {
       o(""), o("ERROR - Ilegal specification for $PRECON");
       o(""), o8("See users guide for legal specification");
     }},
    {E::SolPevTask, Effect::error, 5,
     [](const Args& a) {
       o(""), o("ERROR - Keyword $SOL_PEV is only valid for"),
           o8("ZAVAI (itask = 1 and ZAV4 (itask=11)");
       o(""), o8("Not valied for : " + a.tables.task_label(a.info.ITASK));
     }},
    {E::SolPevFactor, Effect::error, 3,
     [](const Args& a) {
       o(""), o("ERROR - Random factor no. on the $SOL_PEV keyword line must be > 0");
       o8("Specified value : " + i6(a.num1));
     }},
    {E::CureTableFull, Effect::error, 3,
     [](const Args& a) {
       o(""), o("ERROR - More than 31 $CURE keyword lines specified");
       o8("Line not used: " + a.text);
     }},
    {E::OutOfRange, Effect::error, 3,
     [](const Args& a) {
       o(""), o("ERROR - On $" + a.kw + " keyword line: " + a.text + " =" + i6(a.num1));
       // An upper limit below the lower one means that there is no upper limit. With num2 = 1 and
       // num3 = 31 the line reads "1 to 31"; with num2 = 1 and num3 = 0 it reads ">= 1". Equal
       // limits count as a range of one value.
       o8(a.num3 >= a.num2
              ? "Legal values are " + std::to_string(a.num2) + " to " + std::to_string(a.num3)
              : "Legal values are >= " + std::to_string(a.num2));
     }},
    {E::LineIgnored, Effect::listed, 4,
     [](const Args& a) {
       o("");
       o("WARNING - A line that is not a keyword line follows a section without lines.");
       o8("The directive file is not read beyond this line:");
       // Shows the line at which reading ends. The row is only listed, so this message alone does
       // not set the errors-found flag.
       o8(a.text);
     }},
};

// A plain scan over the table. The result points into static data and stays valid; nullptr means
// that no row has this code, which can happen because the overload taking an int casts whatever
// number it is given.
const Message* find_message(DirectiveError code) {
  const auto it = std::find_if(std::begin(kMessages), std::end(kMessages),
                               [code](const Message& m) { return m.code == code; });
  return it == std::end(kMessages) ? nullptr : &*it;
}

}  // namespace

// Looks up the row, gathers its inputs, prints, counts the fixed lines and then applies the
// effect. An error does not end the run: the flag is set and control returns, so the caller must
// still move past the bad line itself, as section_file does with next(), and later errors can be
// reported in the same run.
void DirectiveReader::DIRECTIVE_ERROR(DirectiveError code, int keyword_no, std::string_view text_in,
                                      std::int32_t num1, std::int32_t num2, std::int32_t num3) {
  const Message* message = find_message(code);
  if (message == nullptr) return;  // not a message code: nothing printed, nothing changed
  // Keyword numbers start at 1. Callers use a number outside the range, such as 0, for messages
  // that belong to no keyword, and kw is then empty.
  const std::string kw = keyword_no >= 1 && keyword_no <= kNumKeywords
                             ? std::string(KEYWORDS[static_cast<std::size_t>(keyword_no)])
                             : std::string();
  // The rows join the text with + and keep it by reference in Args, so it has to be a string that
  // lives until print returns.
  const std::string text(text_in);
  // Looked up for every message, even where num2 is not a type number; the range test keeps that
  // harmless. The rows for IllegalVarStrMethod, PgmixMethod and PgmixOption are the ones that use
  // it.
  const std::string vs_type_name =
      num2 >= 1 && num2 <= kNumVarStrTypes ? tables_.VS_TYPE(num2) : std::string();
  Listing page(st_.run);
  message->print(Args{kw, text, num1, num2, num3, vs_type_name, tables_, info_, dv_, page});
  // Comes after print, so lines the row counted itself are already in the page count and only the
  // fixed ones are added.
  if (message->counted > 0) page.count(message->counted);
  if (message->effect == Effect::stops) zav::stop_run(16);
  // The flag is only ever set here, not cleared, so a warning that follows an error leaves it
  // standing.
  if (message->effect == Effect::error) errors_found_ = true;
}

// For callers that hold the message number as an int. The enum has int as its fixed underlying
// type, so the cast is defined for every value, and a number without a row, such as 9, does
// nothing.
void DirectiveReader::DIRECTIVE_ERROR(int code, int keyword_no, std::string_view text,
                                      std::int32_t num1, std::int32_t num2, std::int32_t num3) {
  DIRECTIVE_ERROR(static_cast<DirectiveError>(code), keyword_no, text, num1, num2, num3);
}

}  // namespace zav::prep
