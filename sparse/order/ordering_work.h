// The workspace the ordering wrappers hand to their kernels: its length
// (the adjacency with a quarter of its length free behind it), the
// adjacency the kernel copies into its own workspace, and the row lengths.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::order {

struct OrderingWork {
  std::int32_t ws_len = 0;
  std::int32_t ws_free = 0;             // xadj(n+1)
  Array1<std::int32_t> ws;              // empty: the kernel reads `lists`
  const std::int32_t* lists = nullptr;  // adjncy(1 .. ws_free - 1)
  Array1<std::int32_t> node_len;
};

// xadj(n+1) times 1.25, formed in single precision and truncated (never
// less than the adjacency itself, at most the 4-byte range).
std::int32_t ordering_workspace_length(std::int32_t xadj_end);

OrderingWork ordering_work(std::int32_t n, const Array1<std::int32_t>& xadj,
                           const Array1<std::int32_t>& adjncy);

}  // namespace zav::order
