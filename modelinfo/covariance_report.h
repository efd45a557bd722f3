// The (co)variance report of the prior or estimated matrices (ZAVGR) and
// the matrix printer it shares with the standard-error report.
//
// ZAVGR lists the covariance and the correlation matrix of every random
// effect and of the residual (per group when every group has its own
// matrix). Unit 6 is the listing, with page control through the run's
// line counter; any other unit writes the file `file` anew on that unit
// and closes it, with no page control, and returns the status of that
// open or close (a failed write shows there).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/fio/status.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

fio::IoStatus ZAVGR(RunContext& run, const RmatArray& RMAT, std::int32_t NRANDOM,
                    std::int32_t NTRAIT, int unit, std::string_view file);

// The lower triangle of a (ld x ld, column-major, order n) in blocks of six
// columns; mode 1 covariances (G15.7 for every row once an element's
// magnitude reaches 1 000 000, where F15.7 would fill or overflow its field),
// otherwise correlations.
void PRINT_TRI_MATRIX(std::int32_t ld, std::int32_t n, const double* a, std::int32_t mode,
                      int unit);

// Page bookkeeping of the report: value rows sum(ceil(i/6)) and column
// blocks ceil(n/6) of a matrix of order n.
std::int32_t tri_value_rows(std::int32_t n);
std::int32_t tri_blocks(std::int32_t n);

// Column-major copies of a matrix of order n: a full matrix, one residual
// group's matrix, and the correlations c(i,j) / sqrt(c(j,j) c(i,i)).
std::vector<double> full_matrix(const Array2<double>& m, std::int32_t n);
std::vector<double> group_matrix(const RmatRecord& res, std::int32_t g);
std::vector<double> correlations(const std::vector<double>& c, std::int32_t n);

}  // namespace zav::modelinfo
