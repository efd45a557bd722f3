// The numbered messages of the directive reader by name. The numbers are
// the historical message numbers and stay as they are.
#pragma once

namespace zav::prep {

enum class DirectiveError : int {
  KeywordRepeated = 1,             // a keyword that may appear once appears again
  KeywordLineMisspelled = 2,       // a keyword line misspelled or incomplete
  NoModel = 3,                     // no model description and no model file
  TooManyNames = 4,                // more variable names than the DATA line says
  TooFewNames = 5,                 // fewer variable names than the DATA line says
  RequiredKeywordMissing = 6,      // a required keyword line not found
  FileNotFound = 7,                // a named file does not exist
  NoDataDescription = 8,           // no data description in the directives
  NoFileName = 10,                 // a file keyword without a file name
  TooManyCommentLines = 11,        // warning: only 10 comment lines printed
  LongCommentLine = 12,            // warning: comment lines cut to 80 characters
  AnalyseLineFormat = 13,          // $ANALYSE line malformed (listed, no error flag)
  IllegalTask = 14,                // $ANALYSE task not legal
  IllegalMethod = 15,              // $ANALYSE method not legal for the task
  VarStrFactorBelowOne = 16,       // $VAR_STR random factor below 1
  IllegalVarStrType = 17,          // $VAR_STR type unknown
  IllegalVarStrMethod = 18,        // $VAR_STR method not legal for the type
  VarStrRepeated = 19,             // a random factor with more than one $VAR_STR
  GroupInputOutOfRange = 20,       // GROUP structure on an integer input out of range
  NoReduceDescription = 22,        // $REDUCE without lines
  MixtureVariableOutOfRange = 23,  // mixture real variable out of range
  OnlyQornMixture = 24,            // mixture (and cure) models only in QORN
  OnlyZavaiVarRest = 25,           // covariance restrictions only in ZAVAI
  GlmmTask = 26,                   // GLMM only in ZAVAI and ZAV4
  ResidualTask = 27,               // residuals not available for the task or method
  TdPtdInZavai = 28,               // trait deviations not in ZAVAI
  TdPtdFactorUnreadable = 29,      // $TD_PTD random factor not readable
  TdPtdModelType = 30,             // $TD_PTD model type not AM or SM
  TdPtdOption = 31,                // $TD_PTD optional parameter not an integer
  GlmmPredTask = 32,               // GLMM_PRED only in ZAV4
  GlmmPredUnreadable = 33,         // GLMM_PRED iteration parameters not readable
  GlmmPredValues = 34,             // GLMM_PRED iteration parameters illegal
  RamInverseTask = 35,             // reduced-animal-model inverse only in QORN (ends the run)
  NameBracketOpen = 36,            // XX[i:j] without closing bracket (ends the run)
  NameRangeIncomplete = 37,        // XX[i:j] without i, j or ":" (ends the run)
  SolCovTask = 38,                 // $SOL_COV not legal for the task
  SolCovCountUnreadable = 39,      // $SOL_COV number of equations not readable
  SolCovTooFew = 40,               // $SOL_COV fewer than 2 equations in ZAVAI
  SolCovEquationsUnreadable = 41,  // $SOL_COV equation numbers not readable or too few
  SolCovSurplus = 42,              // $SOL_COV more equation numbers than announced
  PgmixTypedFileMissing = 43,      // PGMIX without the typed-animals file
  CensTask = 44,                   // censoring only in QORN
  CensKeyMissing = 45,             // $CENS without "CENS"
  CensEqualsMissing = 46,          // $CENS key without "="
  CensIntMaxMissing = 47,          // $CENS without "INT_MAX"
  PgmixMethod = 49,                // PGMIX method not 1
  PgmixOption = 50,                // PGMIX option not G-ADJUST
  PrecondTask = 52,                // $PRECON only in ZAV5
  PrecondSpec = 53,                // $PRECON specification illegal
  SolPevTask = 54,                 // $SOL_PEV only in ZAVAI and ZAV4
  SolPevFactor = 55,               // $SOL_PEV random factor below 1
  CureTableFull = 56,              // more than 31 $CURE lines
  OutOfRange = 57,                 // a column or number outside its legal range
  LineIgnored = 58,                // warning: ordinary line where a keyword line was expected
};

}  // namespace zav::prep
