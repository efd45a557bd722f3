// The iteration for absorbed QTL effects (random effects of the structure
// type "ABS_QTL"). Such an effect has no equations: its solutions are
// predicted from those of its associated pedigree effect a,
//   QTL_SOL = (IBD A^-1 (x) G_qtl G_a^-1) u_a,
// the observations are corrected for them, the right-hand side is formed
// again and the equations are solved again, until the relative change of
// the QTL solutions is at most 1e-8 for every effect. An iteration that
// has not converged at the round limit, and one whose criterion is not
// finite (QTL solutions grown until their squares overflow), end the run
// with exit 16 (the listing and the run log), before any solution is
// written. At the fixed point the solutions are those of the full model
// with the QTL effect in the equations.
//
// The re-solves use the coefficient matrix as it was set up and restricted:
// keep_coefficients() takes a copy before the first solve wherever the
// method's error-variance step replaces the matrix (dense methods, SNLDL,
// SPFAC 9 and 12 with the inverse on the pattern), and every re-solve works
// on that copy, so the inverse, factor and PEV that the output steps read
// stay as the first solve left them. Restricted equations keep a zero
// right-hand side.
//
// The product IBD A^-1 is formed once per call over the stored elements
// only and written to "IBDAM1_"k (4-byte m, 4-byte j, 8-byte value of
// (IBD A^-1)(j, m), m outer, j inner); every round reads it back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/memory/array1.h"
#include "mme/setup_records.h"
#include "solve/front_end.h"
#include "solve/method_table.h"

namespace zav::solve {

// Rounds after which an iteration that has not converged ends the run.
inline constexpr std::int32_t kQtlRoundLimit = 500;
// The criterion every effect must reach.
inline constexpr double kQtlCriterion = 1e-8;

struct QtlVectors {
  Array1<double> QTL_SOL;             // t*L: level l, component c at (l-1)*t + c
  Array1<double> QTL_PSOL;            // the round before
  std::int64_t product_elements = 0;  // records of the product file
};

// The absorbed-QTL data of a run, allocated once (alloc_abs_qtl) and reused
// by every call of the iteration.
struct AbsQtlState {
  std::int32_t NQTL = 0;
  Array1<std::int32_t> QTL_LIST;    // NQTL: the ABS_QTL effects, ascending
  Array1<double> QTL_CD;            // NRANDOM: criterion of the last round
  std::vector<QtlVectors> vectors;  // per random effect (index k-1); empty for others
  std::int32_t rounds = 0;          // rounds of the last call

  // The coefficient matrix of the re-solves (see keep_coefficients).
  bool kept = false;
  std::int32_t kept_n = 0;
  Array1<std::int32_t> ia, ja;
  Array1<double> a;
  Array2<double> zhz_f;

  QtlVectors& of(std::int32_t k) { return vectors[static_cast<std::size_t>(k - 1)]; }
};

// "IBDAM1_" followed by k.
std::string ibd_product_file_name(std::int32_t k);

// Counts the ABS_QTL effects into NQTL, lists them and allocates their
// vectors (zero) and QTL_CD. An effect whose associated effect is not a
// random effect with equations of the same order ends the run with 16.
void alloc_abs_qtl(RunContext& run, const modelinfo::RmatArray& RMAT, const mme::SetupTables& tab,
                   AbsQtlState& st);

struct AbsQtlIteration {
  mme::SetupContext& setup;
  const SolutionMethod& method;
  FrontEndSettings settings;  // restricted equations are taken from `restricted` below
  FrontEndState& front;
  AbsQtlState& st;
  std::function<std::span<const std::int32_t>()> restricted;
};

// Copies the coefficient matrix of the store where the method's later
// steps overwrite it; call with the equations set up and restricted,
// before their first solve.
void keep_coefficients(AbsQtlIteration& it);

// READ_RELATIONSHIP_LISTS: the A-inverse of the associated effect and the
// IBD matrix of effect k, and their product file. status 0, or 2 when a
// matrix file holds no element (after its message).
void READ_RELATIONSHIP_LISTS(AbsQtlIteration& it, std::int32_t k, std::int32_t& status);

// SOLV_ABSQTR: the new QTL solutions of effect k from the product file and
// the solutions of the associated effect; the old ones go to QTL_PSOL.
void SOLV_ABSQTR(AbsQtlIteration& it, std::int32_t k);

// QTL_A_RH: the right-hand side again from the records, the observations
// corrected for the QTL solutions; restricted equations get 0. flag 1 with
// IPRINT >= 1 lists the first ten records.
void QTL_A_RH(AbsQtlIteration& it, std::int32_t flag);

// ABS_QTL_ITERATION: the rounds with their criterion table. status: 2 when
// a relationship matrix is missing (the run ends), otherwise that of the
// last re-solve.
void ABS_QTL_ITERATION(AbsQtlIteration& it, std::int32_t& status);

}  // namespace zav::solve
