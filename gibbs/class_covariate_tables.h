// The tables of class-effect solutions used as covariates: the records of
// the option lines (FETOCV), what the set-up derives from them (FETOCVRC,
// modelrn, REGRM, the position vectors, the group flags) and the running
// statistics of every class effect. Filled once by COVARINFO
// (class_covariates.h); the round with class-effect covariates reads them
// and updates mef and stdef.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"

namespace zav::gibbs {

// One option-line record: the class effect of a trait whose solutions are
// the covariables of the regressions on input columns cvno, each times the
// regression on acvno (when that names one).
struct FetocvRecord {
  std::int32_t trait = 0;
  std::int32_t effect_no = 0;      // fixed effects first, then random effects
  std::int32_t cov_matrix_no = 0;  // set by COVARINFO
  std::vector<std::int32_t> cvno, acvno;
  std::int32_t ncv = 0;
};

struct FetocvrcRecord {
  std::int32_t trait = 0;                 // trait_rci of the trait
  std::int32_t feno = 0;                  // recoded column of the class effect
  std::int32_t fe_m = 0;                  // its position in a record's entry list
  std::vector<std::int32_t> CVNO, ACVNO;  // reg_rci of the matching regressions, 0 if none
  std::int32_t ncv = 0;
  std::int32_t trait_no = 0;
  std::int32_t ef_type = 2;
  std::int32_t ef_no_w = 0;  // index among the trait's random effects
  std::int32_t group = 0;    // equation group of the class effect
  std::int32_t nlev = 0;
  std::int32_t K = 0;  // its random effect (covariance-matrix number)
};

struct ModelRn {
  std::vector<std::uint8_t> f_ef_rn, r_ef_rn, reg_rn;
  std::vector<std::int32_t> reg_arn_rci, reg_link_fe;  // index r - 1
};

struct RegrmRecord {
  std::int32_t trait_no = 0, reg_no = 0, reg_type = 0, ef_rci = 0, ef_no_w = 0;
  std::int32_t group_no = 0, neq = 0;
};

struct ClassCovariates {
  std::vector<FetocvRecord> FETOCV;
  std::int32_t standardize = 0;
  std::vector<FetocvrcRecord> FETOCVRC;
  std::vector<ModelRn> modelrn;  // per trait
  std::vector<RegrmRecord> REGRM;
  // Per entry position l = 1..E.
  std::int32_t E = 0;
  Array1<std::int32_t> regrn_m, regrnacv_m, regrnfe_m, regrnfeno_m;
  // The entry list every record must hold: npos positions, each with its
  // equation group and trait.
  std::int32_t npos = 0;
  Array1<std::int32_t> pos_group, pos_trait;
  Array1<std::int32_t> gfetocv;  // per group
  Array1<double> mef, stdef;     // per record of FETOCVRC
  Array2<double> DSTYPE;         // (NGROUPS, 3)

  std::int32_t NC() const { return static_cast<std::int32_t>(FETOCVRC.size()); }
  bool active() const { return !FETOCVRC.empty(); }
};

}  // namespace zav::gibbs
