// The in-core store of the mixed-model equations (MME_STORE) and its
// allocator MME_ALLOC.
//
// Two forms, never both in one run:
// - row lists: a sparse lower triangle held as one linked list per row in
//   `ifirst` (row heads, neq+1), `inext` (links), `list_col` (columns) and
//   `list_val` (values), all 1-based. Element i (i <= neq) is the diagonal of
//   row i; each row's list holds its strict lower triangle in ascending
//   column order and ends with the diagonal. Elements 1..nze are in use,
//   nze+1..MAXZHZ are free and hold zeros. The set-up (MME_RESET_LISTS)
//   establishes this; the allocator leaves the contents alone. The three
//   element arrays come from calloc, so a run pays only for the pages its
//   lists reach, not for the whole size estimate. After MME_TO_CSR
//   (ll_to_csr.h) `ifirst` holds the row starts of the compressed upper
//   triangle, and `ivcol` and `zhz` (nze elements each, empty while the
//   lists are in use) its columns and values.
// - dense: `zhz_f`, the full neq x neq matrix.
//
// Counts stay 4-byte fields as the work files and the sparse packages expect
// them; every size derived from them is computed in 64 bits, and a count
// that would not fit its 4-byte field stops the run with the messages
// "Problem to large" / "No of elements in MME to large: ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory/array1.h"
#include "common/memory/zeroed_array.h"
#include "common/run/run_services.h"

namespace zav::mme {

// What the size estimate of the row lists reads of one random effect.
struct EffectSize {
  std::string type = "I";     // structure type, blank padding ignored
  std::int32_t n_rc = 0;      // equations per level
  std::int64_t n_elem = 0;    // elements of the effect's inverse-structure file
  std::int64_t n_levels = 0;  // levels of the effect
};

// What MME_ALLOC reads of the model besides the store's own counts.
struct MmeAllocInput {
  std::int32_t ITASK = 11;   // 11 ZAV4, 12 ZAV5, 1 ZAVAI
  std::int32_t IMETHOD = 0;  // solution method
  std::int32_t NTRAIT = 1;
  std::vector<EffectSize> random;  // random effects 1..NRANDOM, in order
};

struct MmeStore {
  std::int32_t neq = 0;     // equations
  std::int32_t nze = 0;     // row-list elements in use
  std::int32_t MAXZHZ = 0;  // capacity of inext, list_col, list_val
  std::int32_t NFIXEQ = 0;  // fixed-part equations

  Array1<std::int32_t> ifirst;          // neq+1
  ZeroedArray1<std::int32_t> inext;     // MAXZHZ
  ZeroedArray1<std::int32_t> list_col;  // MAXZHZ
  ZeroedArray1<double> list_val;        // MAXZHZ
  Array1<std::int32_t> ivcol;           // compressed rows: columns, nze
  Array1<double> zhz;                   // compressed rows: values, nze

  Array2<double> zhz_f;  // neq x neq, dense form

  Array1<double> rhs;                  // neq
  Array1<double> sol;                  // neq
  Array1<double> PEV;                  // neq, methods above 7
  Array2<double> dsol;                 // neq x 1, dense solve
  Array1<std::int32_t> ipiv;           // neq, methods 41..44
  Array1<std::uint8_t> l_eq_rest;      // neq, dense form: equation restricted to zero
  Array1<std::int32_t> fixe_df;        // NTRAIT
  Array1<std::int32_t> fixe_eq_trait;  // NFIXEQ

  // True while ifirst, inext, list_col and list_val hold nothing but the
  // zeros of their allocation, so that MME_RESET_LISTS need not clear them
  // again.
  bool lists_blank = false;

  // Set by MME_ALLOC: where a growth that an insertion triggers reports its
  // failures and counts its memory. Not owned.
  RunContext* run = nullptr;
  float* mem_mb = nullptr;
};

// What MME_ALLOC does.
enum class MmeAllocKind {
  dense,    // allocate the dense form
  lists,    // allocate the row lists with the size estimate
  grow,     // grow the element arrays by the growth rule (at least 10%, at least 1000 elements)
  grow_to,  // grow them to exactly `elements` (never below the current capacity)
};
struct MmeAllocRequest {
  MmeAllocKind kind = MmeAllocKind::lists;
  std::int64_t elements = 0;  // grow_to only
};

// A failed allocation is reported through ALLOC_ERROR8 with routine
// "MME_ALLOC" and ends the run. mem_mb is the running total of megabytes
// (per array: elements x bytes / 2^20, truncated). A growth keeps elements
// 1..old in place (links stay valid) and leaves the new elements zero; it
// passes the old contents through an anonymous scratch file in chunks of at
// most 100,000 elements so that two copies are never held in memory.
void MME_ALLOC(RunContext& run, MmeStore& store, const MmeAllocInput& in, MmeAllocRequest request,
               float& mem_mb);

// The legacy entry by kind code: below 0 dense, 0 lists, 1 grow, above 1
// grow to exactly kind elements. status receives 0.
MmeAllocRequest mme_alloc_request(std::int32_t kind);
void MME_ALLOC(RunContext& run, MmeStore& store, const MmeAllocInput& in, std::int32_t kind,
               std::int32_t& status, float& mem_mb);

// Growth by the growth rule for an insertion that found the store full
// (nze = MAXZHZ + 1), through the run and counter that MME_ALLOC recorded.
void MME_GROW_FULL(MmeStore& store);

// Sets up an empty system of store.neq equations in the row lists: all four
// arrays cleared over their whole length, element i the diagonal of row i
// and its only element, nze = neq; the compressed rows of an earlier
// MME_TO_CSR are released. The right-hand side is not touched.
void MME_RESET_LISTS(MmeStore& store);

// Faults in the pages of list elements e+1..e+kTouchAhead (at most MAXZHZ)
// of the three element arrays in one short pass, their values unchanged.
// The insertions call it whenever nze reaches a multiple of kTouchAhead, and
// MME_RESET_LISTS after the diagonals: a fresh page taken in the middle of
// the set-up's work costs it about three times as much.
inline constexpr std::int32_t kTouchAhead = 1 << 16;
void mme_touch_ahead(MmeStore& store, std::int64_t e);

// The arithmetic of the size estimate and the growth rule, exposed for tests.
// F(n) = trunc(0.01 x h(n)), h(n) = (n*n modulo 2^32) / 2, in single precision.
std::int32_t mme_square_estimate(std::int32_t n);
// Lower-triangle non-zeros of one effect's inverse covariance times its structure.
std::int64_t mme_effect_estimate(const EffectSize& e);
// E of the row-list estimate for every task but 12 (64-bit; may pass 2^31).
std::int64_t mme_size_estimate(const MmeAllocInput& in, std::int32_t neq, std::int32_t maxzhz);
// New capacity of a growth by the rule: max(nze+1000, trunc(1.1*old)) with
// the product in single precision; a product beyond the 4-byte range gives
// nze+1000 as the 4-byte conversion does. 64-bit, not limited.
std::int64_t mme_grown_capacity(std::int32_t nze, std::int32_t old);

// "Problem to large" / "No of elements in MME to large: " count; exit 16.
[[noreturn]] void mme_too_large(std::int64_t count);

}  // namespace zav::mme
