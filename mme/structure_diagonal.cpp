/*
 * Sums the diagonal elements of a structure file level by level, then stops the run at the first
 * level without a positive sum. Since a later element can still change a sum, check() belongs
 * after the last add().
 */
#include "mme/structure_diagonal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/listing/input_refusal.h"
#include "common/listing/listing.h"

namespace zav::mme {

// Slot 0 stays unused so that a level is its own index; a negative count is taken as 0.
StructureDiagonal::StructureDiagonal(RunContext& run, std::string file, std::int64_t levels)
    : run_(run),
      file_(std::move(file)),
      diag_(static_cast<std::size_t>(std::max<std::int64_t>(levels, 0)) + 1, 0.0),
      at_(diag_.size(), 0) {}

void StructureDiagonal::add(std::int64_t element, std::int32_t a, std::int32_t b, double v) {
  if (!std::isfinite(v))
    fail(file_ + " holds a value that is not a finite number",
         "element " + std::to_string(element) + " (levels " + std::to_string(a) + ", " +
             std::to_string(b) + "): " + value_text(v));
  // Off-diagonal elements matter only for the finiteness test above.
  if (a != b || a < 1 || static_cast<std::size_t>(a) >= diag_.size()) return;
  diag_[static_cast<std::size_t>(a)] += v;
  at_[static_cast<std::size_t>(a)] = element;
}

void StructureDiagonal::check() const {
  for (std::size_t l = 1; l < diag_.size(); ++l) {
    // Element numbers start at 1, so 0 in at_ marks a level without a diagonal element.
    if (diag_[l] > 0.0) continue;
    const std::string level = "the diagonal element of level " + std::to_string(l);
    fail(file_ + " is not positive definite",
         at_[l] == 0
             ? level + " is missing"
             : level + " is " + value_text(diag_[l]) + " (element " + std::to_string(at_[l]) + ")");
  }
}

void StructureDiagonal::fail(const std::string& what, const std::string& where) const {
  refuse_input(run_, what, where);
}

}  // namespace zav::mme
