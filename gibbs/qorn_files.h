// Unit numbers and file names of the Gibbs sampler QORN, in one place.
#pragma once

#include <string_view>

namespace zav::gibbs {

// Work files written by the data-preparation program.
inline constexpr int kUnitRecordsI = 50;
inline constexpr int kUnitRecordsR = 51;
// No file name constant goes with this unit here, so code that opens it has to get the name
// elsewhere.
inline constexpr int kUnitStructure = 52;
inline constexpr int kUnitModinf = 53;
inline constexpr int kUnitCodeTable = 54;
// The views point at string literals, so they stay valid for the whole run and may be kept without
// copying.
inline constexpr std::string_view kFileRecordsI = "RCDATA_I";
inline constexpr std::string_view kFileRecordsR = "RCDATA_R";
inline constexpr std::string_view kFileModinf = "MODINF";
inline constexpr std::string_view kFileCodeTable = "CODE_TABLE";

// Option lines and records to predict.
inline constexpr int kUnitOptions = 15;
inline constexpr int kUnitPredictIn = 14;
inline constexpr std::string_view kFilePredictIn = "ytopredict";
// The same number as kUnitOptions above: the option lines and the predictions have to take turns
// on unit 15, one being closed before the other is opened.
inline constexpr int kUnitPredictOut = 15;
inline constexpr std::string_view kFilePredictOut = "ypredicted";

// Restart input.
inline constexpr int kUnitRestartParms = 13;
inline constexpr std::string_view kFileRestartParms = "r_parm";
inline constexpr int kUnitOldSolutions = 58;
inline constexpr std::string_view kFileOldSolutions = "oldsol";

// Per-round files.
inline constexpr int kUnitGibSamples = 16;
inline constexpr std::string_view kFileGibSamples = "gib.samples";
inline constexpr int kUnitStatus = 17;
inline constexpr std::string_view kFileStatus = "status";
inline constexpr int kUnitPy = 20;
inline constexpr std::string_view kFilePy = "py";
inline constexpr int kUnitLpm = 22;
inline constexpr std::string_view kFileLpm = "lpm";
inline constexpr int kUnitScr31 = 31;
inline constexpr std::string_view kFileScr31 = "scr31";
inline constexpr int kUnitSolSamples = 36;
inline constexpr std::string_view kFileSolSamples = "sol.samples";
inline constexpr int kUnitResSamples = 37;
inline constexpr std::string_view kFileResSamples = "res.samples";
// Like kUnitPtd below, this unit has a number but no name constant here.
inline constexpr int kUnitRjinfo = 21;
inline constexpr int kUnitMixPi = 23;
inline constexpr std::string_view kFileMixPi = "mix_pi";
// Number 25 is used again by kUnitMixzProb among the end-of-chain files, so this per-round file
// has to be closed before that one is opened.
inline constexpr int kUnitThreshold = 25;
inline constexpr std::string_view kFileThreshold = "threshold";
inline constexpr int kUnitPtd = 60;

// End-of-chain files.
inline constexpr int kUnitSolution = 8;
inline constexpr std::string_view kFileSolution = "gibsol";
inline constexpr int kUnitSolPostMean = 11;
inline constexpr std::string_view kFileSolPostMean = "solpostmean";
inline constexpr int kUnitLastSol = 12;
inline constexpr std::string_view kFileLastSol = "lastsol";
inline constexpr int kUnitGparout = 18;
inline constexpr std::string_view kFileGparout = "gparout";
inline constexpr int kUnitGparlast = 19;
inline constexpr std::string_view kFileGparlast = "gparlast";
inline constexpr int kUnitParout = 34;
inline constexpr std::string_view kFileParout = "PAROUT";
inline constexpr int kUnitTauPostMean = 24;
inline constexpr std::string_view kFileTauPostMean = "taupostmean";
// Shares number 25 with kUnitThreshold. A new number for either must also avoid the other units of
// this header that may be open at the same time.
inline constexpr int kUnitMixzProb = 25;
inline constexpr std::string_view kFileMixzProb = "mixz_prob";
inline constexpr int kUnitMixzLast = 26;
inline constexpr std::string_view kFileMixzLast = "mixz_last";

// A name without a unit number, unlike the other file names here.
inline constexpr std::string_view kFileStop = "STOP";

}  // namespace zav::gibbs
