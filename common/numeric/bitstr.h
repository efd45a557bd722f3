// Binary digits of an integer, one flag per weight: the programs turn a
// record's missing-trait pattern into one flag per trait with it.
#pragma once

#include <array>
#include <cstdint>

namespace zav {

// flags[i] = 1 when the digit of weight 2^i of |k| is set, else 0
// (flags[31] is always 0); n is set to 0. k = -2147483648, whose absolute
// value has no 4-byte form, is reported on the screen ("BITSTR ERROR") and
// ends the program with exit status 16.
void BITSTR(std::int32_t k, std::array<std::int32_t, 32>& flags, std::int32_t& n);

}  // namespace zav
