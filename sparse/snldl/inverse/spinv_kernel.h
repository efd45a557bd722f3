// The selected inverse on the supernodal LDL' factor: the elements of the
// inverse inside the factor's pattern, supernode by supernode from the last
// to the first, written over the factor values in place. Flagged equations
// are decoupled first (pivot 1, their couplings inside their supernode and
// their rows in the blocks below cleared) and get the inverse diagonal 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sparse/snldl/factor/factor_ref.h"

namespace zav::snldl {

// The product of a 1 x 1 block over k terms (a' b for k values each).
using OneByOneProduct = double (*)(std::int32_t k, const double* a, const double* b);

struct SpinvSettings {
  std::int32_t dense_limit = 8192;  // nbelow from which Z_BB is built in panels
  std::int32_t panel = 256;         // panel width t' of Z_BB in that case
  std::int32_t variant = 0;         // < 1: one column panel at a time; >= 1: whole triangle
  // One-column supernodes by the package's own loops where they give the
  // library's values (checked once per process); false: always the library.
  bool own_one_column = true;
  // The product the check compares with the own loops: nullptr, the
  // library's; tests put a stand-in here to see what the check decides.
  OneByOneProduct library_product = nullptr;
};

struct SpinvWorkspace {
  std::int32_t max_ncols = 0;
  std::int32_t max_nbelow = 0;
  std::int64_t work = 0;  // reals of the work vector
};

// Whether one-column supernodes can be inverted by the package's own loops
// with the library's values (the library's 1 x 1 product is one fused
// chain); checked once per process.
bool snldl_spinv_own_loops_apply();

// Whether `product` is one chain of fused multiply-adds from zero over the
// terms in order, on probe vectors of every length the own loops take.
bool snldl_spinv_product_is_fused(OneByOneProduct product);

// Sizes of the kernel's work arrays; status 1 (nothing computed) when the
// factor is not LDL'.
std::int32_t snldl_spinv_workspace(const FactorRef& f, bool ldl, const SpinvSettings& s,
                                   SpinvWorkspace& ws);

// The selected inverse in place in lnz; 1 (nothing done) when not LDL'.
// A singular diagonal block of a panel-stored root ends the program after
// the line "ERROR: TRTRI" (exit 16). `own_loop_nodes`, when given, counts
// the supernodes inverted by the package's own loops.
std::int32_t snldl_spinv_kernel(const FactorRef& f, bool ldl, const SpinvSettings& s,
                                const SpinvWorkspace& ws, std::int64_t* own_loop_nodes = nullptr);

// Copies the inverse elements at the caller's positions (IA/JA, 1-based
// values, old numbering through iperm) into A. Returns 0, or 1 at the first
// position whose pair lies outside the factor's pattern or whose column
// number is outside 1..n (that position is set to 0, later ones keep their
// values). `places`, when given, are the positions' places found before by
// entry_places for this factor and pattern.
std::int32_t snldl_spinv_gather(const FactorRef& f, std::span<const std::int32_t> ia,
                                std::span<const std::int32_t> ja, std::span<double> a,
                                const Array1<std::int32_t>& iperm,
                                std::span<std::int64_t> positions = {},
                                const std::vector<std::int64_t>* places = nullptr);

}  // namespace zav::snldl
