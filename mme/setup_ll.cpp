#include "mme/setup_ll.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "mme/ll_insert.h"
#include "mme/setup_listing.h"
#include "mme/structure_file.h"
#include "modelinfo/phantom_groups.h"

namespace zav::mme {

namespace {

constexpr const char* kRoutine = "ZAVBMM";
constexpr std::int64_t kDetailRecords = 15;
constexpr std::int64_t kGlmDetailRecords = 10;

bool any_set(const Array2<modelinfo::Logical>& mask, std::int32_t n) {
  if (mask.rows() != n || mask.cols() != n) return false;
  return std::any_of(mask.vec().begin(), mask.vec().end(), [](modelinfo::Logical l) { return l; });
}

// R11: the record's packed lower triangle, added at the sorted equations.
void add_record_block(SetupContext& cx, const DesignRow& row) {
  const RecordBuffers& b = cx.buf;
  Array1<double>& z = cx.work.ZMATLOW;
  std::int64_t pos = 0;
  for (std::int32_t r = 1; r <= row.m; ++r) {
    for (std::int32_t c = 1; c < r; ++c) {
      double v = cx.work.ZDRII(r, b.XD(c, 2)) * b.ZD(c);
      if (b.XD(r, 1) == b.XD(c, 1)) v = 2.0 * v;
      z(++pos) = v;
    }
    z(++pos) = b.ZD(r) * cx.work.ZDRII(r, b.XD(r, 2));
  }
  lnkMatmm(cx.store, std::span<const std::int32_t>(cx.work.IW1.data(), row.m),
           std::span<const double>(z.data(), static_cast<std::size_t>(pos)), row.m);
}

void print_record_block(const SetupContext& cx, const DesignRow& row) {
  print_block_heading(cx, row);
  std::int64_t pos = 0;
  for (std::int32_t r = 1; r <= row.m; ++r) {
    fio::write_list(fio::kStdout, std::span<const double>(cx.work.ZMATLOW.data() + pos,
                                                          static_cast<std::size_t>(r)));
    pos += r;
  }
  print_rhs_contributions(cx, row, false);
}

void record_loop(SetupContext& cx, std::int32_t list_switch, bool weighted, SetupPart part) {
  const SetupTables& t = cx.tab;
  const std::int64_t detail = part == SetupPart::fixed ? kGlmDetailRecords : kDetailRecords;
  for_each_record(
      cx, weighted,
      [&](const DesignRow& row) {
        const bool early = cx.out.NREC_READ <= detail;
        if (early && t.IPRINT >= 1 && list_switch == 1)
          print_record_detail(cx, row, weighted, DetailLayout::RowList);
        rhs_products(cx, row);
        if (early && t.IPRINT > 1) print_zdrii(cx, static_cast<std::int32_t>(cx.work.ZDRII.rows()));
        add_record_block(cx, row);
        if (early && t.IPRINT > 1) print_record_block(cx, row);
        add_yry(cx);
      },
      part == SetupPart::whole);
}

// S2: GIF per level, the masked elements left out when any is set.
void add_identity_structure(SetupContext& cx, std::int32_t k) {
  const modelinfo::RmatRecord& r = cx.RMAT(k);
  const bool masked = any_set(r.l_rest_zero, r.n_rc);
  std::int32_t e = cx.tab.NBEGRA(k);
  for (std::int32_t l = 1; l <= cx.tab.NRALEV(k); ++l) {
    if (masked)
      LNK_ADD_BLOCK_MASKED(cx.store, e, e, r.n_rc, r.gif.data(), r.l_rest_zero.data());
    else
      LNK_ADD_BLOCK(cx.store, e, e, r.n_rc, r.gif.data());
    e += r.n_rc;
  }
}

// S3: an H-inverse file, row by row. Each row lists its column levels in
// ascending order and ends with its diagonal.
void add_row_runs(SetupContext& cx, std::int32_t k, std::int32_t list_switch) {
  const modelinfo::RmatRecord& r = cx.RMAT(k);
  StructureFile f(cx, k, structure_file_name(r.type, k));
  if (!f.found()) no_structure_found(k, "        No H-inverse variance structure matrix found");
  std::vector<std::int32_t> offsets;
  std::vector<double> values;
  std::int32_t run_row = 0, last_col = 0;
  auto flush = [&] {
    if (offsets.empty()) return;
    if (last_col != run_row)
      f.fail("holds a row without its diagonal last (level " + std::to_string(run_row) + ")");
    LNK_ADD_GBLOCK(cx.store, r.gif, static_cast<std::int32_t>(offsets.size()), offsets, values);
    offsets.clear();
    values.clear();
  };
  std::int32_t a = 0, b = 0;
  double v = 0.0;
  while (f.next(a, b, v)) {
    if (!offsets.empty() && b != run_row) flush();
    if (a > b || (!offsets.empty() && a <= last_col))
      f.fail("is not ordered by rows at element " + std::to_string(f.read()));
    offsets.push_back((a - 1) * r.n_rc + cx.tab.NBEGRA(k));
    values.push_back(v);
    run_row = b;
    last_col = a;
  }
  flush();
  if (list_switch == 1 && cx.tab.IPRINT >= 1) print_structure_count(k, f.read(), "H-inverse");
}

// S4: a file of single elements, row level first; each element is v*GIF
// as the block of its two levels.
void add_elements(SetupContext& cx, std::int32_t k, std::int32_t list_switch) {
  const modelinfo::RmatRecord& r = cx.RMAT(k);
  StructureFile f(cx, k, structure_file_name(r.type, k));
  if (!f.found()) no_structure_found(k, "        No inverse variance structure matrix found");
  const std::int32_t t = r.n_rc, base = cx.tab.NBEGRA(k);
  std::vector<double> zx(static_cast<std::size_t>(t) * t);
  std::int32_t a = 0, b = 0;
  double v = 0.0;
  if (t == 1) {
    // One equation per level: each element goes straight to its row. A
    // row's elements mostly follow one another in ascending columns, and
    // then the search in the row goes on from the element placed last.
    MmeStore& s = cx.store;
    const double g = r.gif.vec()[0];
    std::int32_t row = 0, col = 0;
    RowCursor cur;
    while (f.next(a, b, v)) {
      if (a < b) std::swap(a, b);
      const std::int32_t i = a + base, j = b + base;
      if (i == j) {
        s.list_val(i) += v * g;
        continue;
      }
      if (i != row || j <= col) cur = row_start(s, i);
      find_or_insert(s, i, j, v * g, cur);
      row = i;
      col = j;
    }
  } else {
    while (f.next(a, b, v)) {
      if (a < b) std::swap(a, b);  // the pair is the same element; keep it in the lower triangle
      for (std::size_t i = 0; i < zx.size(); ++i) zx[i] = v * r.gif.vec()[i];
      LNK_ADD_BLOCK(cx.store, (a - 1) * t + base, (b - 1) * t + base, t, zx.data());
    }
  }
  cx.out.NEL_AINV = f.read();
  if (list_switch == 1 && cx.tab.IPRINT >= 1) print_structure_count(k, f.read(), "A-inverse");
}

[[noreturn]] void bad_equation(const std::string& what, std::int64_t value, std::int64_t neq) {
  work_file_error("ERROR - " + what + " " + std::to_string(value) + " outside the " +
                      std::to_string(neq) + " equations of the system",
                  "");
}

// S5: a (zero) element for every pair of specified solutions.
void add_specified_pairs(SetupContext& cx) {
  const std::vector<std::int32_t>& eq = cx.tab.SOL_CV_EQ_NO;
  for (const std::int32_t e : eq)
    if (e < 1 || e > cx.store.neq) bad_equation("specified solution, equation", e, cx.store.neq);
  MmeStore& s = cx.store;
  // Row r's list holds column c. A list runs in ascending columns: the
  // lower triangle, the diagonal, then elements placed above it.
  const auto holds = [&s](std::int32_t r, std::int32_t c) {
    std::int32_t g = s.ifirst(r);
    while (g > 0 && s.list_col(g) < c) g = s.inext(g);
    return g > 0 && s.list_col(g) == c;
  };
  const double zero[] = {0.0};
  for (std::size_t i = 0; i < eq.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      // (a, b) and (b, a) are one element of the symmetric matrix: a pair
      // that the other position holds already would be stored twice.
      const std::int32_t a = eq[i], b = eq[j];
      if (a != b && holds(b, a)) continue;
      LNK_ADD_BLOCK(s, a - 1, b - 1, 1, zero);
    }
}

// S6: the constraint rows of phantom parent groups for the external solver.
void add_group_constraints(SetupContext& cx) {
  const SetupTables& t = cx.tab;
  const std::int64_t G = modelinfo::phantom_group_constraint_rows(cx.RMAT, t.NRANDOM, t.IMETHOD);
  std::int64_t q = static_cast<std::int64_t>(cx.store.neq) - G + 1;
  const double one[] = {1.0};
  for (std::int32_t k = 1; k <= t.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = cx.RMAT(k);
    if (!modelinfo::fixed_phantom_groups(r)) continue;
    for (std::int32_t i = 1; i <= r.n_rc; ++i, ++q) {
      for (std::int32_t h = 1; h <= r.n_phg; ++h) {
        const std::int32_t level = r.phg_list(h, 2);
        if (level < 1 || level > t.NRALEV(k))
          bad_equation("phantom parent group level of random effect " + std::to_string(k) + ":",
                       level, t.NRALEV(k));
        const std::int64_t col = static_cast<std::int64_t>(level - 1) * r.n_rc + t.NBEGRA(k) + i;
        if (q < 1 || col >= q) bad_equation("constraint row", q, cx.store.neq);
        LNK_ADD_BLOCK(cx.store, static_cast<std::int32_t>(q - 1),
                      static_cast<std::int32_t>(col - 1), 1, one);
      }
    }
  }
}

// F4: diagonal, element count and right-hand side of the first 250 rows.
void print_diagonal_table(SetupContext& cx) {
  const MmeStore& s = cx.store;
  print_diagonal_heading(cx, "     N-OFF-D             RHS");
  for (std::int32_t i = 1; i <= std::min(s.neq, 250); ++i) {
    std::int32_t count = 0;
    for (std::int32_t e = s.ifirst(i); e != 0; e = s.inext(e)) {
      ++count;
      if (s.list_col(e) > i) {
        fio::write_list(fio::kStdout, "Error in MME-structure");
        fio::write_list(fio::kStdout, "irow,ivcol(ij),nsiled", i, s.list_col(e), count);
      }
    }
    fio::write_formatted(fio::kStdout, "(19X,I8,G24.8,I11,G21.8)", i, s.list_val(i), count,
                         s.rhs(i));
  }
}

}  // namespace

void ZAVBMM(SetupContext& cx, std::int32_t list_switch, SetupPart part) {
  const SetupTables& t = cx.tab;
  const bool weighted = begin_setup(cx, list_switch, kRoutine);
  const std::int64_t md = cx.buf.MAXDES;
  if (cx.work.ZMATLOW.size() != md * (md + 1) / 2)
    checked_alloc(cx.run, kRoutine, "ZMATLOW", cx.work.ZMATLOW, md * (md + 1) / 2);

  MME_RESET_LISTS(cx.store);
  cx.store.rhs.fill(0.0);
  record_loop(cx, list_switch, weighted, part);

  for (std::int32_t k = 1; k <= (part == SetupPart::whole ? t.NRAND_EQ : 0); ++k) {
    const modelinfo::Text12& type = cx.RMAT(k).type;
    if (type == "I" || type == "SNP")
      add_identity_structure(cx, k);
    else if (type == "PGMIX" || type == "PGMIX_S" || type == "PGMIX_R")
      add_row_runs(cx, k, list_switch);
    else
      add_elements(cx, k, list_switch);
  }
  if (part == SetupPart::whole) {
    if (!t.SOL_CV_EQ_NO.empty()) add_specified_pairs(cx);
    if (t.IMETHOD >= 20 && t.IMETHOD <= 22) add_group_constraints(cx);
  }

  cx.out.NZE_MME = cx.store.nze;
  if (list_switch == 1 && t.IPRINT >= 1)
    print_small_diagonals(cx.store.neq, [&](std::int32_t i) { return cx.store.list_val(i); });
  if (list_switch == 1 && t.IPRINT > 1) print_diagonal_table(cx);
}

}  // namespace zav::mme
