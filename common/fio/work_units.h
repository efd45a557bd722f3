// The fixed unit numbers and work-file names of the package, in one place.
//
// The programs meet through work files in the working directory and open
// them on fixed unit numbers of the runtime file layer (common/fio/units.h).
// Every fixed unit and every fixed work-file name is named here and nowhere
// else; code passes these names to the file layer, never bare numbers.
// A unit number serves one role per program; where two programs use one
// number for different files, each role has its own name.
#pragma once

#include <string_view>

#include "common/fio/units.h"

namespace zav::unit {

// Standard input and output (the directive file, the listing) are the
// file layer's own fio::kStdin and fio::kStdout.

// ZAV1: user inputs and the files it writes.
inline constexpr int kData1 = 1;                // first data file
inline constexpr int kOldsolIn = 2;             // old solutions as given ($OLDSOL)
inline constexpr int kData2 = 3;                // second data file
inline constexpr int kZavdim = 4;               // ZAVDIM, the dimension namelist (ZAV1, ZAV4)
inline constexpr int kFinfo = 9;                // FINFO ($FINFO)
inline constexpr int kPeddata = 10;             // PEDDATA, animals listed late in a pedigree
inline constexpr int kInbreed = 11;             // INBREED, inbreeding coefficients
inline constexpr int kModel = 15;               // the model part of the directives
inline constexpr int kReduce = 16;              // reduced-rank residual work file
inline constexpr int kPedigree = 20;            // a pedigree file of a PED or PGMIX factor
inline constexpr int kListing = 21;             // ZAV_LOG, the directive listing
inline constexpr int kRelationshipMatrix = 56;  // AINVk and the other structure inverses written
inline constexpr int kOldsol = 58;              // OLDSOL, old solutions recoded
inline constexpr int kRcFinfo = 59;             // recoded FINFO
inline constexpr int kHinv = 61;                // HINVk, single-step inverse
inline constexpr int kStored = 62;              // Gw_A11_Inv_Stored k
inline constexpr int kMissId = 89;              // MISS_IDk, identities missing from a matrix

// Work files that ZAV1 writes and the analysis programs read.
inline constexpr int kRcdataI = 50;    // RCDATA_I, recoded integer values of the records
inline constexpr int kRcdataR = 51;    // RCDATA_R, real values of the records
inline constexpr int kStructure = 52;  // GINVk written by ZAV1; an inverse structure file read
inline constexpr int kModinf = 53;     // MODINF, the model information
inline constexpr int kCodeTable = 54;  // CODE_TABLE, data codes of the levels
inline constexpr int kPedfile = 57;    // PEDFILEk, the recoded pedigree

// The analysis programs.
inline constexpr int kSol = 8;              // SOL, the solutions
inline constexpr int kResidualText = 9;     // residuals, text form
inline constexpr int kOptionalInput = 15;   // optional inputs ($SOL_COV equations)
inline constexpr int kSolStd = 16;          // SOL_STD, standard errors of specified solutions
inline constexpr int kTdFile = 28;          // trait deviations
inline constexpr int kObservedValues = 41;  // observed values with the residuals
inline constexpr int kSolPev = 55;          // SOL_PEV, solutions and error variances
inline constexpr int kCoef = 56;            // COEF, the exported equations (method 100)
inline constexpr int kResidualBinary = 60;  // residuals, binary form
inline constexpr int kSpfacMessages = 70;   // fort.70, SPFAC's messages in ZAV4 and ZAV5 (fort.71,
                                            // fort.81: sparse/spfac/spfac_files.h)
inline constexpr int kAbsorbedGroups = 65;  // absorbed group solutions (ZAV5: the GS-group counts)
inline constexpr int kScratch = 99;         // scratch file of the equation store

// ZAVAI, the REML program, besides the work files above.
inline constexpr int kZavaiOptionalInput = 3;  // optional inputs of ZAVAI (third optional file)
inline constexpr int kParout = 10;             // PAROUT, the parameter estimates
inline constexpr int kParoutStd = 11;          // PAROUT_STD, the estimates with standard errors
inline constexpr int kLeval = 12;              // LEVAL, THETA and the criterion of each round
inline constexpr int kZavaiScratch = 13;       // scratch file of ZAVAI
inline constexpr int kSpfacwk = 14;            // SPFACWK, work file of the sparse factorisation
inline constexpr int kLlik = 15;               // LLIK, the log likelihood of the rounds
inline constexpr int kLatestParm = 16;         // Latest_parm, the parameters of the latest round
// ZAVAI's sparse solver: its own work files, rewritten by every run.
inline constexpr int kSpfaciw = 17;     // SPFACIW, the SPFAC workspace kept for the AI solves
inline constexpr int kSolTest = 18;     // SOL_SPFAC / SOL_SNLDL, test print of the first solve
inline constexpr int kSnldlState = 74;  // fort.74, the saved SNLDL state (snldl::kRemlStateUnit)
inline constexpr int kSpfacStats = 81;  // fort.81, SPFAC's statistics report

// QORN, the Gibbs sampler, besides the work files above.
inline constexpr int kQornSolution = 8;   // gibsol, the posterior solutions
inline constexpr int kSolPostMean = 11;   // solpostmean
inline constexpr int kLastSol = 12;       // lastsol, the last solutions (restart input oldsol)
inline constexpr int kRestartParms = 13;  // r_parm, the parameters to restart from
inline constexpr int kPredictIn = 14;     // ytopredict, the records to predict
inline constexpr int kQornOptions = 15;   // the option lines of QORN
inline constexpr int kPredictOut = 15;    // ypredicted, the predicted records
inline constexpr int kGibSamples = 16;    // gib.samples, the sampled (co)variances
inline constexpr int kQornStatus = 17;    // status, the round in progress
inline constexpr int kGparout = 18;       // gparout, posterior (co)variances
inline constexpr int kGparlast = 19;      // gparlast, the last (co)variances (restart input r_parm)
inline constexpr int kPy = 20;            // py, -log p(y|theta) of the rounds
inline constexpr int kRjinfo = 21;        // rjinfo, the moves of the model-selection chain
inline constexpr int kLpm = 22;           // lpm, the model fit of each chain
inline constexpr int kMixPi = 23;         // mix_pi, the mixing proportions
inline constexpr int kTauPostMean = 24;   // taupostmean
inline constexpr int kThreshold = 25;     // threshold, the sampled thresholds
inline constexpr int kMixzProb = 25;      // mixz_prob, membership probabilities (end of run)
inline constexpr int kMixzLast = 26;      // mixz_last, the last memberships
inline constexpr int kScr31 = 31;         // scr31, the sums of squares of the draws
inline constexpr int kQornParout = 34;    // PAROUT of QORN
inline constexpr int kSolSamples = 36;    // sol.samples, sampled chosen solutions
inline constexpr int kResSamples = 37;    // res.samples, sampled residuals
inline constexpr int kQornOldsol = 58;    // oldsol, the solutions to restart from
inline constexpr int kPtd = 60;           // PTD followed by a round number

// ZAV5, the iteration-on-data program, besides the work files above.
inline constexpr int kRecordBlockI = 61;   // scratch blocks of the records, integer values
inline constexpr int kRecordBlockR = 62;   // scratch blocks of the records, real values
inline constexpr int kSpfacOrdering = 71;  // fort.71, SPFAC's ordering of the fixed block

// Fixed work-file names.
namespace file {
inline constexpr const char* kRcdataI = "RCDATA_I";
inline constexpr const char* kRcdataR = "RCDATA_R";
inline constexpr const char* kCvrest = "CVREST.DIR";           // ZAV1's copy of $VAR_REST
inline constexpr const char* kPseudoData = "RCDATA_R_PSEUDO";  // GLMM working data on unit 51
inline constexpr const char* kModinf = "MODINF";
inline constexpr const char* kCodeTable = "CODE_TABLE";
inline constexpr const char* kZavdim = "ZAVDIM";
inline constexpr const char* kPeddata = "PEDDATA";
inline constexpr const char* kInbreed = "INBREED";
inline constexpr const char* kListing = "ZAV_LOG";
inline constexpr const char* kSol = "SOL";
inline constexpr const char* kOldsol = "oldsol";      // old solutions read by ZAV4 and ZAV5
inline constexpr const char* kRcFinfo = "RC_F_INFO";  // recoded FINFO
inline constexpr const char* kResidual = "RESIDUAL";
inline constexpr const char* kSolPev = "SOL_PEV";
inline constexpr const char* kSolStd = "SOL_STD";
inline constexpr const char* kCoef = "COEF";
inline constexpr const char* kParout = "PAROUT";
inline constexpr const char* kParoutStd = "PAROUT_STD";
inline constexpr const char* kLeval = "LEVAL";
inline constexpr const char* kSpfacwk = "SPFACWK";
inline constexpr const char* kLlik = "LLIK";
inline constexpr const char* kLatestParm = "Latest_parm";
// QORN.
inline constexpr const char* kGibsol = "gibsol";
inline constexpr const char* kSolPostMean = "solpostmean";
inline constexpr const char* kLastSol = "lastsol";
inline constexpr const char* kRestartParms = "r_parm";
inline constexpr const char* kPredictIn = "ytopredict";
inline constexpr const char* kPredictOut = "ypredicted";
inline constexpr const char* kGibSamples = "gib.samples";
inline constexpr const char* kQornStatus = "status";
inline constexpr const char* kGparout = "gparout";
inline constexpr const char* kGparlast = "gparlast";
inline constexpr const char* kPy = "py";
inline constexpr const char* kRjinfo = "rjinfo";
inline constexpr const char* kLpm = "lpm";
inline constexpr const char* kMixPi = "mix_pi";
inline constexpr const char* kTauPostMean = "taupostmean";
inline constexpr const char* kThreshold = "threshold";
inline constexpr const char* kMixzProb = "mixz_prob";
inline constexpr const char* kMixzLast = "mixz_last";
inline constexpr const char* kScr31 = "scr31";
inline constexpr const char* kSolSamples = "sol.samples";
inline constexpr const char* kResSamples = "res.samples";
inline constexpr const char* kQornOldsol = "oldsol";
inline constexpr const char* kPtdStem = "PTD";  // followed by the round number
inline constexpr const char* kStop = "STOP";    // a file that asks the iteration to stop
inline constexpr const char* kSpfaciw = "SPFACIW";
inline constexpr const char* kSolSpfac = "SOL_SPFAC";
inline constexpr const char* kSolSnldl = "SOL_SNLDL";
inline constexpr const char* kSnldlState = "fort.74";
inline constexpr const char* kSpfacStats = "fort.81";
}  // namespace file

}  // namespace zav::unit
