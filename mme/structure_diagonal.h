// The diagonal of an inverse (co)variance structure file as the equations
// use it, and the one check every analysis program makes of it.
//
// Each element (a, a) of the file adds its value to level a's diagonal, so
// a level given twice counts with the sum. The inverse of a positive
// definite matrix has a positive diagonal: a level whose sum is zero or
// negative, or that the file gives no diagonal element at all, leaves the
// equations without a valid prior part. A value that is not finite ends the
// run where it is read; a bad diagonal ends it in check(). Both stops name
// the file, the element and the value on the listing and in the run log,
// exit 16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run/run_services.h"

namespace zav::mme {

class StructureDiagonal {
 public:
  // The file of a structure over levels 1..levels.
  StructureDiagonal(RunContext& run, std::string file, std::int64_t levels);

  // Element `element` (1-based, in file order) with levels a and b (already
  // checked to lie in 1..levels) and value v.
  void add(std::int64_t element, std::int32_t a, std::int32_t b, double v);

  // Stops at the first level whose summed diagonal is not positive.
  void check() const;

  // The summed diagonal of level a.
  double operator()(std::int32_t a) const { return diag_[static_cast<std::size_t>(a)]; }

 private:
  [[noreturn]] void fail(const std::string& what, const std::string& where) const;

  RunContext& run_;
  std::string file_;
  std::vector<double> diag_;      // 1..levels
  std::vector<std::int64_t> at_;  // the element that gave a level's diagonal last
};

}  // namespace zav::mme
