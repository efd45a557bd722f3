// The latent values of binary, categorical and censored traits, redrawn
// once per round record by record from their full conditional normal
// distribution given the record's other residuals, truncated to what the
// observation allows.
//
// TRUNCLIAB draws, in trait order, every observed trait of type code 3, 4,
// 7 or 8 and every code-2 trait whose flag is set: e(t) given the other
// residuals of the record (regression through the residual covariance R),
// truncated so that eta + e lies between the thresholds of the observed
// category (3), on the side of the observed outcome in flag (4, 8, and 7
// when susceptible), or in the censoring interval (2); a code-7 trait of a
// cured subject is drawn untruncated. Later traits condition on the new
// values.
//
// LIABSAMP4 redraws and stores the liabilities of codes 3 and 4; CENSAMP
// the censored values of code-2 traits (the other traits drawn with them
// only condition). A binary liability keeps the side of its observed
// outcome (BIN_OBS) even where single precision would round it onto 0.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

struct RecordLatent {
  Array1<double> e, eta;
  std::vector<std::uint8_t> flag, susceptible;  // index t - 1
  std::vector<std::int32_t> category;           // index t - 1, -1 none
  Array1<float> lower, upper;
  // Work arrays of TRUNCLIAB, kept over the records of a pass.
  std::vector<std::int32_t> list;
  Array1<double> P;
  Array1<std::uint8_t> swept;
};

// A record's latent values and TRUNCLIAB's work arrays, sized for the run's
// traits.
RecordLatent make_latent(const QornState& st);

void TRUNCLIAB(QornState& st, RecordLatent& x, std::int32_t pattern, const Array2<double>& R);

// The kernel for the observed traits of one type code only (in ascending
// trait order, each conditional on the record's other residuals as they
// stand): each is drawn to the side of 0 that its input value gives, a
// value below 0 (below 1e-5 for code 5, the mixture indicator) meaning a
// negative liability. No step of the chain calls it.
void TRUNCLIAB_PATTERN(QornState& st, RecordLatent& x, std::int32_t pattern,
                       const Array2<double>& R, std::int32_t code, const Array1<double>& input);

// eta and e of record v from the current solutions (e weighted when any
// trait is weighted).
void record_residuals(const QornState& st, std::int32_t v, Array1<double>& eta, Array1<double>& e);

// The stored single-precision liability of a binary trait, kept strictly on
// the side of its outcome.
float on_side(double value, bool positive);

void LIABSAMP4(QornState& st, std::int32_t& status);
void CENSAMP(QornState& st, std::int32_t& status);

}  // namespace zav::gibbs
