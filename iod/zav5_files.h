// Unit numbers and file names of a ZAV5 run, in one place so that the
// units never collide and a later switch to the package-wide table is a
// change of this header alone.
#pragma once

#include <string_view>

namespace zav::iod {

// Work files left by ZAV1.
inline constexpr int kUnitModinf = 53;
inline constexpr int kUnitRecordsI = 50;    // RCDATA_I, stream
inline constexpr int kUnitRecordsR = 51;    // RCDATA_R, stream
inline constexpr int kUnitCodeTable = 54;
inline constexpr int kUnitSolution = 8;
inline constexpr int kUnitForeignInfo = 59; // RC_F_INFO, only when it exists
inline constexpr int kUnitOldSolution = 58; // oldsol, only when it exists
inline constexpr int kUnitOptionalInput = 15;
inline constexpr int kUnitZavdim = 4;
inline constexpr int kUnitPedigree = 57;    // PEDFILEk
inline constexpr int kUnitStructure = 52;   // AINVk, HINVk, DOMk, CORk, GINVk

// Scratch units of the record blocks.
inline constexpr int kUnitBlockI = 61;
inline constexpr int kUnitBlockR = 62;

// Results.
inline constexpr int kUnitResidualText = 9;
inline constexpr int kUnitResidualBinary = 60;
inline constexpr int kUnitTdPtd = 28;
inline constexpr int kUnitGsGroups = 65;    // fort.65, read back by SOLWRITE

inline constexpr std::string_view kFileModinf = "MODINF";
inline constexpr std::string_view kFileRecordsI = "RCDATA_I";
inline constexpr std::string_view kFileRecordsR = "RCDATA_R";
inline constexpr std::string_view kFileCodeTable = "CODE_TABLE";
inline constexpr std::string_view kFileSolution = "SOL";
inline constexpr std::string_view kFileForeignInfo = "RC_F_INFO";
inline constexpr std::string_view kFileOldSolution = "oldsol";
inline constexpr std::string_view kFileZavdim = "ZAVDIM";
inline constexpr std::string_view kFileResidual = "RESIDUAL";
inline constexpr std::string_view kFileStop = "STOP";

// The program id: names the run log and shows in every page header.
inline constexpr std::string_view kProgramId = "ZAV5    ";

}  // namespace zav::iod
