// Unit numbers and file names of the REML program ZAVAI, in one place.
// The record files, the model information, the code table, the solution
// file and the structure files stay on the units the shared set-up and
// output routines of mme/ and modelinfo/ use.
#pragma once

namespace zav::reml {

inline constexpr int kUnitZavdim = 4;
inline constexpr int kUnitOptionalInput = 3;
inline constexpr int kUnitSol = 8;          // mme::kUnitSolution
inline constexpr int kUnitParout = 10;
inline constexpr int kUnitParoutStd = 11;
inline constexpr int kUnitLeval = 12;
inline constexpr int kUnitScratch = 13;
inline constexpr int kUnitSpfacwk = 14;
inline constexpr int kUnitLlik = 15;
inline constexpr int kUnitLatestParm = 16;
inline constexpr int kUnitRcdataI = 50;     // mme::kUnitRecordsI
inline constexpr int kUnitRcdataR = 51;     // mme::kUnitRecordsR
inline constexpr int kUnitModinf = 53;      // modelinfo::kModinfUnit
inline constexpr int kUnitCodeTable = 54;

inline constexpr const char* kFileRcdataI = "RCDATA_I";
inline constexpr const char* kFileRcdataR = "RCDATA_R";
inline constexpr const char* kFileParout = "PAROUT";
inline constexpr const char* kFileParoutStd = "PAROUT_STD";
inline constexpr const char* kFileModinf = "MODINF";
inline constexpr const char* kFileCodeTable = "CODE_TABLE";
inline constexpr const char* kFileLeval = "LEVAL";
inline constexpr const char* kFileSpfacwk = "SPFACWK";
inline constexpr const char* kFileSol = "SOL";
inline constexpr const char* kFileZavdim = "ZAVDIM";
inline constexpr const char* kFileLlik = "LLIK";
inline constexpr const char* kFileLatestParm = "Latest_parm";
inline constexpr const char* kFileStop = "STOP";

}  // namespace zav::reml
