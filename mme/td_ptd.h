// Trait deviations (TD) and progeny trait deviations (PTD) of the levels of
// one random effect, the TD effect e of the model information.
//
// TD(s, t): the mean over the own records of level s in trait t of the
// observation minus the fitted value, plus the level's own solution of
// trait t. PTD(s, t), for an effect of type PED: the weighted mean over the
// progeny of s with own records of 2*TD(progeny) - solution of the
// progeny's other parent, weighted by the progeny's record weight matrix
// W = Z R^-1 Z summed over its records (and by 2/3 when one parent of the
// progeny is unknown or a phantom parent group). With several traits the
// mean is W_PTD^-1 * sum(f W d) over the traits with progeny records. A
// parent with a negative code (a phantom parent group) is counted among
// the parents of the progeny that gives it a share, so its PTD is such a
// mean too. The solution of trait t of a level is taken from the trait's
// position in the effect's block (td_trait_position); a trait the effect
// does not cover adds none. The design coefficient of position j of a
// random effect a is r_ef_coeff of its effect within its own trait
// (td_trait_effect).
//
//   TdPtd td;
//   TD_PTD_COMPUTE(cx, td, status);   // record pass, pedigree, TD and PTD
//   TD_PTD_WRITE(cx, td, status, 0, 0.0);
//
// TD_PTD_WRITE writes the file TD_PTD (unit 28; gib.td_ptd for the
// posterior form of the Gibbs sampler, task 2 with count >= 2), one line per
// level and trait with own records or progeny records, labelled with the
// level's code from CODE_TABLE (read in the record length of the effect's
// structure type; an effect of a type without code-table records is
// labelled by its level numbers), prints the first 250 lines and describes
// the file. READ_PEDFILE reads PEDFILEk of the one PED effect k into PEDMAT.
#pragma once

#include <cstdint>

#include "common/fio/work_units.h"
#include "common/memory/array1.h"
#include "mme/post_context.h"

namespace zav::mme {

// One level of the TD effect; every array has NTRAIT elements (NTRAIT^2
// for the matrices). N_PTD, W_PTD and PTD exist only with PTD; PC,
// alfa_prog, S_TD, SS_TD, S_PTD and SS_PTD belong to the iteration-on-data
// program and the Gibbs sampler, which size them themselves.
struct TdSubject {
  Array1<std::int32_t> N_TD;   // own records per trait
  Array1<std::int32_t> N_PTD;  // progeny with own records per trait
  Array2<double> W;            // sum of the records' weight matrices
  Array2<double> W_PTD;        // sum over progeny of f*W; after the final step its inverse
  Array1<double> TD;
  Array1<double> PC;
  Array1<double> alfa_prog;
  Array1<double> S_TD;
  Array1<double> SS_TD;
  Array1<double> PTD;
  Array1<double> S_PTD;
  Array1<double> SS_PTD;
};

struct TdPtd {
  Array1<TdSubject> SUBJ;  // NRALEV(e) levels
  // Recoded pedigree of the PED effect: PEDMAT(1, i) sire, PEDMAT(2, i) dam
  // of level i; 0 unknown, a negative value a parent whose level is its
  // absolute value. Empty when the model has no PED effect.
  Array2<std::int32_t> PEDMAT;
  std::int32_t ped_effect = 0;  // the PED effect PEDMAT belongs to, 0 none
};

void TD_PTD_COMPUTE(PostContext& cx, TdPtd& td, std::int32_t& status);

// count: stored sampling rounds (0 outside the Gibbs sampler); S: divisor
// of the sample sums.
void TD_PTD_WRITE(PostContext& cx, TdPtd& td, std::int32_t& status, std::int32_t count, double S);

void READ_PEDFILE(PostContext& cx, TdPtd& td, std::int32_t& status);

// Position (1..n_rc) of trait t's solution within a level's block of
// random effect k; 0 when the effect has no coefficient for that trait.
std::int32_t td_trait_position(const modelinfo::RmatRecord& r, std::int32_t t);

// The effect (1..n_random of trait m = MODEL(trait_no(j))) that position j of
// random effect a stands for: among the trait's random effects of matrix a
// and input r_eff_inp(j), the one whose rank matches j's rank among a's
// positions of that trait and input. 0 when the trait has none.
std::int32_t td_trait_effect(const modelinfo::ModelRecord& m, const modelinfo::RmatRecord& r,
                             std::int32_t a, std::int32_t j);

}  // namespace zav::mme
