// The records in memory as the coefficient-matrix product reads them in
// every round: decoded once into their equations (one per term of the
// design plan, 0 where the record has no entry for it), the covariates of
// the terms that carry one, the number of the residual inverse and the
// weights. The records are kept in the order of the equation they touch
// last (stable, so records of one equation stay in stored order): the
// product then walks the solution vector and its partial sums forwards
// instead of jumping through them, and each slice of records touches a
// window of about neq / T equations besides the fixed ones.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/run/run_services.h"
#include "iod/record_entries.h"
#include "iod/record_store.h"

namespace zav::iod {

struct PackedRecords {
  // How a term's coefficient is formed, as build_entries forms it.
  enum class Coef : std::int8_t {
    kConst,       // coeff (1 for fixed class and GS terms)
    kValue,       // the covariate (a regression)
    kValueCoeff,  // the covariate times coeff (a random regression)
  };
  struct Term {
    std::int32_t trait = 0;   // 0-based
    std::int32_t value = -1;  // column of the covariate in `val`, -1 none
    std::int32_t rci = 0;     // the covariate's real column in the record (1-based)
    Coef kind = Coef::kConst;
    double coeff = 1.0;
  };
  std::vector<Term> terms;  // the plan's regs, fixes, rans and GS traits
  std::int32_t n_val = 0, n_wgt = 0;
  std::int64_t count = 0;
  std::vector<std::int32_t> eq;       // count x terms
  std::vector<float> val;             // count x n_val
  std::vector<std::int32_t> riif_no;  // count: g (P + 1) + pattern number
  std::vector<float> wgt;             // count x n_wgt: the weights, in trait order

  double coefficient(std::int32_t k, const float* v) const {
    const Term& t = terms[static_cast<std::size_t>(k)];
    switch (t.kind) {
      case Coef::kConst:
        return t.coeff;
      case Coef::kValue:
        return static_cast<double>(v[t.value]);
      case Coef::kValueCoeff:
        return static_cast<double>(v[t.value]) * t.coeff;
    }
    return t.coeff;
  }
  std::int64_t bytes() const {
    return static_cast<std::int64_t>(eq.size() + riif_no.size()) * 4 +
           static_cast<std::int64_t>(val.size() + wgt.size()) * 4;
  }
};

// The largest of n equation numbers (0 for none): the key of the order.
inline std::int32_t last_equation(std::int32_t n, const std::int32_t* eq) {
  std::int32_t m = 0;
  for (std::int32_t a = 0; a < n; ++a) m = m < eq[a] ? eq[a] : m;
  return m;
}

// Packs the records of `mem` (the batch in memory) in T slices; neq
// bounds the equation numbers. An allocation failure is reported for
// `routine`.
PackedRecords pack_records(RunContext& run, std::string_view routine, const DesignPlan& plan,
                           const Batch& mem, std::int64_t neq, std::int32_t T);

}  // namespace zav::iod
