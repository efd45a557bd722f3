/*
 * Builds the dense mixed-model equations in two stages, both adding into the full square matrix
 * zhz_f. The record pass turns each record's design row into a small block in zmat and adds it at
 * the row's equations, with the right-hand side and y'R^-1 y accumulated alongside. Then, only for
 * SetupPart::whole, the inverse covariance structure of each random effect goes onto its
 * equations, either level by level or from a structure file. Because every stage only adds, the
 * store is zeroed first and the diagonals are listed last.
 */
#include "mme/setup_dense.h"

#include <algorithm>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "mme/setup_listing.h"
#include "mme/structure_file.h"

namespace zav::mme {

namespace {

constexpr const char* kRoutine = "ZAVBMMD";
constexpr std::int64_t kDetailRecords = 10;

// Must run before add_record_block, which uses these equation numbers directly as subscripts of
// zhz_f.
void check_equations(const SetupContext& cx, const DesignRow& row) {
  for (std::int32_t r = 1; r <= row.m; ++r) {
    const std::int32_t e = cx.buf.XD(r, 1);
    if (e >= 1 && e <= cx.store.neq) continue;
    work_file_error(
        "ZAVBMMD-Error: record " + std::to_string(cx.out.NREC_READ) + " gives equation " +
            std::to_string(e),
        "neq= " + std::to_string(cx.store.neq) +
            (cx.tab.NABS_GROUPS >= 1 ? " (absorbed effects are not part of the system)" : ""));
  }
}

// R11: the full symmetric block of the record.
void add_record_block(SetupContext& cx, const DesignRow& row, Array2<double>& zmat) {
  const RecordBuffers& b = cx.buf;
  const Array2<double>& zdrii = cx.work.ZDRII;
  for (std::int32_t r = 1; r <= row.m; ++r) {
    // Only c < r is computed and then mirrored, so the block is exactly symmetric. The column of
    // ZDRII is the trait of entry c, which lets entries of different traits meet through the
    // residual covariance. Only the leading m by m part is rewritten; values beyond it may stem
    // from earlier records.
    for (std::int32_t c = 1; c < r; ++c) zmat(r, c) = zmat(c, r) = zdrii(r, b.XD(c, 2)) * b.ZD(c);
    zmat(r, r) = b.ZD(r) * zdrii(r, b.XD(r, 2));
  }
  Array2<double>& f = cx.store.zhz_f;
  // Two entries may name the same equation, hence the += over the full square. If entries 1 and 2
  // both point to equation 7, f(7,7) receives zmat(1,1), zmat(1,2), zmat(2,1) and zmat(2,2).
  for (std::int32_t r = 1; r <= row.m; ++r)
    for (std::int32_t c = 1; c <= row.m; ++c) f(b.XD(c, 1), b.XD(r, 1)) += zmat(c, r);
}

void record_loop(SetupContext& cx, std::int32_t list_switch, bool weighted, Array2<double>& zmat,
                 SetupPart part) {
  const SetupTables& t = cx.tab;
  for_each_record(
      cx, weighted,
      [&](const DesignRow& row) {
        const bool early = cx.out.NREC_READ <= kDetailRecords;
        if (early && t.IPRINT >= 1 && list_switch == 1)
          print_record_detail(cx, row, weighted, DetailLayout::Dense);
        // ZDRII is shared by all records, so it is cleared before the products of this one are
        // formed.
        cx.work.ZDRII.fill(0.0);
        rhs_products(cx, row);
        if (early && t.IPRINT > 1) print_zdrii(cx, row.m);
        check_equations(cx, row);
        add_record_block(cx, row, zmat);
        if (early && t.IPRINT > 1) {
          print_block_heading(cx, row);
          print_rhs_contributions(cx, row, true);
        }
        add_yry(cx);
      },
      part == SetupPart::whole);
}

// GIF per level on the diagonal blocks; an off-diagonal element restricted
// to zero (its lower-triangle flag set) is left out on both sides.
void add_identity_structure(SetupContext& cx, std::int32_t k) {
  const modelinfo::RmatRecord& r = cx.RMAT(k);
  const std::int32_t t = r.n_rc;
  // The mask counts only when it has the full t by t shape; otherwise no element is left out.
  const bool has_mask = r.l_rest_zero.rows() == t && r.l_rest_zero.cols() == t;
  Array2<double>& f = cx.store.zhz_f;
  std::int32_t e = cx.tab.NBEGRA(k);
  for (std::int32_t l = 1; l <= cx.tab.NRALEV(k); ++l) {
    for (std::int32_t j = 1; j <= t; ++j)
      for (std::int32_t i = 1; i <= t; ++i) {
        // For i = 1, j = 3 the flag looked up is (3,1), the same as for i = 3, j = 1, so both
        // sides drop out together.
        if (i != j && has_mask && r.l_rest_zero(std::max(i, j), std::min(i, j))) continue;
        f(e + i, e + j) += r.gif(i, j);
      }
    // With NBEGRA(k) = 100 and t = 2, level 1 covers equations 101 and 102, and level 2 covers 103
    // and 104.
    e += t;
  }
}

// A structure file element by element: v*GIF on the block of its two
// levels and, off the diagonal, on the mirrored block.
void add_elements(SetupContext& cx, std::int32_t k, std::int32_t list_switch) {
  const modelinfo::RmatRecord& r = cx.RMAT(k);
  StructureFile file(cx, k, structure_file_name(r.type, k));
  if (!file.found()) no_structure_found(k, "        No inverse variance structure matrix found");
  const std::int32_t t = r.n_rc, base = cx.tab.NBEGRA(k);
  Array2<double> zxgif;
  checked_alloc_with(cx.run, kRoutine, "ZXGIF", 1LL * t * t, [&] { zxgif.assign(t, t, 0.0); });
  Array2<double>& f = cx.store.zhz_f;
  std::int32_t a = 0, b = 0;
  double v = 0.0;
  while (file.next(a, b, v)) {
    for (std::int32_t j = 1; j <= t; ++j)
      for (std::int32_t i = 1; i <= t; ++i) zxgif(i, j) = v * r.gif(i, j);
    // Offsets of the two levels' blocks: a = 3, t = 2 and base = 100 give A = 104, so the level
    // has equations 105 and 106.
    const std::int32_t A = (a - 1) * t + base, B = (b - 1) * t + base;
    for (std::int32_t j = 1; j <= t; ++j)
      for (std::int32_t i = 1; i <= t; ++i) {
        f(A + i, B + j) += zxgif(i, j);
        // A diagonal element (a == b) is added once, since mirroring would double it. The mirrored
        // block takes zxgif(i, j) untransposed, which keeps zhz_f symmetric as long as gif is
        // symmetric.
        if (a != b) f(B + i, A + j) += zxgif(i, j);
      }
  }
  cx.out.NEL_AINV = file.read();
  if (list_switch == 1) print_structure_count(k, file.read(), "A-inverse");
}

bool has_structure_file(const modelinfo::Text12& type) {
  return type == "PED" || type == "PGMIX" || type == "PGMIX_S" || type == "PGMIX_R" ||
         type == "DOM" || type == "COR" || type == "GREL";
}

void print_diagonal_table(SetupContext& cx) {
  const MmeStore& s = cx.store;
  print_diagonal_heading(cx, "              RHS");
  for (std::int32_t i = 1; i <= std::min(s.neq, 250); ++i)
    fio::write_formatted(fio::kStdout, "(19X,I8,G24.8,G21.8)", i, s.zhz_f(i, i), s.rhs(i));
}

}  // namespace

void ZAVBMMD(SetupContext& cx, std::int32_t list_switch, SetupPart part) {
  const SetupTables& t = cx.tab;
  const bool weighted = begin_setup(cx, list_switch, kRoutine);
  const std::int64_t md = cx.buf.MAXDES;
  Array2<double> zmat;
  // One block buffer serves all records; MAXDES bounds the entries of a design row. The 64-bit md
  // keeps the element count from overflowing.
  checked_alloc_with(cx.run, kRoutine, "ZMAT", md * md, [&] { zmat.assign(md, md, 0.0); });

  cx.store.rhs.fill(0.0);
  cx.store.zhz_f.fill(0.0);
  record_loop(cx, list_switch, weighted, zmat, part);

  // For any part other than whole the upper bound is 0, so no structure is added.
  for (std::int32_t k = 1; k <= (part == SetupPart::whole ? t.NRAND_EQ : 0); ++k) {
    const modelinfo::Text12& type = cx.RMAT(k).type;
    if (type == "I" || type == "SNP")
      add_identity_structure(cx, k);
    else if (has_structure_file(type))
      add_elements(cx, k, list_switch);
  }

  // Comes after the structures, because a random level without records has a zero diagonal until
  // its gif term is in.
  if (list_switch == 1)
    print_small_diagonals(cx.store.neq, [&](std::int32_t i) { return cx.store.zhz_f(i, i); });
  if (t.IPRINT > 1) print_diagonal_table(cx);
}

}  // namespace zav::mme
