// A pass over word arrays at the machine's read bandwidth (bandwidth.cpp).
#pragma once

#include <cstdint>
#include <vector>

// One pass over the arrays, each cut into `threads` slices; seconds.
double bandwidth_pass(const std::vector<const std::vector<std::uint32_t>*>& arrays, int threads,
                      std::uint64_t& sum);
