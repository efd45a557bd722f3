// How a buffered record becomes its design entries: one builder for every
// pass over the data (set-up, product, solution check, residuals, trait
// deviations), so that all of them see the same equations, coefficients
// and residual inverse.
//
// Entries, in this order: the regressions of the observed traits (x != 0;
// type 0 at NBEGREG+1, type 1 at NBEGREG + the nesting class), the fixed
// class effects of the observed traits with an intercept (level > 0,
// coefficient 1), the random contributions of the observed traits (level
// != 0, or the SNP rule; coefficient cont_coeff, times the covariate of a
// random regression, x = 0 giving no entry), and with a Gauss-Seidel
// (absorbed) effect one entry per observed trait with an absorbed effect,
// trait u of them (in trait order) at G0 + NA (L - 1) + u, L the record's
// GS group number, which the buffering stores in integer MAX_ABSORB (the
// groups are numbered 1, 2, ... in data order, so the number is the level
// every pass would count; no pass depends on the record order).
//
// Weights: the buffering resolves a weight of 0 or below once for all
// passes: it is replaced by the weight in force for that trait in the
// records before it (1.0 before the first positive one), so that every pass
// sees the same positive weight whatever the batches and threads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/model_info.h"

namespace zav::iod {

struct DesignPlan {
  // ef_coeff (type 1: of the nesting effect) and coeff (f_ef_coeff): the
  // coefficients of the residual and trait-deviation passes, which the
  // passes forming and checking the equations leave out.
  struct Reg {
    std::int32_t trait, rci, type, n_rci, nbeg, nlev;
    float ef_coeff = 1.0f;
  };
  struct Fix {
    std::int32_t trait, rci, nbeg, nlev;
    float coeff = 1.0f;
  };
  struct Ran {
    std::int32_t trait, factor, rci,
        base_rc;  // base_rc: cont_rc + cont_rc1 - 1 (or the SNP equation)
    std::int32_t n_rc, nbeg, nlev, pos, rr_rci;
    double coeff;
    bool snp, rr;
  };
  std::int32_t NI = 0, NR = 0, NT = 0, NRAND = 0;
  std::vector<Reg> regs;  // in trait order
  std::vector<Fix> fixes;
  std::vector<Ran> rans;
  // Gauss-Seidel effect: integer gs_col holds the GS group number; gs_traits
  // the traits with an absorbed effect; equations after gs_base.
  std::int32_t gs_col = 0, NA = 0, gs_levels = 0;
  std::int64_t gs_base = 0;
  std::vector<std::int32_t> gs_traits;
  std::vector<std::int32_t> trait_rci, wgt_rci;  // 0-based by trait - 1
  bool weighted = false;
  bool groups = false;  // residual groups
  std::int32_t grp_rci = 0;
  std::int32_t maxent = 0;
  // residual inverses: hetgr_riif(g, p, i, j) for g in 0..G, p in 0..P
  std::int32_t G = 0, P = 0;
  std::vector<double> riif;  // ((g*(P+1) + p)*NT + j)*NT + i
  const double* riif_of(std::int32_t g, std::int32_t p) const {
    return riif.data() + (static_cast<std::int64_t>(g) * (P + 1) + p) * NT * NT;
  }
};

struct Entries {
  std::int32_t n = 0;     // entries
  std::int32_t nreg = 0;  // the first nreg are regressions
  std::int32_t nfix = 0;  // the first nfix are fixed (regressions and class effects)
  std::vector<std::int32_t> eq, trait, factor, pos;  // factor: 0 fixed, k random factor k, NR+1 GS
  // slot: the term of the plan that gave the entry, numbered 0.. over
  // regs, fixes, rans and the GS traits in this order
  std::vector<std::int32_t> slot;
  std::vector<double> coef;
  void reserve(std::int32_t m) {
    eq.assign(m, 0);
    slot.assign(m, 0);
    trait.assign(m, 0);
    factor.assign(m, 0);
    pos.assign(m, 0);
    coef.assign(m, 0.0);
  }
};

// Builds the plan from the model; every column number is checked against
// NI and NR (a bad one ends the run with 16).
DesignPlan make_design_plan(const modelinfo::ModelInfo& mi);

inline bool observed(std::int32_t pattern, std::int32_t t, std::int32_t NT) {
  return ((static_cast<std::uint32_t>(pattern) >> (NT - t)) & 1u) != 0;
}

// The entries of record (I, V); I and V are 0-based views of the record.
// With `every_trait` the regressions, class effects and random effects of
// the traits the record does not observe are taken too (the residual
// pass's test listing shows them).
void build_entries(const DesignPlan& plan, const std::int32_t* I, const float* V, Entries& e,
                   bool every_trait = false);

// R, the NT x NT weighted residual inverse of the record (column-major),
// and the weights' square roots s (NT).
void residual_inverse(const DesignPlan& plan, const std::int32_t* I, const float* V, double* R,
                      double* s);

// The same from the record's residual inverse number g (P + 1) + p
// (residual group g, pattern number p) and its weights, one per trait with
// a weight column, in trait order.
void residual_inverse_of(const DesignPlan& plan, std::int64_t riif_no, const float* weights,
                         double* R, double* s);

// Checks every number of the record that a pass uses as an index (levels,
// nesting classes, residual group, pattern number); `recno` names the
// record in the message. A bad number ends the run with 16.
// Stops with a message when a term of the plan can reach an equation
// outside 1..neq (model information that does not fit the equation count).
void check_equation_ranges(const DesignPlan& plan, std::int64_t neq);
void check_record(const DesignPlan& plan, const std::int32_t* I, std::int64_t recno);

}  // namespace zav::iod
