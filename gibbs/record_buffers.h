// The per-record data of the Gibbs sampler: every recoded record held in
// memory for the whole chain (design row, observations, weights, pattern,
// residual group and the data of censored and cure-model traits), and the
// one-record copies a sampling step works on.
//
// MME_ALLOC_DATA sizes them once, before the records are loaded; every
// array is indexed from 1. Extents below 1 give empty arrays. A failed
// allocation is reported through ALLOC_ERROR4 ("MME_ALLOC", array name,
// element count) and ends the run with 16.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/model_record.h"

namespace zav::gibbs {

// The parts of the records that the rounds draw: the liabilities and the
// values of censored and missing traits (Y_M), and for mixture traits the
// component covariates (ZD_M) and residual groups (IRESG_M); the rounds
// with class-effect covariates rewrite those covariates in ZD_M.
struct RecordValues {
  Array2<double> ZD_M;           // (NE, NOBS)
  Array2<float> Y_M;             // (NT, NOBS)
  Array1<std::int32_t> IRESG_M;  // NOBS: residual group
};

struct RecordBuffersGibbs : RecordValues {
  std::int32_t NE = 0;    // largest number of design entries of a record
  std::int32_t NOBS = 0;  // records held

  Array2<std::int32_t> XD;                   // (7, NE): design row being loaded
  std::array<Array1<std::int32_t>, 7> XDv;   // XD1 .. XD7 (NE): the row being worked on
  std::array<Array2<std::int32_t>, 7> XD_M;  // XD1_M .. XD7_M (NE, NOBS)
  Array1<double> ZD;                         // NE
  Array2<float> WV_M;                        // (NT, NOBS)
  Array2<float> WV_SQRT_M;                   // (NT, NOBS)
  Array1<std::int32_t> ISIT_M;               // NOBS: trait-presence word
  Array1<std::int32_t> C_ISIT_M;             // NOBS: missing-pattern number
  Array1<std::int32_t> M_M;                  // NOBS: design entries
  Array1<std::int32_t> OBS_POS_M;            // NOBS, task 2 with residuals
  Array2<double> QORN_RES;                   // (NT, NOBS), same condition
  std::vector<Array1<std::uint8_t>> CURE_Y;  // NT entries; NOBS for traits of type 7
  Array1<std::int32_t> SEQ_M;                // NOBS, with type-7 traits
  Array2<float> CURE_YHAT;                   // (NT, NSEQ)
  Array2<std::uint8_t> LOG_Z;                // (NT, NSEQ)
  Array2<std::int32_t> CENS_M;               // (NT, NOBS), with type-2 traits
  Array2<float> Y_MMIN;                      // (NT, NOBS)
  Array2<float> Y_MMAX;                      // (NT, NOBS)

  // Field f (1..7) of entry i of record v.
  std::int32_t& xd(int f, std::int32_t i, std::int32_t v) { return XD_M[f - 1](i, v); }
  std::int32_t xd(int f, std::int32_t i, std::int32_t v) const { return XD_M[f - 1](i, v); }
};

// ITASK, L_RESIDUAL and NSEQ from the model information; trait types from
// MODEL(1..NT). status 0 when every allocation succeeded.
void MME_ALLOC_DATA(RunContext& run, RecordBuffersGibbs& b, const modelinfo::ModelArray& MODEL,
                    std::int32_t NT, std::int32_t NE, std::int32_t NOBS, std::int32_t ITASK,
                    bool L_RESIDUAL, std::int32_t NSEQ, std::int32_t& status);

}  // namespace zav::gibbs
