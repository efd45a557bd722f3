// The phases after the symbolic factorisation that this build does not
// have yet: each changes nothing and answers st::kNotBuilt.
#include "sparse/snldl/snldl_phases.h"

namespace zav::snldl {

// Lets callers of the later phases link and receive a status in place of a result. Outputs such as
// rank, the solution, the log-determinant and the inverse keep whatever the caller had in them, so
// status has to be tested before they are used. Four of these functions have the same signatures
// as those in snldl_numeric.cpp, so the two sources cannot be linked into one program.
void SNLDL_NUMFAC(PackageState&, std::int32_t, const Array1<std::int32_t>&,
                  const Array1<std::int32_t>&, const Array1<double>&, std::int32_t&,
                  std::int32_t& status) {
  status = st::kNotBuilt;
}

void snldl_solve(PackageState&, const Array1<double>&, Array1<double>&, std::int32_t& status) {
  status = st::kNotBuilt;
}

void snldl_logdet(const PackageState&, double&, std::int32_t& status) { status = st::kNotBuilt; }

void snldl_spinv(PackageState&, std::int32_t, const Array1<std::int32_t>&,
                 const Array1<std::int32_t>&, Array1<double>&, std::int32_t& status) {
  status = st::kNotBuilt;
}

void snldl_initst(SnldlStateRecord&, std::int32_t& status) { status = st::kNotBuilt; }
void SNLDL_SAVE(const PackageState&, SnldlStateRecord&, std::int32_t& status) { status = st::kNotBuilt; }
void SNLDL_LOAD(PackageState&, const SnldlStateRecord&, std::int32_t& status) { status = st::kNotBuilt; }
void SNLDL_SAVEF(PackageState&, std::int32_t, std::int32_t& status) { status = st::kNotBuilt; }
void SNLDL_LOADF(PackageState&, std::int32_t, std::int32_t& status) { status = st::kNotBuilt; }
void SNLDL_STAT(PackageState&, std::int32_t& status) { status = st::kNotBuilt; }

}  // namespace zav::snldl
