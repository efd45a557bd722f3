/*
 * Fills the tables that decide which analysis tasks, methods and variance-structure types are
 * accepted. For tasks and methods the labels are written first and the legal flags derived from
 * them, so a label left empty keeps its number illegal. The methods of the structure types get
 * name and flag together instead. The constructor does all this, and the type lookup then only
 * searches the finished names.
 */
#include "prep/directives/tables.h"

namespace zav::prep {

DirectiveTables::DirectiveTables()
    : TASK_LABEL(kNumTasks),
      LEGAL_TASK(kNumTasks, 0),
      METHOD_LABEL(kMaxMethod + 1, kNumTasks, std::string(), 0, 1),
      LEGAL_METHOD(kMaxMethod + 1, kNumTasks, 0, 0, 1),
      VS_TYPE(kNumVarStrTypes),
      VS_TYPE_LEGAL(kNumVarStrTypes, 1),
      VS_METHOD(kMaxMethod, kNumVarStrTypes),
      VS_METHOD_LEGAL(kMaxMethod, kNumVarStrTypes, 0) {
  TASK_LABEL(1) = "AI-REML";
  TASK_LABEL(2) = "QORN";
  TASK_LABEL(11) = "BLUE & BLUP - ZAV4";
  TASK_LABEL(12) = "BLUE & BLUP - ZAV5";

  const char* reml[4] = {"AI-REML with EM crash recovery", "EM-REML Kelden version",
                         "EM-REML Tervik version", "AI-REML with step halving"};
  const char* reml_suffix[5] = {"", " (SNLDL-AMD)", " (SNLDL-METIS)", " (Dense-PD)", " (Dense)"};
  // The tens digit picks the suffix and the unit the algorithm: block 2 with m 3 gives method 24,
  // "AI-REML with step halving (SNLDL-METIS)". Numbers between the blocks, such as 5 to 10, stay
  // empty and so illegal.
  for (int block = 0; block < 5; ++block) {
    for (int m = 0; m < 4; ++m)
      METHOD_LABEL(block * 10 + m + 1, 1) = std::string(reml[m]) + reml_suffix[block];
  }
  METHOD_LABEL(0, 2) = "MCMC";
  // The methods ZAV4 runs: no program runs SNLDL with the QAMD, AMF or MMD
  // ordering (16 to 18), so they are not taken.
  const std::pair<int, const char*> zav4[] = {
      {1, "ITSOLV JCG"},
      {2, "ITSOLV JSI"},
      {3, "ITSOLV SOR"},
      {4, "ITSOLV SSORCG"},
      {5, "ITSOLV SSORSI"},
      {6, "ITSOLV RSCG"},
      {7, "ITSOLV RSSI"},
      {8, "SPFAC SE/SP calculated element by element"},
      {9, "SPFAC SE/SP calculated speed optimised"},
      {10, "SPFAC SE/SP calculated memory optimised"},
      {11, "SPFAC - METIS SE/SP calculated element by element"},
      {12, "SPFAC - METIS SE/SP calculated speed optimised"},
      {13, "SPFAC - METIS SE/SP calculated memory optimised"},
      {14, "SNLDL - AMD ordering"},
      {15, "SNLDL - METIS ordering"},
      {20, "IMKL - PARADISO min. degree reordering"},
      {21, "IMKL - PARADISO reordering by METIS"},
      {22, "IMKL - PARADISO parallel min. degree reordering"},
      {30, "DENSE MME - Positive definit coefficnt matrix"},
      {31, "DENSE MME - Simi-positive definit coefficnt matrix"},
      {100, "STORE MME ON FILE"}};
  for (const auto& [m, label] : zav4) METHOD_LABEL(m, 11) = label;
  METHOD_LABEL(2, 12) = "PRECOND. CONJUGATE GRADIENT";
  METHOD_LABEL(3, 12) = "PRECOND. MINRES";

  // Must run after the last task or method label is set, since a label added below this loop would
  // leave its number illegal.
  for (int t = 1; t <= kNumTasks; ++t) {
    LEGAL_TASK(t) = !TASK_LABEL(t).empty();
    for (int m = 1; m <= kMaxMethod; ++m) LEGAL_METHOD(m, t) = !METHOD_LABEL(m, t).empty();
  }
  // The loop above starts at method 1, so method 0 of task 2 needs its flag set by hand.
  LEGAL_METHOD(0, 2) = true;

  const char* types[kNumVarStrTypes] = {"PED",   "GROUP", "ABS_QTL", "DOM",    "COR",
                                        "PGMIX", "GREL",  "PGMIX_S", "PGMIX_R"};
  // The position in the list is the type number that the switch in var_str_line tests, so
  // reordering the words would send a type to the wrong case.
  for (int k = 1; k <= kNumVarStrTypes; ++k) VS_TYPE(k) = types[k - 1];

  // Methods of the inverse relationship matrix of the pedigree types.
  const std::pair<int, const char*> ped_methods[] = {
      {1, "Sire-Dam, with inbreeding"},      {2, "Sire-Dam, no inbreeding"},
      {3, "Sire-MGS, with inbreeding"},      {4, "Sire-MGS, no inbreeding"},
      {5, "Sire-Dam, groups, inbreeding"},   {6, "Sire-Dam, groups, no inbreeding"},
      {11, "Sire-Dam, inbreeding, parallel"}};
  for (const auto& [m, name] : ped_methods) {
    VS_METHOD(m, 1) = name;
    VS_METHOD_LEGAL(m, 1) = true;
  }
  // PGMIX, PGMIX_S and PGMIX_R share the first two PED methods; the names are copied from column
  // 1, which must be filled by then.
  for (int k : {6, 8, 9}) {
    for (int m : {1, 2}) {
      VS_METHOD(m, k) = VS_METHOD(m, 1);
      VS_METHOD_LEGAL(m, k) = true;
    }
  }
}

int DirectiveTables::vs_type_number(const std::string& word) const {
  // The comparison is exact and case-sensitive: "PGMIX_S" gives 8, while "ped" gives 0.
  for (int k = 1; k <= kNumVarStrTypes; ++k) {
    if (VS_TYPE(k) == word) return k;
  }
  return 0;
}

}  // namespace zav::prep
