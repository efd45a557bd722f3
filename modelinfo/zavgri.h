// Inverses of the random-effect and residual (co)variance matrices
// (ZAVGRI). Each random-effect matrix and each residual-group matrix is
// checked through the eigenvalues of its correlation form: a smallest
// eigenvalue below -1e-12 is reported and flagged in ierr, one between
// -1e-12 and the tolerance is bent into a positive-definite matrix. With
// I_CODE 2 the generalised inverses and determinants follow: gif and gdet
// per random effect; per residual group (index 0 the overall residual
// matrix) and per missing-trait pattern (index 0 all traits present) the
// inverse of the matrix of the present traits, packed (hetgr_rii) and full
// (hetgr_riif), with its determinant (hetgr_rdet); a missing trait has a
// zero row and column.
//
// RMAT holds entries 1..NRANDOM+1, the last the residual; a residual
// pattern code has trait t present when bit NTRAIT-t is set.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

// What ZAVGRI does: the I_CODE of the legacy entry.
enum class ZavgriCode : std::int32_t {
  check = 1,   // check and bend
  invert = 2,  // check, bend and invert
};
struct ZavgriOptions {
  ZavgriCode code = ZavgriCode::invert;
  double tolerance = 1e-18;
  bool print = false;  // the messages on the listing
};

// Returns ierr: 0, or 1 when some random-effect or residual-group matrix has
// a smallest eigenvalue below -1e-12. A failed allocation of the work
// storage is reported through ALLOC_ERROR4 (exit 16).
std::int32_t ZAVGRI(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM, std::int32_t NTRAIT,
                    const ZavgriOptions& options = {});

// The test of ZAVGRI alone, on the matrices as they stand: its ierr, with
// nothing bent, inverted or printed.
std::int32_t ZAVGRI_TEST(RunContext& run, const RmatArray& RMAT, std::int32_t NRANDOM,
                         std::int32_t NTRAIT);

// The legacy entry: I_CODE 1 or 2 (anything else stops with exit 16),
// print_flag non-zero prints.
void ZAVGRI(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM, std::int32_t NTRAIT,
            std::int32_t I_CODE, double tolerance, std::int32_t& ierr, std::int32_t print_flag);

// The end of an analysis run whose starting (co)variance matrices have a
// negative eigenvalue: " Negative Eigenvalues found in start parameters" and
// " GIVE BETTER STARTING VALUES" on the listing and in the run log, exit 16.
[[noreturn]] void stop_on_starting_values(RunContext& run);

// ZAVGRI on the starting matrices of an analysis run; a matrix with a
// negative eigenvalue ends the run through stop_on_starting_values.
void invert_starting_matrices(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM,
                              std::int32_t NTRAIT, const ZavgriOptions& options = {});

}  // namespace zav::modelinfo
