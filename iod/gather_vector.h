// The search direction of the solvers, which the product reads at random
// through the columns of the relationship structures: kept on 2 MB pages
// where the system gives them on request, so that those reads do not each
// miss the address translation cache. Zeroed on construction; an
// allocation failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zav::iod {

class GatherVector {
 public:
  explicit GatherVector(std::int64_t n);
  double* data() { return p_.get(); }
  const double* data() const { return p_.get(); }
  double& operator[](std::int64_t i) { return p_.get()[i]; }
  double operator[](std::int64_t i) const { return p_.get()[i]; }

 private:
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double, Free> p_;
};

}  // namespace zav::iod
