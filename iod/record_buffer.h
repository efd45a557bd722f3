// BUFFER_MAN: reads RCDATA_I and RCDATA_R once, leaves out the records
// whose missing-trait pattern is 0, checks every record's index numbers,
// resolves non-positive weights (record_entries.h) and keeps the records in
// memory up to n_i_mem; the rest go to scratch blocks of whole GS groups
// (groups of MGSGR records) of at most n_p_ibuf records. The memory part
// grows as records arrive; nothing assumes full blocks.
#pragma once

#include <cstdint>

#include "iod/zav5_state.h"

namespace zav::iod {

struct BufferPlan {
  std::int64_t NREC = 0;  // records in the data files
  std::int64_t needed = 0, ava_mem = 0, rc_mem = 0;
  std::int32_t MGSGR = 500, ip_buf_mem = 0;
  std::int64_t n_i_mem = 0, n_p_ibuf = 0, n_ibuf = 0;
};

// The records in the data files (both hold whole records and as many).
std::int64_t count_records(const Zav5State& st);

// Lays down the buffer plan of the memory limit (step 11 of the run).
BufferPlan plan_buffers(Zav5State& st, std::int64_t nrec);

void BUFFER_MAN(Zav5State& st, const BufferPlan& plan, std::int32_t& status);

}  // namespace zav::iod
