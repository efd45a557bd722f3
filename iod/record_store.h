// The buffered records of a ZAV5 run: as many as the memory plan allows in
// memory, the rest in blocks of whole GS groups on the scratch units 61
// (integers) and 62 (reals), one unformatted record per block and unit.
// Every pass over the data reads them in one order: the records in memory,
// then blocks 1, 2, ... (for_each_batch).
//
// A record is NI 4-byte integers and NR 4-byte reals; integer NI-2 is the
// missing-trait pattern, NI-1 the residual pattern number, NI the record's
// number in the data. Records with pattern 0 are not buffered. The
// buffering checks every number of a record that a pass uses as an index,
// so the passes read the store without checks of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace zav::iod {

struct RecordStore {
  std::int32_t NI = 0, NR = 0;
  std::vector<std::int32_t> mem_i;  // NI x records in memory, record after record
  std::vector<float> mem_r;         // NR x records in memory
  std::int64_t n_per_block = 0;     // records one block can hold
  std::vector<std::int32_t> blk_i;  // NI x n_per_block: the block read last
  std::vector<float> blk_r;
  std::vector<std::int64_t> NO_REC_BUF{0};  // 0: records in memory; b: records of block b
  std::int32_t n_blocks = 0;

  std::int64_t in_memory() const { return NO_REC_BUF[0]; }
  std::int64_t total() const {
    std::int64_t s = 0;
    for (const std::int64_t c : NO_REC_BUF) s += c;
    return s;
  }
};

struct Batch {
  std::int32_t number = 0;          // 0 memory, b block b
  const std::int32_t* I = nullptr;  // record r's integers at I + r*NI
  const float* R = nullptr;         // its reals at R + r*NR
  std::int64_t count = 0;
};

// Reads block b (1-based, in order after a rewind) into blk_i / blk_r; a
// read failure ends the run with a message (exit 16).
void read_block(RecordStore& rs, std::int32_t b);
void rewind_blocks();

// f(batch) for the records in memory, then for every block.
template <class F>
void for_each_batch(RecordStore& rs, F&& f) {
  f(Batch{0, rs.mem_i.data(), rs.mem_r.data(), rs.in_memory()});
  if (rs.n_blocks == 0) return;
  rewind_blocks();
  for (std::int32_t b = 1; b <= rs.n_blocks; ++b) {
    read_block(rs, b);
    f(Batch{b, rs.blk_i.data(), rs.blk_r.data(), rs.NO_REC_BUF[static_cast<std::size_t>(b)]});
  }
}

}  // namespace zav::iod
