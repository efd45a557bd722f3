// The symbolic factorisation of the supernodal solver: elimination tree of
// the ordered matrix, postorder, structure of L with compressed subscripts,
// supernodes (wide non-root ones split), and the supernodal factor storage.
//
// Storage of supernode s in lnz (t = ipar(10), the panel size), columns
// f .. f+ncols-1, nbelow = xlindx(s+1) - xlindx(s) rows below them:
// - Rectangular, when nbelow > 0 or ncols = 1: the ncols x ncols diagonal
//   block column-major (leading dimension ncols; entry (r, c), 0-based in
//   the supernode, at xlnz(s) + r + c*ncols, the part above the diagonal
//   stored but never read), then the nbelow x ncols block of the rows below
//   (leading dimension nbelow; row at place p of the supernode's lindx list,
//   column c, at xlnz(s) + ncols^2 + c*nbelow + p). Size ncols*(ncols+nbelow).
// - Panel storage, when nbelow = 0 and ncols >= 2 (a root), in panels of
//   w = min(t, ncols) columns (a root narrower than t is one panel of its
//   own width, ncols^2 entries): with h = ceil(ncols/w), column panel e
//   (0-based) stores row panels e..h-1, (h-e)*w rows column-major, from
//   w^2*e*(2h-e+1)/2 after xlnz(s); entry (r, c), r >= c, at xlnz(s) +
//   w^2*e*(2h-e+1)/2 + (r/w - e)*w + r%w + (c%w)*(h-e)*w, e = c/w. Size
//   w^2*h*(h+1)/2.
// The diagonal entry of column j holds l_jj (Cholesky) or d_jj (LDL').
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// The phase. Status 3: phase state below 10; 4: n or ia(n+1)-1 differ from
// those of the ordering, or the factor arrays cannot be allocated; 1: a
// work array cannot be allocated; 90: the factor would pass 2^31-1
// entries. On success: perm/iperm composed with the postorder, xsuper,
// snode, xlindx, lindx, xlnz, lnz (not initialised) and eqflag (zeroed);
// phase state 20, ipar(43..47) and rpar(53), rpar(54). A failed phase
// keeps the phase state. A position stored twice (or both triangles given)
// counts once.
void SNLDL_SYMFAC(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                  const Array1<std::int32_t>& ja, std::int32_t& status);

// Rows of the ordered matrix left of the diagonal: for each stored (i, j),
// 1 <= j <= n, with iperm(i) != iperm(j), min(iperm(i), iperm(j)) listed
// under max(iperm(i), iperm(j)) (a position stored twice is listed twice).
void snldl_row_lists(std::int32_t n, const Array1<std::int32_t>& ia, const Array1<std::int32_t>& ja,
                     const Array1<std::int32_t>& iperm, Array1<std::int32_t>& xadj,
                     Array1<std::int32_t>& adjncy);
// The same entries by columns below the diagonal, renumbered by the
// postorder post of the elimination tree (new k = the place of old k in
// post): each column's rows ascending.
void snldl_column_lists(std::int32_t n, const Array1<std::int32_t>& xrow,
                        const Array1<std::int32_t>& rows, const Array1<std::int32_t>& post,
                        Array1<std::int32_t>& xadj, Array1<std::int32_t>& adjncy);

// Elimination tree from the row lists (entries right of the diagonal are
// passed over).
void snldl_etree(std::int32_t n, const Array1<std::int32_t>& xadj,
                 const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& parent);
// Depth-first postorder of the forest (roots and children ascending);
// every parent is larger than its children, as in an elimination tree.
void snldl_postorder(std::int32_t n, const Array1<std::int32_t>& parent,
                     Array1<std::int32_t>& post);
// Renumbers parent in the postorder, perm(k) = old perm(post(k)), iperm its
// inverse; post becomes the identity.
void snldl_apply_postorder(std::int32_t n, Array1<std::int32_t>& parent, Array1<std::int32_t>& post,
                           Array1<std::int32_t>& perm, Array1<std::int32_t>& iperm);

// Where snldl_supernode_index writes the supernodal index arrays.
struct SupernodeIndex {
  std::int32_t nsuper = 0;
  const Array1<std::int32_t>* xsuper = nullptr;
  Array1<std::int32_t>* xlnz = nullptr;
  Array1<std::int32_t>* xlindx = nullptr;
  Array1<std::int32_t>* lindx = nullptr;
  Array1<std::int32_t>* snode = nullptr;
  std::int32_t panel = 256;
};

// Structure of L with compressed subscripts: column j's rows below the
// diagonal are sub(substart(j)) .. sub(substart(j) + colcount(j) - 2), and
// colstart(j + 1) - colstart(j) = colcount(j) - 1; nsub = compressed
// subscripts.
struct LStructure {
  std::int64_t nsub = 0;
  Array1<std::int32_t> colcount;
  Array1<std::int64_t> colstart, substart;
  std::vector<std::int32_t> sub;
};

// Structure of L from the column lists of the postordered matrix (rows
// below the diagonal, each column's ascending, as snldl_column_lists
// gives them; a repeated row is taken once). With the elimination tree
// (parent, in the postorder) it is found on the run's threads, the same.
void snldl_l_structure(std::int32_t n, const Array1<std::int32_t>& xadj,
                       const Array1<std::int32_t>& adjncy, LStructure& l,
                       const Array1<std::int32_t>* parent = nullptr);
// The supernodal arrays of the partition index.xsuper: snode, lindx, xlindx
// and xlnz.
void snldl_supernode_index(const LStructure& l, const SupernodeIndex& index);

// Fundamental supernodes (no one-child condition): returns their count, and
// fills xsuper (nsuper+1 entries) when given.
std::int32_t snldl_supernodes(std::int32_t n, const Array1<std::int32_t>& parent,
                              const Array1<std::int32_t>& colcount, Array1<std::int32_t>* xsuper);
void snldl_supernode_parent(std::int32_t n, const Array1<std::int32_t>& parent, std::int32_t nsuper,
                            const Array1<std::int32_t>& xsuper, Array1<std::int32_t>& sparent);

struct FactorSize {
  std::int64_t lnz_length = 0;
  std::int64_t first_column_sum = 0;
  std::int64_t lindx_length = 0;
};
FactorSize snldl_factor_size(std::int32_t n, const Array1<std::int32_t>& colcount,
                             std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                             const Array1<std::int32_t>& sparent, std::int32_t panel);

// Cuts every non-root supernode wider than w into pieces of w columns
// (the last takes the rest). Returns the number of supernodes cut; new_nsuper
// receives the new count and new_xsuper, when given, the new partition.
std::int32_t snldl_split_supernodes(std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                                    const Array1<std::int32_t>& sparent, std::int32_t w,
                                    std::int32_t& new_nsuper, Array1<std::int32_t>* new_xsuper);

// Element access to the stored factor (pivot numbering): L(i, j), j <= i <= n,
// and its place pos in lnz; outside the structure 0 with pos = 0.
double snldl_factor_get(const PackageState& s, std::int32_t i, std::int32_t j, std::int64_t& pos);
void snldl_factor_set(PackageState& s, std::int32_t i, std::int32_t j, double value,
                      std::int64_t& pos);

// Panel a >= b (1-based) of a panel-stored supernode with h panels of t:
// start (1-based place in the supernode's storage) and leading dimension;
// returns a - b. For a < b all 0.
std::int64_t snldl_panel_start(std::int64_t h, std::int64_t t, std::int64_t a, std::int64_t b,
                               std::int64_t& start, std::int64_t& ld);

}  // namespace zav::snldl
