// Inside the file layer: the conversion of input text into values, shared by
// list-directed, namelist and formatted input.
#pragma once

#include <cstdint>
#include <string_view>

namespace zav::fio::detail {

enum class ScanResult { Ok, Bad, Overflow };

// Optional sign and decimal digits, nothing else.
ScanResult scan_integer(std::string_view text, std::int64_t& value);

// A Fortran real constant: optional sign, digits with an optional point
// (at least one digit), an optional exponent (E, D or Q and a signed
// number, or a bare sign and digits); also Inf, Infinity and NaN. Stores a
// float (size 4) or a double (size 8) rounded once from the decimal text;
// out of range gives infinity or zero.
bool scan_real(std::string_view text, void* target, int size);

// A formatted input field under Fw.d (and E, D, G): blanks dropped (or read
// as zeros with `blank_zero`), an empty field is 0, a field without a point
// has d implied decimals, and without an exponent the scale factor k
// divides by 10^k.
bool scan_real_field(std::string_view field, int d, int scale, bool blank_zero, void* target,
                     int size);

// T or F after an optional point ("T", ".TRUE.", "f", ".false"), the rest
// of the text is not looked at.
bool scan_logical(std::string_view text, bool& value);

}  // namespace zav::fio::detail
