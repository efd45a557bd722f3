// Parameters, constraints and status texts of the supernodal solver: the
// operations DUVERER's tasks 0-7 run, also called by the phases.
// A status argument, where there is one, is an out pointer (nullptr: not
// wanted).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/memory/array1.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// Releases every array; all parameters 0, then the defaults; needs_init false.
void snldl_init(PackageState& s);

// At phase state 20 or above with ipar(44) > 0: zeroes the first ipar(44)
// entries of lnz (when it exists) and sets the phase state to 20. Otherwise
// nothing. Constraints and all other arrays stay.
void snldl_clear(PackageState& s);

// pno outside 1..128: status 22, nothing stored. Otherwise status 0, and
// the value stored only when the parameter accepts it (ipar: 10, 11, 12,
// 16, 17 and 30-37 values > 1; 13 one of 0, 1, 2, 3, 4, 9; 14, 15, 18
// values >= 0; 19 1 or 2; 29 any; the others nothing; rpar: 10 and 11
// values >= 0, the others nothing).
void snldl_set_ipar(PackageState& s, std::int32_t pno, std::int32_t value, std::int32_t* status);
void snldl_set_rpar(PackageState& s, std::int32_t pno, double value, std::int32_t* status);
void snldl_put_ipar(PackageState& s, std::int32_t pno, std::int32_t value);
// Whether snldl_set_ipar would store `value` as parameter pno.
bool snldl_accepts_ipar(std::int32_t pno, std::int32_t value);
void snldl_get_ipar(PackageState& s, std::int32_t pno, std::int32_t& value, std::int32_t* status);
void snldl_get_rpar(PackageState& s, std::int32_t pno, double& value, std::int32_t* status);

// All 128 values through the acceptance rules (ipars) / rpars(10), (11)
// when >= 0; each array optional, 128 entries when given.
void snldl_setall(PackageState& s, const Array1<std::int32_t>* ipars, const Array1<double>* rpars);
void snldl_getall(PackageState& s, Array1<std::int32_t>* ipars, Array1<double>* rpars);

// Constraints in the caller's numbering (true = lowest bit set).
// setc: phase state 20 or above with eqflag built, else status 3;
// eqflag(iperm(i)) = cin(i), ipar(2) = 1. getc: phase state 30 or above,
// else 3; cout(i) = eqflag(iperm(i)). Both: n must be the order of the
// matrix in work and the array must hold n values, else status 5 (nothing
// changed); with needs_init set they initialise and give status 3.
void snldl_setc(PackageState& s, std::int32_t n, const Array1<std::int32_t>& cin,
                std::int32_t& status);
void snldl_getc(PackageState& s, std::int32_t n, Array1<std::int32_t>& cout, std::int32_t& status);

// The status text, blank-padded to 60 characters.
std::string_view snldl_errmsg(std::int32_t status);

// Entries 1..n of both arrays 0, then the defaults of snldl_init; returns 0.
std::int32_t snldl_default_params(std::int32_t n, Array1<std::int32_t>& ipars,
                                  Array1<double>& rpars);

// The 16-character version text.
std::string_view snldl_version();

// i + (j-1)(2n-j)/2: place of (i, j), i >= j, in a lower triangle of order n
// packed by columns.
std::int64_t snldl_packed_index(std::int64_t i, std::int64_t j, std::int64_t n);

// Imposes constraints on the caller's matrix: every stored (i, j) with
// cin(i) or cin(j) true becomes `diagonal` when i = j, else 0; rhs(i) = 0
// for true cin(i) when rhs is given; when eqflag exists the flags are
// stored as by snldl_setc and ipar(2) = 1. Column numbers outside 1..n are
// left alone. Status 0, or 4 when ia/ja do not describe n rows.
void snldl_constrain_matrix(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                            const Array1<std::int32_t>& ja, Array1<double>& a,
                            const Array1<std::int32_t>& cin, double diagonal, std::int32_t& status,
                            Array1<double>* rhs = nullptr);

}  // namespace zav::snldl
