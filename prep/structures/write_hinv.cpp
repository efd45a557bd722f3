/*
 * Writes the results of the single-step computation to sparse matrix files. WRITE_HINV adds the
 * difference in G_MAT to the rows of A^(-1) in the sparse store while writing, without changing
 * the store; STORE_DIFFERENCE saves the difference by animal ID together with its log-determinant.
 * Both need G_MAT in its final state and end the run on a failed write.
 */
#include "prep/structures/write_hinv.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "prep/pedigree/sparse_matrix_file.h"

namespace zav::prep::structures {

namespace {

constexpr double kSmall = 1e-12;

[[noreturn]] void write_failure(RunContext& run, pedigree::SparseMatrixWriter& out,
                                const std::string& what, const std::string& name) {
  // The status is taken before discard(), so that the report carries the code of the failure
  // itself.
  const int code = out.status();
  out.discard();
  fatal_stop(run, what, "File: " + name, "", fatal_code(code));
}

}  // namespace

void WRITE_HINV(StructureRun& s, const PgmixWork& g, std::int32_t k) {
  RunContext& run = s.run;
  const data::WorkArrays& w = s.w;
  const std::int32_t n = s.dims.NRALEV(k);
  const std::string name = "HINV" + INT_TO_TEXT(k);
  pedigree::SparseMatrixWriter out(unit::kHinv);
  const std::string failed = "ERROR writing H**(-1) for random factor: " + INT_TO_TEXT(k);
  if (!out.open(name)) write_failure(run, out, failed, name);

  // G position of every recoded animal, and the typed animals in ascending
  // order of their recoded numbers: the rows of H^(-1) take the difference
  // in that order whatever order the numbering gave the G positions.
  std::vector<std::int32_t> gpos(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::pair<std::int32_t, std::int32_t>> typed;  // (recoded number, G position)
  for (std::int32_t q = 1; q <= g.n_g; ++q) {
    const std::int32_t num = g.G_MAT_CN(q);
    if (num < 1 || num > n) continue;
    gpos[num] = q;
    typed.emplace_back(num, q);
  }
  std::sort(typed.begin(), typed.end());
  // Only the lower triangle of G_MAT holds the difference, so the larger position must come first;
  // ascending recoded numbers need not have ascending G positions.
  auto diff = [&](std::int32_t p, std::int32_t q) {
    return p >= q ? g.G_MAT(p, q) : g.G_MAT(q, p);
  };

  std::int64_t from_a = 0, from_g = 0, total = 0;
  bool ok = true;
  auto put = [&](std::int32_t c, std::int32_t i, double v) {
    ok = out.put(c, i, v);
    ++total;
  };
  const std::int32_t rows = static_cast<std::int32_t>(std::min<std::int64_t>(n, w.IFV.size()));
  for (std::int32_t i = 1; i <= rows && ok; ++i) {
    std::int32_t d = w.IFV(i);
    const std::int32_t h = gpos[i];
    if (h > 0) {
      if (d == 0) continue;
      // Merge the row of A^(-1) with the typed columns up to the diagonal.
      std::size_t j = 0;
      // Both lists must ascend by column. If row 7 has A^(-1) columns 2, 5, 7 and the typed
      // animals are 3, 5, 7, it writes 2 from A^(-1), 3 from the difference, and 5 and 7 as sums.
      // That adds 3 to from_a, 3 to from_g and 4 to total, so the two counts may exceed the total.
      while (ok && (d != 0 || (j < typed.size() && typed[j].first <= i))) {
        const bool g_left = j < typed.size() && typed[j].first <= i;
        const std::int32_t c = d != 0 ? w.IV(d) : 0;
        if (d != 0 && (!g_left || c < typed[j].first)) {
          put(c, i, w.AI(d));
          ++from_a;
          d = w.IN(d);
        } else if (d == 0 || c > typed[j].first) {
          const double v = diff(h, typed[j].second);
          // Drops negligible elements only where A^(-1) has none; a sum at a shared column is
          // written whatever its size.
          if (std::fabs(v) > kSmall) {
            put(typed[j].first, i, v);
            ++from_g;
          }
          ++j;
        } else {
          put(c, i, w.AI(d) + diff(h, typed[j].second));
          ++from_a;
          ++from_g;
          d = w.IN(d);
          ++j;
        }
      }
    } else {
      for (; d != 0 && ok; d = w.IN(d)) {
        put(w.IV(d), i, w.AI(d));
        ++from_a;
      }
    }
  }
  if (!ok || !out.close()) write_failure(run, out, failed, name);

  fio::write_formatted(kListing, "(1X,T18,A,T60,I12)", "No of elements from A^(-1)", from_a);
  fio::write_formatted(kListing, "(1X,T18,A,T60,I12)", "No of elements from Gw^(-1)", from_g);
  fio::write_formatted(kListing, "(1X,T18,A,T60,I12)", "No of elements in H^(-1)", total);
  s.RMAT(k).n_elem(1) = total;
}

std::int64_t STORE_DIFFERENCE(StructureRun& s, const PgmixWork& g, std::int32_t k) {
  const std::string name = "Gw_A11_Inv_Stored" + INT_TO_TEXT(k);
  pedigree::SparseMatrixWriter out(unit::kStored);
  const std::string failed =
      "ERROR writing Gw^(-1) - A11^(-1) for random factor: " + INT_TO_TEXT(k);
  // The leading record with indices 0, 0 carries ln|Gw| - ln|A11|, so that the log-determinant
  // travels with the matrix.
  bool ok = out.open(name) && out.put(0, 0, g.ln_gw_a11);
  std::int64_t count = 0;
  // Writes the lower triangle row by row, zeros included: 3 typed animals give 6 elements. The
  // leading record is not in the returned count.
  for (std::int32_t m = 1; ok && m <= g.n_typed; ++m)
    for (std::int32_t n = 1; ok && n <= m; ++n, ++count)
      ok = out.put(g.RPED_ID(n, 1), g.RPED_ID(m, 1), g.G_MAT(m, n));
  if (!ok || !out.close()) write_failure(s.run, out, failed, name);
  return count;
}

}  // namespace zav::prep::structures
