// ZAVBMM: set-up of the mixed-model equations in the row-list form of the
// MME store, from the recoded records (units 50 and 51, open as stream
// files) and the inverse-structure files of the random effects.
//
// Before the call: the model information read, the equations counted, the
// (co)variance matrices inverted (GIF, HETGR_RIIF, HETGR_RDET), the store
// allocated (MME_ALLOC, MmeAllocKind::lists) and the record buffers allocated
// (alloc_record_buffers). After it: the row lists hold the lower triangle of
// the coefficient matrix (element i the diagonal of row i), rhs the
// right-hand side, and the counters NREC_READ, NREC_USED, LOGDET_R, YRY,
// NZE_MME and NEL_AINV their values. Convert with MME_TO_CSR (ll_to_csr.h)
// before the sparse solvers. Every call starts from an empty store; the
// store's capacity stays as grown.
//
// Every element of a record's block is stored, zero values included, so
// equations that occur together in one record are always in the pattern.
// list_switch 1 asks for the set-up listing (with IPRINT >= 1). Every
// failure ends the run with 16 after its message.
#pragma once

#include <cstdint>

#include "mme/setup_records.h"

namespace zav::mme {

void ZAVBMM(SetupContext& cx, std::int32_t list_switch);

}  // namespace zav::mme
